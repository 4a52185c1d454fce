// A frame's compressed data, gathered from its fdAT chunks, inflated in one
// go when the frame is entered: a frame whose data is broken (too short, too
// long, unsound) stops the animation before any of its rows is given, and
// the rows then come from the inflated data like those of a whole image.
#include "read/animation.h"
#include "read/reader.h"
#include "read/row_decode.h"
#include "read/whole_image.h"

#include <cinttypes>

namespace lumora::anim {
namespace {

// Inflates the gathered data into `out` (`size` bytes, the whole frame):
// null when it filled it exactly, else what was wrong.  Data after the end
// of the frame's rows gets the warning the static image gets.
const char *inflate_frame(png_struct *ctx, unsigned char *out, uint32_t size, uint32_t in_size) {
    z_stream *zs = &ctx->zlib_stream;
    zs->next_in = ctx->lumora_anim_data;
    zs->avail_in = in_size;
    zs->next_out = out;
    zs->avail_out = size;
    const char *failure = nullptr;
    bool extra = false;
    for (;;) {
        int ret = decode::inflate_image(ctx);
        if (ret == Z_STREAM_END) {
            if (zs->avail_out != 0) failure = "ends early";
            extra = zs->avail_in != 0;
            break;
        }
        if (ret == Z_OK && zs->avail_out != 0) continue;
        if (ret == Z_OK) {
            // Every row is in: the stream should end right here.
            unsigned char spare;
            zs->next_out = &spare;
            zs->avail_out = 1;
            ret = decode::inflate_image(ctx);
            extra = ret != Z_STREAM_END || zs->avail_out == 0 || zs->avail_in != 0;
            if (ret != Z_STREAM_END && ret != Z_OK && ret != Z_BUF_ERROR) {
                failure = zs->msg != nullptr ? zs->msg : "Decompression error";
            }
            break;
        }
        if (ret == Z_BUF_ERROR) {
            failure = "ends early";
        } else {
            failure = zs->msg != nullptr ? zs->msg : "Decompression error";
        }
        break;
    }
    decode::end_image_inflate(ctx);
    zs->next_in = nullptr;
    zs->avail_in = 0;
    if (failure == nullptr && extra) png_warning(ctx, "Extra compressed data");
    return failure;
}

}  // namespace

bool enter_frame(png_struct *ctx) {
    ctx->lumora_anim_pending = 0;
    const png_frame_record f = ctx->lumora_anim_frame;
    if ((ctx->flags & PNG_CTX_ROW_INIT_DONE) == 0) png_read_start_row(ctx);
    // Whatever the image before left of its stream goes.
    decode::end_whole_image_rows(ctx);
    decode::end_image_inflate(ctx);
    decode::start_frame_rows(ctx, f.width, f.height);
    ctx->lumora_anim_in_frame = 1;

    uint64_t size = 0;
    uint32_t size32 = 0, in32 = 0;
    if (!decode::image_data_bytes(ctx, &size) || !to_u32(size, &size32) ||
        !to_u32(ctx->lumora_anim_data_size, &in32)) {
        ctx->lumora_rows_complete = 1;
        stopf(ctx, "frame %" PRIu32 " too large to inflate in memory", f.index);
        return false;
    }
    auto *rows = static_cast<unsigned char *>(png_malloc_warn(ctx, size32));
    if (rows == nullptr) {
        ctx->lumora_rows_complete = 1;
        stopf(ctx, "frame %" PRIu32 " data: out of memory", f.index);
        return false;
    }
    read::hold(ctx, rows);
    const char *failure = inflate_frame(ctx, rows, size32, in32);
    read::release(ctx, rows);
    if (failure != nullptr || !decode::adopt_whole_image_rows(ctx, rows, size)) {
        png_free(ctx, rows);
        ctx->lumora_rows_complete = 1;
        if (failure == nullptr) failure = "out of memory";
        stopf(ctx, "frame %" PRIu32 " data: %s", f.index, failure);
        return false;
    }
    free_frame_data(ctx);
    return true;
}

}  // namespace lumora::anim
