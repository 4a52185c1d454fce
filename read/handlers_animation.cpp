// Handlers of the animation chunks: acTL declares the animation, each fcTL
// one frame's region, timing and composition, each fdAT a piece of that
// frame's compressed data.  fcTL and fdAT share one sequence counter.  Any
// rule broken stops the animation (anim::stop) and leaves the static image
// alone.
#include "core/frame_rules.h"
#include "read/animation.h"
#include "read/chunk_table.h"
#include "read/reader.h"

#include <cinttypes>
#include <cstdarg>

namespace lumora::anim {

void stop(png_struct *ctx, const char *message) {
    if (ctx->lumora_anim_state == kLive && message != nullptr) png_warning(ctx, message);
    ctx->lumora_anim_state = kStopped;
    ctx->lumora_anim_pending = 0;
    free_frame_data(ctx);
}

void stopf(png_struct *ctx, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const MessageText m = message_vtext(format, args);
    va_end(args);
    stop(ctx, m.text);
}

void free_frame_data(png_struct *ctx) {
    png_free(ctx, ctx->lumora_anim_data);
    ctx->lumora_anim_data = nullptr;
    ctx->lumora_anim_data_size = 0;
    ctx->lumora_anim_data_capacity = 0;
}

void set_default_limits(png_struct *ctx) {
    ctx->lumora_anim_frames_max = kDefaultFramesMax;
    ctx->lumora_anim_pixels_max = kDefaultPixelsMax;
}

namespace {

// The most compressed data a frame may have: stored blocks for all its
// inflated bytes, with their framing, the zlib header and checksum.
uint64_t frame_data_bound(const png_struct *ctx) {
    const png_frame_record &f = ctx->lumora_anim_frame;
    uint64_t inflated = 0;
    const uint64_t row = row_bytes64(f.width, ctx->pixel_depth) + 1;
    // Interlaced rows add at most one filter byte per pass row; counting
    // seven per image row bounds them.
    const uint64_t rows = ctx->interlace_type ? uint64_t{f.height} * 7 : f.height;
    if (!mul_u64(row, rows, &inflated)) return UINT64_MAX;
    return inflated + inflated / 64 + 1024;
}

}  // namespace

bool gathers(const png_struct *ctx, uint32_t length) {
    if (!live(ctx) || !ctx->lumora_anim_pending || !ctx->lumora_anim_gathering || length < 4 ||
        (ctx->mode & PNG_MODE_IDAT) == 0) {
        return false;
    }
    uint64_t total;
    return add_u64(ctx->lumora_anim_data_size, length - 4, &total) &&
           total <= frame_data_bound(ctx);
}

void check_at_end(png_struct *ctx) {
    if (!live(ctx)) return;
    if (ctx->lumora_anim_pending && !ctx->lumora_anim_has_data) {
        stopf(ctx, "fcTL frame %" PRIu32 " without fdAT", ctx->lumora_anim_frame.index);
    } else if (ctx->lumora_anim_controls != ctx->lumora_anim_frames) {
        stopf(ctx, "acTL frame count %" PRIu32 ", found %" PRIu32 " frames",
              ctx->lumora_anim_frames, ctx->lumora_anim_controls);
    }
}

}  // namespace lumora::anim

using namespace lumora;
using namespace lumora::read;
using namespace lumora::anim;

namespace {

bool before_image(const png_struct *ctx) { return (ctx->mode & PNG_MODE_IDAT) == 0; }

// Room for `need` bytes of frame data (doubling, so that a frame of many
// fdAT chunks copies its data a bounded number of times); false when the
// memory is not there.
bool grow_frame_data(png_struct *ctx, uint64_t need) {
    if (need <= ctx->lumora_anim_data_capacity) return true;
    uint64_t capacity = ctx->lumora_anim_data_capacity * 2;
    if (capacity < need) capacity = need;
    if (capacity < 4096) capacity = 4096;
    uint32_t size32 = 0;
    void *bigger = to_u32(capacity, &size32) ? png_malloc_warn(ctx, size32) : nullptr;
    if (bigger == nullptr) return false;
    if (ctx->lumora_anim_data_size != 0) {
        std::memcpy(bigger, ctx->lumora_anim_data, ctx->lumora_anim_data_size);
    }
    png_free(ctx, ctx->lumora_anim_data);
    ctx->lumora_anim_data = static_cast<unsigned char *>(bigger);
    ctx->lumora_anim_data_capacity = capacity;
    return true;
}

// The checks of an fcTL's 26 bytes, in order; true when the frame is
// accepted (the animation stopped otherwise).
bool accept_frame(png_struct *ctx, png_info *info, const unsigned char *b) {
    const uint32_t sequence = png_get_uint_32(b);
    if (sequence != ctx->lumora_anim_next_sequence) {
        stopf(ctx, "fcTL sequence number %" PRIu32 ", expected %" PRIu32, sequence,
              ctx->lumora_anim_next_sequence);
        return false;
    }
    ctx->lumora_anim_next_sequence = sequence + 1;
    const uint32_t index = ctx->lumora_anim_controls;
    const uint32_t count = ctx->lumora_anim_frames;
    if (before_image(ctx) && index != 0) {
        stopf(ctx, "fcTL frame %" PRIu32 " before IDAT", index);
        return false;
    }
    if (ctx->lumora_anim_pending && !ctx->lumora_anim_has_data) {
        stopf(ctx, "fcTL frame %" PRIu32 " without fdAT", ctx->lumora_anim_frame.index);
        return false;
    }
    if (index >= count) {
        stopf(ctx, "fcTL frame %" PRIu32 " beyond the acTL frame count %" PRIu32, index, count);
        return false;
    }
    png_frame_record f;
    f.index = index;
    f.width = png_get_uint_32(b + 4);
    f.height = png_get_uint_32(b + 8);
    f.x_offset = png_get_uint_32(b + 12);
    f.y_offset = png_get_uint_32(b + 16);
    f.delay_num = png_get_uint_16(b + 20);
    f.delay_den = png_get_uint_16(b + 22);
    f.dispose_op = b[24];
    f.blend_op = b[25];
    f.is_static = before_image(ctx) ? 1 : 0;
    MessageText why;
    if (frame_rule_broken(f, ctx->lumora_anim_canvas_width, ctx->lumora_anim_canvas_height,
                          &why)) {
        stop(ctx, why.text);
        return false;
    }
    // Both factors are below 2^31, so neither the product nor the sum of
    // at most 2^31 of them overflows.
    const uint64_t pixels = ctx->lumora_anim_pixels + uint64_t{f.width} * f.height;
    if (ctx->lumora_anim_pixels_max != 0 && pixels > ctx->lumora_anim_pixels_max) {
        stopf(ctx, "fcTL frame %" PRIu32 " beyond the limit of %" PRIu64 " frame pixels", index,
              ctx->lumora_anim_pixels_max);
        return false;
    }
    ctx->lumora_anim_pixels = pixels;
    ctx->lumora_anim_controls = index + 1;
    ctx->lumora_anim_frame = f;
    if (f.is_static) {
        ctx->lumora_anim_first = f;
        if (info != nullptr) info->static_frame = 1;
    } else {
        ctx->lumora_anim_pending = 1;
        ctx->lumora_anim_has_data = 0;
        free_frame_data(ctx);
    }
    return true;
}

}  // namespace

extern "C" {

void png_handle_acTL(png_struct *ctx, png_info *info, uint32_t length) {
    const ChunkRule &r = rule(Chunk::acTL);
    const SkipReason why = (ctx->mode & PNG_MODE_IHDR) != 0
                               ? ancillary_skip_reason(ctx, info, length, r, r.length)
                               : SkipReason::kNone;
    if (!ancillary_checks(ctx, info, length, r)) {
        // A second acTL breaks the animation the first one declared.
        if (why == SkipReason::kDuplicate) stop(ctx, nullptr);
        return;
    }
    unsigned char b[8];
    png_crc_read(ctx, b, 8);
    if (png_crc_finish(ctx, 0) != 0) return;
    const uint32_t frames = png_get_uint_32(b), plays = png_get_uint_32(b + 4);
    // Whatever else is wrong, the file declared an animation: a later fcTL
    // or fdAT is part of it and no stray chunk.
    ctx->lumora_anim_state = kLive;
    ctx->lumora_anim_canvas_width = ctx->width;
    ctx->lumora_anim_canvas_height = ctx->height;
    if (frames > 0x7FFFFFFFu || plays > 0x7FFFFFFFu) {
        stop(ctx, "acTL value out of range");
    } else if (frames == 0) {
        stop(ctx, "acTL frame count 0");
    } else if (ctx->lumora_anim_frames_max != 0 && frames > ctx->lumora_anim_frames_max) {
        stopf(ctx, "acTL frame count %" PRIu32 " beyond the limit of %" PRIu32, frames,
              ctx->lumora_anim_frames_max);
    } else if (ctx->lumora_anim_controls != 0 || ctx->lumora_anim_next_sequence != 0) {
        stop(ctx, "fcTL before acTL");
    } else {
        ctx->lumora_anim_frames = frames;
        png_set_acTL(ctx, info, frames, plays);
    }
}

void png_handle_fcTL(png_struct *ctx, png_info *info, uint32_t length) {
    const ChunkRule &r = rule(Chunk::fcTL);
    if (!ancillary_checks(ctx, info, length, r, kAnyLength)) return;
    if (ctx->lumora_anim_state == kNone) {
        // Frame controls without an acTL first: the file is no animation,
        // but an acTL after them could not start one either.
        ctx->lumora_anim_next_sequence = 1;
    }
    if (!live(ctx) || length != 26) {
        if (length != 26) stop(ctx, r.bad_length);
        png_crc_finish(ctx, length);
        return;
    }
    unsigned char b[26];
    png_crc_read(ctx, b, 26);
    if (png_crc_finish(ctx, 0) != 0) {
        stop(ctx, nullptr);
        return;
    }
    accept_frame(ctx, info, b);
}

void png_handle_fdAT(png_struct *ctx, png_info *info, uint32_t length) {
    const ChunkRule &r = rule(Chunk::fdAT);
    if (!ancillary_checks(ctx, info, length, r, kAnyLength)) return;
    if (!live(ctx)) {
        png_crc_finish(ctx, length);
        return;
    }
    if (length < 4) {
        stop(ctx, r.bad_length);
        png_crc_finish(ctx, length);
        return;
    }
    if (before_image(ctx)) {
        stop(ctx, "fdAT before IDAT");
        png_crc_finish(ctx, length);
        return;
    }
    if (!ctx->lumora_anim_pending) {
        stop(ctx, "fdAT without fcTL");
        png_crc_finish(ctx, length);
        return;
    }
    const bool gather = ctx->lumora_anim_gathering;
    if (gather && !gathers(ctx, length)) {
        stopf(ctx, "fdAT data beyond what frame %" PRIu32 " can hold",
              ctx->lumora_anim_frame.index);
        png_crc_finish(ctx, length);
        return;
    }
    if (!gather) {
        // Nobody reads the frames: the sequence counts every fdAT, the data
        // is skipped unread.
        ++ctx->lumora_anim_next_sequence;
        ctx->lumora_anim_has_data = 1;
        png_crc_finish(ctx, length);
        return;
    }
    // The data goes straight into the frame's buffer, behind what earlier
    // fdAT chunks gave.
    unsigned char number[4];
    png_crc_read(ctx, number, 4);
    const uint32_t data_length = length - 4;
    const uint64_t need = ctx->lumora_anim_data_size + data_length;
    if (!grow_frame_data(ctx, need)) {
        png_crc_finish(ctx, data_length);
        stopf(ctx, "frame %" PRIu32 " data: out of memory", ctx->lumora_anim_frame.index);
        return;
    }
    png_crc_read(ctx, ctx->lumora_anim_data + ctx->lumora_anim_data_size, data_length);
    if (png_crc_finish(ctx, 0) != 0) {
        stop(ctx, nullptr);
        return;
    }
    const uint32_t sequence = png_get_uint_32(number);
    if (sequence != ctx->lumora_anim_next_sequence) {
        stopf(ctx, "fdAT sequence number %" PRIu32 ", expected %" PRIu32, sequence,
              ctx->lumora_anim_next_sequence);
        return;
    }
    ctx->lumora_anim_next_sequence = sequence + 1;
    ctx->lumora_anim_data_size = need;
    ctx->lumora_anim_has_data = 1;
}

}  // extern "C"
