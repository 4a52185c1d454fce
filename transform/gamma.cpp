// png_do_gamma: corrects the samples of one row through the gamma tables.
// Alpha samples and palette indices are left alone (the palette itself is
// corrected once during preparation).
#include "core/priv.h"
#include "transform/color_math.h"

#include <cstring>

namespace {

using namespace lumora::xform_gamma;

// Applies `table` to `count` of every `stride` bytes, starting at the first.
void map8(unsigned char *row, uint32_t width, unsigned stride, unsigned count,
          const uint8_t *table) {
    if (stride == count) {
        // Every byte: read eight ahead of their stores so that the lookups
        // need not wait for the previous store (row and table may alias as
        // far as the compiler knows).
        const size_t n = at(width, stride);
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            unsigned char v[8];
            for (int k = 0; k < 8; ++k) v[k] = table[row[i + k]];
            std::memcpy(row + i, v, 8);
        }
        for (; i < n; ++i) row[i] = table[row[i]];
        return;
    }
    for (uint32_t p = 0; p < width; ++p, row += stride) {
        for (unsigned c = 0; c < count; ++c) row[c] = table[row[c]];
    }
}

void map16(unsigned char *row, uint32_t width, unsigned stride, unsigned count,
           uint16_t *const *table, int shift) {
    for (uint32_t p = 0; p < width; ++p, row += stride) {
        for (unsigned c = 0; c < count; ++c) {
            unsigned char *s = row + 2 * c;
            store16(s, lookup16(table, shift, load16(s)));
        }
    }
}

// Packed gray of 2 or 4 bits: each pixel p is scaled to 8 bits (p * 85 or
// p * 17), looked up, and the top bits of the result put back.  Whole bytes
// are processed, padding pixels included.
template <unsigned Depth>
void map_packed(unsigned char *row, uint32_t width, const uint8_t *table) {
    constexpr unsigned kPixels = 8 / Depth;
    constexpr unsigned kMask = (1u << Depth) - 1;
    constexpr unsigned kScale = 255 / kMask;
    uint8_t corrected[kMask + 1];
    for (unsigned p = 0; p <= kMask; ++p) corrected[p] = static_cast<uint8_t>(table[p * kScale] >> (8 - Depth));
    const size_t bytes = (static_cast<size_t>(width) + kPixels - 1) / kPixels;
    for (size_t i = 0; i < bytes; ++i) {
        unsigned b = row[i], out = 0;
        for (unsigned s = 0; s < 8; s += Depth) out |= static_cast<unsigned>(corrected[(b >> s) & kMask]) << s;
        row[i] = static_cast<unsigned char>(out);
    }
}

}  // namespace

extern "C" {

void png_do_gamma(png_row_info *row_info, unsigned char *row, const uint8_t *gamma_table,
                  uint16_t **gamma_16_table, int gamma_shift) {
    if (row_info == nullptr || row == nullptr) return;
    const unsigned depth = row_info->bit_depth;
    const uint32_t w = row_info->width;
    if (depth <= 8 && gamma_table == nullptr) return;
    if (depth == 16 && (gamma_16_table == nullptr || !shift_usable(gamma_shift))) return;

    unsigned channels, colour;  // samples per pixel, of which corrected
    switch (row_info->color_type) {
    case PNG_COLOR_TYPE_GRAY: channels = 1; colour = 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; colour = 1; break;
    case PNG_COLOR_TYPE_RGB: channels = 3; colour = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; colour = 3; break;
    default: return;  // palette rows: the palette was corrected instead
    }
    if (depth == 8) {
        map8(row, w, channels, colour, gamma_table);
    } else if (depth == 16) {
        map16(row, w, 2 * channels, colour, gamma_16_table, gamma_shift);
    } else if (channels == 1 && depth == 2) {
        map_packed<2>(row, w, gamma_table);
    } else if (channels == 1 && depth == 4) {
        map_packed<4>(row, w, gamma_table);
    }
    // 1-bit gray has nothing between black and white to correct.
}

}  // extern "C"
