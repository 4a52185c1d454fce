// Merging a delivered row into the application's row, valid inside the
// row callback only.
#include "progressive/push.h"
#include "read/rows_internal.h"

extern "C" {

void png_progressive_combine_row(png_struct *ctx, unsigned char *old_row, unsigned char *new_row) {
    if (ctx == nullptr || old_row == nullptr || new_row == nullptr) return;
    // Only the row the row callback holds can be merged: outside it the
    // row buffer holds no delivered row (and past the image no pass).
    if (!ctx->lumora_push_row_live || ctx->pass > 6) {
        png_warning(ctx, "png_progressive_combine_row called without a delivered row");
        return;
    }
    // With interlace handling the row spans the full width and the pass's
    // display mask places it; a row of passes 0 to 5 was widened, and the
    // bits after the image's last pixel stay as the application's row has
    // them, as the sequential reader leaves them.  Rows of pass 6 and of
    // plain images are the file's rows and are merged whole, as the
    // sequential reader does.
    const bool deinterlace = ctx->interlace_type && (ctx->transformations & PNG_XFORM_INTERLACE);
    if (deinterlace && ctx->pass < 6) {
        lumora::rows::combine_widened_row(ctx, old_row, png_pass_dsp_mask[ctx->pass]);
    } else {
        png_combine_row(ctx, old_row, deinterlace ? png_pass_dsp_mask[ctx->pass] : 0xff);
    }
}

}  // extern "C"
