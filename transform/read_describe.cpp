// png_read_transform_info: rewrites the information record so that it
// describes the rows the read pipeline delivers.  The layout comes from
// walking the pipeline's own plan (read_plan.h), so it is exact for every
// combination of requests, including those where the steps leave a row
// alone (gray below 8 bits asked for RGB or a filler) or make it other than
// a request suggests (rgb-to-gray then gray-to-RGB gives RGB).
#include "core/priv.h"
#include "transform/read_plan.h"

using namespace lumora::xform;

extern "C" {

void png_read_transform_info(png_struct *ctx, png_info *info) {
    if (ctx == nullptr || info == nullptr) return;
    const uint32_t t = ctx->transformations;

    // Transparency the rows no longer need a tRNS chunk for.
    if ((t & PNG_XFORM_EXPAND) != 0 &&
        (ctx->color_type == PNG_COLOR_TYPE_PALETTE || expand_trans_color(ctx) != nullptr)) {
        info->transparency_count = 0;
    }
    if ((t & PNG_XFORM_BACKGROUND) != 0) {
        info->transparency_count = 0;
        info->background = ctx->background;
    }
    if ((t & PNG_XFORM_GAMMA) != 0) {
        info->gamma = ctx->file_gamma;
        info->gamma_fixed = ctx->file_gamma_fixed;
    }

    const ShapeWalk walk = walk_plan(ctx, info->width);
    info->color_type = walk.row.color_type;
    info->bit_depth = walk.row.bit_depth;
    info->channels = walk.row.channels;
    info->pixel_depth = walk.row.pixel_depth;
    info->rowbytes = walk.row.rowbytes;
}

}  // extern "C"
