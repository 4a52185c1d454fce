// The context's one deflate stream: its initialisation at IHDR, the loop
// that runs deflate and hands full compression buffers on, and the
// compression of whole objects (text, profiles) into memory.
#include "write/writer.h"

namespace lumora::write {
namespace {

// zlib leaves `msg` null for some failures, so a fixed text stands in for it.
[[noreturn]] void zlib_failure(png_struct *ctx) {
    const char *msg = ctx->zlib_stream.msg;
    png_error(ctx, msg != nullptr ? msg : "zlib error");
}

// Keeps deflate from running on a stream that init_deflate has not set up; only its success sets
// the flag.
void require_stream(png_struct *ctx) {
    if (!ctx->lumora_deflate_live) png_error(ctx, "No compression stream: IHDR not written");
}

// Sink of compress_bytes: the full buffer is appended to the held block.
void append_compressed(png_struct *ctx, const unsigned char *data, uint32_t length) {
    if (length == 0) return;
    uint64_t needed;
    if (!add_u64(ctx->lumora_compressed_length, length, &needed) || needed > 0x7FFFFFFFu) {
        png_error(ctx, "Compressed data too large for a chunk");
    }
    ctx->lumora_compressed_capacity = static_cast<uint32_t>(
        grow_block(ctx, &ctx->lumora_compressed, ctx->lumora_compressed_length,
                   ctx->lumora_compressed_capacity, needed, 0, 0x7FFFFFFFu));
    std::memcpy(ctx->lumora_compressed + ctx->lumora_compressed_length, data, length);
    ctx->lumora_compressed_length = static_cast<uint32_t>(needed);
}

// deflate_run calls its sink only when no output room is left, so the whole buffer is data here.
void append_full_buffer(png_struct *ctx, void *) {
    append_compressed(ctx, ctx->compression_buffer, ctx->compression_buffer_size);
}

}  // namespace

uint64_t grow_block(png_struct *ctx, unsigned char **block, uint64_t length, uint64_t capacity,
                    uint64_t needed, uint64_t floor, uint64_t limit) {
    if (needed <= capacity) return capacity;
    uint64_t grown = capacity * 2;
    if (grown < needed) grown = needed;
    if (grown < floor) grown = floor;
    if (grown > limit) grown = limit;
    auto *bigger = static_cast<unsigned char *>(png_malloc(ctx, static_cast<uint32_t>(grown)));
    if (length != 0) std::memcpy(bigger, *block, length);
    png_free(ctx, *block);
    *block = bigger;
    return grown;
}

void init_deflate(png_struct *ctx) {
    z_stream *z = &ctx->zlib_stream;
    // zlib hands `opaque` back to both callbacks, which is how they reach the context.
    z->zalloc = png_zalloc;
    z->zfree = png_zfree;
    z->opaque = ctx;

    const uint32_t f = ctx->flags;
    if (!(f & PNG_CTX_ZLIB_STRATEGY_SET)) {
        ctx->compression_strategy =
            ctx->enabled_filters != PNG_ROWFILTER_NONE ? Z_FILTERED : Z_DEFAULT_STRATEGY;
    }
    if (!(f & PNG_CTX_ZLIB_LEVEL_SET)) ctx->compression_level = Z_DEFAULT_COMPRESSION;
    if (!(f & PNG_CTX_ZLIB_MEM_LEVEL_SET)) ctx->compression_mem_level = 8;
    if (!(f & PNG_CTX_ZLIB_WINDOW_BITS_SET)) ctx->compression_window_bits = 15;
    if (!(f & PNG_CTX_ZLIB_METHOD_SET)) ctx->compression_method = 8;
    // Other window sizes would ask zlib for a raw deflate or gzip stream.
    if (ctx->compression_window_bits > 15) ctx->compression_window_bits = 15;
    if (ctx->compression_window_bits < 9) ctx->compression_window_bits = 9;

    const int ret = z_deflateInit2_(z, ctx->compression_level, ctx->compression_method,
                                    ctx->compression_window_bits, ctx->compression_mem_level,
                                    ctx->compression_strategy, kZlibVersion,
                                    static_cast<int>(sizeof(z_stream)));
    switch (ret) {
    case Z_OK:
        break;
    case Z_MEM_ERROR:
        // No break is needed after these cases, since png_error does not return.
        png_error(ctx, "zlib failed to initialize compressor -- mem error");
    case Z_VERSION_ERROR:
        png_error(ctx, "zlib failed to initialize compressor -- version error");
    case Z_STREAM_ERROR:
        png_error(ctx, "zlib failed to initialize compressor -- stream error");
    default:
        png_error(ctx, "zlib failed to initialize compressor");
    }
    // Set only after success, because teardown calls z_deflateEnd on the strength of this flag.
    ctx->lumora_deflate_live = 1;
    reset_output(ctx);
    z->data_type = Z_BINARY;
}

// Forgets whatever the buffer holds, so its bytes must have been handed on first.
void reset_output(png_struct *ctx) {
    ctx->zlib_stream.next_out = ctx->compression_buffer;
    ctx->zlib_stream.avail_out = ctx->compression_buffer_size;
}

void end_object(png_struct *ctx) {
    z_deflateReset(&ctx->zlib_stream);
    // The reset returns this hint to unknown, so it has to be set again for each object.
    ctx->zlib_stream.data_type = Z_BINARY;
    reset_output(ctx);
}

namespace {

// zlib emits a new flush marker (five bytes) on every sync-flush call that
// follows one which left it no output room, so a compression buffer too
// small to take a marker would never see the flush end.  Such buffers take
// the flush through a staging window that always has the room; the bytes
// still fill the compression buffer in order, a full buffer at a time.
constexpr uInt kFlushRoom = 64;

void sync_flush_staged(png_struct *ctx, int flush, BufferSink sink, void *datum) {
    z_stream *z = &ctx->zlib_stream;
    unsigned char stage[kFlushRoom];
    for (;;) {
        Bytef *out = z->next_out;
        const uInt room = z->avail_out;
        z->next_out = stage;
        z->avail_out = kFlushRoom;
        const int ret = z_deflate(z, flush);
        const uInt made = kFlushRoom - z->avail_out;
        const bool room_left = z->avail_out != 0;
        z->next_out = out;
        z->avail_out = room;
        if (ret != Z_OK && !(ret == Z_BUF_ERROR && made == 0)) zlib_failure(ctx);
        for (uInt at = 0; at < made;) {
            const uInt n = made - at < z->avail_out ? made - at : z->avail_out;
            std::memcpy(z->next_out, stage + at, n);
            z->next_out += n;
            z->avail_out -= n;
            at += n;
            if (z->avail_out == 0) {
                sink(ctx, datum);
                reset_output(ctx);
            }
        }
        if (room_left) return;
    }
}

}  // namespace

void deflate_run(png_struct *ctx, int flush, BufferSink sink, void *datum) {
    require_stream(ctx);
    z_stream *z = &ctx->zlib_stream;
    // A full flush (the end of a restart segment) ends as a sync flush.
    const bool flushing = flush == Z_SYNC_FLUSH || flush == Z_FULL_FLUSH;
    if (flushing && ctx->compression_buffer_size < kFlushRoom) {
        sync_flush_staged(ctx, flush, sink, datum);
        return;
    }
    for (;;) {
        if (flush == Z_NO_FLUSH && z->avail_in == 0) return;
        const int ret = z_deflate(z, flush);
        if (ret == Z_STREAM_END) return;
        // A sync flush with nothing new to flush is not a failure.
        if (ret == Z_BUF_ERROR && flushing && z->avail_out != 0) return;
        if (ret != Z_OK) zlib_failure(ctx);
        if (z->avail_out == 0) {
            sink(ctx, datum);
            reset_output(ctx);
        } else if (flushing) {
            return;  // room left: everything flushed is out of zlib
        }
    }
}

// The result stays in `lumora_compressed`, owned by the context, until the next call overwrites
// it. Empty input still yields a complete, short zlib stream, since the finishing run always
// happens.
uint32_t compress_bytes(png_struct *ctx, const unsigned char *data, size_t length) {
    require_stream(ctx);
    // The image data owns the stream from its first row to its last.
    if (ctx->row_buffer != nullptr && !image_complete(ctx)) {
        png_error(ctx, "Can't compress chunk data while writing image data");
    }
    // Only the length is cleared; the block and its capacity are reused.
    ctx->lumora_compressed_length = 0;
    z_stream *z = &ctx->zlib_stream;
    reset_output(ctx);
    // zlib takes 32-bit input lengths; longer input goes in pieces.
    while (length > 0) {
        const uInt piece = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
        z->next_in = const_cast<Bytef *>(data);
        z->avail_in = piece;
        deflate_run(ctx, Z_NO_FLUSH, append_full_buffer, nullptr);
        data += piece;
        length -= piece;
    }
    deflate_run(ctx, Z_FINISH, append_full_buffer, nullptr);
    // Takes the tail that the finishing run left: with a buffer of 8192 and 8000 bytes free, 192
    // are appended. This must precede end_object, which resets the output position.
    append_compressed(ctx, ctx->compression_buffer,
                      ctx->compression_buffer_size - z->avail_out);
    end_object(ctx);
    return ctx->lumora_compressed_length;
}

void release_compressed(png_struct *ctx) {
    png_free(ctx, ctx->lumora_compressed);
    ctx->lumora_compressed = nullptr;
    ctx->lumora_compressed_length = 0;
    // Cleared along with the pointer, or the next append would see room in a block that is gone.
    ctx->lumora_compressed_capacity = 0;
}

}  // namespace lumora::write
