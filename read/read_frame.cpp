// The sequential reader's frames: png_read_frame_head leaves the current
// image (what is left of its rows and data), reads the chunks up to the next
// frame's control and data, and enters that frame; the animation settings
// and the push reader's frame callback.
#include "read/animation.h"
#include "read/reader.h"
#include "read/row_decode.h"
#include "read/whole_image.h"

namespace lumora::anim {
namespace {

void hold_header(png_struct *ctx, uint32_t length) {
    ctx->lumora_anim_header_held = 1;
    ctx->lumora_anim_held_length = length;
}

// Nothing of the static image has been inflated or given yet.
bool static_untouched(const png_struct *ctx) {
    return !ctx->lumora_anim_in_frame && ctx->row_number == 0 && ctx->pass == 0 &&
           ctx->zlib_stream.total_in == 0 && ctx->lumora_whole == nullptr &&
           (ctx->flags & PNG_CTX_ZLIB_DONE) == 0;
}

// The static image's chunks skipped unread, up to the first chunk after
// them (whose header is held).
void skip_static_image(png_struct *ctx) {
    png_crc_finish(ctx, ctx->idat_remaining);
    for (;;) {
        bool idat;
        const uint32_t length = read::read_driver_chunk_header(ctx, &idat);
        if (!idat) {
            hold_header(ctx, length);
            break;
        }
        png_crc_finish(ctx, length);
    }
    ctx->idat_remaining = 0;
    ctx->mode |= PNG_MODE_AFTER_IDAT;
    ctx->lumora_rows_complete = 1;
    ctx->lumora_anim_past_image = 1;
}

// Leaves the image whose rows were being read: a frame's rest is dropped,
// the static image's rest is read (its data is checked as ever) or, when
// none of it was read, skipped.
void leave_current_image(png_struct *ctx) {
    if (!ctx->lumora_rows_complete) {
        if (ctx->lumora_anim_in_frame) {
            decode::end_whole_image_rows(ctx);
            ctx->lumora_rows_complete = 1;
        } else if (static_untouched(ctx)) {
            skip_static_image(ctx);
        } else {
            while (!ctx->lumora_rows_complete) png_read_row(ctx, nullptr, nullptr);
        }
    }
    if (!ctx->lumora_anim_past_image) {
        png_crc_finish(ctx, ctx->idat_remaining);
        ctx->idat_remaining = 0;
        ctx->lumora_anim_past_image = 1;
    }
}

// Reads chunks up to the next frame's data: true when the frame was
// entered.  The chunk that ends the search keeps its header for the next
// step (png_read_end or the next frame).
bool seek_frame(png_struct *ctx, png_info *info) {
    for (;;) {
        bool idat;
        const uint32_t length = read::read_driver_chunk_header(ctx, &idat);
        if (frame_ready(ctx) && !read::is_chunk(ctx, "fdAT")) {
            hold_header(ctx, length);
            return enter_frame(ctx);
        }
        if (read::is_chunk(ctx, png_IEND) || !live(ctx)) {
            hold_header(ctx, length);
            return false;
        }
        read::dispatch_after_image(ctx, info, length, idat);
        if (!live(ctx)) return false;
    }
}

}  // namespace
}  // namespace lumora::anim

using namespace lumora;
using namespace lumora::anim;

extern "C" {

void png_set_animation_read(png_struct *ctx, int enabled) {
    if (ctx == nullptr) return;
    ctx->lumora_anim_read = enabled ? 1 : 0;
}

void png_set_animation_limits(png_struct *ctx, uint32_t frames, uint64_t pixels) {
    if (ctx == nullptr) return;
    ctx->lumora_anim_frames_max = frames;
    ctx->lumora_anim_pixels_max = pixels;
}

void png_get_animation_limits(png_struct *ctx, uint32_t *frames, uint64_t *pixels) {
    if (ctx == nullptr) return;
    if (frames != nullptr) *frames = ctx->lumora_anim_frames_max;
    if (pixels != nullptr) *pixels = ctx->lumora_anim_pixels_max;
}

int png_get_animation_broken(png_struct *ctx) {
    return ctx != nullptr && ctx->lumora_anim_state == kStopped ? 1 : 0;
}

void png_set_progressive_frame_fn(png_struct *ctx, png_progressive_frame_cb frame_fn) {
    if (ctx == nullptr) return;
    ctx->lumora_anim_frame_fn = frame_fn;
    // The push reader gathers every frame's data for the callback.
    ctx->lumora_anim_gathering = frame_fn != nullptr ? 1 : 0;
}

int png_read_frame_head(png_struct *ctx, png_info *info, png_frame_record *frame) {
    if (ctx == nullptr) return 0;
    read::refuse_inside_callback(ctx);
    // Frames come between png_read_info and png_read_end.
    if (!live(ctx) || (ctx->mode & PNG_MODE_IDAT) == 0 || (ctx->mode & PNG_MODE_IEND) != 0) {
        return 0;
    }
    if (ctx->lumora_anim_first.is_static && !ctx->lumora_anim_static_given) {
        ctx->lumora_anim_static_given = 1;
        if (frame != nullptr) *frame = ctx->lumora_anim_first;
        return 1;
    }
    ctx->lumora_anim_static_given = 1;
    leave_current_image(ctx);
    const uint8_t gathering = ctx->lumora_anim_gathering;
    ctx->lumora_anim_gathering = 1;
    const bool entered = live(ctx) && seek_frame(ctx, info);
    ctx->lumora_anim_gathering = gathering;
    if (!entered) return 0;
    if (frame != nullptr) *frame = ctx->lumora_anim_frame;
    return 1;
}

}  // extern "C"
