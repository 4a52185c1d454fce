// Significant-bit scaling.  The writer moves an s-bit value to the top of
// its d-bit sample and repeats its bits below (png_do_shift); the reader
// shifts samples back down to s bits (png_do_unshift).
//
// A significant-bit value of 0 (invalid, but it can reach here from a file's
// sBIT chunk or a caller), or one above the depth, is taken as the full
// depth: that channel is left alone.
#include "core/priv.h"
#include "transform/row_layout.h"

namespace {

using lumora::xform_pixel::load16;
using lumora::xform_pixel::store16;

// Significant bits per sample position of the row: red, green, blue for
// colour rows, gray otherwise, then alpha.  Positions beyond the colour
// type's channels (a description with more channels) get 0 (= full depth).
// Returns false for palette rows.
bool channel_bits(const png_row_info *ri, const png_sig_bits *sig, unsigned bits[4]) {
    unsigned ct = ri->color_type;
    if (ct & PNG_COLOR_MASK_PALETTE) return false;
    unsigned n = 0;
    bits[0] = bits[1] = bits[2] = bits[3] = 0;
    if (ct & PNG_COLOR_MASK_COLOR) {
        bits[n++] = sig->red;
        bits[n++] = sig->green;
        bits[n++] = sig->blue;
    } else {
        bits[n++] = sig->gray;
    }
    if (ct & PNG_COLOR_MASK_ALPHA) bits[n++] = sig->alpha;
    return true;
}

// Right shift that undoes the writer's scaling for one channel.
unsigned down_shift(unsigned depth, unsigned sig) {
    if (sig == 0 || sig >= depth) return 0;
    return depth - sig;
}

// The writer's scaled value of v (s significant bits, depth d), masking the
// right-shifted parts with `mask`.  A value of 0 or above the depth is taken
// as the full depth (the loop would never end for 0, and would throw away
// the sample's low bits above the depth).
unsigned scale_up(unsigned v, int d, int s, unsigned mask) {
    if (s == 0 || s >= d) return v;
    unsigned out = 0;
    for (int j = d - s; j > -s; j -= s) {
        if (j > 0)
            out |= v << j;
        else
            out |= (v >> -j) & mask;
    }
    return out;
}

// The channel of every sample: i mod the row's channels, capped at 4.
template <class F>
void per_sample(const png_row_info *ri, F &&fn) {
    unsigned ch = ri->channels;
    if (ch == 0 || ch > 4) return;
    size_t n = lumora::xform_pixel::sample_count(ri);
    unsigned c = 0;
    for (size_t i = 0; i < n; ++i) {
        fn(i, c);
        if (++c == ch) c = 0;
    }
}

}  // namespace

extern "C" {

void png_do_unshift(png_row_info *row_info, unsigned char *row, const png_sig_bits *sig_bits) {
    if (row_info == nullptr || row == nullptr || sig_bits == nullptr) return;
    unsigned bits[4];
    if (!channel_bits(row_info, sig_bits, bits)) return;
    unsigned depth = row_info->bit_depth;
    unsigned shift[4];
    bool any = false;
    for (unsigned c = 0; c < 4; ++c) {
        shift[c] = down_shift(depth, bits[c]);
        any |= shift[c] != 0;
    }
    if (!any) return;
    switch (depth) {
        case 2:
            for (uint32_t i = 0; i < row_info->rowbytes; ++i) row[i] = (row[i] >> 1) & 0x55;
            break;
        case 4: {
            unsigned s = shift[0];
            unsigned mask = ((0xf0u >> s) & 0xf0u) | (0x0fu >> s);
            for (uint32_t i = 0; i < row_info->rowbytes; ++i)
                row[i] = static_cast<unsigned char>((row[i] >> s) & mask);
            break;
        }
        case 8:
            per_sample(row_info, [&](size_t i, unsigned c) { row[i] = row[i] >> shift[c]; });
            break;
        case 16:
            per_sample(row_info, [&](size_t i, unsigned c) {
                unsigned char *p = row + 2 * i;
                store16(p, load16(p) >> shift[c]);
            });
            break;
        default:
            break;
    }
}

void png_do_shift(png_row_info *row_info, unsigned char *row, const png_sig_bits *bit_depth) {
    if (row_info == nullptr || row == nullptr || bit_depth == nullptr) return;
    unsigned bits[4];
    if (!channel_bits(row_info, bit_depth, bits)) return;
    int d = row_info->bit_depth;
    switch (d) {
        case 1:
        case 2:
        case 4: {
            // Packed gray: every byte at once with the gray channel's bits.
            int s = static_cast<int>(bits[0]);
            unsigned mask = 0xff;
            if (d == 2 && s == 1) mask = 0x55;
            if (d == 4 && s == 3) mask = 0x11;
            for (uint32_t i = 0; i < row_info->rowbytes; ++i)
                row[i] = static_cast<unsigned char>(scale_up(row[i], d, s, mask));
            break;
        }
        case 8:
            per_sample(row_info, [&](size_t i, unsigned c) {
                row[i] = static_cast<unsigned char>(scale_up(row[i], 8, static_cast<int>(bits[c]), 0xff));
            });
            break;
        case 16:
            per_sample(row_info, [&](size_t i, unsigned c) {
                unsigned char *p = row + 2 * i;
                store16(p, scale_up(load16(p), 16, static_cast<int>(bits[c]), 0xffff) & 0xffff);
            });
            break;
        default:
            break;
    }
}

}  // extern "C"
