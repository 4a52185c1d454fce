// Palette expansion through a table kept in the context across rows: the
// read pipeline's form of png_do_expand_palette, giving the same rows.
#ifndef LUMORA_TRANSFORM_PALETTE_TABLE_H
#define LUMORA_TRANSFORM_PALETTE_TABLE_H

#include "core/png.h"

#include <cstdint>

namespace lumora::xform {

// Does what png_do_expand_palette(ri, row, ctx->palette, trans_alpha,
// num_trans) does.  The 256-entry table is built on the first row and
// reused while the palette, the alpha values and the output kind stay the
// same; packed indices are looked up straight from their bytes.
void expand_palette_row(png_struct *ctx, png_row_info *ri, unsigned char *row,
                        const uint8_t *trans_alpha, int num_trans);

// The same for RGBA output written to `dst` instead of in place: `src`
// holds the row's indices, `dst` receives 4 bytes per pixel, front to back.
// False (nothing done) when the output would be RGB.
bool expand_palette_row_into(png_struct *ctx, png_row_info *ri, const unsigned char *src,
                             unsigned char *dst, const uint8_t *trans_alpha, int num_trans);

// Frees the table (harmless when there is none).
void free_palette_table(png_struct *ctx);

// A table of its own for one palette, alpha and output kind, for indices of
// `depth` bits, built whole now (png_malloc; release with png_free).  The
// read plan builds its palette kernel's table this way when rows start.
struct PaletteTable;
PaletteTable *new_palette_table(png_struct *ctx, const uint8_t *trans_alpha, int num_trans,
                                bool rgba, unsigned depth);

// A palette row of `ri` through such a table: RGBA from `src` into `dst`
// (the same row or another), RGB only in place (`src` == `dst`).
void expand_through(PaletteTable *table, png_row_info *ri, const unsigned char *src,
                    unsigned char *dst);

}  // namespace lumora::xform

#endif
