// Running CRC-32 of the chunk being read or written, computed by the
// compression provider (its vectorised whole-buffer CRC where it has one).  The CRC action bits decide whether it is kept at
// all for the current chunk.
#include "core/priv.h"

#include <climits>

namespace lumora {
namespace {

bool crc_is_skipped(const png_struct *ctx) {
    if (chunk_is_ancillary(ctx)) {
        constexpr uint32_t kIgnore = PNG_CTX_CRC_ANCILLARY_USE | PNG_CTX_CRC_ANCILLARY_NOWARN;
        return (ctx->flags & kIgnore) == kIgnore;
    }
    return (ctx->flags & PNG_CTX_CRC_CRITICAL_IGNORE) != 0;
}

}  // namespace

uint32_t crc32_continue(uint32_t crc, const unsigned char *data, size_t length) {
    // Nothing to add (libdeflate takes a null buffer as a request for the
    // initial value).
    if (length == 0) return crc;
    if (const WholeBufferCodec *whole = z_whole_buffer()) return whole->crc32(crc, data, length);
    uLong value = crc;
    // The provider takes 32-bit lengths; feed longer buffers in pieces.
    while (length > 0) {
        uInt piece = length > UINT_MAX ? UINT_MAX : static_cast<uInt>(length);
        value = z_crc32(value, data, piece);
        data += piece;
        length -= piece;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace lumora

extern "C" {

void png_reset_crc(png_struct *ctx) {
    ctx->crc = static_cast<uint32_t>(lumora::z_crc32(0, nullptr, 0));
}

void png_calculate_crc(png_struct *ctx, const unsigned char *data, size_t length) {
    if (lumora::crc_is_skipped(ctx)) return;
    ctx->crc = lumora::crc32_continue(ctx->crc, data, length);
}

}  // extern "C"
