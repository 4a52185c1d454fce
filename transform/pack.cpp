// Packed pixels: the reader spreads 1-, 2- and 4-bit samples to one byte
// each (values unchanged, not scaled); the writer packs one-per-byte rows
// back to the file's depth, first pixel in the most significant bits.
#include "core/priv.h"
#include "transform/row_layout.h"

namespace {

template <unsigned Depth>
void unpack_samples(unsigned char *row, size_t n) {
    constexpr unsigned PerByte = 8 / Depth;
    constexpr unsigned Mask = (1u << Depth) - 1;
    // From the last sample back: sample i sits in byte i / PerByte <= i.
    for (size_t i = n; i-- > 0;) {
        unsigned shift = 8 - Depth * (1 + static_cast<unsigned>(i % PerByte));
        row[i] = static_cast<unsigned char>((row[i / PerByte] >> shift) & Mask);
    }
}

template <unsigned Depth>
void pack_samples(unsigned char *row, size_t n) {
    constexpr unsigned PerByte = 8 / Depth;
    constexpr unsigned Mask = (1u << Depth) - 1;
    size_t out = 0;
    unsigned acc = 0, filled = 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned v = row[i];
        if (Depth == 1) v = v != 0;  // any non-zero byte is a set bit
        acc = (acc << Depth) | (v & Mask);
        if (++filled == PerByte) {
            row[out++] = static_cast<unsigned char>(acc);
            acc = 0;
            filled = 0;
        }
    }
    // A partly filled last byte keeps 0 in its remaining low bits.
    if (filled != 0) row[out] = static_cast<unsigned char>(acc << (Depth * (PerByte - filled)));
}

}  // namespace

extern "C" {

void png_do_unpack(png_row_info *row_info, unsigned char *row) {
    if (row_info == nullptr || row == nullptr) return;
    size_t n = lumora::xform_pixel::sample_count(row_info);
    switch (row_info->bit_depth) {
        case 1: unpack_samples<1>(row, n); break;
        case 2: unpack_samples<2>(row, n); break;
        case 4: unpack_samples<4>(row, n); break;
        default: return;
    }
    lumora::xform_pixel::describe(row_info, 8, row_info->channels);
}

void png_do_pack(png_row_info *row_info, unsigned char *row, int bit_depth) {
    if (row_info == nullptr || row == nullptr) return;
    if (row_info->bit_depth != 8 || row_info->channels != 1) return;
    size_t n = row_info->width;
    switch (bit_depth) {
        case 1: pack_samples<1>(row, n); break;
        case 2: pack_samples<2>(row, n); break;
        case 4: pack_samples<4>(row, n); break;
        default: return;
    }
    lumora::xform_pixel::describe(row_info, static_cast<unsigned>(bit_depth), 1);
}

}  // extern "C"
