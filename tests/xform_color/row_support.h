// Row buffers with guard bytes, row descriptions and random rows for the
// colour row-step tests.
#ifndef LUMORA_TESTS_XFORM_COLOR_ROW_SUPPORT_H
#define LUMORA_TESTS_XFORM_COLOR_ROW_SUPPORT_H

#include "core/png.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace xcolor_test {

inline unsigned channels_of(unsigned color_type) {
    switch (color_type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
    }
}

inline uint32_t bytes_for(uint32_t width, unsigned pixel_depth) {
    return pixel_depth >= 8 ? width * (pixel_depth / 8) : (width * pixel_depth + 7) / 8;
}

inline png_row_info make_info(unsigned color_type, unsigned depth, uint32_t width) {
    png_row_info ri{};
    ri.width = width;
    ri.color_type = static_cast<uint8_t>(color_type);
    ri.bit_depth = static_cast<uint8_t>(depth);
    ri.channels = static_cast<uint8_t>(channels_of(color_type));
    ri.pixel_depth = static_cast<uint8_t>(ri.channels * depth);
    ri.rowbytes = bytes_for(width, ri.pixel_depth);
    return ri;
}


// A row in the middle of a buffer: `widest` bytes may be written, the guard
// bytes before and after must stay as they were.
class GuardedRow {
  public:
    static constexpr size_t kGuard = 32;
    static constexpr unsigned char kPattern = 0xA5;

    GuardedRow(const std::vector<unsigned char> &content, size_t widest)
        : widest_(widest < content.size() ? content.size() : widest),
          buf_(kGuard + widest_ + kGuard, kPattern) {
        if (!content.empty()) std::memcpy(row(), content.data(), content.size());
    }
    unsigned char *row() { return buf_.data() + kGuard; }
    std::vector<unsigned char> bytes(size_t n) const {
        return std::vector<unsigned char>(buf_.begin() + kGuard, buf_.begin() + kGuard + n);
    }
    bool guards_intact() const {
        for (size_t i = 0; i < kGuard; ++i) {
            if (buf_[i] != kPattern || buf_[kGuard + widest_ + i] != kPattern) return false;
        }
        return true;
    }

  private:
    size_t widest_;
    std::vector<unsigned char> buf_;
};

inline std::vector<unsigned char> random_bytes(std::mt19937 &rng, size_t n) {
    std::vector<unsigned char> v(n);
    for (auto &b : v) b = static_cast<unsigned char>(rng());
    return v;
}

// Sample i (counted over the whole row) of a row of `depth`-bit samples,
// read bit by bit, first sample in the most significant bits.
inline uint32_t sample_at(const std::vector<unsigned char> &row, size_t i, unsigned depth) {
    if (depth == 16) return (uint32_t{row[2 * i]} << 8) | row[2 * i + 1];
    uint32_t v = 0;
    for (unsigned b = 0; b < depth; ++b) {
        size_t bit = i * depth + b;
        v = (v << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    return v;
}

inline void put16(std::vector<unsigned char> &v, uint32_t x) {
    v.push_back(static_cast<unsigned char>(x >> 8));
    v.push_back(static_cast<unsigned char>(x));
}

struct Layout {
    unsigned color_type;
    unsigned depth;
};
// Every valid colour type and bit depth combination of PNG.
inline std::vector<Layout> all_layouts() {
    return {{0, 1},  {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
            {3, 2},  {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
}

// The row description a step should leave: the colour type's channels at
// the given depth, and rowbytes to match.
inline void expect_layout(const png_row_info &ri, unsigned color_type, unsigned depth) {
    EXPECT_EQ(ri.color_type, color_type);
    EXPECT_EQ(ri.bit_depth, depth);
    EXPECT_EQ(ri.channels, channels_of(color_type));
    EXPECT_EQ(ri.pixel_depth, channels_of(color_type) * depth);
    EXPECT_EQ(ri.rowbytes, bytes_for(ri.width, ri.pixel_depth));
}

}  // namespace xcolor_test

#endif
