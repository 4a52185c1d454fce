// The read pipeline: applies the requested row steps to the current row, in
// the order and under the conditions of the plan (read_plan.h), so every row
// comes out exactly as the output description says.
#include "transform/read_pipeline.h"

#include "core/priv.h"
#include "transform/gamma_table.h"
#include "transform/gray_space.h"
#include "transform/palette_table.h"
#include "transform/read_plan.h"
#include "transform/filler.h"
#include "transform/widen_lookup.h"

#include <cstdio>
#include <cstring>

namespace lumora::xform {

namespace {

// rgb-to-gray reads its linear tables from the context.  Where preparation
// built replacements that keep the result in the colour space the rest of
// the pipeline expects, they stand in for the duration of the call.
int rgb_to_gray_in_pipeline_space(png_struct *ctx, png_row_info *row_info, unsigned char *row) {
    uint8_t *const to_linear = ctx->gamma_to_linear;
    uint8_t *const from_linear = ctx->gamma_from_linear;
    uint16_t **const from_linear_16 = ctx->gamma_16_from_linear;
    if (ctx->lumora_gray_to_linear != nullptr) ctx->gamma_to_linear = ctx->lumora_gray_to_linear;
    if (ctx->lumora_gray_from_linear != nullptr) ctx->gamma_from_linear = ctx->lumora_gray_from_linear;
    if (ctx->lumora_gray_16_from_linear != nullptr) {
        ctx->gamma_16_from_linear = ctx->lumora_gray_16_from_linear;
    }
    const int nongray = png_do_rgb_to_gray(ctx, row_info, row);
    ctx->gamma_to_linear = to_linear;
    ctx->gamma_from_linear = from_linear;
    ctx->gamma_16_from_linear = from_linear_16;
    return nongray;
}

void report_nongray(png_struct *ctx) {
    static constexpr char kMessage[] = "png_do_rgb_to_gray found nongray pixel";
    ctx->rgb_to_gray_status = 1;
    const uint32_t action = ctx->transformations & PNG_XFORM_RGB_TO_GRAY;
    if (action == PNG_XFORM_RGB_TO_GRAY_WARN) png_warning(ctx, kMessage);
    if (action == PNG_XFORM_RGB_TO_GRAY_ERR) png_error(ctx, kMessage);
}

// The layout the filler step leaves on an 8-bit row it made four channels
// wide: png_set_add_alpha's filler is an alpha channel.
void set_filler_layout(const png_struct *ctx, png_row_info *ri) {
    const bool alpha = (ctx->transformations & PNG_XFORM_ADD_ALPHA) != 0;
    lumora::set_row_layout(ri, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, 4, 8);
}

// True when an opaque palette row's expansion to RGB can give the filler
// step's 8-bit RGBA at once: a trailing filler is requested and no step
// between the two changes an 8-bit RGB row of a palette image (16-bit,
// packed-pixel and gray steps find nothing to do on it; gamma and unshift
// are done on the palette itself).
bool palette_takes_filler(const png_struct *ctx) {
    constexpr uint32_t kBetween = PNG_XFORM_RGB_TO_GRAY | PNG_XFORM_BACKGROUND |
                                  PNG_XFORM_DITHER | PNG_XFORM_BGR;
    return (ctx->transformations & PNG_XFORM_FILLER) != 0 &&
           (ctx->transformations & kBetween) == 0 &&
           (ctx->flags & (PNG_CTX_FILLER_AFTER | PNG_CTX_STRIP_ALPHA)) == PNG_CTX_FILLER_AFTER;
}

// The expansion step on a palette row, from `src` into `dst` (the same row
// in the pipeline).  Expansions to RGBA (tRNS alpha, or the filler taken at
// once) may write to another row; an expansion to RGB only in place, so it
// reports false, doing nothing, for another row.
bool expand_palette(png_struct *ctx, png_row_info *ri, const unsigned char *src,
                    unsigned char *dst) {
    const uint8_t *alpha = palette_alpha(ctx);
    if (alpha != nullptr) return expand_palette_row_into(ctx, ri, src, dst, alpha, ctx->transparency_count);
    if (palette_takes_filler(ctx)) {
        uint8_t filler_alpha[256];
        std::memset(filler_alpha, ctx->filler & 0xff, sizeof filler_alpha);
        if (!expand_palette_row_into(ctx, ri, src, dst, filler_alpha, 256)) return false;
        set_filler_layout(ctx, ri);
        return true;
    }
    if (src != dst) return false;
    expand_palette_row(ctx, ri, dst, nullptr, 0);
    return true;
}

// The same for gray rows widened to RGB: no step between gray-to-RGB and the
// filler changes an 8-bit RGB row of a gray image.  A 16-bit gray row that
// is to be cut to 8 bits is cut first: cutting each of three equal samples
// gives what cutting the one does.
bool gray_takes_filler(const png_struct *ctx, const png_row_info *ri) {
    constexpr uint32_t kBetween = PNG_XFORM_BACKGROUND | PNG_XFORM_GAMMA | PNG_XFORM_DITHER |
                                  PNG_XFORM_SHIFT | PNG_XFORM_BGR;
    const bool eight_bits =
        ri->bit_depth == 8 ||
        (ri->bit_depth == 16 && (ctx->transformations & PNG_XFORM_STRIP_16) != 0);
    return ri->color_type == PNG_COLOR_TYPE_GRAY && eight_bits && ri->channels == 1 &&
           (ctx->transformations & PNG_XFORM_FILLER) != 0 &&
           (ctx->transformations & kBetween) == 0 &&
           (ctx->flags & PNG_CTX_FILLER_AFTER) != 0;
}

void gray_to_rgb_with_filler(png_struct *ctx, png_row_info *ri, unsigned char *row) {
    if (ri->bit_depth == 16) png_do_chop(ri, row);
    lumora::xform_gamma::Record4 table[256];
    const auto filler = static_cast<unsigned char>(ctx->filler & 0xff);
    for (unsigned g = 0; g < 256; ++g) {
        table[g][0] = table[g][1] = table[g][2] = static_cast<unsigned char>(g);
        table[g][3] = filler;
    }
    lumora::xform_gamma::widen_to_4(row, row, ri->width, table);
    set_filler_layout(ctx, ri);
}

void run_step(png_struct *ctx, png_row_info *ri, unsigned char *row, ReadStep step) {
    switch (step) {
        case ReadStep::kExpand:
            if (ri->color_type == PNG_COLOR_TYPE_PALETTE) {
                if (ctx->palette == nullptr) png_error(ctx, "Missing PLTE before IDAT");
                expand_palette(ctx, ri, row, row);
            } else {
                png_do_expand(ri, row, expand_trans_color(ctx));
            }
            return;
        case ReadStep::kStripAlpha:
            png_do_strip_filler(ri, row, PNG_CTX_STRIP_ALPHA | PNG_CTX_FILLER_AFTER);
            return;
        case ReadStep::kRgbToGray:
            if (rgb_to_gray_in_pipeline_space(ctx, ri, row) != 0) report_nongray(ctx);
            return;
        case ReadStep::kGrayToRgb:
            if (gray_takes_filler(ctx, ri)) {
                gray_to_rgb_with_filler(ctx, ri, row);
                return;
            }
            png_do_gray_to_rgb(ri, row);
            return;
        case ReadStep::kGrayToRgbAfterBackground: png_do_gray_to_rgb(ri, row); return;
        case ReadStep::kBackground:
            png_do_background(ri, row, &ctx->trans_color, &ctx->background,
                              &ctx->background_linear, ctx->gamma_table, ctx->gamma_from_linear,
                              ctx->gamma_to_linear, ctx->gamma_16_table,
                              ctx->gamma_16_from_linear, ctx->gamma_16_to_linear,
                              ctx->gamma_shift);
            return;
        case ReadStep::kGamma:
            png_do_gamma(ri, row, ctx->gamma_table, ctx->gamma_16_table, ctx->gamma_shift);
            return;
        case ReadStep::kChop: png_do_chop(ri, row); return;
        case ReadStep::kDither:
            png_do_dither(ri, row, ctx->dither_lookup, ctx->dither_map);
            if (ri->rowbytes == 0) png_error(ctx, "png_do_dither returned rowbytes=0");
            return;
        case ReadStep::kInvertMono: png_do_invert(ri, row); return;
        case ReadStep::kUnshift: png_do_unshift(ri, row, &ctx->shift_bits); return;
        case ReadStep::kUnpack: png_do_unpack(ri, row); return;
        case ReadStep::kBgr: png_do_bgr(ri, row); return;
        case ReadStep::kPackswap: png_do_packswap(ri, row); return;
        case ReadStep::kFiller: {
            const uint8_t channels_before = ri->channels;
            png_do_read_filler(ri, row, ctx->filler, ctx->flags);
            if (ri->channels != channels_before && (ctx->transformations & PNG_XFORM_ADD_ALPHA)) {
                ri->color_type |= PNG_COLOR_MASK_ALPHA;
            }
            return;
        }
        case ReadStep::kInvertAlpha: png_do_read_invert_alpha(ri, row); return;
        case ReadStep::kSwapAlpha: png_do_read_swap_alpha(ri, row); return;
        case ReadStep::kSwapBytes: png_do_swap(ri, row); return;
        case ReadStep::kUser: {
            // The row now has the declared layout, whatever the callback did
            // to the description: a depth or channel count of 0 keeps what
            // the row had before the callback, as the description and the
            // row buffer size assumed.
            const png_row_info before = *ri;
            if (ctx->read_user_transform_fn != nullptr) ctx->read_user_transform_fn(ctx, ri, row);
            *ri = before;
            step_shape(ctx, ri, step);
            return;
        }
        case ReadStep::kEnd: return;
    }
}

}  // namespace

unsigned max_pixel_depth(const png_struct *ctx) {
    unsigned depth = walk_plan(ctx, ctx->width).max_depth;
    if (depth > 8) depth = (depth + 7) & ~7u;
    return depth;
}

png_row_info output_row(const png_struct *ctx, uint32_t width) {
    return walk_plan(ctx, width).row;
}

void release_read_transform_state(png_struct *ctx) {
    if (ctx == nullptr) return;
    free_gray_space_tables(ctx);
    free_palette_table(ctx);
    lumora::xform_gamma::free_gamma_tables(ctx);
}

namespace {

void run_steps_from(png_struct *ctx, unsigned char *row, int first) {
    png_row_info *const ri = &ctx->row_info;
    for (int i = first; i < static_cast<int>(ReadStep::kEnd); ++i) {
        const auto step = static_cast<ReadStep>(i);
        if (step_runs(ctx, *ri, step)) run_step(ctx, ri, row, step);
    }
}

// The expansion step from `src` into `dst`, when it runs on a palette row
// and can write to another row.
bool expand_palette_into(png_struct *ctx, const unsigned char *src, unsigned char *dst) {
    png_row_info *const ri = &ctx->row_info;
    return ri->color_type == PNG_COLOR_TYPE_PALETTE && ctx->palette != nullptr &&
           step_runs(ctx, *ri, ReadStep::kExpand) && expand_palette(ctx, ri, src, dst);
}

// True when the only step that changes an 8-bit RGB row before the filler
// is the filler itself: expansion without a transparent colour, gray
// conversion, 16-to-8 and the packed-pixel steps find nothing to do on it.
bool rgb_takes_filler(const png_struct *ctx, const png_row_info *ri) {
    constexpr uint32_t kChanging = PNG_XFORM_RGB_TO_GRAY | PNG_XFORM_BACKGROUND |
                                   PNG_XFORM_GAMMA | PNG_XFORM_DITHER | PNG_XFORM_SHIFT |
                                   PNG_XFORM_BGR;
    return ri->color_type == PNG_COLOR_TYPE_RGB && ri->bit_depth == 8 && ri->channels == 3 &&
           (ctx->transformations & PNG_XFORM_FILLER) != 0 &&
           (ctx->transformations & kChanging) == 0 &&
           ((ctx->transformations & PNG_XFORM_EXPAND) == 0 || expand_trans_color(ctx) == nullptr) &&
           (ctx->flags & (PNG_CTX_FILLER_AFTER | PNG_CTX_STRIP_ALPHA)) == PNG_CTX_FILLER_AFTER;
}

// The filler step from `src` into `dst`.
void rgb_filler_into(png_struct *ctx, const unsigned char *src, unsigned char *dst) {
    png_row_info *const ri = &ctx->row_info;
    lumora::xform_pixel::add_trailing_filler8(src, dst, ri->width, 3,
                                              static_cast<unsigned char>(ctx->filler & 0xff));
    set_filler_layout(ctx, ri);
}

}  // namespace

void run_read_pipeline(png_struct *ctx, unsigned char *row) { run_steps_from(ctx, row, 0); }

void run_read_pipeline_into(png_struct *ctx, const unsigned char *src, unsigned char *dst) {
    static_assert(static_cast<int>(ReadStep::kExpand) == 0, "expansion is the first step");
    if (expand_palette_into(ctx, src, dst)) {
        run_steps_from(ctx, dst, 1);
        return;
    }
    if (rgb_takes_filler(ctx, &ctx->row_info)) {
        rgb_filler_into(ctx, src, dst);
        run_steps_from(ctx, dst, static_cast<int>(ReadStep::kFiller) + 1);
        return;
    }
    std::memcpy(dst, src, ctx->row_info.rowbytes);
    run_steps_from(ctx, dst, 0);
}

bool transforms_in_output_row(const png_struct *ctx) {
    if (ctx->transformations & PNG_XFORM_USER) return false;
    return max_pixel_depth(ctx) <= output_row(ctx, ctx->width).pixel_depth;
}

}  // namespace lumora::xform

using namespace lumora::xform;

extern "C" {

void png_do_read_transformations(png_struct *ctx) {
    if (ctx->row_buffer == nullptr) {
        char message[64];
        std::snprintf(message, sizeof message, "NULL row buffer for row %ld, pass %d",
                      static_cast<long>(ctx->row_number), static_cast<int>(ctx->pass));
        png_error(ctx, message);
    }
    lumora::xform::run_read_pipeline(ctx, ctx->row_buffer + 1);
}

}  // extern "C"
