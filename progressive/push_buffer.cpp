// Pushed input: the current piece, the bytes kept from earlier pieces, and
// the data of a chunk gathered for its handler.  Only what a state must
// wait for is kept (a chunk header, a CRC: a few bytes, in a buffer that
// grows geometrically so that pieces of any size cost time linear in the
// input); a chunk's data is gathered once, into a buffer of its declared
// length, which the handler takes over when it reads the whole chunk.
#include "progressive/push.h"
#include "read/reader.h"

namespace lumora::push {
namespace {

constexpr size_t kMinKept = 256;

// Hands out up to `max` bytes from the kept bytes, then the piece: `run` is
// called for each stretch with (pointer, count).
template <class Run>
size_t consume(png_struct *ctx, size_t max, Run run) {
    size_t done = 0;
    if (ctx->save_buffer_used != 0 && max != 0) {
        const size_t n = ctx->save_buffer_used < max ? ctx->save_buffer_used : max;
        run(ctx->save_buffer_pos, n);
        ctx->save_buffer_pos += n;
        ctx->save_buffer_used -= n;
        done += n;
    }
    if (ctx->input_block_left != 0 && max > done) {
        const size_t rest = max - done;
        const size_t n = ctx->input_block_left < rest ? ctx->input_block_left : rest;
        run(ctx->input_pos, n);
        ctx->input_pos += n;
        ctx->input_block_left -= n;
        done += n;
    }
    ctx->available_input -= done;
    return done;
}

// Gathered bytes of the current chunk not yet read by its handler.
size_t gathered_unread(const png_struct *ctx) {
    if (ctx->text_chunk_buffer == nullptr || ctx->text_chunk_left != 0) return 0;
    return ctx->text_chunk_size - static_cast<size_t>(ctx->text_chunk_pos - ctx->text_chunk_buffer);
}

}  // namespace

void png_push_fill_buffer(png_struct *ctx, unsigned char *data, size_t length) {
    // A chunk handed over before its data arrived is only ever skipped.
    const size_t gathered = gathered_unread(ctx);
    if (ctx->lumora_defer_skip || length > ctx->available_input + gathered) {
        png_error(ctx, "Read beyond the pushed data");
    }
    if (gathered != 0) {
        const size_t n = length < gathered ? length : gathered;
        std::memcpy(data, ctx->text_chunk_pos, n);
        ctx->text_chunk_pos += n;
        data += n;
        length -= n;
    }
    consume(ctx, length, [&](const unsigned char *from, size_t n) {
        std::memcpy(data, from, n);
        data += n;
    });
}

size_t take_bytes(png_struct *ctx, unsigned char *out, size_t max) {
    return consume(ctx, max, [&](const unsigned char *from, size_t n) {
        std::memcpy(out, from, n);
        out += n;
    });
}

size_t skip_with_crc(png_struct *ctx, size_t max) {
    // The running CRC matters only where the policy compares it.
    if (!read::crc_verified(ctx)) return consume(ctx, max, [](const unsigned char *, size_t) {});
    return consume(ctx, max, [&](const unsigned char *from, size_t n) {
        // The CRC primitive takes 32-bit lengths; pieces may be larger.
        while (n != 0) {
            const uint32_t part = n > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(n);
            png_calculate_crc(ctx, from, part);
            from += part;
            n -= part;
        }
    });
}

void png_push_restore_buffer(png_struct *ctx, unsigned char *buffer, size_t length) {
    ctx->input_block = buffer;
    ctx->input_pos = buffer;
    ctx->input_block_left = length;
    ctx->available_input = ctx->save_buffer_used + length;
}

void png_push_save_buffer(png_struct *ctx) {
    // Unread kept bytes move to the front.
    if (ctx->save_buffer_used != 0 && ctx->save_buffer_pos != ctx->save_buffer) {
        std::memmove(ctx->save_buffer, ctx->save_buffer_pos, ctx->save_buffer_used);
    }
    uint64_t need;
    if (!add_u64(ctx->save_buffer_used, ctx->input_block_left, &need) || need > SIZE_MAX) {
        png_error(ctx, "Potential overflow of save_buffer");
    }
    if (need > ctx->save_buffer_capacity) {
        uint64_t grown = ctx->save_buffer_capacity < kMinKept ? kMinKept
                                                              : uint64_t{ctx->save_buffer_capacity} * 2;
        if (grown < need) grown = need;
        uint32_t size;
        if (!to_u32(grown, &size)) {
            if (!to_u32(need, &size)) png_error(ctx, "Potential overflow of save_buffer");
        }
        unsigned char *bigger = static_cast<unsigned char *>(png_malloc(ctx, size));
        if (ctx->save_buffer_used != 0) {
            std::memcpy(bigger, ctx->save_buffer, ctx->save_buffer_used);
        }
        png_free(ctx, ctx->save_buffer);
        ctx->save_buffer = bigger;
        ctx->save_buffer_capacity = size;
    }
    if (ctx->input_block_left != 0) {
        std::memcpy(ctx->save_buffer + ctx->save_buffer_used, ctx->input_pos,
                    ctx->input_block_left);
        ctx->save_buffer_used += ctx->input_block_left;
        ctx->input_pos += ctx->input_block_left;
        ctx->input_block_left = 0;
    }
    ctx->save_buffer_pos = ctx->save_buffer;
    ctx->available_input = 0;
}

void start_gathering(png_struct *ctx, uint32_t length) {
    // The handler reads the whole chunk and may take the buffer for its
    // own, with room for the NUL it puts after the data.
    ctx->text_chunk_buffer = static_cast<char *>(png_malloc(ctx, length + 1));
    ctx->text_chunk_pos = ctx->text_chunk_buffer;
    ctx->text_chunk_size = length;
    ctx->text_chunk_left = length;
}

bool gather(png_struct *ctx) {
    if (ctx->text_chunk_left != 0) {
        const size_t got = take_bytes(ctx, reinterpret_cast<unsigned char *>(ctx->text_chunk_pos),
                                      ctx->text_chunk_left);
        ctx->text_chunk_pos += got;
        ctx->text_chunk_left -= got;
        if (ctx->text_chunk_left != 0) return false;
        ctx->text_chunk_pos = ctx->text_chunk_buffer;  // from here on the read position
    }
    return true;
}

void end_gathered(png_struct *ctx) {
    png_free(ctx, ctx->text_chunk_buffer);
    ctx->text_chunk_buffer = nullptr;
    ctx->text_chunk_pos = nullptr;
    ctx->text_chunk_size = 0;
    ctx->text_chunk_left = 0;
}

unsigned char *take_collected_chunk(png_struct *ctx, uint32_t length) {
    if (ctx->text_chunk_buffer == nullptr || ctx->text_chunk_left != 0 ||
        ctx->text_chunk_pos != ctx->text_chunk_buffer || ctx->text_chunk_size != length) {
        return nullptr;
    }
    auto *data = reinterpret_cast<unsigned char *>(ctx->text_chunk_buffer);
    ctx->text_chunk_buffer = nullptr;
    end_gathered(ctx);
    read::hold(ctx, data);
    png_calculate_crc(ctx, data, length);
    return data;
}

bool have_or_wait(png_struct *ctx, uint64_t need) {
    if (ctx->available_input >= need) return true;
    png_push_save_buffer(ctx);
    return false;
}

}  // namespace lumora::push
