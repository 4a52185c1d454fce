// Inflating a compressed text or profile payload (zTXt, iCCP) into a new
// buffer holding the chunk's uncompressed prefix, the inflated bytes and a
// NUL.
//
// The result grows geometrically and is trimmed to its exact size once the
// stream has ended, so a large payload costs linear time; what one chunk may
// inflate to is bounded by the reader's limits, so a small chunk cannot make
// the reader build a huge one.
#include "read/reader.h"

#include <cstdio>

namespace lumora::read {
namespace {

// The result under construction.  `data` is registered with the context
// while it is live.
struct Output {
    char *data = nullptr;
    uint64_t length = 0;    // prefix and inflated bytes so far
    uint64_t capacity = 0;  // allocated bytes (room for the NUL included)
};

[[noreturn]] void fail(png_struct *ctx, char *chunkdata, Output *out, const char *message) {
    if (out != nullptr) free_held(ctx, out->data);
    free_held(ctx, chunkdata);
    png_error(ctx, message);
}

// Appends the compression buffer's `produced` bytes, starting the result with
// the prefix on first use.  False when the result would pass `limit`.
bool append_window(png_struct *ctx, char *chunkdata, uint32_t prefix_size, Output *out,
                   uint32_t produced, uint64_t limit) {
    uint64_t used = out->data != nullptr ? out->length : prefix_size;
    uint64_t needed = used + produced + 1;
    if (needed - 1 > limit) return false;
    if (out->data == nullptr) {
        out->data = static_cast<char *>(alloc_held_warn(ctx, needed));
        if (out->data == nullptr) fail(ctx, chunkdata, nullptr, "Not enough memory to decompress chunk.");
        std::memcpy(out->data, chunkdata, prefix_size);
        out->length = prefix_size;
        out->capacity = needed;
    } else if (needed > out->capacity) {
        uint64_t grown = out->capacity * 2;
        if (grown < needed) grown = needed;
        if (limit != UINT64_MAX && grown > limit + 1) grown = limit + 1;
        char *bigger = static_cast<char *>(alloc_held_warn(ctx, grown));
        if (bigger == nullptr) fail(ctx, chunkdata, out, "Not enough memory to decompress chunk..");
        std::memcpy(bigger, out->data, out->length);
        free_held(ctx, out->data);
        out->data = bigger;
        out->capacity = grown;
    }
    std::memcpy(out->data + out->length, ctx->compression_buffer, produced);
    out->length += produced;
    out->data[out->length] = '\0';
    return true;
}

// Cuts the result to exactly length + 1 bytes.
void trim(png_struct *ctx, char *chunkdata, Output *out) {
    if (out->capacity == out->length + 1) return;
    char *exact = static_cast<char *>(alloc_held_warn(ctx, out->length + 1));
    if (exact == nullptr) fail(ctx, chunkdata, out, "Not enough memory to decompress chunk..");
    std::memcpy(exact, out->data, out->length + 1);
    free_held(ctx, out->data);
    out->data = exact;
    out->capacity = out->length + 1;
}

void warn_stream_end(png_struct *ctx, int result) {
    const char *form = result == Z_BUF_ERROR    ? "Buffer error in compressed datastream in %.4s chunk"
                       : result == Z_DATA_ERROR ? "Data error in compressed datastream in %.4s chunk"
                                                : "Incomplete compressed datastream in %.4s chunk";
    char message[80];
    std::snprintf(message, sizeof message, form, ctx->chunk_name);
    png_warning(ctx, message);
}

}  // namespace
}  // namespace lumora::read

using namespace lumora;
using namespace lumora::read;

extern "C" {

char *png_decompress_chunk(png_struct *ctx, int comp_type, char *chunkdata, uint32_t chunklength,
                           uint32_t prefix_size, uint32_t *newlength) {
    if (comp_type != PNG_TEXT_DEFLATE) {
        char message[64];
        std::snprintf(message, sizeof message, "Unknown zTXt compression type %d", comp_type);
        png_warning(ctx, message);
        chunkdata[prefix_size] = '\0';
        *newlength = prefix_size;
        return chunkdata;
    }

    // The result takes the place of the chunk data among the context's
    // pending buffers when the caller registered the chunk data there;
    // otherwise it is registered only while this function runs.
    const bool caller_holds = is_held(ctx, chunkdata);
    const uint64_t limit = inflate_limit(ctx);
    z_stream *z = &ctx->zlib_stream;
    Output out;

    z->next_in = reinterpret_cast<Bytef *>(chunkdata) + prefix_size;
    z->avail_in = chunklength > prefix_size ? chunklength - prefix_size : 0;
    z->next_out = ctx->compression_buffer;
    z->avail_out = ctx->compression_buffer_size;

    int result = Z_OK;
    bool window_was_full = false;
    bool over_limit = false;
    // A full window may leave output inside zlib after the last input byte,
    // so the loop goes on while the window keeps filling.
    while (z->avail_in != 0 || window_was_full) {
        result = z_inflate(z, Z_PARTIAL_FLUSH);
        if (window_was_full && z->avail_in == 0 && result == Z_BUF_ERROR) {
            result = Z_OK;  // drained: the stream simply wants more input
            break;
        }
        window_was_full = false;
        if (result != Z_OK && result != Z_STREAM_END) {
            png_warning(ctx, z->msg != nullptr ? z->msg : "Error decoding compressed text");
            z_inflateReset(z);
            z->avail_in = 0;
            if (out.data == nullptr) {
                out.data = static_cast<char *>(alloc_held_warn(ctx, uint64_t{prefix_size} + 32));
                if (out.data == nullptr) {
                    fail(ctx, chunkdata, nullptr, "Not enough memory to decompress chunk");
                }
                std::memcpy(out.data, chunkdata, prefix_size);
                out.capacity = uint64_t{prefix_size} + 32;
            }
            break;
        }
        if (z->avail_out == 0 || result == Z_STREAM_END) {
            uint32_t produced = ctx->compression_buffer_size - z->avail_out;
            if (!append_window(ctx, chunkdata, prefix_size, &out, produced, limit)) {
                over_limit = true;
                break;
            }
            window_was_full = z->avail_out == 0;
        }
        if (result == Z_STREAM_END) break;
        z->next_out = ctx->compression_buffer;
        z->avail_out = ctx->compression_buffer_size;
    }

    if (over_limit) {
        z_inflateReset(z);
        z->avail_in = 0;
        free_held(ctx, out.data);
        free_held(ctx, chunkdata);
        warn_over_limit(ctx);
        *newlength = 0;
        return nullptr;
    }

    if (result == Z_STREAM_END) {
        trim(ctx, chunkdata, &out);
    } else {
        warn_stream_end(ctx, result);
        if (out.data == nullptr) {
            out.data = static_cast<char *>(alloc_held_warn(ctx, uint64_t{prefix_size} + 1));
            if (out.data == nullptr) fail(ctx, chunkdata, nullptr, "Not enough memory for text.");
            std::memcpy(out.data, chunkdata, prefix_size);
        }
        // Whatever was inflated before the failure is dropped.
        out.data[prefix_size] = '\0';
        out.length = prefix_size;
    }

    z_inflateReset(z);
    z->avail_in = 0;
    free_held(ctx, chunkdata);
    if (!caller_holds) release(ctx, out.data);
    *newlength = static_cast<uint32_t>(out.length);
    return out.data;
}

}  // extern "C"
