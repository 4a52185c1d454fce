// The one-call reader: header, transformations chosen by a mask, the whole
// image into the information record's row table, and the end of the
// datastream.
#include "core/priv.h"

extern "C" {

void png_read_png(png_struct *ctx, png_info *info, int transforms) {
    if (ctx == nullptr || info == nullptr) return;

    if (transforms & PNG_TF_INVERT_ALPHA) png_set_invert_alpha(ctx);
    png_read_info(ctx, info);
    if (info->height > 1073741823u) png_error(ctx, "Image is too high to process with png_read_png()");

    if (transforms & PNG_TF_STRIP_16) png_set_strip_16(ctx);
    if (transforms & PNG_TF_STRIP_ALPHA) png_set_strip_alpha(ctx);
    if (transforms & PNG_TF_PACKSWAP) png_set_packswap(ctx);
    if ((transforms & PNG_TF_EXPAND) &&
        (ctx->bit_depth < 8 || ctx->color_type == PNG_COLOR_TYPE_PALETTE ||
         png_get_valid(ctx, info, PNG_VALID_tRNS))) {
        png_set_expand(ctx);
    }
    if (transforms & PNG_TF_INVERT_MONO) png_set_invert_mono(ctx);
    if ((transforms & PNG_TF_SHIFT) && png_get_valid(ctx, info, PNG_VALID_sBIT)) {
        png_sig_bits *sig_bit = nullptr;
        png_get_sBIT(ctx, info, &sig_bit);
        png_set_shift(ctx, sig_bit);
    }
    if (transforms & PNG_TF_BGR) png_set_bgr(ctx);
    if (transforms & PNG_TF_SWAP_ALPHA) png_set_swap_alpha(ctx);
    if (transforms & PNG_TF_SWAP) png_set_swap(ctx);

    png_read_update_info(ctx, info);

    // A table the library allocated earlier for this record goes; one the
    // application installed with png_set_rows stays.
    png_free_data(ctx, info, PNG_OWN_ROWS, 0);
    if (info->rows == nullptr) {
        uint64_t table_bytes = 0;
        uint32_t table32 = 0;
        if (!lumora::mul_u64(info->height, sizeof(unsigned char *), &table_bytes) ||
            !lumora::to_u32(table_bytes, &table32)) {
            png_error(ctx, "Image is too high to process with png_read_png()");
        }
        info->rows = static_cast<unsigned char **>(png_malloc(ctx, table32));
        // Clear first: if a row allocation fails, the rows freed with the
        // record are the ones that exist.
        std::memset(info->rows, 0, table32);
        info->owned_data |= PNG_OWN_ROWS;
        const uint32_t rowbytes = png_get_rowbytes(ctx, info);
        for (uint32_t y = 0; y < info->height; ++y) {
            info->rows[y] = static_cast<unsigned char *>(png_malloc(ctx, rowbytes));
            // Passes write pixels under masks: start interlaced rows cleared
            // so the padding bits of the last byte are defined.
            if (ctx->interlace_type) std::memset(info->rows[y], 0, rowbytes);
        }
    }

    png_read_image(ctx, info->rows);
    info->valid |= PNG_VALID_IDAT;
    png_read_end(ctx, info);
}

}  // extern "C"
