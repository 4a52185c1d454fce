// The chunks before the image data, in the datastream's fixed order:
// signature, IHDR, the colour-space chunks, unknown chunks before the
// palette; then the palette and everything between it and the image data.
#include "core/colour_volume.h"
#include "core/priv.h"
#include "write/driver_chunks.h"
#include "write/writer.h"

namespace {

using lumora::write::Place;

// tRNS as the file stores it.  With alpha inversion requested, the palette
// alphas are the application's inverted ones: they are inverted back into a
// copy, never in the caller's record.
void write_transparency(png_struct *ctx, const png_info *info) {
    const png_color_value *colour = &info->trans_color;
    int count = info->transparency_count;
    if (info->color_type != PNG_COLOR_TYPE_PALETTE) {
        png_write_tRNS(ctx, nullptr, colour, count, info->color_type);
        return;
    }
    // A palette tRNS without alpha values counts as none (the emitter warns).
    if (info->trans_alpha == nullptr) count = 0;
    unsigned char alpha[256];
    const unsigned char *values = info->trans_alpha;
    if ((ctx->transformations & PNG_XFORM_INVERT_ALPHA) != 0 && values != nullptr) {
        const int n = count < 256 ? count : 256;
        for (int i = 0; i < n; ++i) alpha[i] = static_cast<unsigned char>(255 - values[i]);
        values = alpha;
    }
    png_write_tRNS(ctx, values, colour, count, info->color_type);
}

void write_profile(png_struct *ctx, const png_info *info) {
    if (info->iccp_profile_length > 0x7FFFFFFFu) {
        png_warning(ctx, "Chunk data too long to write");
        return;
    }
    png_write_iCCP(ctx, info->iccp_name, 0, info->iccp_profile,
                   static_cast<int>(info->iccp_profile_length));
}

bool has(const png_info *info, uint32_t bit) { return (info->valid & bit) != 0; }

// cICP, mDCV and cLLI, before the palette.  Mastering display data is
// defined only for a coded colour space: without a cICP written (none, or
// one the emitter refuses) it is not written.
void write_colour_volume(png_struct *ctx, const png_info *info) {
    const bool cicp = has(info, PNG_VALID_cICP) &&
                      lumora::cicp_problem(info->cicp_primaries, info->cicp_transfer,
                                           info->cicp_matrix, info->cicp_full_range) == nullptr;
    if (has(info, PNG_VALID_cICP)) {
        png_write_cICP(ctx, info->cicp_primaries, info->cicp_transfer, info->cicp_matrix,
                       info->cicp_full_range);
    }
    if (has(info, PNG_VALID_mDCV)) {
        if (!cicp) {
            png_warning(ctx, "mDCV chunk not written: it needs a cICP chunk");
        } else {
            png_write_mDCV_fixed(ctx, info->mdcv_white_x, info->mdcv_white_y, info->mdcv_red_x,
                                 info->mdcv_red_y, info->mdcv_green_x, info->mdcv_green_y,
                                 info->mdcv_blue_x, info->mdcv_blue_y, info->mdcv_max_luminance,
                                 info->mdcv_min_luminance);
        }
    }
    if (has(info, PNG_VALID_cLLI)) {
        png_write_cLLI_fixed(ctx, info->clli_max_cll, info->clli_max_fall);
    }
}

}  // namespace

extern "C" {

void png_write_info_before_PLTE(png_struct *ctx, png_info *info) {
    if (ctx == nullptr || info == nullptr) return;
    if ((ctx->mode & PNG_MODE_WROTE_INFO_BEFORE_PLTE) != 0) return;
    // This context writes the record's text from the start, whatever an
    // earlier write of the same record marked.
    lumora::write::reset_text_marks(info);
    ctx->lumora_text_record = info;

    png_write_sig(ctx);
    if ((ctx->mode & PNG_MODE_SIGNATURE) != 0 && ctx->mng_features != 0) {
        png_warning(ctx, "MNG features are not allowed in a PNG datastream");
        ctx->mng_features = 0;
    }
    png_write_IHDR(ctx, info->width, info->height, info->bit_depth, info->color_type,
                   info->compression_type, info->filter_type, info->interlace_type);
    // Gamma and chromaticities go out from their exact fixed-point values,
    // with the checks the reader applies.
    if (has(info, PNG_VALID_gAMA)) png_write_gAMA_fixed(ctx, info->gamma_fixed);
    if (has(info, PNG_VALID_sRGB)) png_write_sRGB(ctx, info->srgb_intent);
    if (has(info, PNG_VALID_iCCP)) write_profile(ctx, info);
    if (has(info, PNG_VALID_sBIT)) png_write_sBIT(ctx, &info->significant_bits, info->color_type);
    if (has(info, PNG_VALID_cHRM)) {
        png_write_cHRM_fixed(ctx, info->white_x_fixed, info->white_y_fixed, info->red_x_fixed,
                             info->red_y_fixed, info->green_x_fixed, info->green_y_fixed,
                             info->blue_x_fixed, info->blue_y_fixed);
    }
    write_colour_volume(ctx, info);
    lumora::write::write_unknown_chunks(ctx, info, Place::kBeforePalette);
    ctx->mode |= PNG_MODE_WROTE_INFO_BEFORE_PLTE;
}

void png_write_info(png_struct *ctx, png_info *info) {
    if (ctx == nullptr || info == nullptr) return;
    png_write_info_before_PLTE(ctx, info);
    if (ctx->lumora_wrote_info != 0) return;

    if (has(info, PNG_VALID_PLTE))
        png_write_PLTE(ctx, info->palette, info->palette_entries);
    else if (info->color_type == PNG_COLOR_TYPE_PALETTE)
        png_error(ctx, "Valid palette required for paletted images");
    if (has(info, PNG_VALID_tRNS)) write_transparency(ctx, info);
    if (has(info, PNG_VALID_bKGD)) png_write_bKGD(ctx, &info->background, info->color_type);
    if (has(info, PNG_VALID_hIST)) {
        // A histogram counts palette entries: none without a palette.
        if ((ctx->mode & PNG_MODE_PLTE) != 0)
            png_write_hIST(ctx, info->histogram, info->palette_entries);
        else
            png_warning(ctx, "Invalid number of histogram entries specified");
    }
    if (has(info, PNG_VALID_oFFs))
        png_write_oFFs(ctx, info->x_offset, info->y_offset, info->offset_unit);
    if (has(info, PNG_VALID_pCAL)) {
        png_write_pCAL(ctx, info->pcal_purpose, info->pcal_x0, info->pcal_x1,
                       info->pcal_equation_type, info->pcal_param_count, info->pcal_units,
                       info->pcal_params);
    }
    if (has(info, PNG_VALID_sCAL))
        png_write_sCAL(ctx, info->scal_unit, info->scal_width, info->scal_height);
    if (has(info, PNG_VALID_pHYs)) {
        png_write_pHYs(ctx, info->x_pixels_per_unit, info->y_pixels_per_unit,
                       info->phys_unit);
    }
    if (has(info, PNG_VALID_eXIf)) png_write_eXIf(ctx, info->exif, info->exif_length);
    if (has(info, PNG_VALID_tIME)) {
        png_write_tIME(ctx, &info->modification_time);
        ctx->mode |= PNG_MODE_WROTE_tIME;
    }
    if (has(info, PNG_VALID_sPLT) && info->splt_palettes != nullptr) {
        for (uint32_t i = 0; i < info->splt_palette_count; ++i)
            png_write_sPLT(ctx, &info->splt_palettes[i]);
    }
    lumora::write::write_text_entries(ctx, info);
    lumora::write::write_unknown_chunks(ctx, info, Place::kBeforeImage);
    lumora::write::write_actl(ctx, info);
    ctx->lumora_wrote_info = 1;
}

}  // extern "C"
