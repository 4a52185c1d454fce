// The read pipeline's plan: step conditions and their effect on the row
// description (see read_plan.h).
#include "transform/read_plan.h"

#include "core/priv.h"

namespace lumora::xform {

namespace {

// Decides which row steps apply to an image and how each one changes the row description, without
// touching pixels. A walk starts from the row as the file stores it, asks for each step in enum
// order whether it runs, and applies its shape change before asking about the next. Conditions
// therefore combine fixed requests from the context with a row state that earlier steps may have
// altered. The walk also records the deepest stage, which can exceed the final depth.
constexpr unsigned kColor = PNG_COLOR_MASK_COLOR;
constexpr unsigned kAlpha = PNG_COLOR_MASK_ALPHA;

bool has(uint32_t bits, uint32_t bit) { return (bits & bit) != 0; }

bool is_palette(unsigned color_type) { return color_type == PNG_COLOR_TYPE_PALETTE; }
// Covers gray with or without alpha; neither the colour bit nor the palette bit may be set.
bool is_gray_family(unsigned color_type) { return (color_type & (kColor | PNG_COLOR_MASK_PALETTE)) == 0; }
// The palette type carries the colour bit too, so it has to be excluded separately.
bool is_rgb_family(unsigned color_type) { return (color_type & kColor) != 0 && !is_palette(color_type); }

// Rewrites the layout of a description.  The pixel depth is kept in 8 bits
// like every row description; walk_plan() watches for depths that do not fit.

}  // namespace

// A null result makes kExpand describe three channels instead of four, so pixel expansion has to
// use this same answer.
const uint8_t *palette_alpha(const png_struct *ctx) {
    if (ctx->transparency_count == 0 || ctx->trans_alpha == nullptr) return nullptr;
    if (!has(ctx->transformations, PNG_XFORM_EXPAND_tRNS)) return nullptr;
    if (has(ctx->transformations, PNG_XFORM_BACKGROUND)) return nullptr;
    return ctx->trans_alpha;
}

// For gray and RGB images a nonzero transparency count marks the transparent colour as present.
// The pointer refers into the context and is valid only as long as it.
const png_color_value *expand_trans_color(const png_struct *ctx) {
    if (ctx->transparency_count == 0 || !has(ctx->transformations, PNG_XFORM_EXPAND_tRNS)) {
        return nullptr;
    }
    return &ctx->trans_color;
}

bool composes_rows(const png_struct *ctx) {
    if (!has(ctx->transformations, PNG_XFORM_BACKGROUND)) return false;
    if (is_palette(ctx->color_type)) return false;
    // Transparency from tRNS counts even when alpha stripping is requested; the strip flag matters
    // only below, for an alpha channel stored in the file.
    if (ctx->transparency_count != 0) return true;
    return has(ctx->color_type, kAlpha) && !has(ctx->flags, PNG_CTX_STRIP_ALPHA);
}

bool step_runs(const png_struct *ctx, const png_row_info &row, ReadStep step) {
    const uint32_t t = ctx->transformations;
    const unsigned ct = row.color_type;
    switch (step) {
        case ReadStep::kExpand: return has(t, PNG_XFORM_EXPAND);
        case ReadStep::kStripAlpha: return has(ctx->flags, PNG_CTX_STRIP_ALPHA);
        // Palette rows reach this step only when the request came before the
        // header was known (no palette expansion then); they stay indexes.
        case ReadStep::kRgbToGray: return has(t, PNG_XFORM_RGB_TO_GRAY) && is_rgb_family(ct);
        case ReadStep::kGrayToRgb:
            // Needs whole-byte samples, so 4-bit gray qualifies only after kExpand has widened it.
            // The mode test is the opposite of the one in kGrayToRgbAfterBackground, so at most
            // one of the two steps adds colour channels.
            return has(t, PNG_XFORM_GRAY_TO_RGB) && !has(ctx->mode, PNG_MODE_BACKGROUND_GRAY) &&
                   is_gray_family(ct) && row.bit_depth >= 8;
        case ReadStep::kBackground: return composes_rows(ctx);
        case ReadStep::kGamma:
            // Tests the file's colour type, not the row's: an expanded palette row looks like RGB
            // by now, but its colours were already corrected in the palette. Rows that are
            // composed skip this separate step.
            return has(t, PNG_XFORM_GAMMA) && !composes_rows(ctx) && !is_palette(ctx->color_type);
        case ReadStep::kChop: return has(t, PNG_XFORM_STRIP_16) && row.bit_depth == 16;
        case ReadStep::kDither: return has(t, PNG_XFORM_DITHER);
        case ReadStep::kInvertMono: return has(t, PNG_XFORM_INVERT_MONO);
        // A palette image's palette was unshifted by preparation; its
        // expanded rows must not be shifted a second time.
        case ReadStep::kUnshift: return has(t, PNG_XFORM_SHIFT) && !is_palette(ctx->color_type);
        // Looks at the current depth, so 2-bit gray already expanded to 8 bits is not unpacked
        // again.
        case ReadStep::kUnpack: return has(t, PNG_XFORM_PACK) && row.bit_depth < 8;
        case ReadStep::kBgr: return has(t, PNG_XFORM_BGR);
        case ReadStep::kPackswap: return has(t, PNG_XFORM_PACKSWAP);
        case ReadStep::kGrayToRgbAfterBackground:
            return has(t, PNG_XFORM_GRAY_TO_RGB) && has(ctx->mode, PNG_MODE_BACKGROUND_GRAY) &&
                   is_gray_family(ct) && row.bit_depth >= 8;
        case ReadStep::kFiller: return has(t, PNG_XFORM_FILLER);
        case ReadStep::kInvertAlpha: return has(t, PNG_XFORM_INVERT_ALPHA);
        case ReadStep::kSwapAlpha: return has(t, PNG_XFORM_SWAP_ALPHA);
        case ReadStep::kSwapBytes: return has(t, PNG_XFORM_SWAP_BYTES);
        case ReadStep::kUser: return has(t, PNG_XFORM_USER);
        case ReadStep::kEnd: return false;
    }
    return false;
}

void step_shape(const png_struct *ctx, png_row_info *row, ReadStep step) {
    // These copies keep the incoming layout, since set_row_layout overwrites the description they
    // are read from.
    const unsigned ct = row->color_type;
    const unsigned bd = row->bit_depth;
    const unsigned ch = row->channels;
    switch (step) {
        case ReadStep::kExpand:
            if (is_palette(ct)) {
                if (palette_alpha(ctx) != nullptr) {
                    lumora::set_row_layout(row, PNG_COLOR_TYPE_RGB_ALPHA, 4, 8);
                } else {
                    lumora::set_row_layout(row, PNG_COLOR_TYPE_RGB, 3, 8);
                }
            } else if (ct == PNG_COLOR_TYPE_GRAY) {
                const unsigned depth = bd < 8 ? 8 : bd;
                // A 2-bit gray row goes from 2 bits per pixel to 16 with a transparent colour (two
                // 8-bit channels), or to 8 without one.
                if (expand_trans_color(ctx) != nullptr) {
                    lumora::set_row_layout(row, PNG_COLOR_TYPE_GRAY_ALPHA, 2, depth);
                } else {
                    lumora::set_row_layout(row, ct, ch, depth);
                }
            } else if (ct == PNG_COLOR_TYPE_RGB && expand_trans_color(ctx) != nullptr) {
                lumora::set_row_layout(row, PNG_COLOR_TYPE_RGB_ALPHA, 4, bd);
            }
            return;
        case ReadStep::kStripAlpha:
            if ((ct == PNG_COLOR_TYPE_RGB || ct == PNG_COLOR_TYPE_RGB_ALPHA) && ch == 4) {
                lumora::set_row_layout(row, ct & ~kAlpha, 3, bd);
            } else if ((ct == PNG_COLOR_TYPE_GRAY || ct == PNG_COLOR_TYPE_GRAY_ALPHA) && ch == 2) {
                lumora::set_row_layout(row, ct & ~kAlpha, 1, bd);
            } else {
                // No channel is removed here; only the alpha bit is cleared, so plain RGB or
                // palette rows come through unchanged.
                row->color_type = static_cast<uint8_t>(ct & ~kAlpha);
            }
            return;
        // Three colour samples become one and an alpha channel survives: RGB goes from 3 channels
        // to 1, RGBA from 4 to 2.
        case ReadStep::kRgbToGray: lumora::set_row_layout(row, ct & ~kColor, ch - 2, bd); return;
        case ReadStep::kGrayToRgb:
        case ReadStep::kGrayToRgbAfterBackground: lumora::set_row_layout(row, ct | kColor, ch + 2, bd); return;
        case ReadStep::kBackground:
            // A row composed by its transparent colour without an alpha channel keeps its layout;
            // RGBA drops from 4 channels to 3.
            if (has(ct, kAlpha)) lumora::set_row_layout(row, ct & ~kAlpha, ch - 1, bd);
            return;
        case ReadStep::kChop: lumora::set_row_layout(row, ct, ch, 8); return;
        case ReadStep::kDither:
            // The step can run and still leave the layout alone: 16-bit rows, gray rows or a
            // missing lookup table keep their description. An 8-bit RGBA row shrinks from 32 bits
            // to 8.
            if (is_rgb_family(ct) && bd == 8 && ctx->dither_lookup != nullptr) {
                lumora::set_row_layout(row, PNG_COLOR_TYPE_PALETTE, 1, 8);
            }
            return;
        case ReadStep::kUnpack: lumora::set_row_layout(row, ct, ch, 8); return;
        case ReadStep::kFiller:
            // Only whole-byte gray and RGB rows get a filler sample.
            // png_set_add_alpha's filler is an alpha channel, and later steps
            // (alpha inversion and order, the user transform) treat it so.
            if ((ct == PNG_COLOR_TYPE_GRAY || ct == PNG_COLOR_TYPE_RGB) && (bd == 8 || bd == 16)) {
                // Without the add-alpha request, RGB keeps its colour type while having 4
                // channels, so later code must read the channel count instead of deriving it from
                // the type.
                const unsigned added = has(ctx->transformations, PNG_XFORM_ADD_ALPHA) ? kAlpha : 0;
                lumora::set_row_layout(row, ct | added, ch + 1, bd);
            }
            return;
        case ReadStep::kUser: {
            // 0 means "as the earlier steps left it".
            const unsigned depth = ctx->user_transform_depth != 0 ? ctx->user_transform_depth : bd;
            const unsigned chans =
                ctx->user_transform_channels != 0 ? ctx->user_transform_channels : ch;
            lumora::set_row_layout(row, ct, chans, depth);
            return;
        }
        case ReadStep::kGamma:
        case ReadStep::kInvertMono:
        case ReadStep::kUnshift:
        case ReadStep::kBgr:
        case ReadStep::kPackswap:
        case ReadStep::kInvertAlpha:
        case ReadStep::kSwapAlpha:
        case ReadStep::kSwapBytes:
        case ReadStep::kEnd: return;
    }
}

png_row_info file_row(const png_struct *ctx, uint32_t width) {
    png_row_info row{};
    row.width = width;
    lumora::set_row_layout(&row, ctx->color_type, ctx->channels, ctx->bit_depth);
    return row;
}

// For 2-bit gray with a transparent colour, expansion and gray-to-RGB requested, the pixel depth
// goes 2, 16, 32, and the walk ends as 8-bit RGBA.
ShapeWalk walk_plan(const png_struct *ctx, uint32_t width, ReadStep stop) {
    ShapeWalk walk{};
    walk.row = file_row(ctx, width);
    // Starting from the stored depth makes the file's own row count as a stage, even if no step
    // runs.
    walk.max_depth = walk.row.pixel_depth;
    // The enum values are the running order, so moving an enumerator changes the pipeline. The
    // stop step itself is not applied.
    for (int i = 0; i < static_cast<int>(stop); ++i) {
        const auto step = static_cast<ReadStep>(i);
        if (!step_runs(ctx, walk.row, step)) continue;
        step_shape(ctx, &walk.row, step);
        // Depth in full, before the description's 8-bit field can wrap.
        const unsigned depth = unsigned{walk.row.channels} * walk.row.bit_depth;
        // Eight user channels of 32 bits need 256 bits, which an 8-bit field would hold as 0. The
        // flag lets preparation reject such a layout, while max_depth still receives the full 256.
        if (depth > 255) walk.depth_overflow = true;
        if (depth > walk.max_depth) walk.max_depth = depth;
    }
    return walk;
}

}  // namespace lumora::xform
