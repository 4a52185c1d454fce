// Setters and accessors of cICP, mDCV, cLLI and eXIf.  The setters check
// the values first (core/colour_volume.h) and leave the record unchanged,
// with a warning naming the field, when a value cannot be stored.
#include "core/colour_volume.h"
#include "info/accessors.h"

using namespace lumora;
using namespace lumora::info;

extern "C" {

void png_set_cICP(png_struct *ctx, png_info *info, int primaries, int transfer, int matrix,
                  int full_range) {
    if (ctx == nullptr || info == nullptr) return;
    // A null result means that all four values can be stored, so the narrowing casts below lose
    // nothing.
    if (const char *problem = cicp_problem(primaries, transfer, matrix, full_range)) {
        png_warning(ctx, problem);
        return;
    }
    info->cicp_primaries = static_cast<uint8_t>(primaries);
    info->cicp_transfer = static_cast<uint8_t>(transfer);
    info->cicp_matrix = static_cast<uint8_t>(matrix);
    info->cicp_full_range = static_cast<uint8_t>(full_range);
    // The flag is set last; the accessors go by it alone to decide whether the fields hold a
    // chunk.
    info->valid |= PNG_VALID_cICP;
}

// Returns the chunk's flag, or 0 with the outputs untouched when the record has none. Each output
// may be null, because put skips those.
uint32_t png_get_cICP(png_struct *ctx, png_info *info, int *primaries, int *transfer,
                      int *matrix, int *full_range) {
    if (!has(ctx, info, PNG_VALID_cICP)) return 0;
    put(primaries, info->cicp_primaries);
    put(transfer, info->cicp_transfer);
    put(matrix, info->cicp_matrix);
    put(full_range, info->cicp_full_range);
    return PNG_VALID_cICP;
}

// Takes whole units: the chromaticities are stored in 16 bits, the luminances in 32. One bad value
// refuses the whole set, so the record never mixes old and new fields.
void png_set_mDCV_fixed(png_struct *ctx, png_info *info, uint32_t white_x, uint32_t white_y,
                        uint32_t red_x, uint32_t red_y, uint32_t green_x, uint32_t green_y,
                        uint32_t blue_x, uint32_t blue_y, uint32_t max_luminance,
                        uint32_t min_luminance) {
    if (ctx == nullptr || info == nullptr) return;
    // The pairs run white, red, green, blue, the same order in which png_set_mDCV fills its units.
    const uint32_t xy[8] = {white_x, white_y, red_x, red_y, green_x, green_y, blue_x, blue_y};
    if (const char *problem = mdcv_problem(xy, max_luminance, min_luminance)) {
        png_warning(ctx, problem);
        return;
    }
    // These casts rely on the check above having refused anything too large for 16 bits.
    info->mdcv_white_x = static_cast<uint16_t>(white_x);
    info->mdcv_white_y = static_cast<uint16_t>(white_y);
    info->mdcv_red_x = static_cast<uint16_t>(red_x);
    info->mdcv_red_y = static_cast<uint16_t>(red_y);
    info->mdcv_green_x = static_cast<uint16_t>(green_x);
    info->mdcv_green_y = static_cast<uint16_t>(green_y);
    info->mdcv_blue_x = static_cast<uint16_t>(blue_x);
    info->mdcv_blue_y = static_cast<uint16_t>(blue_y);
    info->mdcv_max_luminance = max_luminance;
    info->mdcv_min_luminance = min_luminance;
    info->valid |= PNG_VALID_mDCV;
}

// Converts the ten values to units and leaves checking, warning and storing to png_set_mDCV_fixed,
// so both setters accept and refuse by the same rules.
void png_set_mDCV(png_struct *ctx, png_info *info, double white_x, double white_y, double red_x,
                  double red_y, double green_x, double green_y, double blue_x, double blue_y,
                  double max_luminance, double min_luminance) {
    if (ctx == nullptr || info == nullptr) return;
    const double xy[8] = {white_x, white_y, red_x, red_y, green_x, green_y, blue_x, blue_y};
    // A value with no unit form goes on as one past the range, so that the
    // fixed setter names its field.
    uint32_t units[8];
    for (int i = 0; i < 8; ++i) {
        if (!to_units(xy[i], kChromaticityScale, kMaxChromaticity, &units[i])) {
            units[i] = kMaxChromaticity + 1;
        }
    }
    uint32_t max_units, min_units;
    // The luminances have their own scale and a 31-bit range, with the same trick of passing on a
    // value just past the limit when the conversion fails.
    if (!to_units(max_luminance, kLuminanceScale, kMaxU31, &max_units)) max_units = kMaxU31 + 1;
    if (!to_units(min_luminance, kLuminanceScale, kMaxU31, &min_units)) min_units = kMaxU31 + 1;
    png_set_mDCV_fixed(ctx, info, units[0], units[1], units[2], units[3], units[4], units[5],
                       units[6], units[7], max_units, min_units);
}

// Gives the stored units unchanged, without the division that png_get_mDCV applies.
uint32_t png_get_mDCV_fixed(png_struct *ctx, png_info *info, uint32_t *white_x,
                            uint32_t *white_y, uint32_t *red_x, uint32_t *red_y,
                            uint32_t *green_x, uint32_t *green_y, uint32_t *blue_x,
                            uint32_t *blue_y, uint32_t *max_luminance, uint32_t *min_luminance) {
    if (!has(ctx, info, PNG_VALID_mDCV)) return 0;
    put(white_x, info->mdcv_white_x);
    put(white_y, info->mdcv_white_y);
    put(red_x, info->mdcv_red_x);
    put(red_y, info->mdcv_red_y);
    put(green_x, info->mdcv_green_x);
    put(green_y, info->mdcv_green_y);
    put(blue_x, info->mdcv_blue_x);
    put(blue_y, info->mdcv_blue_y);
    put(max_luminance, info->mdcv_max_luminance);
    put(min_luminance, info->mdcv_min_luminance);
    return PNG_VALID_mDCV;
}

// Divides by the scales png_set_mDCV converted with. Only whole units are stored, so a value may
// differ slightly from the double that was set.
uint32_t png_get_mDCV(png_struct *ctx, png_info *info, double *white_x, double *white_y,
                      double *red_x, double *red_y, double *green_x, double *green_y,
                      double *blue_x, double *blue_y, double *max_luminance,
                      double *min_luminance) {
    if (!has(ctx, info, PNG_VALID_mDCV)) return 0;
    put(white_x, info->mdcv_white_x / kChromaticityScale);
    put(white_y, info->mdcv_white_y / kChromaticityScale);
    put(red_x, info->mdcv_red_x / kChromaticityScale);
    put(red_y, info->mdcv_red_y / kChromaticityScale);
    put(green_x, info->mdcv_green_x / kChromaticityScale);
    put(green_y, info->mdcv_green_y / kChromaticityScale);
    put(blue_x, info->mdcv_blue_x / kChromaticityScale);
    put(blue_y, info->mdcv_blue_y / kChromaticityScale);
    put(max_luminance, info->mdcv_max_luminance / kLuminanceScale);
    put(min_luminance, info->mdcv_min_luminance / kLuminanceScale);
    return PNG_VALID_mDCV;
}

// Both values are checked together: if either is refused, the earlier pair and its flag stay as
// they were.
void png_set_cLLI_fixed(png_struct *ctx, png_info *info, uint32_t max_cll, uint32_t max_fall) {
    if (ctx == nullptr || info == nullptr) return;
    if (const char *problem = clli_problem(max_cll, max_fall)) {
        png_warning(ctx, problem);
        return;
    }
    info->clli_max_cll = max_cll;
    info->clli_max_fall = max_fall;
    info->valid |= PNG_VALID_cLLI;
}

void png_set_cLLI(png_struct *ctx, png_info *info, double max_cll, double max_fall) {
    if (ctx == nullptr || info == nullptr) return;
    uint32_t cll, fall;
    // A failed conversion becomes a value past the range, so that clli_problem in the fixed setter
    // refuses it and the warning comes from there.
    if (!to_units(max_cll, kLuminanceScale, kMaxU31, &cll)) cll = kMaxU31 + 1;
    if (!to_units(max_fall, kLuminanceScale, kMaxU31, &fall)) fall = kMaxU31 + 1;
    png_set_cLLI_fixed(ctx, info, cll, fall);
}

uint32_t png_get_cLLI_fixed(png_struct *ctx, png_info *info, uint32_t *max_cll,
                            uint32_t *max_fall) {
    if (!has(ctx, info, PNG_VALID_cLLI)) return 0;
    put(max_cll, info->clli_max_cll);
    put(max_fall, info->clli_max_fall);
    return PNG_VALID_cLLI;
}

// Reads the same fields as png_get_cLLI_fixed, scaled back from units to the values png_set_cLLI
// takes.
uint32_t png_get_cLLI(png_struct *ctx, png_info *info, double *max_cll, double *max_fall) {
    if (!has(ctx, info, PNG_VALID_cLLI)) return 0;
    put(max_cll, info->clli_max_cll / kLuminanceScale);
    put(max_fall, info->clli_max_fall / kLuminanceScale);
    return PNG_VALID_cLLI;
}

// The record keeps its own copy, so the caller may free or reuse its buffer after the call.
void png_set_eXIf(png_struct *ctx, png_info *info, const unsigned char *exif, uint32_t length) {
    if (ctx == nullptr || info == nullptr) return;
    if (const char *problem = exif_problem(exif, length)) {
        png_warning(ctx, problem);
        return;
    }
    // Allocated before the old data is touched: when memory runs out, the previous eXIf stays in
    // the record.
    auto *copy = static_cast<unsigned char *>(png_malloc_warn(ctx, length));
    if (copy == nullptr) {
        png_warning(ctx, "Insufficient memory to process eXIf chunk");
        return;
    }
    std::memcpy(copy, exif, length);
    // Freed only after the copy, so a pointer obtained from png_get_eXIf on the same record can be
    // passed back in.
    png_free_data(ctx, info, PNG_OWN_EXIF, 0);
    info->exif = copy;
    info->exif_length = length;
    // Marks the block as the record's own, so that it is freed with the record's data. Both flags
    // are set after the old block is released, when the new pointer and length are in place.
    info->owned_data |= PNG_OWN_EXIF;
    info->valid |= PNG_VALID_eXIf;
}

uint32_t png_get_eXIf(png_struct *ctx, png_info *info, unsigned char **exif, uint32_t *length) {
    // The data pointer is required, unlike the length: without it the result is 0 even when the
    // chunk is present.
    if (!has(ctx, info, PNG_VALID_eXIf) || exif == nullptr) return 0;
    *exif = info->exif;
    // The caller receives the record's own block, not a copy. It must not free it, and the pointer
    // goes stale once another png_set_eXIf replaces the data.
    put(length, info->exif_length);
    return PNG_VALID_eXIf;
}

}  // extern "C"
