// The image data compressed on several threads: when the application asks
// for more than one compression thread, the filtered rows of an image big
// enough for two pieces are held whole instead of deflated as they come,
// and after the last row they go through deflate_in_parallel.  Rows that
// cannot be held (no memory, a flush interval) take the one stream.
#include "write/parallel_image.h"

#include "write/parallel_deflate.h"
#include "write/writer.h"

namespace lumora::write {

namespace {

// Decided once, at the first row: hold the image or not.
void decide(png_struct *ctx) {
    ctx->lumora_hold_decided = 1;
    if (ctx->lumora_compression_threads == 1 || ctx->flush_interval != 0 ||
        ctx->compression_method != Z_DEFLATED || ctx->zlib_stream.total_in != 0) {
        return;
    }
    const uint64_t size = image_data_size(ctx);
    if (size < 2 * uint64_t{parallel_piece_length(size)}) return;
    uint32_t size32 = 0;
    if (!to_u32(size, &size32)) return;
    ctx->lumora_held_image = static_cast<unsigned char *>(png_malloc_warn(ctx, size32));
    ctx->lumora_held_size = size;
    ctx->lumora_held_used = 0;
}

}  // namespace

bool hold_row(png_struct *ctx, const unsigned char *filtered, uint32_t length) {
    if (!ctx->lumora_hold_decided) decide(ctx);
    if (ctx->lumora_held_image == nullptr) return false;
    // The geometry gives exactly image_data_size bytes of rows; a row beyond
    // it would be a fault of the row counters, and goes nowhere.
    if (ctx->lumora_held_size - ctx->lumora_held_used < length) {
        png_error(ctx, "Image data beyond the image's size");
    }
    std::memcpy(ctx->lumora_held_image + ctx->lumora_held_used, filtered, length);
    ctx->lumora_held_used += length;
    return true;
}

bool deflate_held_image(png_struct *ctx, StreamSink sink) {
    if (ctx->lumora_held_image == nullptr) return false;
    const DeflateSettings settings{ctx->compression_level, ctx->compression_window_bits,
                                   ctx->compression_mem_level, ctx->compression_strategy};
    deflate_in_parallel(ctx, ctx->lumora_held_image, ctx->lumora_held_used, settings,
                        ctx->lumora_compression_threads, sink, nullptr);
    release_held_image(ctx);
    return true;
}

void stream_held_rows(png_struct *ctx) {
    if (ctx->lumora_held_image == nullptr) return;
    // Handed to the one stream as they are; the held copy goes afterwards
    // (an error in between leaves it to the teardown).
    const unsigned char *at = ctx->lumora_held_image;
    uint64_t left = ctx->lumora_held_used;
    while (left > 0) {
        const uint32_t n = left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left);
        compress_row(ctx, at, n);
        at += n;
        left -= n;
    }
    release_held_image(ctx);
}

void release_held_image(png_struct *ctx) {
    png_free(ctx, ctx->lumora_held_image);
    ctx->lumora_held_image = nullptr;
    ctx->lumora_held_size = ctx->lumora_held_used = 0;
}

}  // namespace lumora::write

extern "C" void png_set_compression_threads(png_struct *ctx, int threads) {
    if (ctx == nullptr || threads < 0) return;
    ctx->lumora_compression_threads = static_cast<uint16_t>(threads > 64 ? 64 : threads);
}
