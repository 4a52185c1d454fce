// Widening a row of byte indices through a 256-entry table of 4-byte
// records, in place and from the last pixel backwards.  Shared by palette
// expansion and gray-to-RGB, the two steps that turn one byte into three or
// four.  Four pixels are read before they are written, which lets the loads
// run ahead of the stores.
#ifndef LUMORA_TRANSFORM_WIDEN_LOOKUP_H
#define LUMORA_TRANSFORM_WIDEN_LOOKUP_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumora::xform_gamma {

using Record4 = unsigned char[4];

// Pixel i becomes table[src[i]], four bytes at dst + 4 i; `dst` may be
// `src` (in place).  In place, output i ends at or after input i and starts
// after every input below i, so going backwards no input is overwritten
// before it is read.
inline void widen_to_4(const unsigned char *src, unsigned char *dst, uint32_t width,
                       const Record4 *table) {
#if defined(__x86_64__) && defined(__SSE2__)
    // Four records gathered in a register and stored at once.
    auto put4 = [&](uint32_t at) {
        int32_t r[4];
        for (int k = 0; k < 4; ++k) std::memcpy(&r[k], table[src[at + k]], 4);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + size_t{at} * 4),
                         _mm_set_epi32(r[3], r[2], r[1], r[0]));
    };
#endif
    if (src != dst) {
        // Into another row, front to back: stores in address order are
        // markedly faster than backwards ones.
        uint32_t i = 0;
#if defined(__x86_64__) && defined(__SSE2__)
        for (; i + 4 <= width; i += 4) put4(i);
#endif
        for (; i < width; ++i) std::memcpy(dst + size_t{i} * 4, table[src[i]], 4);
        return;
    }
    uint32_t i = width;
#if defined(__x86_64__) && defined(__SSE2__)
    // In place the store covers bytes 4 (i - 4) onwards, after every index
    // not yet read (the four are read before it).
    for (; i >= 4; i -= 4) put4(i - 4);
#endif
    for (; i >= 4; i -= 4) {
        const unsigned a = src[i - 4], b = src[i - 3], c = src[i - 2], d = src[i - 1];
        std::memcpy(dst + size_t{i - 1} * 4, table[d], 4);
        std::memcpy(dst + size_t{i - 2} * 4, table[c], 4);
        std::memcpy(dst + size_t{i - 3} * 4, table[b], 4);
        std::memcpy(dst + size_t{i - 4} * 4, table[a], 4);
    }
    while (i-- > 0) std::memcpy(dst + size_t{i} * 4, table[src[i]], 4);
}

// Pixel i becomes the last three bytes of table[row[i]], at 3 i.  Each
// record is copied whole, one byte early: its first byte lands on the last
// output byte of pixel i - 1, which is written afterwards.  Pixel 0 is
// copied exactly, so nothing is written before the row.  For i >= 1 the
// early byte 3 i - 1 still lies after input i - 1.
inline void widen_to_3(unsigned char *row, uint32_t width, const Record4 *table) {
    if (width == 0) return;
    uint32_t i = width - 1;  // pixels i, i - 1, ... down to 1 take the fast path
    for (; i >= 4; i -= 4) {
        const unsigned a = row[i - 3], b = row[i - 2], c = row[i - 1], d = row[i];
        std::memcpy(row + size_t{i} * 3 - 1, table[d], 4);
        std::memcpy(row + size_t{i - 1} * 3 - 1, table[c], 4);
        std::memcpy(row + size_t{i - 2} * 3 - 1, table[b], 4);
        std::memcpy(row + size_t{i - 3} * 3 - 1, table[a], 4);
    }
    for (; i > 0; --i) std::memcpy(row + size_t{i} * 3 - 1, table[row[i]], 4);
    std::memcpy(row, table[row[0]] + 1, 3);
}

// 8-bit gray-alpha pixels to RGBA, pixel i (g, a) at 2 i becoming (g, g,
// g, a) at 4 i, one 4-byte store each; `dst` may be `src`.  Into another row
// it goes front to back; in place from the last pixel back, where output i
// covers only inputs 2 i and 2 i + 1, already read for i >= 1 (and for
// pixel 0 its own, read first).
inline void gray_alpha8_to_rgba(const unsigned char *src, unsigned char *dst, uint32_t width) {
    auto put = [&](uint32_t i) {
        const unsigned char g = src[size_t{i} * 2], a = src[size_t{i} * 2 + 1];
        const unsigned char px[4] = {g, g, g, a};
        uint32_t word;
        std::memcpy(&word, px, 4);
        std::memcpy(dst + size_t{i} * 4, &word, 4);
    };
    if (src != dst) {
        for (uint32_t i = 0; i < width; ++i) put(i);
        return;
    }
    for (uint32_t i = width; i-- > 0;) put(i);
}

}  // namespace lumora::xform_gamma

#endif
