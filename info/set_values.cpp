// Setters of the fixed-size chunk values: background, offsets, density,
// physical scale, significant bits, sRGB intent, modification time, gamma
// and chromaticities.  Nothing here allocates.
#include "core/priv.h"

#include <cmath>

namespace lumora {
namespace info {
namespace {

// Largest value whose fixed-point form (x 100000, rounded) still fits an int.
constexpr double kFixedLimit = 21474.83;

// Fixed point of a value already known to lie within +-kFixedLimit.
int to_fixed(double v) { return static_cast<int>(v * 100000.0 + 0.5); }

// Stores the eight chromaticities (white, red, green, blue; x then y) in
// both forms and marks cHRM present.
void store_chrm(png_info *info, const float floats[8], const int fixed[8]) {
    // Slot i of this table, of fixed_fields and of both argument arrays must mean the same value,
    // so a change of order has to be made in all of them and in the callers' arrays: index 2 is
    // red x everywhere.
    float *const float_fields[8] = {&info->white_x, &info->white_y, &info->red_x,
                                    &info->red_y,   &info->green_x, &info->green_y,
                                    &info->blue_x,  &info->blue_y};
    int *const fixed_fields[8] = {&info->white_x_fixed, &info->white_y_fixed, &info->red_x_fixed,
                                  &info->red_y_fixed,   &info->green_x_fixed, &info->green_y_fixed,
                                  &info->blue_x_fixed,  &info->blue_y_fixed};
    // One pass writes both forms, so the float and fixed fields of a chromaticity come from the
    // same call and cannot drift apart.
    for (int i = 0; i < 8; ++i) {
        *float_fields[i] = floats[i];
        *fixed_fields[i] = fixed[i];
    }
    info->valid |= PNG_VALID_cHRM;
}

}  // namespace
}  // namespace info
}  // namespace lumora

using namespace lumora::info;

extern "C" {

void png_set_bKGD(png_struct *ctx, png_info *info, const png_color_value *background) {
    if (ctx == nullptr || info == nullptr || background == nullptr) return;
    // The struct is copied by assignment, so the record keeps no pointer to the caller's struct.
    info->background = *background;
    info->valid |= PNG_VALID_bKGD;
}

void png_set_oFFs(png_struct *ctx, png_info *info, int32_t x_offset, int32_t y_offset, int unit) {
    if (ctx == nullptr || info == nullptr) return;
    info->x_offset = x_offset;
    info->y_offset = y_offset;
    // The field holds 8 bits and the cast keeps only the low ones, so just the values 0 to 255 are
    // stored unchanged.
    info->offset_unit = static_cast<uint8_t>(unit);
    info->valid |= PNG_VALID_oFFs;
}

void png_set_pHYs(png_struct *ctx, png_info *info, uint32_t x_pixels_per_unit,
                  uint32_t y_pixels_per_unit, int unit) {
    if (ctx == nullptr || info == nullptr) return;
    info->x_pixels_per_unit = x_pixels_per_unit;
    info->y_pixels_per_unit = y_pixels_per_unit;
    info->phys_unit = static_cast<uint8_t>(unit);
    info->valid |= PNG_VALID_pHYs;
}

void png_set_sCAL(png_struct *ctx, png_info *info, int unit, double width, double height) {
    if (ctx == nullptr || info == nullptr) return;
    // A scale must be a positive finite number; anything else could only be
    // written as a chunk no decoder accepts.
    if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0.0) || !(height > 0.0)) {
        // Nothing has been stored yet, so a refused call leaves an earlier scale and its valid bit
        // as they were.
        png_warning(ctx, "Invalid sCAL data");
        return;
    }
    info->scal_unit = static_cast<uint8_t>(unit);
    info->scal_width = width;
    info->scal_height = height;
    info->valid |= PNG_VALID_sCAL;
}

void png_set_sBIT(png_struct *ctx, png_info *info, const png_sig_bits *sig_bits) {
    if (ctx == nullptr || info == nullptr || sig_bits == nullptr) return;
    info->significant_bits = *sig_bits;
    info->valid |= PNG_VALID_sBIT;
}

// Stores the intent alone; gamma and chromaticities stay untouched, and png_set_sRGB_gAMA_and_cHRM
// is the call that sets all three.
void png_set_sRGB(png_struct *ctx, png_info *info, int intent) {
    if (ctx == nullptr || info == nullptr) return;
    info->srgb_intent = static_cast<uint8_t>(intent);
    info->valid |= PNG_VALID_sRGB;
}

void png_set_tIME(png_struct *ctx, png_info *info, const png_time_stamp *mod_time) {
    if (ctx == nullptr || info == nullptr || mod_time == nullptr) return;
    // Once tIME has gone out, the written time is final.
    if (ctx->mode & PNG_MODE_WROTE_tIME) return;
    info->modification_time = *mod_time;
    info->valid |= PNG_VALID_tIME;
}

// Clears the valid bits named in mask and nothing else: the stored values and owned_data stay, so
// no memory is released here. A later successful setter call turns its bit on again.
void png_set_invalid(png_struct *ctx, png_info *info, uint32_t mask) {
    if (ctx == nullptr || info == nullptr) return;
    info->valid &= ~mask;
}

// Checks all eight values before storing any, so one bad value leaves the previous set whole. Both
// forms are then derived from the same doubles.
void png_set_cHRM(png_struct *ctx, png_info *info, double white_x, double white_y, double red_x,
                  double red_y, double green_x, double green_y, double blue_x, double blue_y) {
    if (ctx == nullptr || info == nullptr) return;
    const double v[8] = {white_x, white_y, red_x, red_y, green_x, green_y, blue_x, blue_y};
    for (double x : v) {
        // NaN compares false here and passes; the next loop is what stops it.
        if (x < 0.0) {
            png_warning(ctx, "Ignoring attempt to set negative chromaticity value");
            return;
        }
    }
    // Written as "not within" so that NaN is refused too: it would make the
    // fixed-point conversion undefined.
    for (double x : v) {
        // At the limit the fixed form is 21474.83 x 100000 = 2147483000, still below the int
        // maximum of 2147483647.
        if (!(x <= kFixedLimit)) {
            png_warning(ctx, "Ignoring attempt to set chromaticity value exceeding 21474.83");
            return;
        }
    }
    float floats[8];
    int fixed[8];
    for (int i = 0; i < 8; ++i) {
        floats[i] = static_cast<float>(v[i]);
        fixed[i] = to_fixed(v[i]);
    }
    store_chrm(info, floats, fixed);
}

void png_set_cHRM_fixed(png_struct *ctx, png_info *info, int white_x, int white_y, int red_x,
                        int red_y, int green_x, int green_y, int blue_x, int blue_y) {
    if (ctx == nullptr || info == nullptr) return;
    const int v[8] = {white_x, white_y, red_x, red_y, green_x, green_y, blue_x, blue_y};
    for (int x : v) {
        // No upper check is needed: the values already are in fixed-point form, and any
        // non-negative int divides down to a float.
        if (x < 0) {
            png_warning(ctx, "Ignoring attempt to set negative chromaticity value");
            return;
        }
    }
    float floats[8];
    // The divisor is a double, so 31270 becomes 0.3127; an integer division would give 0.
    for (int i = 0; i < 8; ++i) floats[i] = static_cast<float>(v[i] / 100000.0);
    store_chrm(info, floats, v);
}

void png_set_gAMA(png_struct *ctx, png_info *info, double gamma) {
    if (ctx == nullptr || info == nullptr) return;
    // NaN and large negative values have no fixed-point form.
    if (std::isnan(gamma) || gamma < -kFixedLimit) {
        png_warning(ctx, "Ignoring attempt to set invalid gamma value");
        return;
    }
    double g = gamma;
    // Positive infinity also lands here and is limited, while NaN has already been refused above.
    if (g > kFixedLimit) {
        png_warning(ctx, "Limiting gamma to 21474.83");
        info->gamma = static_cast<float>(kFixedLimit);
        // This is kFixedLimit x 100000 written out, so both fields hold the same limit.
        info->gamma_fixed = 2147483000;
        g = kFixedLimit;
    } else {
        info->gamma = static_cast<float>(g);
        info->gamma_fixed = to_fixed(g);
    }
    info->valid |= PNG_VALID_gAMA;
    // Zero is stored and marked valid all the same. The warning comes last because its callback
    // may leave by a jump, and by then the record is complete.
    if (g == 0.0) png_warning(ctx, "Setting gamma=0");
}

// Takes gamma x 100000, so 45455 is stored as given and as 0.45455. A negative value becomes 0 and
// so raises both warnings, whereas png_set_gAMA stores small negative values as they are.
void png_set_gAMA_fixed(png_struct *ctx, png_info *info, int gamma) {
    if (ctx == nullptr || info == nullptr) return;
    int g = gamma;
    if (g < 0) {
        png_warning(ctx, "Setting negative gamma to zero");
        g = 0;
    }
    info->gamma_fixed = g;
    info->gamma = static_cast<float>(g / 100000.0);
    info->valid |= PNG_VALID_gAMA;
    if (g == 0) png_warning(ctx, "Setting gamma=0");
}

void png_set_sRGB_gAMA_and_cHRM(png_struct *ctx, png_info *info, int intent) {
    if (ctx == nullptr || info == nullptr) return;
    png_set_sRGB(ctx, info, intent);
    png_set_gAMA(ctx, info, static_cast<double>(0.45455f));
    // Overwrites both gamma fields set by the call before, so the final fixed value is exactly
    // 45455 and the float is derived from it.
    png_set_gAMA_fixed(ctx, info, 45455);
    png_set_cHRM_fixed(ctx, info, 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000);
    // This call comes last, so its values are the ones that remain. The fixed fields still match
    // the call above because to_fixed rounds: 0.329f is slightly below 0.329 and gives about
    // 32899.9996, which plus 0.5 truncates to 32900.
    png_set_cHRM(ctx, info, static_cast<double>(0.3127f), static_cast<double>(0.329f),
                 static_cast<double>(0.64f), static_cast<double>(0.33f),
                 static_cast<double>(0.30f), static_cast<double>(0.60f),
                 static_cast<double>(0.15f), static_cast<double>(0.06f));
}

}  // extern "C"
