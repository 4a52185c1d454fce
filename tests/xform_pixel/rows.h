// Row fixtures for the pixel-format step tests: a row buffer with guard
// bytes on both sides, sized to the widest row a step may produce, and row
// descriptions built from (width, colour type, depth, channels).
#ifndef LUMORA_TESTS_XFORM_PIXEL_ROWS_H
#define LUMORA_TESTS_XFORM_PIXEL_ROWS_H

#include "core/png.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace xform_pixel_test {

using Bytes = std::vector<unsigned char>;

struct Desc {
    uint32_t width;
    uint8_t color_type;
    uint8_t bit_depth;
    uint8_t channels;
};

inline png_row_info make_info(const Desc &d) {
    png_row_info ri{};
    ri.width = d.width;
    ri.color_type = d.color_type;
    ri.bit_depth = d.bit_depth;
    ri.channels = d.channels;
    ri.pixel_depth = static_cast<uint8_t>(d.bit_depth * d.channels);
    ri.rowbytes = ri.pixel_depth >= 8 ? d.width * (ri.pixel_depth / 8)
                                      : (d.width * ri.pixel_depth + 7) / 8;
    return ri;
}

// Bytes of `capacity` between two guard zones of a fixed pattern.
class GuardedRow {
  public:
    static constexpr size_t kGuard = 32;
    static constexpr unsigned char kPattern = 0xA5;

    GuardedRow(const Bytes &content, size_t capacity)
        : buf_(kGuard + capacity + kGuard, kPattern), capacity_(capacity) {
        EXPECT_LE(content.size(), capacity);
        // Bytes past the content but within capacity hold a second pattern,
        // so a step that should not write there shows up too.
        std::memset(data(), 0x5A, capacity);
        if (!content.empty()) std::memcpy(data(), content.data(), content.size());
    }
    unsigned char *data() { return buf_.data() + kGuard; }
    Bytes first(size_t n) { return Bytes(data(), data() + n); }
    // True when no byte outside [0, capacity) changed.
    bool guards_intact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (buf_[i] != kPattern || buf_[kGuard + capacity_ + i] != kPattern) return false;
        return true;
    }

  private:
    Bytes buf_;
    size_t capacity_;
};

inline Bytes random_bytes(std::mt19937 &rng, size_t n) {
    Bytes b(n);
    for (auto &v : b) v = static_cast<unsigned char>(rng());
    return b;
}

// Zeroes the unused low bits of a packed row's last byte.
inline void clear_padding(Bytes &row, const png_row_info &ri) {
    unsigned used = (ri.width * ri.pixel_depth) % 8;
    if (ri.pixel_depth < 8 && used != 0 && !row.empty())
        row.back() &= static_cast<unsigned char>(0xff << (8 - used));
}

// Every valid (colour type, depth) pair of the format.
struct Format {
    uint8_t color_type;
    uint8_t bit_depth;
};
inline std::vector<Format> all_formats() {
    return {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1}, {3, 2},
            {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
}
inline uint8_t channels_for(uint8_t color_type) {
    switch (color_type) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

}  // namespace xform_pixel_test

#endif
