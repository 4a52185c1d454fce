// The one-call writer: the whole datastream from an information record and
// its rows, with the requests of a PNG_TF_* mask.
#include "core/priv.h"

extern "C" {

void png_write_png(png_struct *ctx, png_info *info, int transforms, void *params) {
    if (ctx == nullptr || info == nullptr) return;
    // Before the chunks: the palette's alphas are the application's too.
    if ((transforms & PNG_TF_INVERT_ALPHA) != 0) png_set_invert_alpha(ctx);
    png_write_info(ctx, info);
    if ((transforms & PNG_TF_INVERT_MONO) != 0) png_set_invert_mono(ctx);
    if ((transforms & PNG_TF_SHIFT) != 0 && (info->valid & PNG_VALID_sBIT) != 0)
        png_set_shift(ctx, &info->significant_bits);
    if ((transforms & PNG_TF_PACKING) != 0) png_set_packing(ctx);
    if ((transforms & PNG_TF_SWAP_ALPHA) != 0) png_set_swap_alpha(ctx);
    if ((transforms & PNG_TF_STRIP_FILLER) != 0) png_set_filler(ctx, 0, PNG_FILLER_LEADING);
    if ((transforms & PNG_TF_BGR) != 0) png_set_bgr(ctx);
    if ((transforms & PNG_TF_SWAP) != 0) png_set_swap(ctx);
    if ((transforms & PNG_TF_PACKSWAP) != 0) png_set_packswap(ctx);
    if ((info->valid & PNG_VALID_IDAT) != 0) png_write_image(ctx, info->rows);
    png_write_end(ctx, info);
}

}  // extern "C"
