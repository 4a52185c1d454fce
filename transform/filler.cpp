// Filler samples: the reader adds one to every gray or RGB pixel (an opaque
// alpha or a padding byte), both pipelines remove one (or the alpha sample,
// when asked to) from four- and two-channel rows.
#include "core/priv.h"
#include "transform/filler.h"
#include "transform/row_layout.h"

#include <type_traits>


namespace {

using lumora::xform_pixel::describe;

// Copies one pixel's bytes through locals, so overlapping source and
// destination (the in-place case) are safe and the copy stays inline.
template <unsigned N>
inline void copy_pixel(unsigned char *dst, const unsigned char *src) {
    unsigned char tmp[N];
    for (unsigned b = 0; b < N; ++b) tmp[b] = src[b];
    for (unsigned b = 0; b < N; ++b) dst[b] = tmp[b];
}

template <unsigned In>
void trailing_word(const unsigned char *src, unsigned char *dst, uint32_t width,
                   unsigned char filler) {
    using Word = std::conditional_t<In == 3, uint32_t, uint16_t>;
    constexpr unsigned Out = sizeof(Word);
    unsigned char bytes[Out] = {};
    bytes[Out - 1] = filler;
    Word fill_word, keep_word;
    std::memcpy(&fill_word, bytes, Out);
    for (unsigned b = 0; b < Out; ++b) bytes[b] = b < In ? 0xff : 0;
    std::memcpy(&keep_word, bytes, Out);
    for (uint32_t i = width; i-- > 0;) {
        Word v;
        std::memcpy(&v, src + static_cast<size_t>(i) * In, Out);
        v = static_cast<Word>((v & keep_word) | fill_word);
        std::memcpy(dst + static_cast<size_t>(i) * Out, &v, Out);
    }
}

// Widens every pixel of `In` bytes by `FillBytes`, working from the last
// pixel back so no pixel is overwritten before it has been moved.  `fill`
// holds the filler's bytes in row order.
template <unsigned In, unsigned FillBytes>
void add_filler(unsigned char *row, uint32_t width, const unsigned char *fill, bool after) {
    constexpr unsigned Out = In + FillBytes;
    if constexpr (FillBytes == 1 && (In == 3 || In == 1)) {
        if (after && width > 0) {
            trailing_word<In>(row, row, width, fill[0]);
            return;
        }
    }
    const unsigned colour_at = after ? 0 : FillBytes;
    const unsigned fill_at = after ? In : 0;
    unsigned char f[FillBytes];
    for (unsigned b = 0; b < FillBytes; ++b) f[b] = fill[b];
    for (uint32_t i = width; i-- > 0;) {
        const unsigned char *src = row + static_cast<size_t>(i) * In;
        unsigned char *dst = row + static_cast<size_t>(i) * Out;
        copy_pixel<In>(dst + colour_at, src);
        for (unsigned b = 0; b < FillBytes; ++b) dst[fill_at + b] = f[b];
    }
}

// Narrows every pixel of `In` bytes by dropping `Drop` bytes at its start
// (leading) or end (trailing), from the first pixel forward.
template <unsigned In, unsigned Drop>
void drop_sample(unsigned char *row, uint32_t width, bool after) {
    constexpr unsigned Out = In - Drop;
    const unsigned skip = after ? 0 : Drop;
    // Trailing: the first pixel's samples are already where they belong.
    for (uint32_t i = after ? 1 : 0; i < width; ++i)
        copy_pixel<Out>(row + static_cast<size_t>(i) * Out, row + static_cast<size_t>(i) * In + skip);
}

}  // namespace

namespace lumora::xform_pixel {

void add_trailing_filler8(const unsigned char *src, unsigned char *dst, uint32_t width,
                          unsigned channels, unsigned char filler) {
#if LUMORA_FILLER_SSE2
    // The plain loop first on the pixels after the vector blocks (in place
    // these are the ones to move first), then the blocks.
    const uint32_t vec = filler8_sse2_pixels(width, channels);
    add_trailing_filler8_plain(src + size_t{vec} * channels, dst + size_t{vec} * (channels + 1),
                               width - vec, channels, filler);
    add_trailing_filler8_sse2(src, dst, vec, channels, filler);
#else
    add_trailing_filler8_plain(src, dst, width, channels, filler);
#endif
}

void add_trailing_filler8_plain(const unsigned char *src, unsigned char *dst, uint32_t width,
                                unsigned channels, unsigned char filler) {
    if (width == 0) return;
    if (channels == 3) {
        trailing_word<3>(src, dst, width, filler);
    } else {
        trailing_word<1>(src, dst, width, filler);
    }
}

}  // namespace lumora::xform_pixel

extern "C" {

void png_do_read_filler(png_row_info *row_info, unsigned char *row, uint32_t filler,
                        uint32_t flags) {
    if (row_info == nullptr || row == nullptr) return;
    // f then h: the filler's low byte, then its next 8 bits.
    const unsigned char fill[2] = {static_cast<unsigned char>(filler & 0xff),
                                   static_cast<unsigned char>((filler >> 8) & 0xff)};
    bool after = (flags & PNG_CTX_FILLER_AFTER) != 0;
    uint32_t w = row_info->width;
    unsigned ct = row_info->color_type;
    unsigned depth = row_info->bit_depth;
    if (ct == PNG_COLOR_TYPE_GRAY && row_info->channels == 1) {
        if (depth == 8)
            add_filler<1, 1>(row, w, fill, after);
        else if (depth == 16)
            add_filler<2, 2>(row, w, fill, after);
        else
            return;
        describe(row_info, depth, 2);
    } else if (ct == PNG_COLOR_TYPE_RGB && row_info->channels == 3) {
        if (depth == 8)
            add_filler<3, 1>(row, w, fill, after);
        else if (depth == 16)
            add_filler<6, 2>(row, w, fill, after);
        else
            return;
        describe(row_info, depth, 4);
    }
}

void png_do_strip_filler(png_row_info *row_info, unsigned char *row, uint32_t flags) {
    if (row_info == nullptr || row == nullptr) return;
    bool after = (flags & PNG_CTX_FILLER_AFTER) != 0;
    bool strip_alpha = (flags & PNG_CTX_STRIP_ALPHA) != 0;
    uint32_t w = row_info->width;
    unsigned ct = row_info->color_type;
    unsigned depth = row_info->bit_depth;
    // Only 8- and 16-bit rows can carry four or two channels; any other
    // depth would make the pixel stride disagree with rowbytes.
    if ((ct == PNG_COLOR_TYPE_RGB || (ct == PNG_COLOR_TYPE_RGB_ALPHA && strip_alpha)) &&
        row_info->channels == 4) {
        if (depth == 8) {
            drop_sample<4, 1>(row, w, after);
            describe(row_info, 8, 3);
        } else if (depth == 16) {
            drop_sample<8, 2>(row, w, after);
            describe(row_info, 16, 3);
        }
    } else if ((ct == PNG_COLOR_TYPE_GRAY || (ct == PNG_COLOR_TYPE_GRAY_ALPHA && strip_alpha)) &&
               row_info->channels == 2) {
        if (depth == 8) {
            drop_sample<2, 1>(row, w, after);
            describe(row_info, 8, 1);
        } else if (depth == 16) {
            drop_sample<4, 2>(row, w, after);
            describe(row_info, 16, 1);
        }
    }
    if (strip_alpha) row_info->color_type = static_cast<uint8_t>(ct & ~PNG_COLOR_MASK_ALPHA);
}

}  // extern "C"
