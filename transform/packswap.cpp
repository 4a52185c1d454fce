// Packed-pixel order: rows of 1, 2 or 4 bits per sample with the first pixel
// in the least significant bits instead of the most significant.
#include "core/priv.h"

#include <array>

namespace {

// Reverses the order of the (8 / depth) fields of width `depth` in a byte.
constexpr uint8_t reverse_fields(unsigned byte, unsigned depth) {
    unsigned out = 0;
    unsigned mask = (1u << depth) - 1;
    for (unsigned pos = 0; pos < 8; pos += depth)
        out |= ((byte >> pos) & mask) << (8 - depth - pos);
    return static_cast<uint8_t>(out);
}

constexpr std::array<uint8_t, 256> make_table(unsigned depth) {
    std::array<uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) t[i] = reverse_fields(i, depth);
    return t;
}

constexpr std::array<uint8_t, 256> onebppswaptable = make_table(1);
constexpr std::array<uint8_t, 256> twobppswaptable = make_table(2);
constexpr std::array<uint8_t, 256> fourbppswaptable = make_table(4);

static_assert(onebppswaptable[0x01] == 0x80 && onebppswaptable[0xb1] == 0x8d, "bit reversal");
static_assert(twobppswaptable[0x1b] == 0xe4, "2-bit fields reversed");
static_assert(fourbppswaptable[0x12] == 0x21, "nibbles exchanged");

}  // namespace

extern "C" void png_do_packswap(png_row_info *row_info, unsigned char *row) {
    if (row_info == nullptr || row == nullptr) return;
    const uint8_t *table;
    switch (row_info->bit_depth) {
        case 1: table = onebppswaptable.data(); break;
        case 2: table = twobppswaptable.data(); break;
        case 4: table = fourbppswaptable.data(); break;
        default: return;
    }
    for (uint32_t i = 0; i < row_info->rowbytes; ++i) row[i] = table[row[i]];
}
