// Accessors of chunk data.  Each returns the chunk's valid bit when the data
// is present and its outputs were filled, else 0.  Pointer results point into
// the record and live as long as the data they show.
#include "info/accessors.h"

using namespace lumora::info;

extern "C" {

// Hands out the address of a member inside the record, not a copy, so what the caller reads
// changes if that member is set again.
uint32_t png_get_bKGD(png_struct *ctx, png_info *info, png_color_value **background) {
    if (!has(ctx, info, PNG_VALID_bKGD) || background == nullptr) return 0;
    *background = &info->background;
    return PNG_VALID_bKGD;
}

// The outputs are not tested here, so the valid bit reports only that the chunk is present,
// whichever of the eight pointers were passed.
uint32_t png_get_cHRM(png_struct *ctx, png_info *info, double *white_x, double *white_y,
                      double *red_x, double *red_y, double *green_x, double *green_y,
                      double *blue_x, double *blue_y) {
    if (!has(ctx, info, PNG_VALID_cHRM)) return 0;
    put(white_x, info->white_x);
    put(white_y, info->white_y);
    put(red_x, info->red_x);
    put(red_y, info->red_y);
    put(green_x, info->green_x);
    put(green_y, info->green_y);
    put(blue_x, info->blue_x);
    put(blue_y, info->blue_y);
    return PNG_VALID_cHRM;
}

// Reads separate fixed-point fields and converts nothing. Both forms answer to the same valid bit,
// so code that sets the bit must fill both sets.
uint32_t png_get_cHRM_fixed(png_struct *ctx, png_info *info, int *white_x, int *white_y,
                            int *red_x, int *red_y, int *green_x, int *green_y, int *blue_x,
                            int *blue_y) {
    if (!has(ctx, info, PNG_VALID_cHRM)) return 0;
    put(white_x, info->white_x_fixed);
    put(white_y, info->white_y_fixed);
    put(red_x, info->red_x_fixed);
    put(red_y, info->red_y_fixed);
    put(green_x, info->green_x_fixed);
    put(green_y, info->green_y_fixed);
    put(blue_x, info->blue_x_fixed);
    put(blue_y, info->blue_y_fixed);
    return PNG_VALID_cHRM;
}

uint32_t png_get_gAMA(png_struct *ctx, png_info *info, double *gamma) {
    if (!has(ctx, info, PNG_VALID_gAMA) || gamma == nullptr) return 0;
    *gamma = info->gamma;
    return PNG_VALID_gAMA;
}

// As with cHRM, the integer form is a field of its own, not computed from the double.
uint32_t png_get_gAMA_fixed(png_struct *ctx, png_info *info, int *gamma) {
    if (!has(ctx, info, PNG_VALID_gAMA) || gamma == nullptr) return 0;
    *gamma = info->gamma_fixed;
    return PNG_VALID_gAMA;
}

// A null intent also gives 0, so 0 alone does not prove that the chunk is absent.
uint32_t png_get_sRGB(png_struct *ctx, png_info *info, int *intent) {
    if (!has(ctx, info, PNG_VALID_sRGB) || intent == nullptr) return 0;
    *intent = info->srgb_intent;
    return PNG_VALID_sRGB;
}

// All or nothing: one null output gives 0 and writes none of the four. The name and profile are
// the record's own blocks, which the next successful png_set_iCCP releases. The profile is copied
// by length with no end mark added, so it must be read with *length.
uint32_t png_get_iCCP(png_struct *ctx, png_info *info, char **name, int *compression_type,
                      unsigned char **profile, uint32_t *length) {
    if (!has(ctx, info, PNG_VALID_iCCP) || name == nullptr || compression_type == nullptr ||
        profile == nullptr || length == nullptr)
        return 0;
    *name = info->iccp_name;
    *compression_type = info->iccp_compression_type;
    *profile = info->iccp_profile;
    *length = info->iccp_profile_length;
    return PNG_VALID_iCCP;
}

// No count is returned. The block has 256 entries, of which png_set_hIST fills the first
// palette_entries and zeroes the rest: with 4 colours, entries 4 to 255 are 0.
uint32_t png_get_hIST(png_struct *ctx, png_info *info, uint16_t **frequencies) {
    if (!has(ctx, info, PNG_VALID_hIST) || frequencies == nullptr) return 0;
    *frequencies = info->histogram;
    return PNG_VALID_hIST;
}

uint32_t png_get_oFFs(png_struct *ctx, png_info *info, int32_t *x_offset, int32_t *y_offset,
                      int *unit) {
    if (!has(ctx, info, PNG_VALID_oFFs) || x_offset == nullptr || y_offset == nullptr ||
        unit == nullptr)
        return 0;
    *x_offset = info->x_offset;
    *y_offset = info->y_offset;
    *unit = info->offset_unit;
    return PNG_VALID_oFFs;
}

// The params table has one slot more than the count, left NULL: with 2 parameters, params[2] is
// NULL. With none, the table still exists and holds just that end mark.
uint32_t png_get_pCAL(png_struct *ctx, png_info *info, char **purpose, int32_t *x0, int32_t *x1,
                      int *equation_type, int *param_count, char **units, char ***params) {
    if (!has(ctx, info, PNG_VALID_pCAL) || purpose == nullptr || x0 == nullptr ||
        x1 == nullptr || equation_type == nullptr || param_count == nullptr ||
        units == nullptr || params == nullptr)
        return 0;
    *purpose = info->pcal_purpose;
    *x0 = info->pcal_x0;
    *x1 = info->pcal_x1;
    *equation_type = info->pcal_equation_type;
    *param_count = info->pcal_param_count;
    *units = info->pcal_units;
    *params = info->pcal_params;
    return PNG_VALID_pCAL;
}

uint32_t png_get_sCAL(png_struct *ctx, png_info *info, int *unit, double *width,
                      double *height) {
    if (!has(ctx, info, PNG_VALID_sCAL) || unit == nullptr || width == nullptr ||
        height == nullptr)
        return 0;
    *unit = info->scal_unit;
    *width = info->scal_width;
    *height = info->scal_height;
    return PNG_VALID_sCAL;
}

uint32_t png_get_pHYs(png_struct *ctx, png_info *info, uint32_t *x_pixels_per_unit,
                      uint32_t *y_pixels_per_unit, int *unit) {
    if (!has(ctx, info, PNG_VALID_pHYs)) return 0;
    // Unlike oFFs, a subset of outputs is enough: asking for the unit alone succeeds, and only a
    // call with no output at all gives 0.
    if (x_pixels_per_unit == nullptr && y_pixels_per_unit == nullptr && unit == nullptr)
        return 0;
    put(x_pixels_per_unit, info->x_pixels_per_unit);
    put(y_pixels_per_unit, info->y_pixels_per_unit);
    put(unit, info->phys_unit);
    return PNG_VALID_pHYs;
}

// Success does not imply colours: png_set_PLTE accepts a count of 0 and still sets the valid bit.
// The block has 256 entries whatever *count says.
uint32_t png_get_PLTE(png_struct *ctx, png_info *info, png_palette_color **palette, int *count) {
    if (!has(ctx, info, PNG_VALID_PLTE) || palette == nullptr || count == nullptr) return 0;
    *palette = info->palette;
    *count = info->palette_entries;
    return PNG_VALID_PLTE;
}

uint32_t png_get_sBIT(png_struct *ctx, png_info *info, png_sig_bits **sig_bits) {
    if (!has(ctx, info, PNG_VALID_sBIT) || sig_bits == nullptr) return 0;
    *sig_bits = &info->significant_bits;
    return PNG_VALID_sBIT;
}

uint32_t png_get_tIME(png_struct *ctx, png_info *info, png_time_stamp **mod_time) {
    if (!has(ctx, info, PNG_VALID_tIME) || mod_time == nullptr) return 0;
    *mod_time = &info->modification_time;
    return PNG_VALID_tIME;
}

uint32_t png_get_tRNS(png_struct *ctx, png_info *info, unsigned char **trans_alpha, int *count,
                      png_color_value **trans_color) {
    if (!has(ctx, info, PNG_VALID_tRNS)) return 0;
    // Stays 0 until an output that counts for this colour type is filled, so a present chunk can
    // still give 0.
    uint32_t result = 0;
    if (info->color_type == PNG_COLOR_TYPE_PALETTE) {
        // Palette images: the alpha values are the answer; the colour is
        // handed out as well but does not count.
        if (trans_alpha != nullptr) {
            *trans_alpha = info->trans_alpha;
            result = PNG_VALID_tRNS;
        }
        // A palette caller passing only trans_color therefore gets the pointer but a result of 0.
        put(trans_color, &info->trans_color);
    } else {
        if (trans_color != nullptr) {
            *trans_color = &info->trans_color;
            result = PNG_VALID_tRNS;
        }
        // Clears the caller's pointer, so no alpha table is seen for a non-palette image even if
        // png_set_tRNS stored one.
        put(trans_alpha, static_cast<unsigned char *>(nullptr));
    }
    // The count is enough for success with either kind of image. For a single colour set with
    // count 0, png_set_tRNS stored 1.
    if (count != nullptr) {
        *count = info->transparency_count;
        result = PNG_VALID_tRNS;
    }
    return result;
}

// Returns the number of entries, not a valid bit, and tests no such bit.
uint32_t png_get_text(png_struct *ctx, png_info *info, png_text_entry **text, int *count) {
    if (ctx == nullptr || info == nullptr) return 0;
    if (info->text_count > 0) {
        put(text, info->text);
        put(count, info->text_count);
        return static_cast<uint32_t>(info->text_count);
    }
    // Only the count is reset; *text keeps its old value, so callers must check the count before
    // using it.
    put(count, 0);
    return 0;
}

// Returns the list length, whether or not palettes was passed. png_set_sPLT moves the list to a
// new array and frees the old one, so fetch the pointer again after adding.
uint32_t png_get_sPLT(png_struct *ctx, png_info *info, png_suggested_palette **palettes) {
    if (ctx == nullptr || info == nullptr) return 0;
    put(palettes, info->splt_palettes);
    return info->splt_palette_count;
}

// Returns a count because png_set_unknown_chunks sets no valid bit. A counted record may have NULL
// data, when the chunk was empty or its copy failed, so test data before reading it.
uint32_t png_get_unknown_chunks(png_struct *ctx, png_info *info, png_unknown_record **chunks) {
    if (ctx == nullptr || info == nullptr) return 0;
    put(chunks, info->unknown_chunks);
    return info->unknown_chunk_count;
}

}  // extern "C"
