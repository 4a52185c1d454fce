// Combinations of read transformation requests, for tests that check the
// output description against the rows actually delivered.  Header only, so
// any test folder can include it ("tests/xform_setup/request_combos.h").
//
// Each combination is applied to a read context whose header is known (after
// png_read_info, or set by hand), before the row machinery starts.
#ifndef LUMORA_TESTS_XFORM_SETUP_REQUEST_COMBOS_H
#define LUMORA_TESTS_XFORM_SETUP_REQUEST_COMBOS_H

#include "core/png.h"

#include <cstring>
#include <vector>

namespace lumora_test {

// A user transform that writes its declared layout in full: every byte of
// the row it produces (declared depth and channels, 0 meaning the row's
// own) becomes 0x5a, so a row buffer that is too small shows up under the
// sanitizers.
inline void fill_user_row(png_struct *ctx, png_row_info *ri, unsigned char *row) {
    // Zero in either field falls back to the row description independently of the other, so a
    // transform may declare only its depth or only its channels.
    const unsigned depth = ctx->user_transform_depth ? ctx->user_transform_depth : ri->bit_depth;
    const unsigned chans = ctx->user_transform_channels ? ctx->user_transform_channels : ri->channels;
    const unsigned pd = depth * chans;
    // Pixels of 8 bits and more take whole bytes; smaller ones are packed and the row is rounded
    // up. Ten 1-bit pixels need (10 + 7) / 8 = 2 bytes, ten pixels of 16 x 4 bits need 80.
    // Widening to size_t first keeps a large width from overflowing 32 bits.
    const size_t bytes = pd >= 8 ? size_t{ri->width} * (pd / 8) : (size_t{ri->width} * pd + 7) / 8;
    std::memset(row, 0x5a, bytes);
}

// Eight colours for full dithering of RGB images.
inline png_palette_color *dither_palette() {
    // Every channel is 0 or 255, giving the corners of the RGB cube. Static storage keeps the
    // returned pointer valid after the call; all callers share the one array, so none should write
    // to it.
    static png_palette_color p[8] = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                     {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 255}};
    return p;
}

// apply is a plain function pointer, so its lambdas cannot capture. That is why the data they use
// has static storage. The name identifies a failing combination in test output.
struct RequestCombo {
    const char *name;
    void (*apply)(png_struct *ctx);
};

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. A new combination needs only a new entry.
inline const std::vector<RequestCombo> &request_combos() {
    // Used with need_expand 1, so it is read at the file's depth. Gray 1 is within range even for
    // 1-bit images.
    static const png_color_value gray_bg = {0, 0, 0, 0, 1};
    // Used with need_expand 0, so the colour fields count. They differ from each other, which
    // makes this a background that is not gray.
    static const png_color_value colour_bg = {2, 10, 20, 30, 0};
    static const std::vector<RequestCombo> combos = {
        {"none", [](png_struct *) {}},
        {"expand", [](png_struct *c) { png_set_expand(c); }},
        {"expand_gray_1_2_4_to_8", [](png_struct *c) { png_set_expand_gray_1_2_4_to_8(c); }},
        {"strip_16", [](png_struct *c) { png_set_strip_16(c); }},
        {"strip_alpha", [](png_struct *c) { png_set_strip_alpha(c); }},
        {"expand+strip_alpha", [](png_struct *c) { png_set_expand(c); png_set_strip_alpha(c); }},
        {"gray_to_rgb", [](png_struct *c) { png_set_gray_to_rgb(c); }},
        {"expand+gray_to_rgb", [](png_struct *c) { png_set_expand(c); png_set_gray_to_rgb(c); }},
        {"rgb_to_gray", [](png_struct *c) { png_set_rgb_to_gray_fixed(c, 1, -1, -1); }},
        {"rgb_to_gray+gray_to_rgb",
         [](png_struct *c) { png_set_rgb_to_gray_fixed(c, 1, -1, -1); png_set_gray_to_rgb(c); }},
        {"expand+rgb_to_gray",
         [](png_struct *c) { png_set_expand(c); png_set_rgb_to_gray_fixed(c, 1, -1, -1); }},
        {"gamma", [](png_struct *c) { png_set_gamma(c, 2.2, 1.0); }},
        {"gamma+rgb_to_gray",
         [](png_struct *c) { png_set_gamma(c, 2.2, 1.0); png_set_rgb_to_gray_fixed(c, 1, -1, -1); }},
        {"gamma+strip_16", [](png_struct *c) { png_set_gamma(c, 2.2, 1.0); png_set_strip_16(c); }},
        {"background_gray",
         [](png_struct *c) { png_set_background(c, &gray_bg, PNG_BKGD_GAMMA_FILE, 1, 1.0); }},
        {"background_colour",
         [](png_struct *c) { png_set_background(c, &colour_bg, PNG_BKGD_GAMMA_DISPLAY, 0, 1.0); }},
        {"expand+background_gray",
         [](png_struct *c) {
             png_set_expand(c);
             png_set_background(c, &gray_bg, PNG_BKGD_GAMMA_FILE, 1, 1.0);
         }},
        {"expand+background_colour+gray_to_rgb",
         [](png_struct *c) {
             // The background is coloured, so gray images need the three channels from gray_to_rgb
             // to be able to show it.
             png_set_expand(c);
             png_set_gray_to_rgb(c);
             png_set_background(c, &colour_bg, PNG_BKGD_GAMMA_DISPLAY, 0, 1.0);
         }},
        {"background_gray+gray_to_rgb",
         [](png_struct *c) {
             // The gray counterpart without png_set_expand: the request's need_expand is set
             // although the rows themselves were not asked to expand.
             png_set_gray_to_rgb(c);
             png_set_background(c, &gray_bg, PNG_BKGD_GAMMA_FILE, 1, 1.0);
         }},
        {"gamma+background_gray",
         [](png_struct *c) {
             // 2.2 x 1.0 is well away from 1, so correction and composition really run together
             // here.
             png_set_gamma(c, 2.2, 1.0);
             png_set_background(c, &gray_bg, PNG_BKGD_GAMMA_FILE, 1, 1.0);
         }},
        {"packing", [](png_struct *c) { png_set_packing(c); }},
        {"packswap", [](png_struct *c) { png_set_packswap(c); }},
        {"filler", [](png_struct *c) { png_set_filler(c, 0xff, PNG_FILLER_TRAILING); }},
        {"filler_before", [](png_struct *c) { png_set_filler(c, 0xff, PNG_FILLER_LEADING); }},
        {"add_alpha", [](png_struct *c) { png_set_add_alpha(c, 0xff, PNG_FILLER_TRAILING); }},
        {"packing+filler",
         [](png_struct *c) { png_set_packing(c); png_set_filler(c, 0xff, PNG_FILLER_TRAILING); }},
        {"gray_to_rgb+filler",
         [](png_struct *c) { png_set_gray_to_rgb(c); png_set_filler(c, 0xff, PNG_FILLER_TRAILING); }},
        {"rgba8",
         [](png_struct *c) {
             // The usual recipe for 8-bit RGBA from any input: palette, low depths and tRNS are
             // expanded, 16 bits are cut to 8, gray becomes RGB, and images still without alpha
             // get an opaque 0xff after the colours.
             png_set_expand(c);
             png_set_strip_16(c);
             png_set_gray_to_rgb(c);
             png_set_add_alpha(c, 0xff, PNG_FILLER_TRAILING);
         }},
        {"swap", [](png_struct *c) { png_set_swap(c); }},
        {"strip_16+swap", [](png_struct *c) { png_set_strip_16(c); png_set_swap(c); }},
        {"bgr", [](png_struct *c) { png_set_bgr(c); }},
        {"shift",
         [](png_struct *c) {
             // Significant bits in the order red, green, blue, gray, alpha; gray gets 1 and the
             // others 3. Being static, the struct outlives the lambda.
             static const png_sig_bits bits = {3, 3, 3, 1, 3};
             png_set_shift(c, &bits);
         }},
        {"expand+shift",
         [](png_struct *c) {
             static const png_sig_bits bits = {3, 3, 3, 1, 3};
             // With expansion, palette images reach the shift as RGB and tRNS images with an alpha
             // channel, so more of the five fields come into play.
             png_set_expand(c);
             png_set_shift(c, &bits);
         }},
        {"invert_mono", [](png_struct *c) { png_set_invert_mono(c); }},
        {"invert_alpha+swap_alpha",
         [](png_struct *c) { png_set_invert_alpha(c); png_set_swap_alpha(c); }},
        {"expand+invert_alpha+swap_alpha",
         [](png_struct *c) {
             // Expansion gives images with tRNS an alpha channel, so the two alpha steps also
             // affect files that store none.
             png_set_expand(c);
             png_set_invert_alpha(c);
             png_set_swap_alpha(c);
         }},
        {"dither_full",
         [](png_struct *c) { png_set_dither(c, dither_palette(), 8, 8, nullptr, 1); }},
        {"expand+dither_full",
         [](png_struct *c) {
             // Dithering works on RGB pixels, and expansion lets palette images supply them. The
             // result is one palette index per pixel, so rows that had grown shrink again.
             png_set_expand(c);
             png_set_dither(c, dither_palette(), 8, 8, nullptr, 1);
         }},
        {"user_16x4",
         [](png_struct *c) {
             // 16 x 4 = 64 bits per pixel, the widest layout declared in this table. The callback
             // fills all of it, so the row buffer must have been sized for the declared layout and
             // not just for the file's.
             png_set_read_user_transform_fn(c, fill_user_row);
             png_set_user_transform_info(c, nullptr, 16, 4);
         }},
        {"user_unchanged",
         [](png_struct *c) {
             png_set_read_user_transform_fn(c, fill_user_row);
             // Zero for both means the row keeps its depth and channels; the output description
             // should match the one without a user transform.
             png_set_user_transform_info(c, nullptr, 0, 0);
         }},
        {"user_smaller",
         [](png_struct *c) {
             png_set_read_user_transform_fn(c, fill_user_row);
             // One bit per pixel, normally less than the row had. The description has to follow
             // the declaration downwards too.
             png_set_user_transform_info(c, nullptr, 1, 1);
         }},
        {"expand+user_depth_only",
         [](png_struct *c) {
             png_set_expand(c);
             png_set_read_user_transform_fn(c, fill_user_row);
             // Only the depth is declared, so the channels come from the expanded row: three
             // channels at 16 bits make 48 bits per pixel.
             png_set_user_transform_info(c, nullptr, 16, 0);
         }},
    };
    return combos;
}

}  // namespace lumora_test

#endif
