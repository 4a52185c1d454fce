// Small arithmetic shared by the colour row steps: big-endian samples,
// the 8- and 16-bit alpha blends, 16-bit table lookup and row layout.
#ifndef LUMORA_TRANSFORM_COLOR_MATH_H
#define LUMORA_TRANSFORM_COLOR_MATH_H

#include "core/priv.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lumora::xform_gamma {

using lumora::load16;
using lumora::store16;

// v over b with alpha a, all 0..255; exact rounding of v*a/255 + b*(1-a/255).
inline uint32_t blend8(uint32_t v, uint32_t a, uint32_t b) {
    uint32_t t = v * a + b * (255u - a) + 128u;
    return (t + (t >> 8)) >> 8;
}
// The same for 16-bit samples; the sum stays below 2^32.
inline uint32_t blend16(uint32_t v, uint32_t a, uint32_t b) {
    uint32_t t = v * a + b * (65535u - a) + 32768u;
    return (t + (t >> 16)) >> 16;
}

// A 16-bit table is 2^(8 - shift) sub-tables of 256 entries: the low byte,
// shifted, picks the sub-table and the high byte the entry.
inline uint32_t lookup16(uint16_t *const *table, int shift, uint32_t v) {
    return table[(v & 0xffu) >> shift][v >> 8];
}
inline bool shift_usable(int shift) { return shift >= 0 && shift <= 8; }

// Byte offset of sample i of a row in size_t (widths go up to 2^32 - 1).
inline size_t at(uint32_t i, size_t bytes_per_item) { return size_t{i} * bytes_per_item; }


// Unpacking of 1, 2 or 4-bit samples (first pixel in the most significant
// bits) into one byte each, multiplied by a scale: a table per depth and
// scale gives the bytes one packed byte becomes, so whole input bytes are
// unpacked with one lookup and one store.
template <unsigned Depth, unsigned Scale>
struct UnpackTable {
    static constexpr unsigned kPerByte = 8 / Depth;
    unsigned char bytes[256][kPerByte];
    constexpr UnpackTable() : bytes() {
        for (unsigned v = 0; v < 256; ++v) {
            for (unsigned k = 0; k < kPerByte; ++k) {
                const unsigned sample = (v >> (8 - Depth * (k + 1))) & ((1u << Depth) - 1);
                bytes[v][k] = static_cast<unsigned char>(sample * Scale);
            }
        }
    }
};
template <unsigned Depth, unsigned Scale>
inline constexpr UnpackTable<Depth, Scale> kUnpackTable{};

// Backwards, since the output of input byte j starts at j * (8 / depth),
// never before j: the pixels of a partly used last byte first, then whole
// bytes from the last to the first.
template <unsigned Depth, unsigned Scale>
inline void unpack_row(unsigned char *row, uint32_t width) {
    constexpr unsigned kPerByte = 8 / Depth;
    const auto &table = kUnpackTable<Depth, Scale>.bytes;
    const uint32_t whole = width / kPerByte;
    for (uint32_t i = width; i-- > whole * kPerByte;) {
        row[i] = table[row[whole]][i - whole * kPerByte];
    }
    for (uint32_t j = whole; j-- > 0;) {
        unsigned char out[kPerByte];
        std::memcpy(out, table[row[j]], kPerByte);
        std::memcpy(row + at(j, kPerByte), out, kPerByte);
    }
}

// Unpacks indices (or gray values) of 1, 2 or 4 bits into one byte each,
// multiplied by `scale` (1, or the gray scale of the depth: 255, 85, 17).
inline void unpack_to_bytes(unsigned char *row, uint32_t width, unsigned depth, unsigned scale) {
    const bool scaled = scale != 1;
    switch (depth) {
        case 1: scaled ? unpack_row<1, 255>(row, width) : unpack_row<1, 1>(row, width); return;
        case 2: scaled ? unpack_row<2, 85>(row, width) : unpack_row<2, 1>(row, width); return;
        case 4: scaled ? unpack_row<4, 17>(row, width) : unpack_row<4, 1>(row, width); return;
        default: return;
    }
}

}  // namespace lumora::xform_gamma

#endif
