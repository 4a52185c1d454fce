// cICP, mDCV, cLLI and eXIf between the codec's records and the one-call
// layer's decoded forms.
#include "image/colour_volume.h"

#include "core/colour_volume.h"

#include <cstring>

namespace lumora {
namespace image {

namespace {

// The order of the tests is the order of precedence, and the first match governs. A cICP chunk
// counts only if its codes describe a colour space: with primaries 2 (unspecified) the choice
// falls to iCCP, then sRGB, then gAMA or cHRM, either of which is enough.
lumora_color_source source_of(png_struct *ctx, png_info *info, const ColourVolume &v) {
    if (v.has_cicp && cicp_describes(v.cicp)) return LUMORA_COLOR_CICP;
    if (png_get_valid(ctx, info, PNG_VALID_iCCP)) return LUMORA_COLOR_ICC;
    if (png_get_valid(ctx, info, PNG_VALID_sRGB)) return LUMORA_COLOR_SRGB;
    if (png_get_valid(ctx, info, PNG_VALID_gAMA | PNG_VALID_cHRM)) return LUMORA_COLOR_GAMMA;
    return LUMORA_COLOR_UNTAGGED;
}

// The chunk units of a number, or one past `max` when it has none (so
// that the rule names its field).
uint32_t units(double v, double scale, uint32_t max) {
    uint32_t out;
    // `max` must be below UINT32_MAX, or the sum would wrap to 0 and look like a valid value.
    return to_units(v, scale, max, &out) ? out : max + 1;
}

struct MdcvUnits {
    uint32_t xy[8];  // white, red, green, blue
    uint32_t max_luminance, min_luminance;
};

MdcvUnits mdcv_units(const lumora_mdcv &m) {
    // The order has to match the comment on MdcvUnits::xy, because store_colour_volume passes the
    // eight values on by position.
    const double xy[8] = {m.white_x, m.white_y, m.red_x,  m.red_y,
                          m.green_x, m.green_y, m.blue_x, m.blue_y};
    MdcvUnits u;
    for (int i = 0; i < 8; ++i) u.xy[i] = units(xy[i], kChromaticityScale, kMaxChromaticity);
    u.max_luminance = units(m.max_luminance, kLuminanceScale, kMaxU31);
    u.min_luminance = units(m.min_luminance, kLuminanceScale, kMaxU31);
    return u;
}

}  // namespace

ColourVolume colour_volume_of(png_struct *ctx, png_info *info) {
    ColourVolume v;
    // Zeroed so that fields of absent chunks read as 0 or null.
    std::memset(&v, 0, sizeof v);
    int p, t, m, f;
    if (png_get_cICP(ctx, info, &p, &t, &m, &f)) {
        v.has_cicp = 1;
        v.cicp = lumora_cicp{uint8_t(p), uint8_t(t), uint8_t(m), uint8_t(f)};
    }
    lumora_mdcv &d = v.mdcv;
    v.has_mdcv = png_get_mDCV(ctx, info, &d.white_x, &d.white_y, &d.red_x, &d.red_y, &d.green_x,
                              &d.green_y, &d.blue_x, &d.blue_y, &d.max_luminance,
                              &d.min_luminance) != 0;
    v.has_clli = png_get_cLLI(ctx, info, &v.clli.max_cll, &v.clli.max_fall) != 0;
    unsigned char *exif = nullptr;
    if (png_get_eXIf(ctx, info, &exif, &v.exif_size)) {
        // Only the pointer is stored, so the bytes stay where the codec keeps them.
        v.exif = exif;
        v.exif_orientation = lumora_exif_orientation(exif, v.exif_size);
    }
    // Comes last because source_of reads has_cicp and the codes filled in above.
    v.source = source_of(ctx, info, v);
    return v;
}

// Returns the first problem found, or null when the metadata can be written. Chunks that are not
// present are skipped.
const char *colour_volume_problem(const lumora_metadata &m) {
    if (m.has_cicp) {
        const lumora_cicp &c = m.cicp;
        if (const char *p = cicp_problem(c.primaries, c.transfer, c.matrix, c.full_range)) return p;
    }
    if (m.has_mdcv) {
        // Checked before the values, so mDCV without cICP is refused even if its numbers are in
        // range.
        if (!m.has_cicp) return "mDCV needs a cICP chunk";
        const MdcvUnits u = mdcv_units(m.mdcv);
        if (const char *p = mdcv_problem(u.xy, u.max_luminance, u.min_luminance)) return p;
    }
    if (m.has_clli) {
        const uint32_t cll = units(m.clli.max_cll, kLuminanceScale, kMaxU31);
        const uint32_t fall = units(m.clli.max_fall, kLuminanceScale, kMaxU31);
        if (const char *p = clli_problem(cll, fall)) return p;
    }
    // Either field is enough to start the check, so a null pointer with a size, or a pointer with
    // size 0, is also passed to exif_problem.
    if (m.exif != nullptr || m.exif_size != 0) {
        if (const char *p = exif_problem(m.exif, m.exif_size)) return p;
    }
    return nullptr;
}

// Does no checking of its own beyond the eXIf size; colour_volume_problem is where bad values are
// reported.
void store_colour_volume(png_struct *ctx, png_info *info, const lumora_metadata &m) {
    if (m.has_cicp) {
        png_set_cICP(ctx, info, m.cicp.primaries, m.cicp.transfer, m.cicp.matrix,
                     m.cicp.full_range);
    }
    if (m.has_mdcv) {
        // Uses the same conversion as colour_volume_problem, so the integers stored are the ones
        // that were checked, with no second rounding in between.
        const MdcvUnits u = mdcv_units(m.mdcv);
        png_set_mDCV_fixed(ctx, info, u.xy[0], u.xy[1], u.xy[2], u.xy[3], u.xy[4], u.xy[5],
                           u.xy[6], u.xy[7], u.max_luminance, u.min_luminance);
    }
    if (m.has_clli) {
        png_set_cLLI(ctx, info, m.clli.max_cll, m.clli.max_fall);
    }
    // The size is compared before it is narrowed to 32 bits, where a larger value would lose its
    // high bits and pass for a small one.
    if (m.exif != nullptr && m.exif_size <= kMaxU31) {
        png_set_eXIf(ctx, info, m.exif, uint32_t(m.exif_size));
    }
}

}  // namespace image
}  // namespace lumora
