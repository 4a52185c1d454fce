// Read transformation requests: each records bits and values in the context
// that preparation and the row pipeline act on.  Every request goes through
// the shared gate, so none can change rows once their buffers are sized.
#include "core/priv.h"
#include "transform/request_guard.h"

#include <climits>
#include <cmath>

using lumora::xform::request_allowed;

namespace {

constexpr uint32_t kExpandBits = PNG_XFORM_EXPAND | PNG_XFORM_EXPAND_tRNS;

void request_bits(png_struct *ctx, uint32_t bits) {
    if (ctx == nullptr || !request_allowed(ctx)) return;
    ctx->transformations |= bits;
}

// Gray weights when the caller's are unusable: 0.212671 and 0.715160 of
// 32768 for red and green, the rest for blue.
constexpr uint16_t kDefaultRedWeight = 6968;
constexpr uint16_t kDefaultGreenWeight = 23434;

// A double weight as the fixed-point request takes it: rounded to single
// precision, times 100000, plus 0.5, truncated.  Values beyond int become
// the nearest int (out of range either way); NaN counts as negative.
int weight_to_fixed(double weight) {
    const double scaled = static_cast<double>(static_cast<float>(weight)) * 100000.0 + 0.5;
    if (std::isnan(scaled)) return -1;
    if (scaled >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (scaled <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(scaled);
}

}  // namespace

extern "C" {

void png_set_strip_16(png_struct *ctx) { request_bits(ctx, PNG_XFORM_STRIP_16); }

void png_set_strip_alpha(png_struct *ctx) {
    if (ctx == nullptr || !request_allowed(ctx)) return;
    ctx->flags |= PNG_CTX_STRIP_ALPHA;
}

void png_set_expand(png_struct *ctx) { request_bits(ctx, kExpandBits); }
void png_set_palette_to_rgb(png_struct *ctx) { request_bits(ctx, kExpandBits); }
void png_set_gray_1_2_4_to_8(png_struct *ctx) { request_bits(ctx, kExpandBits); }
void png_set_tRNS_to_alpha(png_struct *ctx) { request_bits(ctx, kExpandBits); }

// Marks tRNS for expansion and, as its name says, widens gray images below
// 8 bits to 8 (which, with the tRNS bit, also gives them their alpha).
// Palette and colour images are left to the other expansion requests.
void png_set_expand_gray_1_2_4_to_8(png_struct *ctx) {
    if (ctx == nullptr || !request_allowed(ctx)) return;
    ctx->transformations |= PNG_XFORM_EXPAND_tRNS;
    if (ctx->color_type == PNG_COLOR_TYPE_GRAY && ctx->bit_depth != 0 && ctx->bit_depth < 8) {
        ctx->transformations |= PNG_XFORM_EXPAND;
    }
}

void png_set_gray_to_rgb(png_struct *ctx) { request_bits(ctx, PNG_XFORM_GRAY_TO_RGB); }

void png_set_rgb_to_gray_fixed(png_struct *ctx, int error_action, int red_weight,
                               int green_weight) {
    if (ctx == nullptr || !request_allowed(ctx)) return;
    switch (error_action) {
        case PNG_GRAY_ACTION_NONE: ctx->transformations |= PNG_XFORM_RGB_TO_GRAY; break;
        case PNG_GRAY_ACTION_WARN: ctx->transformations |= PNG_XFORM_RGB_TO_GRAY_WARN; break;
        case PNG_GRAY_ACTION_ERROR: ctx->transformations |= PNG_XFORM_RGB_TO_GRAY_ERR; break;
        default: break;
    }
    // Palette rows must become RGB before they can become gray.
    if (ctx->color_type == PNG_COLOR_TYPE_PALETTE) ctx->transformations |= PNG_XFORM_EXPAND;

    uint16_t red = kDefaultRedWeight;
    uint16_t green = kDefaultGreenWeight;
    if (red_weight >= 0 && green_weight >= 0) {
        // In 64 bits: the sum and red x 32768 overflow int for large weights.
        const int64_t r = red_weight;
        const int64_t g = green_weight;
        if (r + g < 100000) {
            red = static_cast<uint16_t>(r * 32768 / 100000);
            green = static_cast<uint16_t>(g * 32768 / 100000);
        } else {
            png_warning(ctx, "ignoring out of range rgb_to_gray coefficients");
        }
    }
    ctx->gray_weight_red = red;
    ctx->gray_weight_green = green;
    ctx->gray_weight_blue = static_cast<uint16_t>(32768u - red - green);
}

void png_set_rgb_to_gray(png_struct *ctx, int error_action, double red_weight,
                         double green_weight) {
    if (ctx == nullptr) return;
    png_set_rgb_to_gray_fixed(ctx, error_action, weight_to_fixed(red_weight),
                              weight_to_fixed(green_weight));
}

// A later call describes the background completely: the expansion and
// gray-background marks of an earlier one do not carry over.
void png_set_background(png_struct *ctx, const png_color_value *background, int gamma_code,
                        int need_expand, double background_gamma) {
    if (ctx == nullptr || background == nullptr || !request_allowed(ctx)) return;
    if (gamma_code == PNG_BKGD_GAMMA_UNSET) {
        png_warning(ctx, "Application must supply a known background gamma");
        return;
    }
    ctx->transformations |= PNG_XFORM_BACKGROUND;
    ctx->transformations &= ~PNG_XFORM_BACKGROUND_EXPAND;
    ctx->mode &= ~PNG_MODE_BACKGROUND_GRAY;
    ctx->background = *background;
    ctx->background_gamma = static_cast<float>(background_gamma);
    ctx->background_gamma_code = static_cast<uint8_t>(gamma_code);
    if (need_expand != 0) ctx->transformations |= PNG_XFORM_BACKGROUND_EXPAND;

    const bool gray_image = (ctx->color_type & PNG_COLOR_MASK_COLOR) == 0;
    const bool gray_colour =
        background->red == background->green && background->green == background->blue;
    if ((need_expand != 0 && gray_image) || (need_expand == 0 && gray_colour)) {
        ctx->mode |= PNG_MODE_BACKGROUND_GRAY;
    }
}

void png_set_read_user_transform_fn(png_struct *ctx, png_user_transform_cb fn) {
    if (ctx == nullptr || !request_allowed(ctx)) return;
    ctx->transformations |= PNG_XFORM_USER;
    ctx->read_user_transform_fn = fn;
}

}  // extern "C"
