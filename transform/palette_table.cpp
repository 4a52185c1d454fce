// The palette expansion table kept across rows, and rows widened through it.
// Building 256 records costs about as much as expanding a short row, so a
// row compares the palette and alpha with the table's copy instead.
#include "transform/palette_table.h"

#include "core/priv.h"
#include "transform/color_math.h"
#include "transform/widen_lookup.h"

#include <cstring>

#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumora::xform {
namespace {

using lumora::xform_gamma::Record4;

struct PaletteTable {
    png_palette_color palette[256];  // what the records were built from
    uint8_t alpha[256];              // the first `opaque_from` alpha values
    int opaque_from;                 // entries from here on are opaque
    bool rgba;                       // records are RGBA, else 0 + RGB
    Record4 entry[256];
    // For RGBA output of packed indices: the pixels each packed byte value
    // becomes, built from `entry` for one depth (0 while not built).
    unsigned packed_depth;
    unsigned char packed[256][32];
};

bool matches(const PaletteTable &t, const png_palette_color *palette, const uint8_t *alpha,
             int opaque_from, bool rgba) {
    return t.rgba == rgba && t.opaque_from == opaque_from &&
           std::memcmp(t.palette, palette, sizeof t.palette) == 0 &&
           (opaque_from == 0 || std::memcmp(t.alpha, alpha, static_cast<size_t>(opaque_from)) == 0);
}

void build(PaletteTable *t, const png_palette_color *palette, const uint8_t *alpha,
           int opaque_from, bool rgba) {
    t->packed_depth = 0;
    std::memcpy(t->palette, palette, sizeof t->palette);
    if (opaque_from > 0) std::memcpy(t->alpha, alpha, static_cast<size_t>(opaque_from));
    t->opaque_from = opaque_from;
    t->rgba = rgba;
    for (int i = 0; i < 256; ++i) {
        // RGBA records are the pixel; RGB records end with it (see widen_to_3).
        unsigned char *e = t->entry[i];
        const unsigned o = rgba ? 0 : 1;
        e[o] = palette[i].red;
        e[o + 1] = palette[i].green;
        e[o + 2] = palette[i].blue;
        e[rgba ? 3 : 0] = rgba ? (i < opaque_from ? alpha[i] : 255) : 0;
    }
}

// Packed indices of D bits, widened to records of OUT bytes (4, or 3 with
// the record's first byte ahead of the pixel), from the last pixel back.
// Output i starts after every input byte below the one holding pixel i, so
// nothing is overwritten before it is read.
template <unsigned D, unsigned OUT>
inline void put(unsigned char *row, uint32_t i, const Record4 *table, unsigned index) {
    if constexpr (OUT == 4) {
        std::memcpy(row + size_t{i} * 4, table[index], 4);
    } else if (i > 0) {
        std::memcpy(row + size_t{i} * 3 - 1, table[index], 4);
    } else {
        std::memcpy(row, table[index] + 1, 3);
    }
}

template <unsigned D, unsigned OUT>
void widen_packed(unsigned char *row, uint32_t width, const Record4 *table) {
    constexpr unsigned kPerByte = 8 / D;
    constexpr unsigned kMask = (1u << D) - 1;
    uint32_t i = width;
    // Pixels of a partly used last byte one at a time, then whole bytes.
    while (i % kPerByte != 0) {
        --i;
        const unsigned shift = 8 - D - (i % kPerByte) * D;
        put<D, OUT>(row, i, table, (row[i / kPerByte] >> shift) & kMask);
    }
    while (i > 0) {
        i -= kPerByte;
        const unsigned byte = row[i / kPerByte];
        for (unsigned k = kPerByte; k-- > 0;)
            put<D, OUT>(row, i + k, table, (byte >> (8 - D - k * D)) & kMask);
    }
}

template <unsigned D>
void ensure_packed(PaletteTable *t);

// RGBA records for whole packed bytes: one table copy per input byte.
template <unsigned D>
void widen_packed_rgba(unsigned char *row, uint32_t width, PaletteTable *t) {
    constexpr unsigned kPerByte = 8 / D;
    constexpr unsigned kMask = (1u << D) - 1;
    ensure_packed<D>(t);
    uint32_t i = width;
    while (i % kPerByte != 0) {
        --i;
        const unsigned shift = 8 - D - (i % kPerByte) * D;
        put<D, 4>(row, i, t->entry, (row[i / kPerByte] >> shift) & kMask);
    }
    for (uint32_t j = i / kPerByte; j-- > 0;) {
        const unsigned byte = row[j];
        std::memcpy(row + size_t{j} * kPerByte * 4, t->packed[byte], kPerByte * 4);
    }
}

template <unsigned OUT>
void widen(unsigned char *row, uint32_t width, unsigned depth, const Record4 *table) {
    switch (depth) {
        case 1: widen_packed<1, OUT>(row, width, table); return;
        case 2: widen_packed<2, OUT>(row, width, table); return;
        case 4: widen_packed<4, OUT>(row, width, table); return;
        default:
            if constexpr (OUT == 4) {
                lumora::xform_gamma::widen_to_4(row, width, table);
            } else {
                lumora::xform_gamma::widen_to_3(row, width, table);
            }
            return;
    }
}

// The context's table for this palette, alpha and output kind, built or
// rebuilt when it does not match.
PaletteTable *table_for(png_struct *ctx, const uint8_t *trans_alpha, int num_trans, bool rgba) {
    const int opaque_from = !rgba || num_trans < 0 ? 0 : (num_trans > 256 ? 256 : num_trans);
    auto *table = static_cast<PaletteTable *>(ctx->lumora_palette_table);
    if (table == nullptr) {
        table = static_cast<PaletteTable *>(png_malloc(ctx, sizeof(PaletteTable)));
        ctx->lumora_palette_table = table;
        build(table, ctx->palette, trans_alpha, opaque_from, rgba);
    } else if (!matches(*table, ctx->palette, trans_alpha, opaque_from, rgba)) {
        build(table, ctx->palette, trans_alpha, opaque_from, rgba);
    }
    return table;
}

// Builds the per-byte RGBA table of depth D if the table does not hold it.
template <unsigned D>
void ensure_packed(PaletteTable *t) {
    constexpr unsigned kPerByte = 8 / D;
    constexpr unsigned kMask = (1u << D) - 1;
    if (t->packed_depth == D) return;
    for (unsigned v = 0; v < 256; ++v) {
        for (unsigned k = 0; k < kPerByte; ++k) {
            std::memcpy(t->packed[v] + 4 * k, t->entry[(v >> (8 - D - k * D)) & kMask], 4);
        }
    }
    t->packed_depth = D;
}

// RGBA pixels of packed indices from `src` into `dst`, front to back.
template <unsigned D>
void packed_rgba_into(const unsigned char *src, unsigned char *dst, uint32_t width,
                      PaletteTable *t) {
    constexpr unsigned kPerByte = 8 / D;
    constexpr unsigned kMask = (1u << D) - 1;
    ensure_packed<D>(t);
    const uint32_t whole = width / kPerByte;
    for (uint32_t j = 0; j < whole; ++j) {
        std::memcpy(dst + size_t{j} * kPerByte * 4, t->packed[src[j]], kPerByte * 4);
    }
    for (uint32_t i = whole * kPerByte; i < width; ++i) {
        const unsigned shift = 8 - D - (i % kPerByte) * D;
        std::memcpy(dst + size_t{i} * 4, t->entry[(src[i / kPerByte] >> shift) & kMask], 4);
    }
}

// RGBA pixels of 8-bit indices from `src` into `dst`, front to back.
void byte_rgba_into(const unsigned char *src, unsigned char *dst, uint32_t width,
                    const PaletteTable *t) {
    uint32_t i = 0;
#if defined(__x86_64__) && defined(__SSE2__)
    for (; i + 4 <= width; i += 4) {
        int32_t r[4];
        for (int k = 0; k < 4; ++k) std::memcpy(&r[k], t->entry[src[i + k]], 4);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + size_t{i} * 4),
                         _mm_set_epi32(r[3], r[2], r[1], r[0]));
    }
#endif
    for (; i < width; ++i) std::memcpy(dst + size_t{i} * 4, t->entry[src[i]], 4);
}

}  // namespace

void expand_palette_row(png_struct *ctx, png_row_info *ri, unsigned char *row,
                        const uint8_t *trans_alpha, int num_trans) {
    const png_palette_color *palette = ctx->palette;
    if (ri == nullptr || row == nullptr || palette == nullptr) return;
    if (ri->color_type != PNG_COLOR_TYPE_PALETTE) return;
    const unsigned depth = ri->bit_depth;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return;

    const bool rgba = trans_alpha != nullptr;
    PaletteTable *table = table_for(ctx, trans_alpha, num_trans, rgba);

    if (rgba) {
        switch (depth) {
            case 1: widen_packed_rgba<1>(row, ri->width, table); break;
            case 2: widen_packed_rgba<2>(row, ri->width, table); break;
            case 4: widen_packed_rgba<4>(row, ri->width, table); break;
            default: widen<4>(row, ri->width, depth, table->entry); break;
        }
        lumora::xform_gamma::set_layout(ri, PNG_COLOR_TYPE_RGB_ALPHA, 4, 8);
    } else {
        widen<3>(row, ri->width, depth, table->entry);
        lumora::xform_gamma::set_layout(ri, PNG_COLOR_TYPE_RGB, 3, 8);
    }
}

bool expand_palette_row_into(png_struct *ctx, png_row_info *ri, const unsigned char *src,
                             unsigned char *dst, const uint8_t *trans_alpha, int num_trans) {
    if (ri == nullptr || src == nullptr || dst == nullptr || ctx->palette == nullptr) return false;
    if (ri->color_type != PNG_COLOR_TYPE_PALETTE || trans_alpha == nullptr) return false;
    PaletteTable *table = table_for(ctx, trans_alpha, num_trans, true);
    switch (ri->bit_depth) {
        case 1: packed_rgba_into<1>(src, dst, ri->width, table); break;
        case 2: packed_rgba_into<2>(src, dst, ri->width, table); break;
        case 4: packed_rgba_into<4>(src, dst, ri->width, table); break;
        case 8: byte_rgba_into(src, dst, ri->width, table); break;
        default: return false;
    }
    lumora::xform_gamma::set_layout(ri, PNG_COLOR_TYPE_RGB_ALPHA, 4, 8);
    return true;
}

void free_palette_table(png_struct *ctx) {
    png_free(ctx, ctx->lumora_palette_table);
    ctx->lumora_palette_table = nullptr;
}

}  // namespace lumora::xform
