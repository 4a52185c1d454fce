// The table of read kernels and the compiler that resolves the read plan
// into a list of them (see read_kernels.h).
#include "transform/read_kernels.h"

#include "core/priv.h"
#include "transform/filler.h"
#include "transform/palette_table.h"

#include <cstring>

namespace lumora::xform {

namespace {

constexpr int kStages = static_cast<int>(ReadStep::kEnd);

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

// The layout the filler stage leaves on an 8-bit row it made four channels
// wide: png_set_add_alpha's filler is an alpha channel.
void set_filler_layout(const png_struct *ctx, png_row_info *ri, unsigned channels) {
    const bool alpha = (ctx->transformations & PNG_XFORM_ADD_ALPHA) != 0;
    const unsigned base = channels == 2 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
    lumora::set_row_layout(ri, alpha ? (base | PNG_COLOR_MASK_ALPHA) : base, channels, 8);
}

const CompiledPlan *plan_of(const png_struct *ctx) {
    return static_cast<const CompiledPlan *>(ctx->lumora_read_plan);
}

// ---- one kernel per stage ------------------------------------------------

#define LUMORA_KERNEL(name) \
    void name(png_struct *ctx, const PlanKernel &k, png_row_info *ri, const unsigned char *src, \
              unsigned char *row)

LUMORA_KERNEL(expand_other) { png_do_expand(ri, row, expand_trans_color(ctx)); }
LUMORA_KERNEL(missing_palette) { png_error(ctx, "Missing PLTE before IDAT"); }
LUMORA_KERNEL(expand_palette) { expand_through(plan_of(ctx)->palette, ri, src, row); }
LUMORA_KERNEL(strip_alpha) {
    png_do_strip_filler(ri, row, PNG_CTX_STRIP_ALPHA | PNG_CTX_FILLER_AFTER);
}
LUMORA_KERNEL(rgb_to_gray) {
    if (rgb_to_gray_in_pipeline_space(ctx, ri, row) != 0) report_nongray(ctx);
}
LUMORA_KERNEL(gray_to_rgb) { png_do_gray_to_rgb(ri, row); }
// 8-bit gray-alpha to RGBA, into another row or in place.
LUMORA_KERNEL(gray_alpha_to_rgba8) {
    lumora::xform_gamma::gray_alpha8_to_rgba(src, row, ri->width);
    lumora::set_row_layout(ri, PNG_COLOR_TYPE_RGB_ALPHA, 4, 8);
}
LUMORA_KERNEL(background) {
    png_do_background(ri, row, &ctx->trans_color, &ctx->background, &ctx->background_linear,
                      ctx->gamma_table, ctx->gamma_from_linear, ctx->gamma_to_linear,
                      ctx->gamma_16_table, ctx->gamma_16_from_linear, ctx->gamma_16_to_linear,
                      ctx->gamma_shift);
}
LUMORA_KERNEL(gamma) {
    png_do_gamma(ri, row, ctx->gamma_table, ctx->gamma_16_table, ctx->gamma_shift);
}
LUMORA_KERNEL(chop) { png_do_chop(ri, row); }
LUMORA_KERNEL(dither) {
    png_do_dither(ri, row, ctx->dither_lookup, ctx->dither_map);
    if (ri->rowbytes == 0) png_error(ctx, "png_do_dither returned rowbytes=0");
}
LUMORA_KERNEL(invert_mono) { png_do_invert(ri, row); }
LUMORA_KERNEL(unshift) { png_do_unshift(ri, row, &ctx->shift_bits); }
LUMORA_KERNEL(unpack) { png_do_unpack(ri, row); }
LUMORA_KERNEL(bgr) { png_do_bgr(ri, row); }
LUMORA_KERNEL(packswap) { png_do_packswap(ri, row); }
LUMORA_KERNEL(filler) {
    const uint8_t channels_before = ri->channels;
    png_do_read_filler(ri, row, ctx->filler, ctx->flags);
    if (ri->channels != channels_before && (ctx->transformations & PNG_XFORM_ADD_ALPHA)) {
        ri->color_type |= PNG_COLOR_MASK_ALPHA;
    }
}
// A trailing filler on 8-bit gray or RGB: one word per pixel, into another
// row or in place.
LUMORA_KERNEL(trailing_filler8) {
    const unsigned channels = ri->channels;
    lumora::xform_pixel::add_trailing_filler8(src, row, ri->width, channels,
                                              static_cast<unsigned char>(ctx->filler & 0xff));
    set_filler_layout(ctx, ri, channels + 1);
}
LUMORA_KERNEL(invert_alpha) { png_do_read_invert_alpha(ri, row); }
LUMORA_KERNEL(swap_alpha) { png_do_read_swap_alpha(ri, row); }
LUMORA_KERNEL(swap_bytes) { png_do_swap(ri, row); }
LUMORA_KERNEL(user) {
    // The row now has the declared layout, whatever the callback did to the
    // description: a depth or channel count of 0 keeps what the row had
    // before the callback, as the description and the row buffer size
    // assumed.
    const png_row_info before = *ri;
    if (ctx->read_user_transform_fn != nullptr) ctx->read_user_transform_fn(ctx, ri, row);
    *ri = before;
    step_shape(ctx, ri, ReadStep::kUser);
}

// ---- fused kernels ---------------------------------------------------------

// Gray (16-bit gray cut to 8 first) to RGB plus a trailing filler, in one
// widening through a table of {g, g, g, filler}.
LUMORA_KERNEL(gray_to_rgb_filler) {
    if (ri->bit_depth == 16) png_do_chop(ri, row);
    lumora::xform_gamma::widen_to_4(src, row, ri->width, plan_of(ctx)->gray_fill);
    set_filler_layout(ctx, ri, 4);
}

#undef LUMORA_KERNEL

// The kernel standing for each stage on its own.
constexpr KernelFn kStageKernels[kStages] = {
    expand_other,  strip_alpha, rgb_to_gray, gray_to_rgb, background, gamma,    chop,
    dither,        invert_mono, unshift,     unpack,      bgr,        packswap, gray_to_rgb,
    filler,        invert_alpha, swap_alpha, swap_bytes,  user,
};
static_assert(sizeof kStageKernels / sizeof kStageKernels[0] == kStages,
              "one kernel for every stage");

// ---- compiling -------------------------------------------------------------

bool same_layout(const png_row_info &a, const png_row_info &b) {
    return a.color_type == b.color_type && a.bit_depth == b.bit_depth &&
           a.channels == b.channels && a.pixel_depth == b.pixel_depth;
}

// True when `step`, which runs, changes nothing on a row of shape `row`: the
// step's own function returns at once on it.
bool changes_nothing(const png_struct *ctx, const png_row_info &row, ReadStep step) {
    const unsigned ct = row.color_type;
    const unsigned bd = row.bit_depth;
    switch (step) {
        case ReadStep::kExpand:
            if (ct == PNG_COLOR_TYPE_PALETTE) return false;
            if (ct == PNG_COLOR_TYPE_GRAY) return bd >= 8 && expand_trans_color(ctx) == nullptr;
            if (ct == PNG_COLOR_TYPE_RGB) return expand_trans_color(ctx) == nullptr;
            return true;
        case ReadStep::kInvertMono:
            return ct != PNG_COLOR_TYPE_GRAY && ct != PNG_COLOR_TYPE_GRAY_ALPHA;
        case ReadStep::kPackswap: return bd >= 8;
        case ReadStep::kSwapBytes: return bd != 16;
        case ReadStep::kBgr: return ct != PNG_COLOR_TYPE_RGB && ct != PNG_COLOR_TYPE_RGB_ALPHA;
        case ReadStep::kFiller:
            return !(((ct == PNG_COLOR_TYPE_GRAY && row.channels == 1) ||
                      (ct == PNG_COLOR_TYPE_RGB && row.channels == 3)) &&
                     (bd == 8 || bd == 16));
        default: return false;
    }
}

// A candidate fused kernel: it stands for the stages first..last, doing
// the work of those in `does` (a bit per stage); every other stage in the
// range that runs must change nothing.
struct Fusion {
    KernelFn run;
    ReadStep last;
    uint32_t does;
    bool into;
    png_row_info shape;  // what it leaves
};

constexpr uint32_t bit(ReadStep s) { return 1u << static_cast<int>(s); }

bool trailing_filler(const png_struct *ctx) {
    return (ctx->transformations & PNG_XFORM_FILLER) != 0 &&
           (ctx->flags & PNG_CTX_FILLER_AFTER) != 0;
}

// The fused kernel that could start at `step` on a row of shape `row`.
bool fusion_at(const png_struct *ctx, const png_row_info &row, ReadStep step, Fusion *f) {
    f->shape = row;
    if (step == ReadStep::kExpand && row.color_type == PNG_COLOR_TYPE_PALETTE &&
        ctx->palette != nullptr && palette_alpha(ctx) == nullptr && trailing_filler(ctx)) {
        // Opaque palette to RGB plus filler: the table's alpha is the filler.
        *f = {expand_palette, ReadStep::kFiller, bit(ReadStep::kExpand) | bit(ReadStep::kFiller),
              true, row};
        set_filler_layout(ctx, &f->shape, 4);
        return true;
    }
    if (step == ReadStep::kGrayToRgb && row.color_type == PNG_COLOR_TYPE_GRAY &&
        row.channels == 1 && (row.bit_depth == 8 || row.bit_depth == 16) &&
        trailing_filler(ctx)) {
        *f = {gray_to_rgb_filler, ReadStep::kFiller,
              bit(ReadStep::kGrayToRgb) | bit(ReadStep::kChop) | bit(ReadStep::kFiller),
              row.bit_depth == 8, row};
        set_filler_layout(ctx, &f->shape, 4);
        return true;
    }
    return false;
}

// Whether the stages first..f.last, walked one by one from `row`, do only
// what the fused kernel does and end in its shape.
bool fusion_holds(const png_struct *ctx, png_row_info row, ReadStep first, const Fusion &f) {
    for (int i = static_cast<int>(first); i <= static_cast<int>(f.last); ++i) {
        const auto step = static_cast<ReadStep>(i);
        if (!step_runs(ctx, row, step)) continue;
        if ((f.does & bit(step)) == 0 && !changes_nothing(ctx, row, step)) return false;
        step_shape(ctx, &row, step);
    }
    return same_layout(row, f.shape);
}

// The kernel for `step` on its own, on a row of shape `row`.
PlanKernel stage_kernel(const png_struct *ctx, const png_row_info &row, ReadStep step) {
    PlanKernel k{kStageKernels[static_cast<int>(step)], step, step, false};
    if (step == ReadStep::kExpand && row.color_type == PNG_COLOR_TYPE_PALETTE) {
        k.run = ctx->palette != nullptr ? expand_palette : missing_palette;
        k.into = ctx->palette != nullptr && palette_alpha(ctx) != nullptr;
    }
    if ((step == ReadStep::kGrayToRgb || step == ReadStep::kGrayToRgbAfterBackground) &&
        row.color_type == PNG_COLOR_TYPE_GRAY_ALPHA && row.channels == 2 && row.bit_depth == 8) {
        k.run = gray_alpha_to_rgba8;
        k.into = true;
    }
    if (step == ReadStep::kFiller && row.bit_depth == 8 && trailing_filler(ctx) &&
        ((row.color_type == PNG_COLOR_TYPE_RGB && row.channels == 3) ||
         (row.color_type == PNG_COLOR_TYPE_GRAY && row.channels == 1))) {
        k.run = trailing_filler8;
        k.into = true;
    }
    return k;
}

void build_tables(png_struct *ctx, CompiledPlan *plan) {
    for (int i = 0; i < plan->count; ++i) {
        const PlanKernel &k = plan->kernel[i];
        if (k.run == expand_palette) {
            const uint8_t *alpha = palette_alpha(ctx);
            if (alpha != nullptr) {
                plan->palette = new_palette_table(ctx, alpha, ctx->transparency_count, true,
                                                  ctx->bit_depth);
            } else if (k.last == ReadStep::kFiller) {
                uint8_t filler_alpha[256];
                std::memset(filler_alpha, ctx->filler & 0xff, sizeof filler_alpha);
                plan->palette = new_palette_table(ctx, filler_alpha, 256, true, ctx->bit_depth);
            } else {
                plan->palette = new_palette_table(ctx, nullptr, 0, false, ctx->bit_depth);
            }
        }
        if (k.run == gray_to_rgb_filler) {
            const auto fill = static_cast<unsigned char>(ctx->filler & 0xff);
            for (unsigned g = 0; g < 256; ++g) {
                auto &r = plan->gray_fill[g];
                r[0] = r[1] = r[2] = static_cast<unsigned char>(g);
                r[3] = fill;
            }
        }
    }
}

}  // namespace

void free_read_plan(png_struct *ctx) {
    auto *plan = static_cast<CompiledPlan *>(ctx->lumora_read_plan);
    if (plan == nullptr) return;
    ctx->lumora_read_plan = nullptr;
    png_free(ctx, plan->palette);
    png_free(ctx, plan);
}

void compile_read_plan(png_struct *ctx) {
    free_read_plan(ctx);
    auto *plan = static_cast<CompiledPlan *>(png_malloc(ctx, sizeof(CompiledPlan)));
    std::memset(plan, 0, sizeof *plan);
    ctx->lumora_read_plan = plan;

    png_row_info row = file_row(ctx, 1);
    for (int i = 0; i < kStages; ++i) {
        const auto step = static_cast<ReadStep>(i);
        if (!step_runs(ctx, row, step)) continue;
        Fusion f;
        if (fusion_at(ctx, row, step, &f) && fusion_holds(ctx, row, step, f)) {
            plan->kernel[plan->count++] = {f.run, step, f.last, f.into};
            row = f.shape;
            i = static_cast<int>(f.last);
            continue;
        }
        if (!changes_nothing(ctx, row, step)) plan->kernel[plan->count++] = stage_kernel(ctx, row, step);
        step_shape(ctx, &row, step);
    }
    build_tables(ctx, plan);
}

const CompiledPlan *read_plan(png_struct *ctx) {
    if (ctx->lumora_read_plan == nullptr) compile_read_plan(ctx);
    return plan_of(ctx);
}

}  // namespace lumora::xform
