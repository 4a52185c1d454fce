// Pushed input: the current piece and the bytes kept from earlier pieces.
// Only what a state must wait for is kept, and the kept buffer grows
// geometrically, so pieces of any size cost time linear in the input.
#include "progressive/push.h"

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

}  // namespace

void png_push_fill_buffer(png_struct *ctx, unsigned char *data, size_t length) {
    // A chunk handed over before its data arrived is only ever skipped.
    if (ctx->lumora_defer_skip || length > ctx->available_input) {
        png_error(ctx, "Read beyond the pushed data");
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

bool have_or_wait(png_struct *ctx, uint64_t need) {
    if (ctx->available_input >= need) return true;
    png_push_save_buffer(ctx);
    return false;
}

}  // namespace lumora::push
