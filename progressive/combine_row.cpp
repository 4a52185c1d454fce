// Merging a delivered row into the application's row, valid inside the
// row callback only.
#include "progressive/push.h"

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
    // display mask places it; otherwise it is the delivered row as it is.
    const bool deinterlace = ctx->interlace_type && (ctx->transformations & PNG_XFORM_INTERLACE);
    // A row of passes 0 to 5 was widened: its packed pixels were repeated
    // into the bits after the image's last pixel, which belong to no pixel
    // and stay as the application's row has them (the sequential reader
    // leaves them alone too).  Rows of pass 6 and of plain images are the
    // file's rows and are merged whole, as the sequential reader does.
    const bool widened = deinterlace && ctx->pass < 6;
    const unsigned padding =
        widened ? lumora::padding_bits(ctx->width, ctx->row_info.pixel_depth,
                                       (ctx->transformations & PNG_XFORM_PACKSWAP) != 0)
                : 0;
    const uint32_t last = lumora::row_bytes32(ctx->width, ctx->row_info.pixel_depth) - 1;
    const unsigned char kept = static_cast<unsigned char>(padding != 0 ? old_row[last] & padding : 0);
    png_combine_row(ctx, old_row, deinterlace ? png_pass_dsp_mask[ctx->pass] : 0xff);
    if (padding != 0) {
        old_row[last] = static_cast<unsigned char>((old_row[last] & ~padding) | kept);
    }
}

}  // extern "C"
