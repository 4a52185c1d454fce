// Writing animations: acTL with the chunks before the image data, one fcTL
// per frame (frame 0 before IDAT when it is the static image), each later
// frame's rows through the row path of a still image into fdAT chunks that
// carry the shared sequence number, and the frame count checked at the end.
#include "core/frame_rules.h"
#include "write/writer.h"

#include <cinttypes>

namespace lumora::write {
namespace {

void write_fctl(png_struct *ctx, const png_frame_record &f) {
    unsigned char data[26];
    png_save_uint_32(data, ctx->lumora_anim_next_sequence++);
    png_save_uint_32(data + 4, f.width);
    png_save_uint_32(data + 8, f.height);
    png_save_uint_32(data + 12, f.x_offset);
    png_save_uint_32(data + 16, f.y_offset);
    png_save_uint_16(data + 20, f.delay_num);
    png_save_uint_16(data + 22, f.delay_den);
    data[24] = f.dispose_op;
    data[25] = f.blend_op;
    png_write_chunk(ctx, "fcTL", data, 26);
}

}  // namespace

void write_actl(png_struct *ctx, const png_info *info) {
    if (info == nullptr || (info->valid & PNG_VALID_acTL) == 0) return;
    unsigned char data[8];
    png_save_uint_32(data, info->num_frames);
    png_save_uint_32(data + 4, info->num_plays);
    png_write_chunk(ctx, "acTL", data, 8);
    ctx->lumora_anim_frames = info->num_frames;
    ctx->lumora_anim_canvas_width = ctx->width;
    ctx->lumora_anim_canvas_height = ctx->height;
}

void write_frame_data(png_struct *ctx, const unsigned char *data, size_t length) {
    if (length > 0x7FFFFFFBu) png_error(ctx, "Chunk length exceeds 2^31-1");
    unsigned char sequence[4];
    png_save_uint_32(sequence, ctx->lumora_anim_next_sequence++);
    png_write_chunk_start(ctx, "fdAT", static_cast<uint32_t>(length + 4));
    png_write_chunk_data(ctx, sequence, 4);
    png_write_chunk_data(ctx, data, length);
    png_write_chunk_end(ctx);
    ctx->lumora_anim_has_data = 1;
}

void check_frame_count(png_struct *ctx) {
    if (ctx->lumora_anim_frames != ctx->lumora_anim_controls) {
        png_error(ctx, message_text("acTL declares %" PRIu32 " frames, %" PRIu32 " were written",
                                    ctx->lumora_anim_frames, ctx->lumora_anim_controls)
                           .text);
    }
}

}  // namespace lumora::write

using namespace lumora;
using namespace lumora::write;

extern "C" {

void png_write_frame_head(png_struct *ctx, png_info *, const png_frame_record *frame) {
    if (ctx == nullptr) return;
    if (frame == nullptr) png_error(ctx, "Missing frame record");
    if (ctx->lumora_anim_frames == 0) {
        png_error(ctx, "png_write_frame_head without an acTL written by png_write_info");
    }
    const uint32_t index = ctx->lumora_anim_controls;
    if (index >= ctx->lumora_anim_frames) {
        png_error(ctx, message_text("fcTL frame %" PRIu32 " beyond the acTL frame count %" PRIu32,
                                    index, ctx->lumora_anim_frames)
                           .text);
    }
    // Frame 0 is the static image when it comes before any of its rows;
    // every other frame follows a complete image.
    const bool static_frame = index == 0 && ctx->row_buffer == nullptr;
    if (!static_frame && !image_complete(ctx)) {
        png_error(ctx, "Not all rows of the image before the frame were written");
    }
    png_frame_record f = *frame;
    f.index = index;
    f.is_static = static_frame ? 1 : 0;
    MessageText why;
    if (frame_rule_broken(f, ctx->lumora_anim_canvas_width, ctx->lumora_anim_canvas_height, &why)) {
        png_error(ctx, why.text);
    }
    write_fctl(ctx, *frame);
    ctx->lumora_anim_controls = index + 1;
    if (static_frame) {
        ctx->lumora_anim_write_kind = 1;
        return;
    }
    ctx->lumora_anim_write_kind = 2;
    ctx->lumora_anim_has_data = 0;
    restart_rows(ctx, frame->width, frame->height);
}

}  // extern "C"
