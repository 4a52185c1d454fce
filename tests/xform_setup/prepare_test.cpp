// Transformation preparation: palette composition and correction, the gamma
// drop, the background brought into range and widened, palette unshifting.
#include "tests/xform_setup/xform_fixture.h"

#include <cmath>

namespace {

using lumora_test::XformContext;

// Division by 255 with rounding, done in integers: adding 128 and folding the high byte back in
// gives the nearest value. For v 200, a 128, b 0 the sum is 25600 + 128 = 25728; adding 25728 >> 8
// = 100 gives 25828, and >> 8 yields 100. Alpha 255 returns v exactly and alpha 0 returns b.
unsigned blend8(unsigned v, unsigned a, unsigned b) {
    unsigned t = v * a + b * (255 - a) + 128;
    return (t + (t >> 8)) >> 8;
}
// Takes v as a fraction of the full-scale value m, raises it to e and scales back; the 0.5 makes
// the cast round to nearest. m must match the depth of v: 170 of 255 squared gives 113, but 2 of 3
// squared gives 1.
unsigned power_scale(unsigned v, unsigned m, double e) {
    return static_cast<unsigned>(std::pow(static_cast<double>(v) / m, e) * m + 0.5);
}

// Palette entries 0..3 and tRNS alphas for entries 0..2.
void four_entry_palette(XformContext &t) {
    // The palette colour type matters here: it is what makes header() point the context at the
    // fixture's palette, so the entries written next are seen by the context.
    t.header(PNG_COLOR_TYPE_PALETTE, 8, 4);
    t.palette[0] = {200, 200, 200};
    t.palette[1] = {10, 20, 30};
    t.palette[2] = {40, 50, 60};
    t.palette[3] = {70, 80, 90};
    // One alpha of each kind: partial, transparent, opaque. The count becomes 3, so entry 3 has no
    // alpha of its own and has to be treated as opaque.
    t.palette_trns({128, 0, 255});
}

TEST(PreparePalette, ComposesOnceWithoutGamma) {
    XformContext t;
    four_entry_palette(t);
    png_set_expand(t.ctx);
    // The fields run index, red, green, blue, gray. Three different channel values make a swapped
    // channel visible.
    png_color_value bg{0, 0, 9, 250, 0};
    png_set_background(t.ctx, &bg, PNG_BKGD_GAMMA_FILE, 0, 1.0);
    ASSERT_TRUE(t.prepare());

    EXPECT_EQ(t.palette[0].red, 100);  // alpha 128: 200 over 0
    EXPECT_EQ(t.palette[0].green, blend8(200, 128, 9));
    EXPECT_EQ(t.palette[0].blue, blend8(200, 128, 250));
    EXPECT_EQ(t.palette[1].red, 0);  // transparent: the background
    EXPECT_EQ(t.palette[1].blue, 250);
    EXPECT_EQ(t.palette[2].green, 50);  // opaque and beyond tRNS: kept
    EXPECT_EQ(t.palette[3].blue, 90);

    // The rows are the composed palette: RGB without alpha, not composed
    // again (that would give 50 for the first red).
    ASSERT_TRUE(t.run_row({0, 1, 2, 3}));
    // png_set_expand also asks for tRNS to become alpha, but composing the palette has used the
    // transparency up, so three channels remain.
    EXPECT_EQ(t.ctx->row_info.color_type, PNG_COLOR_TYPE_RGB);
    // Entry 0 comes to 100, 105, 225; entry 1 is the background itself; entries 2 and 3 pass
    // through.
    std::vector<unsigned char> expected = {100, static_cast<unsigned char>(blend8(200, 128, 9)),
                                           static_cast<unsigned char>(blend8(200, 128, 250)),
                                           0, 9, 250, 40, 50, 60, 70, 80, 90};
    EXPECT_EQ(t.row(), expected);
}

TEST(PreparePalette, ComposesAndCorrectsOnceWithGamma) {
    XformContext t;
    four_entry_palette(t);
    png_set_expand(t.ctx);
    // 2.2 x 0.7 = 1.54 is far enough from 1 that the correction stays in force.
    png_set_gamma(t.ctx, 2.2, 0.7);
    png_color_value bg{0, 30, 90, 150, 0};
    png_set_background(t.ctx, &bg, PNG_BKGD_GAMMA_FILE, 0, 1.0);
    ASSERT_TRUE(t.prepare());
    ASSERT_NE(t.ctx->gamma_table, nullptr);
    ASSERT_NE(t.ctx->gamma_to_linear, nullptr);
    // These pointers are borrowed from the context, which releases the tables when the fixture is
    // destroyed.
    const uint8_t *g = t.ctx->gamma_table;
    const uint8_t *to_lin = t.ctx->gamma_to_linear;
    const uint8_t *from_lin = t.ctx->gamma_from_linear;

    // Partial alpha is mixed in linear light: image and background samples are both decoded,
    // blended, and only then encoded for display.
    EXPECT_EQ(t.palette[0].red, from_lin[blend8(to_lin[200], 128, to_lin[30])]);
    // With alpha 0 only the background is left. It was given in file space, so it goes through the
    // same correction table as the image's own colours.
    EXPECT_EQ(t.palette[1].green, g[90]);
    EXPECT_EQ(t.palette[2].blue, g[60]);
    EXPECT_EQ(t.palette[3].red, g[70]);
    // The context's background is left as given.
    EXPECT_EQ(t.ctx->background.green, 90);

    // Neither composition nor gamma correction touches the expanded rows.
    std::vector<unsigned char> expected;
    // The expected row is read from the prepared palette, so a second composition or correction in
    // the row step would show as a difference.
    for (int i = 0; i < 4; ++i) {
        expected.push_back(t.palette[i].red);
        expected.push_back(t.palette[i].green);
        expected.push_back(t.palette[i].blue);
    }
    ASSERT_TRUE(t.run_row({0, 1, 2, 3}));
    EXPECT_EQ(t.row(), expected);
}

TEST(PreparePalette, GammaWithoutBackgroundCorrectsEveryEntry) {
    XformContext t;
    four_entry_palette(t);
    png_set_gamma(t.ctx, 2.2, 0.7);
    ASSERT_TRUE(t.prepare());
    ASSERT_NE(t.ctx->gamma_table, nullptr);
    // Entry 0 has alpha 128 but no background to blend with, so it is corrected like an opaque
    // one. Entry 3 shows that correction does not stop at the tRNS count.
    EXPECT_EQ(t.palette[0].red, t.ctx->gamma_table[200]);
    EXPECT_EQ(t.palette[3].blue, t.ctx->gamma_table[90]);
}

TEST(PrepareGammaDrop, AllOrNothingTransparencyDropsCancellingGamma) {
    struct Case {
        std::vector<uint8_t> alphas;
        bool rgb_to_gray;
        // Whether the gamma request survives preparation. It is separate from the tables, which
        // may be built although the request was dropped.
        bool gamma_kept;
        bool tables;
    } cases[] = {
        {{0, 255, 0}, false, false, false},
        {{0, 255, 0}, true, false, true},  // rgb-to-gray still needs the tables
        {{0, 128}, false, true, true},
    };
    for (const Case &c : cases) {
        XformContext t;
        t.header(PNG_COLOR_TYPE_PALETTE, 8, 4);
        t.palette_trns(c.alphas);
        // 1.02 x 1.0 is nearly 1, so correcting is worth it only when a partial alpha, such as
        // 128, needs blending in linear light.
        png_set_gamma(t.ctx, 1.02, 1.0);
        if (c.rgb_to_gray) png_set_rgb_to_gray_fixed(t.ctx, PNG_GRAY_ACTION_NONE, -1, -1);
        // Shows that the request was recorded, so a cleared bit further down is the work of
        // prepare().
        ASSERT_NE(t.ctx->transformations & PNG_XFORM_GAMMA, 0u);
        ASSERT_TRUE(t.prepare());
        EXPECT_EQ((t.ctx->transformations & PNG_XFORM_GAMMA) != 0, c.gamma_kept);
        EXPECT_EQ(t.ctx->gamma_table != nullptr, c.tables);
    }
}

TEST(PrepareBackground, ClampsToTheSampleRange) {
    struct Case {
        const char *name;
        unsigned color_type, bit_depth;
        bool expand;
        // Nonzero means the background is given at the file's own depth and must be widened with
        // the rows. For 2-bit gray the factor is 255 / 3 = 85: gray 2 becomes 170, while 7 is
        // first clamped to 3 and becomes 255.
        int need_expand;
        png_color_value given;
        png_color_value expected;
    } cases[] = {
        {"gray 8", PNG_COLOR_TYPE_GRAY, 8, false, 0, {0, 300, 20, 999, 300}, {0, 255, 20, 255, 255}},
        {"gray 16", PNG_COLOR_TYPE_GRAY, 16, false, 0, {0, 300, 20, 999, 300}, {0, 300, 20, 999, 300}},
        // Composed at the file's 2 bits.
        {"gray 2", PNG_COLOR_TYPE_GRAY, 2, false, 0, {0, 9, 1, 2, 9}, {0, 3, 1, 2, 3}},
        // Given at 2 bits, then widened to the expanded rows' 8.
        {"gray 2 widened", PNG_COLOR_TYPE_GRAY, 2, true, 1, {0, 0, 0, 0, 7}, {0, 255, 255, 255, 255}},
        {"gray 2 of 3", PNG_COLOR_TYPE_GRAY, 2, true, 1, {0, 0, 0, 0, 2}, {0, 170, 170, 170, 170}},
        // Not widened: given for the expanded 8-bit rows.
        {"gray 2 expanded", PNG_COLOR_TYPE_GRAY, 2, true, 0, {0, 300, 2, 2, 200}, {0, 255, 2, 2, 200}},
        {"palette colour", PNG_COLOR_TYPE_PALETTE, 4, false, 0, {0, 300, 20, 999, 0}, {0, 255, 20, 255, 0}},
        {"rgb 8 file depth", PNG_COLOR_TYPE_RGB, 8, true, 1, {0, 256, 20, 30, 0}, {0, 255, 20, 30, 0}},
    };
    for (const Case &c : cases) {
        XformContext t;
        t.header(c.color_type, c.bit_depth, 4);
        if (c.expand) png_set_expand(t.ctx);
        png_set_background(t.ctx, &c.given, PNG_BKGD_GAMMA_FILE, c.need_expand, 1.0);
        ASSERT_TRUE(t.prepare());
        const png_color_value &b = t.ctx->background;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(b.red, c.expected.red);
        EXPECT_EQ(b.green, c.expected.green);
        EXPECT_EQ(b.blue, c.expected.blue);
        EXPECT_EQ(b.gray, c.expected.gray);
        // Without gamma there is no conversion, so the linear copy has to equal the clamped
        // background.
        EXPECT_EQ(t.ctx->background_linear.gray, c.expected.gray);
    }
}

TEST(PrepareBackground, PaletteIndexGivesTheColour) {
    for (bool expand : {true, false}) {
        SCOPED_TRACE(expand ? "expanded rows" : "index rows");
        XformContext t;
        t.header(PNG_COLOR_TYPE_PALETTE, 8, 4);
        // Differs from the fixture's ramp, and the colour fields of the background below are zero,
        // so 11, 22, 33 can only come from looking up index 5.
        t.palette[5] = {11, 22, 33};
        t.palette_trns({0});
        if (expand) png_set_expand(t.ctx);
        png_color_value bg{5, 0, 0, 0, 0};
        png_set_background(t.ctx, &bg, PNG_BKGD_GAMMA_FILE, 1, 1.0);
        ASSERT_TRUE(t.prepare());
        EXPECT_EQ(t.ctx->background.red, 11);
        EXPECT_EQ(t.ctx->background.green, 22);
        EXPECT_EQ(t.ctx->background.blue, 33);
        // The transparent entry became the background's colour.
        EXPECT_EQ(t.palette[0].red, 11);
        EXPECT_EQ(t.palette[0].blue, 33);
    }
}

TEST(PrepareBackground, GammaSpacesAtTheCompositionDepth) {
    // A widened 2-bit background is an 8-bit value and is scaled as one.
    XformContext t;
    t.header(PNG_COLOR_TYPE_GRAY, 2, 4);
    // Gray 1 is the transparent sample, which gives the background something to show through.
    t.color_trns(1, 0, 0, 0);
    png_set_expand(t.ctx);
    png_set_gamma(t.ctx, 1.0, 0.5);
    png_color_value bg{0, 0, 0, 0, 2};
    png_set_background(t.ctx, &bg, PNG_BKGD_GAMMA_FILE, 1, 1.0);
    ASSERT_TRUE(t.prepare());
    // file space -> linear light: ^(1 / 0.5); -> display: ^(1 / (0.5 * 1.0)).
    EXPECT_EQ(t.ctx->background_linear.gray, power_scale(170, 255, 2.0));
    EXPECT_EQ(t.ctx->background.gray, power_scale(170, 255, 2.0));
    EXPECT_EQ(t.ctx->background.red, t.ctx->background.gray);
}

TEST(PrepareBackground, NoDisplayGammaLeavesTheBackgroundInFileSpace) {
    // Tables built for rgb-to-gray alone do not correct; the background must
    // not be driven to 0 by a display gamma nobody gave.
    XformContext t;
    t.header(PNG_COLOR_TYPE_RGB_ALPHA, 8, 4);
    // Set directly because png_set_gamma would also supply a display gamma, which this case must
    // not have.
    t.ctx->file_gamma = 0.5f;
    png_set_rgb_to_gray_fixed(t.ctx, PNG_GRAY_ACTION_NONE, -1, -1);
    png_color_value bg{0, 100, 100, 100, 100};
    png_set_background(t.ctx, &bg, PNG_BKGD_GAMMA_FILE, 0, 1.0);
    ASSERT_TRUE(t.prepare());
    EXPECT_EQ(t.ctx->background.gray, 100);
    EXPECT_EQ(t.ctx->background.red, 100);
    // The linear copy is still converted, as the file gamma alone is enough for that: 100 becomes
    // 39.
    EXPECT_EQ(t.ctx->background_linear.gray, power_scale(100, 255, 2.0));
}

TEST(PreparePalette, UnshiftsThePaletteOnce) {
    XformContext t;
    t.header(PNG_COLOR_TYPE_PALETTE, 8, 2);
    t.palette[0] = {0xf0, 0x80, 0x10};
    t.palette[1] = {0xff, 0xff, 0xff};
    // The file's significant bits and the requested shift are both set; the palette is shifted
    // only when the file has them.
    t.ctx->significant_bits = {4, 5, 6, 0, 0};
    png_sig_bits shift{4, 5, 6, 0, 0};
    png_set_shift(t.ctx, &shift);
    png_set_expand(t.ctx);
    ASSERT_TRUE(t.prepare());
    // Each channel moves right by 8 minus its significant bits: 0xf0 >> 4 = 0x0f, 0x80 >> 3 =
    // 0x10, 0x10 >> 2 = 0x04.
    EXPECT_EQ(t.palette[0].red, 0x0f);
    EXPECT_EQ(t.palette[0].green, 0x10);
    EXPECT_EQ(t.palette[0].blue, 0x04);
    ASSERT_TRUE(t.run_row({0, 1}));
    // Same values as in the palette. A second shift while the row is expanded would turn the first
    // red, 0x0f, into 0.
    EXPECT_EQ(t.row(), (std::vector<unsigned char>{0x0f, 0x10, 0x04, 0x0f, 0x1f, 0x3f}));
}

TEST(PreparePalette, NoSignificantBitsMeansNoShift) {
    XformContext t;
    t.header(PNG_COLOR_TYPE_PALETTE, 8, 2);
    t.palette[0] = {0xf0, 0x80, 0x10};
    png_sig_bits shift{4, 4, 4, 0, 0};
    png_set_shift(t.ctx, &shift);
    ASSERT_TRUE(t.prepare());
    // Had the request alone been enough, red would be 0x0f and blue 0x01.
    EXPECT_EQ(t.palette[0].red, 0xf0);
    EXPECT_EQ(t.palette[0].blue, 0x10);
}

TEST(PrepareUserTransform, RefusesALayoutBeyond255Bits) {
    XformContext t;
    t.header(PNG_COLOR_TYPE_RGB, 8, 4);
    png_set_read_user_transform_fn(t.ctx, nullptr);
    // 16 bits x 16 channels = 256, the first value beyond the limit of 255.
    png_set_user_transform_info(t.ctx, nullptr, 16, 16);
    EXPECT_FALSE(t.prepare());
    ASSERT_EQ(t.capture.errors.size(), 1u);
    EXPECT_EQ(t.capture.errors[0], "User transform pixel depth exceeds 255 bits");
}

}  // namespace
