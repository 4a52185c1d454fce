// The value rules of cICP, mDCV, cLLI and eXIf, shared by the setters, the
// chunk handlers (through the setters) and the emitters: each returns why
// the values cannot be stored or written, naming the field, or null.
#ifndef LUMORA_CORE_COLOUR_VOLUME_H
#define LUMORA_CORE_COLOUR_VOLUME_H

#include <cstdint>

namespace lumora {

constexpr uint32_t kMaxU31 = 0x7FFFFFFFu;
// mDCV chromaticities are 16-bit counts of 0.00002.
constexpr uint32_t kMaxChromaticity = 0xFFFFu;
constexpr double kChromaticityScale = 50000.0;
// mDCV and cLLI luminances are counts of 0.0001 cd/m2.
constexpr double kLuminanceScale = 10000.0;

constexpr const char *cicp_problem(int primaries, int transfer, int matrix, int full_range) {
    if (primaries < 0 || primaries > 255) return "Invalid cICP colour primaries";
    if (transfer < 0 || transfer > 255) return "Invalid cICP transfer function";
    // PNG samples are always RGB (or gray): no matrix applies.
    if (matrix != 0) return "Invalid cICP matrix coefficients (must be 0)";
    if (full_range != 0 && full_range != 1) return "Invalid cICP full range flag (must be 0 or 1)";
    return nullptr;
}

// Chromaticities in the order white, red, green, blue (x then y).
constexpr const char *mdcv_problem(const uint32_t (&xy)[8], uint32_t max_luminance,
                                   uint32_t min_luminance) {
    constexpr const char *kField[4] = {"Invalid mDCV white point", "Invalid mDCV red primary",
                                       "Invalid mDCV green primary", "Invalid mDCV blue primary"};
    for (int i = 0; i < 8; ++i) {
        if (xy[i] > kMaxChromaticity) return kField[i / 2];
    }
    if (max_luminance > kMaxU31) return "Invalid mDCV maximum luminance";
    if (min_luminance > kMaxU31) return "Invalid mDCV minimum luminance";
    if (min_luminance > max_luminance) {
        return "Invalid mDCV minimum luminance (above the maximum)";
    }
    return nullptr;
}

constexpr const char *clli_problem(uint32_t max_cll, uint32_t max_fall) {
    if (max_cll > kMaxU31) return "Invalid cLLI maximum content light level";
    if (max_fall > kMaxU31) return "Invalid cLLI maximum frame-average light level";
    return nullptr;
}

// The TIFF header every Exif structure starts with: "II" 42 little-endian
// or "MM" 42 big-endian.
inline const char *exif_problem(const unsigned char *data, uint64_t length) {
    if (length > kMaxU31) return "Invalid eXIf length";
    if (data == nullptr || length < 4) return "Invalid eXIf data (shorter than its header)";
    const bool little = data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0;
    const bool big = data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42;
    if (!little && !big) return "Invalid eXIf byte order or header";
    return nullptr;
}

// A value in chunk units from a double, or false when it is NaN, negative
// or above `max` once scaled and rounded.
inline bool to_units(double value, double scale, uint32_t max, uint32_t *out) {
    if (!(value >= 0.0)) return false;
    const double scaled = value * scale + 0.5;
    if (!(scaled < double(max) + 1.0)) return false;
    *out = static_cast<uint32_t>(scaled);
    return true;
}

}  // namespace lumora

#endif
