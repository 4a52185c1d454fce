// Pixel-format requests shared by reading and writing: each records a bit in
// `transformations` (and sometimes a value) that the read or write pipeline
// acts on row by row.
#include "core/priv.h"
#include "transform/request_guard.h"

using lumora::xform::request_allowed;

extern "C" {

void png_set_bgr(png_struct *ctx) {
    if (ctx == nullptr || !request_allowed(ctx)) return;
    ctx->transformations |= PNG_XFORM_BGR;
}

// The three requests below depend on the image's bit depth; before the
// header is known (bit depth 0) they set nothing.
void png_set_swap(png_struct *ctx) {
    if (ctx == nullptr || !request_allowed(ctx)) return;
    if (ctx->bit_depth == 16) ctx->transformations |= PNG_XFORM_SWAP_BYTES;
}

void png_set_packing(png_struct *ctx) {
    if (ctx == nullptr || !request_allowed(ctx)) return;
    if (ctx->bit_depth != 0 && ctx->bit_depth < 8) {
        ctx->transformations |= PNG_XFORM_PACK;
        ctx->app_bit_depth = 8;
    }
}

void png_set_packswap(png_struct *ctx) {
    if (ctx == nullptr || !request_allowed(ctx)) return;
    if (ctx->bit_depth != 0 && ctx->bit_depth < 8) ctx->transformations |= PNG_XFORM_PACKSWAP;
}

// Stored exactly as given: the read and write steps each decide what a
// value of 0 or one above the depth means for them.
void png_set_shift(png_struct *ctx, const png_sig_bits *true_bits) {
    if (ctx == nullptr || true_bits == nullptr || !request_allowed(ctx)) return;
    ctx->transformations |= PNG_XFORM_SHIFT;
    ctx->shift_bits = *true_bits;
}

// Not gated: the row readers call it on themselves.
int png_set_interlace_handling(png_struct *ctx) {
    if (ctx == nullptr) return 1;
    if (ctx->interlace_type != 0) {
        ctx->transformations |= PNG_XFORM_INTERLACE;
        return 7;
    }
    return 1;
}

// The filler keeps all 16 bits: 8-bit rows use its low byte, 16-bit rows
// both bytes, so an alpha of 0xffff is opaque on 16-bit rows.
void png_set_filler(png_struct *ctx, uint32_t filler, int position) {
    if (ctx == nullptr || !request_allowed(ctx)) return;
    ctx->transformations |= PNG_XFORM_FILLER;
    ctx->filler = static_cast<uint16_t>(filler & 0xffffu);
    if (position == PNG_FILLER_TRAILING)
        ctx->flags |= PNG_CTX_FILLER_AFTER;
    else
        ctx->flags &= ~PNG_CTX_FILLER_AFTER;
    if (ctx->color_type == PNG_COLOR_TYPE_RGB)
        ctx->app_channels = 4;
    else if (ctx->color_type == PNG_COLOR_TYPE_GRAY && ctx->bit_depth >= 8)
        ctx->app_channels = 2;
}

void png_set_add_alpha(png_struct *ctx, uint32_t filler, int position) {
    if (ctx == nullptr || !request_allowed(ctx)) return;
    png_set_filler(ctx, filler, position);
    ctx->transformations |= PNG_XFORM_ADD_ALPHA;
}

void png_set_swap_alpha(png_struct *ctx) {
    if (ctx == nullptr || !request_allowed(ctx)) return;
    ctx->transformations |= PNG_XFORM_SWAP_ALPHA;
}

void png_set_invert_alpha(png_struct *ctx) {
    if (ctx == nullptr || !request_allowed(ctx)) return;
    ctx->transformations |= PNG_XFORM_INVERT_ALPHA;
}

void png_set_invert_mono(png_struct *ctx) {
    if (ctx == nullptr || !request_allowed(ctx)) return;
    ctx->transformations |= PNG_XFORM_INVERT_MONO;
}

void png_set_user_transform_info(png_struct *ctx, void *user_transform_ptr,
                                 int user_transform_depth, int user_transform_channels) {
    if (ctx == nullptr || !request_allowed(ctx)) return;
    ctx->user_transform_ptr = user_transform_ptr;
    ctx->user_transform_depth = static_cast<uint8_t>(user_transform_depth & 0xff);
    ctx->user_transform_channels = static_cast<uint8_t>(user_transform_channels & 0xff);
}

void *png_get_user_transform_ptr(png_struct *ctx) {
    return ctx == nullptr ? nullptr : ctx->user_transform_ptr;
}

}  // extern "C"
