// The write pipeline: turns a row in the application's layout into the
// file's, in place.  The steps run in the exact reverse of the read
// pipeline's order (transform/read_plan.h), so a row read with a set of
// requests and written back with the same requests comes out as it went in:
// significant-bit scaling meets the channels in the file's order (after
// alpha and colour order are undone) and packing happens before it.
#include "core/priv.h"

extern "C" {

void png_do_write_transformations(png_struct *ctx) {
    if (ctx == nullptr || ctx->row_buffer == nullptr) return;
    png_row_info *const ri = &ctx->row_info;
    unsigned char *const row = ctx->row_buffer + 1;
    const uint32_t t = ctx->transformations;

    if ((t & PNG_XFORM_USER) != 0 && ctx->write_user_transform_fn != nullptr)
        ctx->write_user_transform_fn(ctx, ri, row);
    if ((t & PNG_XFORM_SWAP_BYTES) != 0) png_do_swap(ri, row);
    if ((t & PNG_XFORM_SWAP_ALPHA) != 0) png_do_write_swap_alpha(ri, row);
    if ((t & PNG_XFORM_INVERT_ALPHA) != 0) png_do_write_invert_alpha(ri, row);
    if ((t & PNG_XFORM_FILLER) != 0) png_do_strip_filler(ri, row, ctx->flags);
    if ((t & PNG_XFORM_PACKSWAP) != 0) png_do_packswap(ri, row);
    if ((t & PNG_XFORM_BGR) != 0) png_do_bgr(ri, row);
    if ((t & PNG_XFORM_PACK) != 0) png_do_pack(ri, row, ctx->bit_depth);
    if ((t & PNG_XFORM_SHIFT) != 0) png_do_shift(ri, row, &ctx->shift_bits);
    if ((t & PNG_XFORM_INVERT_MONO) != 0) {
        png_do_invert(ri, row);
        // Inverting a packed gray row flips the unused low bits of its last
        // byte too; they go out 0, as packing leaves them, so that the
        // compressed data does not depend on the request.
        const unsigned padding = lumora::padding_bits(ri->width, ri->pixel_depth);
        if (ri->color_type == PNG_COLOR_TYPE_GRAY && padding != 0 && ri->rowbytes != 0)
            row[ri->rowbytes - 1] &= static_cast<unsigned char>(~padding);
    }
}

}  // extern "C"
