// The gamma request: records the file's and the display's gamma and whether
// rows need correcting.  The tables themselves are built when rows start.
#include "core/priv.h"
#include "transform/request_guard.h"

#include <cfloat>
#include <cmath>

namespace {

constexpr char kBadGamma[] = "Ignoring gamma that is not positive and finite";

// The value survives the conversion to single precision as a positive,
// finite number (so 1 / gamma and every power of it stay finite).
bool usable_file_gamma(double g) {
    return std::isfinite(g) && g > 0.0 && g <= FLT_MAX && static_cast<float>(g) > 0.0f;
}
// A display gamma of 0 (or one too small to matter) means the display is
// unknown and the main tables stay the identity; negative ones are refused.
bool usable_display_gamma(double g) { return std::isfinite(g) && g >= 0.0 && g <= FLT_MAX; }

}  // namespace

extern "C" {

void png_set_gamma(png_struct *ctx, double display_gamma, double file_gamma) {
    if (ctx == nullptr || !lumora::xform::request_allowed(ctx)) return;
    if (!usable_file_gamma(file_gamma) || !usable_display_gamma(display_gamma)) {
        png_warning(ctx, kBadGamma);
        return;
    }
    // Images with alpha or a palette are corrected even when the gammas
    // cancel: composition and palette preparation go through the tables.
    if (std::fabs(display_gamma * file_gamma - 1.0) > 0.05 ||
        (ctx->color_type & PNG_COLOR_MASK_ALPHA) != 0 ||
        ctx->color_type == PNG_COLOR_TYPE_PALETTE) {
        ctx->transformations |= PNG_XFORM_GAMMA;
    }
    ctx->file_gamma = static_cast<float>(file_gamma);
    ctx->display_gamma = static_cast<float>(display_gamma);
}

}  // extern "C"
