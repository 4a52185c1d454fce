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
}  // namespace lumora

extern "C" {

void png_reset_crc(png_struct *ctx) {
    ctx->crc = static_cast<uint32_t>(lumora::z_crc32(0, nullptr, 0));
}

void png_calculate_crc(png_struct *ctx, const unsigned char *data, size_t length) {
    // Nothing to add (libdeflate takes a null buffer as a request for the
    // initial value).
    if (lumora::crc_is_skipped(ctx) || length == 0) return;
    if (const lumora::WholeBufferCodec *whole = lumora::z_whole_buffer()) {
        ctx->crc = whole->crc32(ctx->crc, data, length);
        return;
    }
    uLong crc = ctx->crc;
    // The provider takes 32-bit lengths; feed longer buffers in pieces.
    while (length > 0) {
        uInt piece = length > UINT_MAX ? UINT_MAX : static_cast<uInt>(length);
        crc = lumora::z_crc32(crc, data, piece);
        data += piece;
        length -= piece;
    }
    ctx->crc = static_cast<uint32_t>(crc);
}

}  // extern "C"
