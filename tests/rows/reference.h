// Plain, obviously correct row reconstruction used as the oracle of the row
// tests: byte by byte and pixel by pixel, straight from the definitions.
#ifndef LUMORA_TESTS_ROWS_REFERENCE_H
#define LUMORA_TESTS_ROWS_REFERENCE_H

#include "core/png.h"

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace rows_ref {

// Models three row steps: undoing a filter, widening an interlace pass and merging a row into the
// caller's row. Widening and merging go through get_pixel and set_pixel, which share packed_shift,
// so bit order is decided in one place; unfiltering needs only the byte distance bpp. Rows are
// passed without their filter byte, and buffer sizes are the caller's responsibility.
inline size_t row_bytes(uint64_t width, unsigned depth) {
    return static_cast<size_t>(depth >= 8 ? width * (depth / 8) : (width * depth + 7) / 8);
}

inline void unfilter(std::vector<unsigned char> &row, const std::vector<unsigned char> &prev,
                     size_t n, unsigned bpp, int filter) {
    // Must run left to right in place: row[i - bpp] has to be reconstructed already when it serves
    // as the left byte.
    for (size_t i = 0; i < n; ++i) {
        int a = i >= bpp ? row[i - bpp] : 0;
        int b = prev[i];
        int c = i >= bpp ? prev[i - bpp] : 0;
        int add = 0;
        switch (filter) {
        case 1: add = a; break;
        case 2: add = b; break;
        case 3: add = (a + b) / 2; break;
        case 4: {
            // With a=10, b=20, c=14, p is 16 and the distances are 6, 4 and 2, so c is added.
            int p = a + b - c;
            int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            break;
        }
        default: return;
        }
        row[i] = static_cast<unsigned char>(row[i] + add);
    }
}

// Pixel x of a row, as its bytes (byte-sized depths) or its bits (packed).
inline unsigned packed_shift(uint64_t x, unsigned depth, bool packswap) {
    // Pixel 1 at depth 2 starts 2 bits in: shift 2 with packswap, 4 without.
    unsigned within = static_cast<unsigned>(x * depth % 8);
    return packswap ? within : 8 - depth - within;
}
inline uint64_t get_pixel(const unsigned char *row, uint64_t x, unsigned depth, bool packswap) {
    if (depth < 8)
        return (row[x * depth / 8] >> packed_shift(x, depth, packswap)) & ((1u << depth) - 1);
    uint64_t v = 0;
    for (unsigned k = 0; k < depth / 8; ++k) v = v << 8 | row[x * (depth / 8) + k];
    return v;
}
inline void set_pixel(unsigned char *row, uint64_t x, unsigned depth, bool packswap, uint64_t v) {
    if (depth < 8) {
        unsigned s = packed_shift(x, depth, packswap);
        unsigned m = ((1u << depth) - 1) << s;
        unsigned char &byte = row[x * depth / 8];
        // Keeps the neighbouring pixels' bits, including unused bits after the row's last pixel.
        byte = static_cast<unsigned char>((byte & ~m) | ((v << s) & m));
        return;
    }
    for (unsigned k = depth / 8; k-- > 0; v >>= 8) row[x * (depth / 8) + k] = static_cast<unsigned char>(v);
}

// Pass expansion of w pixels by `repeat`, into a copy.
inline void expand(unsigned char *row, uint32_t w, unsigned depth, unsigned repeat, bool packswap) {
    // All pixels are read first because the widened row overwrites its own source.
    std::vector<uint64_t> px(w);
    for (uint32_t x = 0; x < w; ++x) px[x] = get_pixel(row, x, depth, packswap);
    for (uint64_t x = 0; x < uint64_t(w) * repeat; ++x) set_pixel(row, x, depth, packswap, px[x / repeat]);
}

// Row combining with mask != 0xff over `width` image pixels.
inline void combine(unsigned char *dst, const unsigned char *src, uint32_t width, unsigned depth,
                    int mask, int pass, bool packswap) {
    for (uint32_t x = 0; x < width; ++x) {
        bool take;
        if (depth < 8) {
            // Bit 0x80 stands for column 0 and the pattern repeats every 8 columns, whatever
            // packswap says.
            take = (mask & (0x80 >> (x % 8))) != 0;
        } else {
            int start = png_pass_start[pass];
            // Byte-sized depths ignore the mask's bits. The start test comes first because x -
            // start is unsigned and would wrap.
            take = int64_t(x) >= start && (x - start) % png_pass_inc[pass] < uint32_t(png_pass_width[pass]);
        }
        if (take) set_pixel(dst, x, depth, packswap, get_pixel(src, x, depth, packswap));
    }
}

inline std::vector<unsigned char> random_bytes(std::mt19937 &rng, size_t n) {
    std::vector<unsigned char> v(n);
    for (auto &b : v) b = static_cast<unsigned char>(rng());
    return v;
}

}  // namespace rows_ref

#endif
