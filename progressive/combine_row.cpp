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
    // With interlace handling the row spans the full width and merges as
    // the sequential reader's display row does; otherwise it is the file's
    // row, merged whole.
    const bool deinterlace = ctx->interlace_type && (ctx->transformations & PNG_XFORM_INTERLACE);
    if (deinterlace) {
        lumora::rows::combine_display_row(ctx, old_row);
    } else {
        png_combine_row(ctx, old_row, 0xff);
    }
}

}  // extern "C"
