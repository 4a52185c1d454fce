// Palette expansion: png_do_expand_palette, and the read pipeline's form of
// it, whose table is kept in the context across rows.  Building 256 records
// costs about as much as expanding a short row, so a pipeline row compares
// the palette and alpha with the table's copy instead.
#include "transform/palette_table.h"

#include "core/priv.h"
#include "transform/color_math.h"
#include "transform/widen_lookup.h"

#include <cstring>

namespace lumora::xform {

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

namespace {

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

// Entries with alpha values of their own: the tRNS count, within 0..256.
int opaque_count(const uint8_t *trans_alpha, int num_trans) {
    return trans_alpha == nullptr || num_trans < 0 ? 0 : (num_trans > 256 ? 256 : num_trans);
}

// The context's table for this palette, alpha and output kind, built or
// rebuilt when it does not match.
PaletteTable *table_for(png_struct *ctx, const uint8_t *trans_alpha, int num_trans, bool rgba) {
    const int opaque_from = rgba ? opaque_count(trans_alpha, num_trans) : 0;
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

// RGBA pixels of packed indices of D bits from `src` into `dst` (the same
// row, or another), from the last pixel back: the pixels of a partly used
// last byte one at a time, then one table copy per whole byte.  In place,
// the output of byte j starts at 4 j (8 / D), after every byte not yet read.
template <unsigned D>
void packed_rgba(const unsigned char *src, unsigned char *dst, uint32_t width, PaletteTable *t) {
    constexpr unsigned kPerByte = 8 / D;
    constexpr unsigned kMask = (1u << D) - 1;
    ensure_packed<D>(t);
    const uint32_t whole = width / kPerByte;
    if (src != dst) {
        // Into another row, front to back (see widen_to_4).
        for (uint32_t j = 0; j < whole; ++j) {
            std::memcpy(dst + size_t{j} * kPerByte * 4, t->packed[src[j]], kPerByte * 4);
        }
    }
    for (uint32_t i = width; i-- > whole * kPerByte;) {
        const unsigned shift = 8 - D - (i % kPerByte) * D;
        std::memcpy(dst + size_t{i} * 4, t->entry[(src[whole] >> shift) & kMask], 4);
    }
    if (src != dst) return;
    for (uint32_t j = whole; j-- > 0;) {
        const unsigned byte = src[j];
        std::memcpy(dst + size_t{j} * kPerByte * 4, t->packed[byte], kPerByte * 4);
    }
}

bool rgba_into(const unsigned char *src, unsigned char *dst, uint32_t width, unsigned depth,
               PaletteTable *t) {
    switch (depth) {
        case 1: packed_rgba<1>(src, dst, width, t); return true;
        case 2: packed_rgba<2>(src, dst, width, t); return true;
        case 4: packed_rgba<4>(src, dst, width, t); return true;
        case 8: lumora::xform_gamma::widen_to_4(src, dst, width, t->entry); return true;
        default: return false;
    }
}

// RGB pixels, in place: each record is copied whole, its first byte one
// ahead of the pixel (see widen_to_3), from the last pixel back.
template <unsigned D>
void packed_rgb(unsigned char *row, uint32_t width, const Record4 *table) {
    constexpr unsigned kPerByte = 8 / D;
    constexpr unsigned kMask = (1u << D) - 1;
    for (uint32_t i = width; i-- > 0;) {
        const unsigned index = (row[i / kPerByte] >> (8 - D - (i % kPerByte) * D)) & kMask;
        if (i > 0) {
            std::memcpy(row + size_t{i} * 3 - 1, table[index], 4);
        } else {
            std::memcpy(row, table[index] + 1, 3);
        }
    }
}

void rgb_in_place(unsigned char *row, uint32_t width, unsigned depth, const Record4 *table) {
    switch (depth) {
        case 1: packed_rgb<1>(row, width, table); return;
        case 2: packed_rgb<2>(row, width, table); return;
        case 4: packed_rgb<4>(row, width, table); return;
        default: lumora::xform_gamma::widen_to_3(row, width, table); return;
    }
}

}  // namespace

void expand_palette_row(png_struct *ctx, png_row_info *ri, unsigned char *row,
                        const uint8_t *trans_alpha, int num_trans) {
    if (trans_alpha != nullptr) {
        expand_palette_row_into(ctx, ri, row, row, trans_alpha, num_trans);
        return;
    }
    if (ri == nullptr || row == nullptr || ctx->palette == nullptr) return;
    if (ri->color_type != PNG_COLOR_TYPE_PALETTE) return;
    const unsigned depth = ri->bit_depth;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return;
    PaletteTable *table = table_for(ctx, nullptr, 0, false);
    rgb_in_place(row, ri->width, depth, table->entry);
    lumora::set_row_layout(ri, PNG_COLOR_TYPE_RGB, 3, 8);
}

bool expand_palette_row_into(png_struct *ctx, png_row_info *ri, const unsigned char *src,
                             unsigned char *dst, const uint8_t *trans_alpha, int num_trans) {
    if (ri == nullptr || src == nullptr || dst == nullptr || ctx->palette == nullptr) return false;
    if (ri->color_type != PNG_COLOR_TYPE_PALETTE || trans_alpha == nullptr) return false;
    const unsigned depth = ri->bit_depth;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return false;
    PaletteTable *table = table_for(ctx, trans_alpha, num_trans, true);
    rgba_into(src, dst, ri->width, depth, table);
    lumora::set_row_layout(ri, PNG_COLOR_TYPE_RGB_ALPHA, 4, 8);
    return true;
}

void free_palette_table(png_struct *ctx) {
    png_free(ctx, ctx->lumora_palette_table);
    ctx->lumora_palette_table = nullptr;
}

PaletteTable *new_palette_table(png_struct *ctx, const uint8_t *trans_alpha, int num_trans,
                                bool rgba, unsigned depth) {
    auto *table = static_cast<PaletteTable *>(png_malloc(ctx, sizeof(PaletteTable)));
    build(table, ctx->palette, trans_alpha, rgba ? opaque_count(trans_alpha, num_trans) : 0, rgba);
    if (rgba) {
        switch (depth) {
            case 1: ensure_packed<1>(table); break;
            case 2: ensure_packed<2>(table); break;
            case 4: ensure_packed<4>(table); break;
            default: break;
        }
    }
    return table;
}

void expand_through(PaletteTable *table, png_row_info *ri, const unsigned char *src,
                    unsigned char *dst) {
    if (table->rgba) {
        rgba_into(src, dst, ri->width, ri->bit_depth, table);
        lumora::set_row_layout(ri, PNG_COLOR_TYPE_RGB_ALPHA, 4, 8);
    } else {
        rgb_in_place(dst, ri->width, ri->bit_depth, table->entry);
        lumora::set_row_layout(ri, PNG_COLOR_TYPE_RGB, 3, 8);
    }
}

}  // namespace lumora::xform

extern "C" void png_do_expand_palette(png_row_info *row_info, unsigned char *row,
                                      const png_palette_color *palette,
                                      const uint8_t *trans_alpha, int num_trans) {
    using namespace lumora::xform;
    if (row_info == nullptr || row == nullptr || palette == nullptr) return;
    if (row_info->color_type != PNG_COLOR_TYPE_PALETTE) return;
    const unsigned depth = row_info->bit_depth;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return;
    // The same widening with a table of this call's own.
    PaletteTable table;
    const bool rgba = trans_alpha != nullptr;
    build(&table, palette, trans_alpha, opaque_count(trans_alpha, num_trans), rgba);
    if (rgba) {
        rgba_into(row, row, row_info->width, depth, &table);
        lumora::set_row_layout(row_info, PNG_COLOR_TYPE_RGB_ALPHA, 4, 8);
    } else {
        rgb_in_place(row, row_info->width, depth, table.entry);
        lumora::set_row_layout(row_info, PNG_COLOR_TYPE_RGB, 3, 8);
    }
}
