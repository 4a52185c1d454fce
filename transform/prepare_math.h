// Arithmetic the transformation preparation shares: power-law scaling kept
// inside the sample range, and the gamma of the space the gamma tables
// deliver to.
#ifndef LUMORA_TRANSFORM_PREPARE_MATH_H
#define LUMORA_TRANSFORM_PREPARE_MATH_H

#include "core/png.h"

#include <cmath>
#include <cstdint>

namespace lumora::xform {

// An exponent that cannot send a result out of range: anything not positive
// and finite means no change.
inline double usable_exponent(double e) { return std::isfinite(e) && e > 0.0 ? e : 1.0; }

// (value / max)^exponent * max + 0.5, truncated, kept inside 0..max (the
// ratio is capped at 1, so a value above max cannot leave the range either).
inline uint32_t scale_pow(uint32_t value, uint32_t max, double exponent) {
    if (max == 0) return 0;
    double ratio = static_cast<double>(value) / max;
    if (ratio > 1.0) ratio = 1.0;
    const double r = std::pow(ratio, usable_exponent(exponent)) * max + 0.5;
    if (!(r > 0.0)) return 0;
    if (r >= static_cast<double>(max)) return max;
    return static_cast<uint32_t>(r);
}

// The display gamma the gamma tables assume.  Without a display gamma the
// tables do not correct (display space is the file's own), which is what a
// display gamma of 1 / file gamma means.
inline double display_gamma_in_effect(const png_struct *ctx) {
    if (ctx->display_gamma > 1e-06f) return ctx->display_gamma;
    return ctx->file_gamma > 0.0f ? 1.0 / static_cast<double>(ctx->file_gamma) : 1.0;
}

}  // namespace lumora::xform

#endif
