// png_init_read_transformations: the one-time preparation before the first
// row.  It settles the background colour (in range, widened to the rows'
// depth, in display space and linear light), composes and corrects the
// palette of palette images once, so that their rows need neither, builds
// the gamma tables and undoes significant-bit scaling of the palette.
//
// Runs once per image: it changes the palette and background in place.
#include "core/priv.h"
#include "transform/color_math.h"
#include "transform/gray_space.h"
#include "transform/prepare_math.h"
#include "transform/read_kernels.h"
#include "transform/read_plan.h"

#include <cmath>

namespace lumora::xform {

namespace {

bool has(uint32_t bits, uint32_t bit) { return (bits & bit) != 0; }
bool is_palette(const png_struct *ctx) { return ctx->color_type == PNG_COLOR_TYPE_PALETTE; }
bool is_gray(const png_struct *ctx) { return (ctx->color_type & PNG_COLOR_MASK_COLOR) == 0; }

bool widens_background(const png_struct *ctx) {
    return has(ctx->transformations, PNG_XFORM_BACKGROUND_EXPAND) &&
           has(ctx->transformations, PNG_XFORM_EXPAND);
}

// Bit depth of the samples the background is composed with: the palette's
// 8 bits, or the rows' depth where composition runs (8 for low-depth gray
// rows that expansion widened).
unsigned composition_depth(const png_struct *ctx) {
    if (is_palette(ctx)) return 8;
    return walk_plan(ctx, 1, ReadStep::kBackground).row.bit_depth;
}

// A user transform that declares more than 255 bits per pixel cannot be
// described in a row description's 8-bit pixel depth.
void check_user_layout(png_struct *ctx) {
    if (!has(ctx->transformations, PNG_XFORM_USER)) return;
    if (walk_plan(ctx, 1).depth_overflow) {
        png_error(ctx, "User transform pixel depth exceeds 255 bits");
    }
}

// bKGD values are not checked against the bit depth when read, and a value
// beyond the samples' range would index 8-bit tables out of range and spill
// into neighbouring packed pixels.  The colour is given at the file's depth
// when it is to be widened, else at the depth it is composed at.
void clamp_background(png_struct *ctx) {
    if (!has(ctx->transformations, PNG_XFORM_BACKGROUND)) return;
    unsigned depth = composition_depth(ctx);
    if (widens_background(ctx) && is_gray(ctx)) depth = ctx->bit_depth;
    if (depth == 0 || depth >= 16) return;
    const uint16_t max = static_cast<uint16_t>((1u << depth) - 1);
    png_color_value &b = ctx->background;
    if (b.red > max) b.red = max;
    if (b.green > max) b.green = max;
    if (b.blue > max) b.blue = max;
    if (b.gray > max) b.gray = max;
}

// The background as the expansion requests deliver the image: low-depth
// gray scaled to 8 bits.  A palette index always stands for its colour,
// expanded rows or not: the palette is composed with it either way.
void widen_background(png_struct *ctx) {
    if (!has(ctx->transformations, PNG_XFORM_BACKGROUND_EXPAND)) return;
    png_color_value &b = ctx->background;
    if (is_palette(ctx)) {
        if (ctx->palette == nullptr) return;
        const png_palette_color &entry = ctx->palette[b.index];
        b.red = entry.red;
        b.green = entry.green;
        b.blue = entry.blue;
        return;
    }
    if (!has(ctx->transformations, PNG_XFORM_EXPAND) || !is_gray(ctx)) return;
    unsigned factor = 0;
    switch (ctx->bit_depth) {
        case 1: factor = 255; break;
        case 2: factor = 85; break;
        case 4: factor = 17; break;
        default: break;
    }
    if (factor != 0) b.gray = static_cast<uint16_t>(b.gray * factor);
    b.red = b.green = b.blue = b.gray;
    if (factor != 0 && !has(ctx->transformations, PNG_XFORM_EXPAND_tRNS)) {
        png_color_value &tc = ctx->trans_color;
        tc.gray = static_cast<uint16_t>(tc.gray * factor);
        tc.red = tc.green = tc.blue = tc.gray;
    }
}

bool partial_alpha(const png_struct *ctx) {
    if (ctx->trans_alpha == nullptr) return false;
    for (unsigned i = 0; i < ctx->transparency_count; ++i) {
        if (ctx->trans_alpha[i] != 0 && ctx->trans_alpha[i] != 255) return true;
    }
    return false;
}

// A palette image whose tRNS is all-or-nothing needs no gamma correction
// when the two gammas cancel: its palette is not composed by alpha.
void drop_needless_gamma(png_struct *ctx) {
    if (!is_palette(ctx) || ctx->transparency_count == 0) return;
    const float product = ctx->display_gamma * ctx->file_gamma;
    if (std::fabs(static_cast<double>(product) - 1.0) < 0.05 && !partial_alpha(ctx)) {
        ctx->transformations &= ~PNG_XFORM_GAMMA;
    }
}

// 1 / (a x display gamma), the product in single precision, for the display
// gamma the tables assume.
double inverse_with_display(const png_struct *ctx, float a) {
    if (ctx->display_gamma > 1e-06f) {
        const float product = a * ctx->display_gamma;
        return 1.0 / static_cast<double>(product);
    }
    return static_cast<double>(ctx->file_gamma) / static_cast<double>(a);
}

// Exponents taking the background from the space its gamma code names to
// linear light (g) and to display space (gs).
struct BackgroundExponents {
    double g;
    double gs;
};
BackgroundExponents background_exponents(const png_struct *ctx) {
    switch (ctx->background_gamma_code) {
        case PNG_BKGD_GAMMA_DISPLAY: return {display_gamma_in_effect(ctx), 1.0};
        case PNG_BKGD_GAMMA_FILE:
            return {1.0 / static_cast<double>(ctx->file_gamma),
                    inverse_with_display(ctx, ctx->file_gamma)};
        case PNG_BKGD_GAMMA_OWN:
            return {1.0 / static_cast<double>(ctx->background_gamma),
                    inverse_with_display(ctx, ctx->background_gamma)};
        default: return {1.0, 1.0};
    }
}

// Entries the palette array holds (never more than 256).
unsigned palette_count(const png_struct *ctx) {
    return ctx->palette_entries > 256 ? 256u : ctx->palette_entries;
}

uint8_t low_byte(uint16_t v) { return static_cast<uint8_t>(v & 0xff); }

using lumora::xform_gamma::blend8;

uint8_t *components(png_palette_color *entry, int i) {
    return i == 0 ? &entry->red : i == 1 ? &entry->green : &entry->blue;
}

// Palette with gamma tables: every entry to display space, partly
// transparent ones composed in linear light onto the background.
void compose_palette_gamma(png_struct *ctx) {
    const png_color_value &bg = ctx->background;
    const uint16_t bc[3] = {bg.red, bg.green, bg.blue};
    uint8_t back[3];
    uint8_t back_linear[3];
    if (ctx->background_gamma_code == PNG_BKGD_GAMMA_FILE) {
        for (int c = 0; c < 3; ++c) {
            back[c] = ctx->gamma_table[low_byte(bc[c])];
            back_linear[c] = ctx->gamma_to_linear[low_byte(bc[c])];
        }
    } else {
        const BackgroundExponents e = background_exponents(ctx);
        for (int c = 0; c < 3; ++c) {
            back[c] = std::fabs(e.gs - 1.0) < 0.05 ? low_byte(bc[c])
                                                   : static_cast<uint8_t>(scale_pow(bc[c], 255, e.gs));
            back_linear[c] = static_cast<uint8_t>(scale_pow(bc[c], 255, e.g));
        }
    }
    for (unsigned i = 0; i < palette_count(ctx); ++i) {
        png_palette_color *entry = &ctx->palette[i];
        const bool has_alpha = i < ctx->transparency_count && ctx->trans_alpha != nullptr;
        const uint8_t a = has_alpha ? ctx->trans_alpha[i] : 255;
        for (int c = 0; c < 3; ++c) {
            uint8_t *v = components(entry, c);
            if (a == 0) {
                *v = back[c];
            } else if (a == 255) {
                *v = ctx->gamma_table[*v];
            } else {
                *v = ctx->gamma_from_linear[blend8(ctx->gamma_to_linear[*v], a, back_linear[c])];
            }
        }
    }
}

// Palette without gamma tables: partly transparent entries composed.
void compose_palette_plain(png_struct *ctx) {
    const png_color_value &bg = ctx->background;
    const uint8_t back[3] = {low_byte(bg.red), low_byte(bg.green), low_byte(bg.blue)};
    if (ctx->trans_alpha == nullptr) return;
    for (unsigned i = 0; i < ctx->transparency_count && i < palette_count(ctx); ++i) {
        const uint8_t a = ctx->trans_alpha[i];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) {
            uint8_t *v = components(&ctx->palette[i], c);
            *v = a == 0 ? back[c] : static_cast<uint8_t>(blend8(*v, a, back[c]));
        }
    }
}

void correct_palette(png_struct *ctx) {
    for (unsigned i = 0; i < palette_count(ctx); ++i) {
        for (int c = 0; c < 3; ++c) {
            uint8_t *v = components(&ctx->palette[i], c);
            *v = ctx->gamma_table[*v];
        }
    }
}

// Background of a gray or colour image in display space (background) and
// linear light (background_linear), at the depth it is composed at.
void background_to_spaces(png_struct *ctx) {
    unsigned depth = composition_depth(ctx);
    if (depth > 16) depth = 16;
    const uint32_t m = (1u << depth) - 1;
    const BackgroundExponents e = background_exponents(ctx);
    png_color_value &bg = ctx->background;
    png_color_value &lin = ctx->background_linear;
    const uint16_t gray = bg.gray;
    lin.gray = static_cast<uint16_t>(scale_pow(gray, m, e.g));
    bg.gray = static_cast<uint16_t>(scale_pow(gray, m, e.gs));
    if (bg.red == bg.green && bg.green == bg.blue && bg.blue == bg.gray) {
        lin.red = lin.green = lin.blue = lin.gray;
        bg.red = bg.green = bg.blue = bg.gray;
        return;
    }
    lin.red = static_cast<uint16_t>(scale_pow(bg.red, m, e.g));
    lin.green = static_cast<uint16_t>(scale_pow(bg.green, m, e.g));
    lin.blue = static_cast<uint16_t>(scale_pow(bg.blue, m, e.g));
    bg.red = static_cast<uint16_t>(scale_pow(bg.red, m, e.gs));
    bg.green = static_cast<uint16_t>(scale_pow(bg.green, m, e.gs));
    bg.blue = static_cast<uint16_t>(scale_pow(bg.blue, m, e.gs));
}

bool tables_complete8(const png_struct *ctx) {
    return ctx->gamma_table != nullptr && ctx->gamma_to_linear != nullptr &&
           ctx->gamma_from_linear != nullptr;
}

// Gamma tables and what depends on them; without tables, the palette of a
// palette image is still composed onto the background.
void prepare_gamma(png_struct *ctx) {
    const uint32_t t = ctx->transformations;
    const bool palette = is_palette(ctx) && ctx->palette != nullptr;
    const bool wants_tables = has(t, PNG_XFORM_GAMMA) || has(t, PNG_XFORM_RGB_TO_GRAY);
    if (wants_tables && ctx->file_gamma != 0.0f) {
        png_build_gamma_table(ctx);
        if (has(t, PNG_XFORM_BACKGROUND)) {
            if (!palette) {
                background_to_spaces(ctx);
            } else if (tables_complete8(ctx)) {
                compose_palette_gamma(ctx);
            } else {
                compose_palette_plain(ctx);
            }
        } else if (palette && ctx->gamma_table != nullptr) {
            correct_palette(ctx);
        }
        return;
    }
    if (has(t, PNG_XFORM_BACKGROUND) && palette) compose_palette_plain(ctx);
}

// Palette entries lose the bits sBIT says are not significant (the rows are
// then indexes into the shifted palette, or its expansion, and are not
// shifted again).  No sBIT (0 bits) means nothing to shift.
void unshift_palette(png_struct *ctx) {
    if (!has(ctx->transformations, PNG_XFORM_SHIFT) || !is_palette(ctx) || ctx->palette == nullptr) {
        return;
    }
    const png_sig_bits &s = ctx->significant_bits;
    auto shift_of = [](uint8_t bits) { return bits >= 1 && bits <= 8 ? 8 - bits : 0; };
    const int sr = shift_of(s.red), sg = shift_of(s.green), sb = shift_of(s.blue);
    for (unsigned i = 0; i < palette_count(ctx); ++i) {
        ctx->palette[i].red = static_cast<uint8_t>(ctx->palette[i].red >> sr);
        ctx->palette[i].green = static_cast<uint8_t>(ctx->palette[i].green >> sg);
        ctx->palette[i].blue = static_cast<uint8_t>(ctx->palette[i].blue >> sb);
    }
}

}  // namespace
}  // namespace lumora::xform

using namespace lumora::xform;

extern "C" {

void png_init_read_transformations(png_struct *ctx) {
    if (ctx == nullptr) return;
    check_user_layout(ctx);
    clamp_background(ctx);
    widen_background(ctx);
    ctx->background_linear = ctx->background;
    drop_needless_gamma(ctx);
    prepare_gamma(ctx);
    unshift_palette(ctx);
    build_gray_space_tables(ctx);
    compile_read_plan(ctx);
}

}  // extern "C"
