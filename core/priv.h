// Internal header shared by every part of the codec.  Not installed.
//
// Rules for code under core/, read/, transform/, info/, write/, progressive/:
//  * Errors leave by longjmp, so a frame that can reach png_error or a
//    caller's callback holds only trivially destructible locals: plain
//    records, raw pointers from png_malloc.  No std::string, no vectors.
//  * Every size computed from outside values goes through the checked
//    helpers below (64-bit, overflow reported, never wrapped).
//  * zlib is reached only through lumora::z_* (core/zprovider.h).
#ifndef LUMORA_CORE_PRIV_H
#define LUMORA_CORE_PRIV_H

#include "core/png.h"
#include "core/zprovider.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

static_assert(offsetof(png_struct, jump_buffer) == 0,
              "the recovery point must be the first field of the context");
static_assert(sizeof(png_palette_color) == 3, "palette entries are 3 bytes");
static_assert(sizeof(png_sig_bits) == 5, "significant bits are 5 bytes");
static_assert(std::is_trivially_destructible<png_struct>::value &&
                  std::is_trivially_destructible<png_info>::value,
              "records are plain data");

namespace lumora {

// Record kinds of the record layer.
constexpr int kKindContext = 1;
constexpr int kKindInfo = 2;

// Checked arithmetic.  Each returns false (and leaves *out untouched) when
// the exact result does not fit the destination.
inline bool mul_u64(uint64_t a, uint64_t b, uint64_t *out) {
    return !__builtin_mul_overflow(a, b, out);
}
inline bool add_u64(uint64_t a, uint64_t b, uint64_t *out) {
    return !__builtin_add_overflow(a, b, out);
}
// Narrow a 64-bit size to the 32-bit allocation size png_malloc takes.
inline bool to_u32(uint64_t v, uint32_t *out) {
    if (v > 0xFFFFFFFFu) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// Row size rule: bytes of `width` pixels of `pixel_depth` bits, in 64 bits.
constexpr uint64_t row_bytes64(uint64_t width, unsigned pixel_depth) {
    return pixel_depth >= 8 ? width * (pixel_depth >> 3) : (width * pixel_depth + 7) >> 3;
}
// The same rule in unsigned 32-bit arithmetic, as row descriptions use it.
constexpr uint32_t row_bytes32(uint32_t width, unsigned pixel_depth) {
    return pixel_depth >= 8 ? width * (pixel_depth >> 3)
                            : static_cast<uint32_t>((width * pixel_depth + 7u) >> 3);
}

// The bits of a packed row's last byte that hold no pixel (0 when the
// pixels fill it): the low bits with the first pixel in the most significant
// bits, the high bits with packswap's order.
constexpr unsigned padding_bits(uint32_t width, unsigned pixel_depth, bool lsb_first = false) {
    const unsigned used = pixel_depth >= 8 ? 0u : static_cast<unsigned>((uint64_t{width} * pixel_depth) & 7u);
    if (used == 0) return 0;
    return lsb_first ? (0xFFu << used) & 0xFFu : 0xFFu >> used;
}
static_assert(padding_bits(33, 1) == 0x7F && padding_bits(5, 2) == 0x3F && padding_bits(3, 4) == 0x0F &&
                  padding_bits(5, 2, true) == 0xFC && padding_bits(8, 1) == 0 && padding_bits(3, 8) == 0,
              "padding of a packed row's last byte");

// A 16-bit sample of a row (big-endian).
inline uint32_t load16(const unsigned char *p) {
    return (static_cast<uint32_t>(p[0]) << 8) | p[1];
}
inline void store16(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

// Rewrites the layout fields of a row description (rowbytes by the row size
// rule) after a step changed the row.
inline void set_row_layout(png_row_info *ri, unsigned color_type, unsigned channels,
                           unsigned bit_depth) {
    ri->color_type = static_cast<uint8_t>(color_type);
    ri->channels = static_cast<uint8_t>(channels);
    ri->bit_depth = static_cast<uint8_t>(bit_depth);
    ri->pixel_depth = static_cast<uint8_t>(channels * bit_depth);
    ri->rowbytes = row_bytes32(ri->width, ri->pixel_depth);
}

// zlib's CRC-32 of `crc` continued over `length` bytes (any size_t length).
uint32_t crc32_continue(uint32_t crc, const unsigned char *data, size_t length);

// True when the chunk currently named in the context is ancillary.
inline bool chunk_is_ancillary(const png_struct *ctx) {
    return (static_cast<unsigned char>(ctx->chunk_name[0]) & 0x20) != 0;
}

// pCAL: the parameters each equation type 0..3 takes; other types are
// unknown to the format and take any count.  The reader drops, and the
// writer refuses, a chunk whose count disagrees, with the same text.
constexpr int kPcalParamCounts[4] = {2, 3, 3, 4};
constexpr const char *kPcalBadParams = "Invalid pCAL parameters for equation type";
constexpr bool pcal_count_fits(int equation_type, int count) {
    return equation_type < 0 || equation_type > 3 || kPcalParamCounts[equation_type] == count;
}

// The end of png_error for a text already in its final form (numbers
// stripped as asked): the error callback, the default line, the jump.
[[noreturn]] void raise_error_text(png_struct *ctx, const char *text);

}  // namespace lumora

#endif
