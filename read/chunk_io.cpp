// Chunk input primitives: big-endian integers, chunk data read through the
// running CRC, skipping the rest of a chunk and checking its stored CRC
// under the CRC policy, the chunk type letter test, and the policy setter.
#include "read/reader.h"

namespace lumora::read {

uint32_t read_chunk_header(png_struct *ctx) {
    unsigned char length_bytes[4];
    png_read_data(ctx, length_bytes, 4);
    uint32_t length = png_get_uint_31(ctx, length_bytes);
    png_reset_crc(ctx);
    png_crc_read(ctx, reinterpret_cast<unsigned char *>(ctx->chunk_name), 4);
    ctx->chunk_name[4] = '\0';
    return length;
}

unsigned char *read_chunk_bytes(png_struct *ctx, uint32_t length, const char *oom_warning) {
    // The progressive reader may hold the chunk already, in a buffer of
    // this size: the handler takes it instead of a copy.
    if (unsigned char *collected = push::take_collected_chunk(ctx, length)) return collected;
    uint64_t size = static_cast<uint64_t>(length) + 1;
    auto *data = static_cast<unsigned char *>(oom_warning != nullptr ? alloc_held_warn(ctx, size)
                                                                     : alloc_held(ctx, size));
    if (data == nullptr) {
        png_warning(ctx, oom_warning);
        png_crc_finish(ctx, length);
        return nullptr;
    }
    png_crc_read(ctx, data, length);
    return data;
}

char *read_chunk_data(png_struct *ctx, uint32_t length, const char *oom_warning) {
    char *data = reinterpret_cast<char *>(read_chunk_bytes(ctx, length, oom_warning));
    if (data == nullptr) return nullptr;
    if (png_crc_finish(ctx, 0) != 0 && !ctx->lumora_keep_text_on_crc_error) {
        free_held(ctx, data);
        return nullptr;
    }
    data[length] = '\0';
    return data;
}

bool chunk_name_valid(const unsigned char *name) {
    for (int i = 0; i < 4; ++i) {
        const unsigned c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

bool crc_verified(const png_struct *ctx) {
    if (chunk_is_ancillary(ctx)) {
        constexpr uint32_t kBoth = PNG_CTX_CRC_ANCILLARY_USE | PNG_CTX_CRC_ANCILLARY_NOWARN;
        return (ctx->flags & kBoth) != kBoth;
    }
    return (ctx->flags & PNG_CTX_CRC_CRITICAL_IGNORE) == 0;
}

}  // namespace lumora::read

using namespace lumora;
using namespace lumora::read;

namespace lumora::read {

void crc_read_pieces(png_struct *ctx, uint32_t length, PieceUse use, void *datum) {
    // A context without its compression buffer (never the case after
    // creation) reads through a small local one.
    unsigned char local[256];
    unsigned char *scratch = ctx->compression_buffer;
    uint32_t piece = ctx->compression_buffer_size;
    if (scratch == nullptr || piece == 0) {
        scratch = local;
        piece = sizeof local;
    }
    while (length != 0) {
        const uint32_t n = length > piece ? piece : length;
        png_crc_read(ctx, scratch, n);
        if (use != nullptr) use(datum, scratch, n);
        length -= n;
    }
}

}  // namespace lumora::read

extern "C" {

uint32_t png_get_uint_32(const unsigned char *buf) {
    return (static_cast<uint32_t>(buf[0]) << 24) | (static_cast<uint32_t>(buf[1]) << 16) |
           (static_cast<uint32_t>(buf[2]) << 8) | static_cast<uint32_t>(buf[3]);
}

uint16_t png_get_uint_16(const unsigned char *buf) {
    return static_cast<uint16_t>((buf[0] << 8) | buf[1]);
}

int32_t png_get_int_32(const unsigned char *buf) {
    // Two's complement reinterpretation, defined for every bit pattern.
    uint32_t u = png_get_uint_32(buf);
    return u <= 0x7FFFFFFFu ? static_cast<int32_t>(u)
                            : -static_cast<int32_t>(~u) - 1;
}

uint32_t png_get_uint_31(png_struct *ctx, const unsigned char *buf) {
    uint32_t v = png_get_uint_32(buf);
    if (v > 0x7FFFFFFFu) png_error(ctx, "PNG unsigned integer out of range.");
    return v;
}

void png_crc_read(png_struct *ctx, unsigned char *buf, uint32_t length) {
    // Nothing to read (a chunk without data may come with no buffer at all).
    if (ctx == nullptr || length == 0) return;
    png_read_data(ctx, buf, length);
    png_calculate_crc(ctx, buf, length);
}

int png_crc_error(png_struct *ctx) {
    const bool verify = crc_verified(ctx);
    unsigned char stored[4];
    png_read_data(ctx, stored, 4);
    return verify && png_get_uint_32(stored) != ctx->crc ? 1 : 0;
}

int png_crc_finish(png_struct *ctx, uint32_t skip) {
    // The progressive reader hands a chunk too large to buffer to its
    // handler before the data has arrived; a handler only ever skips such a
    // chunk, and the skip and the CRC check are then the push reader's,
    // done as the data arrives.
    if (ctx->lumora_defer_skip) {
        ctx->lumora_defer_skip = 0;
        ctx->lumora_skip_deferred = 1;
        ctx->skip_remaining = skip;
        return 0;
    }
    // Skipped bytes still count into the CRC.
    lumora::read::crc_read_pieces(ctx, skip, nullptr, nullptr);

    if (png_crc_error(ctx) == 0) return 0;
    if (chunk_is_ancillary(ctx)) {
        if (ctx->flags & PNG_CTX_CRC_ANCILLARY_NOWARN) png_chunk_error(ctx, "CRC error");
    } else {
        if ((ctx->flags & PNG_CTX_CRC_CRITICAL_USE) == 0) png_chunk_error(ctx, "CRC error");
    }
    png_chunk_warning(ctx, "CRC error");
    return 1;
}

void png_check_chunk_name(png_struct *ctx, const unsigned char *chunk_name) {
    if (!chunk_name_valid(chunk_name)) png_chunk_error(ctx, "invalid chunk type");
}

void png_set_crc_action(png_struct *ctx, int crit_action, int ancil_action) {
    if (ctx == nullptr) return;
    constexpr uint32_t kCritical = PNG_CTX_CRC_CRITICAL_USE | PNG_CTX_CRC_CRITICAL_IGNORE;
    constexpr uint32_t kAncillary = PNG_CTX_CRC_ANCILLARY_USE | PNG_CTX_CRC_ANCILLARY_NOWARN;

    switch (crit_action) {
    case PNG_CRC_POLICY_UNCHANGED:
        break;
    case PNG_CRC_POLICY_ACCEPT:
        ctx->flags = (ctx->flags & ~kCritical) | PNG_CTX_CRC_CRITICAL_USE;
        break;
    case PNG_CRC_POLICY_IGNORE:
        ctx->flags |= kCritical;
        break;
    case PNG_CRC_POLICY_DROP:
        png_warning(ctx, "Can't discard critical data on CRC error.");
        ctx->flags &= ~kCritical;
        break;
    default:
        ctx->flags &= ~kCritical;
        break;
    }

    switch (ancil_action) {
    case PNG_CRC_POLICY_UNCHANGED:
        break;
    case PNG_CRC_POLICY_FATAL:
        ctx->flags = (ctx->flags & ~kAncillary) | PNG_CTX_CRC_ANCILLARY_NOWARN;
        break;
    case PNG_CRC_POLICY_ACCEPT:
        ctx->flags = (ctx->flags & ~kAncillary) | PNG_CTX_CRC_ANCILLARY_USE;
        break;
    case PNG_CRC_POLICY_IGNORE:
        ctx->flags |= kAncillary;
        break;
    default:
        ctx->flags &= ~kAncillary;
        break;
    }
}

}  // extern "C"
