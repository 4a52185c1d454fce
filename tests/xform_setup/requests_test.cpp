// Read transformation requests: the bits and values they record, their
// warnings, and the gate that refuses them once rows have started.
#include "tests/xform_setup/xform_fixture.h"
#include "transform/request_guard.h"

#include <cstring>
#include <functional>
#include <string>

namespace {

using lumora_test::XformContext;

// Fixed-point shares in which 32768 stands for 1.0. The three add up to exactly that.
struct Weights {
    uint16_t red, green, blue;
};
// Returns a copy, so later requests on the context do not change what a test has already read.
Weights weights_of(png_struct *ctx) {
    return {ctx->gray_weight_red, ctx->gray_weight_green, ctx->gray_weight_blue};
}

TEST(RgbToGrayRequest, DoubleWeightsConvertLikeTheFixedOnes) {
    XformContext t;
    t.header(PNG_COLOR_TYPE_RGB, 8, 4);
    png_set_rgb_to_gray(t.ctx, PNG_GRAY_ACTION_NONE, 0.212671, 0.715160);
    Weights w = weights_of(t.ctx);
    // 0.212671 is 21267 in units of 1/100000, and 21267 x 32768 / 100000 = 6968 after truncation.
    // Green follows the same way, and blue is the remainder, 32768 - 6968 - 23434 = 2366, which
    // absorbs what truncation lost.
    EXPECT_EQ(w.red, 6968);
    EXPECT_EQ(w.green, 23434);
    EXPECT_EQ(w.blue, 2366);
    EXPECT_TRUE(t.capture.warnings.empty());
}

TEST(RgbToGrayRequest, WeightEdgeCases) {
    struct Case {
        // Weights in units of 1/100000, so 100000 is 1.0. A negative value in either one selects
        // the default weights for all three.
        int red, green;
        Weights expected;
        // Only nonnegative weights whose sum reaches 1.0 draw the warning; asking for the defaults
        // with a negative value is legitimate and stays silent.
        bool warns;
    } cases[] = {
        {50000, 50000, {6968, 23434, 2366}, true},    // sum not below 1.0
        {-1, 50000, {6968, 23434, 2366}, false},      // negative: silent defaults
        {50000, -1, {6968, 23434, 2366}, false},
        {0, 0, {0, 0, 32768}, false},                 // all blue
        {99999, 0, {32767, 0, 1}, false},             // red x 32768 needs 64 bits
        {70000, 20000, {22937, 6553, 3278}, false},
        {INT32_MAX, INT32_MAX, {6968, 23434, 2366}, true},  // the sum overflows int
    };
    for (const Case &c : cases) {
        XformContext t;
        t.header(PNG_COLOR_TYPE_RGB, 8, 4);
        png_set_rgb_to_gray_fixed(t.ctx, PNG_GRAY_ACTION_NONE, c.red, c.green);
        Weights w = weights_of(t.ctx);
        SCOPED_TRACE(std::to_string(c.red) + " " + std::to_string(c.green));
        EXPECT_EQ(w.red, c.expected.red);
        EXPECT_EQ(w.green, c.expected.green);
        EXPECT_EQ(w.blue, c.expected.blue);
        // Holds for defaults and custom weights alike, because blue is not converted but takes
        // what is left. For 70000 and 20000 that is 32768 - 22937 - 6553 = 3278.
        EXPECT_EQ(w.red + w.green + w.blue, 32768);
        if (c.warns) {
            ASSERT_EQ(t.capture.warnings.size(), 1u);
            EXPECT_EQ(t.capture.warnings[0], "ignoring out of range rgb_to_gray coefficients");
        } else {
            EXPECT_TRUE(t.capture.warnings.empty());
        }
    }
}

TEST(RgbToGrayRequest, ActionsAndPaletteExpansion) {
    struct Case {
        int action;
        // The bits for the action alone; the palette expansion is added in the check. An unknown
        // action, here 0 or 4, records none of its own.
        uint32_t bits;
    } cases[] = {
        {PNG_GRAY_ACTION_NONE, PNG_XFORM_RGB_TO_GRAY},
        {PNG_GRAY_ACTION_WARN, PNG_XFORM_RGB_TO_GRAY_WARN},
        {PNG_GRAY_ACTION_ERROR, PNG_XFORM_RGB_TO_GRAY_ERR},
        {0, 0},
        {4, 0},
    };
    for (const Case &c : cases) {
        XformContext t;
        t.header(PNG_COLOR_TYPE_PALETTE, 8, 4);
        // Negative weights pick the defaults, so the weight check below expects 6968 even where
        // the action is unknown.
        png_set_rgb_to_gray_fixed(t.ctx, c.action, -1, -1);
        // A palette image is expanded first, without turning tRNS into alpha.
        EXPECT_EQ(t.ctx->transformations, c.bits | PNG_XFORM_EXPAND) << c.action;
        EXPECT_EQ(t.ctx->gray_weight_red, 6968);
    }
    // The counterpart: an RGB image needs no expansion, so the action's bit must be the only one.
    XformContext rgb;
    rgb.header(PNG_COLOR_TYPE_RGB, 8, 4);
    png_set_rgb_to_gray_fixed(rgb.ctx, PNG_GRAY_ACTION_NONE, -1, -1);
    EXPECT_EQ(rgb.ctx->transformations, PNG_XFORM_RGB_TO_GRAY);
}

TEST(SimpleRequests, SetTheirBits) {
    struct Case {
        const char *name;
        // A plain function pointer is enough, as these requests take nothing but the context.
        void (*request)(png_struct *);
        uint32_t transformations;
        // strip_alpha is recorded here and not among the transformations, so both words have to be
        // checked.
        uint32_t flags;
    } cases[] = {
        {"strip_16", png_set_strip_16, PNG_XFORM_STRIP_16, 0},
        {"strip_alpha", png_set_strip_alpha, 0, PNG_CTX_STRIP_ALPHA},
        {"expand", png_set_expand, PNG_XFORM_EXPAND | PNG_XFORM_EXPAND_tRNS, 0},
        {"palette_to_rgb", png_set_palette_to_rgb, PNG_XFORM_EXPAND | PNG_XFORM_EXPAND_tRNS, 0},
        {"gray_1_2_4_to_8", png_set_gray_1_2_4_to_8, PNG_XFORM_EXPAND | PNG_XFORM_EXPAND_tRNS, 0},
        {"tRNS_to_alpha", png_set_tRNS_to_alpha, PNG_XFORM_EXPAND | PNG_XFORM_EXPAND_tRNS, 0},
        {"gray_to_rgb", png_set_gray_to_rgb, PNG_XFORM_GRAY_TO_RGB, 0},
    };
    for (const Case &c : cases) {
        XformContext t;
        t.header(PNG_COLOR_TYPE_RGB, 8, 4);
        c.request(t.ctx);
        // Whole words are compared, not single bits, so a request that sets anything extra fails
        // as well.
        EXPECT_EQ(t.ctx->transformations, c.transformations) << c.name;
        EXPECT_EQ(t.ctx->flags, c.flags) << c.name;
    }
}

// Widening is tied to gray below 8 bits. For 8-bit gray, palette and RGB images the call still
// asks for tRNS to become alpha, but the general expand bit stays clear, so a 4-bit palette image
// is not expanded by it.
TEST(SimpleRequests, ExpandGrayWidensOnlyLowDepthGray) {
    struct Case {
        unsigned color_type, bit_depth;
        uint32_t bits;
    } cases[] = {
        {PNG_COLOR_TYPE_GRAY, 2, PNG_XFORM_EXPAND | PNG_XFORM_EXPAND_tRNS},
        {PNG_COLOR_TYPE_GRAY, 8, PNG_XFORM_EXPAND_tRNS},
        {PNG_COLOR_TYPE_PALETTE, 4, PNG_XFORM_EXPAND_tRNS},
        {PNG_COLOR_TYPE_RGB, 8, PNG_XFORM_EXPAND_tRNS},
    };
    for (const Case &c : cases) {
        XformContext t;
        t.header(c.color_type, c.bit_depth, 4);
        png_set_expand_gray_1_2_4_to_8(t.ctx);
        EXPECT_EQ(t.ctx->transformations, c.bits) << c.color_type << "/" << c.bit_depth;
    }
}

TEST(UserTransformRequest, StoresTheCallbackEvenWhenNull) {
    XformContext t;
    // A callback is installed first, so that the null stored next is a visible change and not just
    // the initial state.
    t.ctx->read_user_transform_fn = [](png_struct *, png_row_info *, unsigned char *) {};
    png_set_read_user_transform_fn(t.ctx, nullptr);
    // The bit records that a user transform was requested; it says nothing about whether there is
    // a callback to run.
    EXPECT_EQ(t.ctx->transformations, PNG_XFORM_USER);
    EXPECT_EQ(t.ctx->read_user_transform_fn, nullptr);
}

TEST(BackgroundRequest, GammaCodeZeroChangesNothing) {
    XformContext t;
    t.header(PNG_COLOR_TYPE_RGB, 8, 4);
    // A byte copy of the whole context, so the comparison also covers fields this test does not
    // know about. The captured warnings live outside the context and do not disturb it.
    std::vector<unsigned char> before(reinterpret_cast<unsigned char *>(t.ctx),
                                      reinterpret_cast<unsigned char *>(t.ctx) + sizeof(png_struct));
    // Nonzero in every field, so that a colour stored in spite of the missing gamma code is likely
    // to show up in the comparison.
    png_color_value bg{1, 10, 10, 10, 10};
    png_set_background(t.ctx, &bg, PNG_BKGD_GAMMA_UNSET, 1, 2.2);
    ASSERT_EQ(t.capture.warnings.size(), 1u);
    EXPECT_EQ(t.capture.warnings[0], "Application must supply a known background gamma");
    EXPECT_EQ(std::memcmp(before.data(), t.ctx, sizeof(png_struct)), 0);
}

TEST(BackgroundRequest, StoresColourGammaAndMarks) {
    XformContext t;
    t.header(PNG_COLOR_TYPE_RGB, 16, 4);
    png_color_value bg{7, 100, 200, 300, 400};
    png_set_background(t.ctx, &bg, PNG_BKGD_GAMMA_OWN, 1, 1.7);
    // The second bit comes from need_expand 1 and marks a background given at the file's depth,
    // which preparation has to widen.
    EXPECT_EQ(t.ctx->transformations, PNG_XFORM_BACKGROUND | PNG_XFORM_BACKGROUND_EXPAND);
    EXPECT_EQ(t.ctx->background.index, 7);
    EXPECT_EQ(t.ctx->background.blue, 300);
    EXPECT_EQ(t.ctx->background.gray, 400);
    EXPECT_EQ(t.ctx->background_gamma_code, PNG_BKGD_GAMMA_OWN);
    // The argument is a double but a float is kept. 1.7 has no exact binary form, so the check
    // needs the float constant.
    EXPECT_EQ(t.ctx->background_gamma, 1.7f);
    EXPECT_EQ(t.ctx->mode & PNG_MODE_BACKGROUND_GRAY, 0u);
}

TEST(BackgroundRequest, GrayBackgroundDetection) {
    struct Case {
        unsigned color_type;
        png_color_value colour;
        // Selects the rule: nonzero lets the image's colour type decide, zero compares the three
        // colour channels.
        int need_expand;
        bool gray;
    } cases[] = {
        // Given for the expanded image: a gray image's background is its gray.
        {PNG_COLOR_TYPE_GRAY, {0, 1, 2, 3, 9}, 1, true},
        {PNG_COLOR_TYPE_GRAY_ALPHA, {0, 1, 2, 3, 9}, 1, true},
        {PNG_COLOR_TYPE_RGB, {0, 5, 5, 5, 5}, 1, false},
        {PNG_COLOR_TYPE_PALETTE, {0, 5, 5, 5, 5}, 1, false},
        // Given as a colour: gray when red, green and blue agree.
        {PNG_COLOR_TYPE_RGB, {0, 5, 5, 5, 0}, 0, true},
        {PNG_COLOR_TYPE_GRAY, {0, 5, 5, 6, 5}, 0, false},
    };
    for (const Case &c : cases) {
        XformContext t;
        t.header(c.color_type, 8, 4);
        // With need_expand set, red, green and blue are ignored: 1, 2, 3 on a gray image still
        // counts as gray, while 5, 5, 5 on an RGB image does not. Without it the image type is
        // ignored, so 5, 5, 6 is not gray even for a gray image.
        png_set_background(t.ctx, &c.colour, PNG_BKGD_GAMMA_DISPLAY, c.need_expand, 1.0);
        EXPECT_EQ((t.ctx->mode & PNG_MODE_BACKGROUND_GRAY) != 0, c.gray)
            << c.color_type << " expand " << c.need_expand;
    }
}

TEST(BackgroundRequest, ALaterCallReplacesTheEarlierMarks) {
    XformContext t;
    t.header(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 4);
    png_color_value gray{0, 0, 0, 0, 50};
    png_color_value red{0, 255, 0, 0, 0};
    // Sets both the expand bit and the gray mark, which the second call then has to clear. Merely
    // adding bits would leave the red background treated as gray.
    png_set_background(t.ctx, &gray, PNG_BKGD_GAMMA_FILE, 1, 1.0);
    png_set_background(t.ctx, &red, PNG_BKGD_GAMMA_FILE, 0, 1.0);
    EXPECT_EQ(t.ctx->transformations, PNG_XFORM_BACKGROUND);
    EXPECT_EQ(t.ctx->mode & PNG_MODE_BACKGROUND_GRAY, 0u);
    EXPECT_EQ(t.ctx->background.red, 255);
}

// Every request refuses to act once the row machinery has started.
TEST(RequestGate, LateRequestsAreIgnoredWithAWarning) {
    const png_color_value bg{0, 1, 2, 3, 4};
    // std::function is needed because the two background entries capture bg; plain function
    // pointers could not hold them.
    const std::pair<const char *, std::function<void(png_struct *)>> requests[] = {
        {"strip_16", png_set_strip_16},
        {"strip_alpha", png_set_strip_alpha},
        {"expand", png_set_expand},
        {"palette_to_rgb", png_set_palette_to_rgb},
        {"gray_1_2_4_to_8", png_set_gray_1_2_4_to_8},
        {"tRNS_to_alpha", png_set_tRNS_to_alpha},
        {"expand_gray_1_2_4_to_8", png_set_expand_gray_1_2_4_to_8},
        {"gray_to_rgb", png_set_gray_to_rgb},
        {"rgb_to_gray_fixed", [](png_struct *c) { png_set_rgb_to_gray_fixed(c, 1, 20000, 20000); }},
        {"rgb_to_gray", [](png_struct *c) { png_set_rgb_to_gray(c, 1, 0.3, 0.3); }},
        {"background",
         [&](png_struct *c) { png_set_background(c, &bg, PNG_BKGD_GAMMA_FILE, 1, 1.0); }},
        {"background_code_0",
         [&](png_struct *c) { png_set_background(c, &bg, PNG_BKGD_GAMMA_UNSET, 1, 1.0); }},
        {"read_user_transform_fn", [](png_struct *c) { png_set_read_user_transform_fn(c, nullptr); }},
    };
    for (const auto &r : requests) {
        XformContext t;
        // Low-depth gray is a header on which expand_gray_1_2_4_to_8 would set both expand bits,
        // so its refusal can be told from having nothing to do.
        t.header(PNG_COLOR_TYPE_GRAY, 2, 4);
        // Raised by hand in place of starting the rows, and before the snapshot, so that the flag
        // itself does not count as a change.
        t.ctx->flags |= PNG_CTX_ROW_INIT_DONE;
        std::vector<unsigned char> before(reinterpret_cast<unsigned char *>(t.ctx),
                                          reinterpret_cast<unsigned char *>(t.ctx) +
                                              sizeof(png_struct));
        r.second(t.ctx);
        EXPECT_EQ(std::memcmp(before.data(), t.ctx, sizeof(png_struct)), 0) << r.first;
        // Exactly one warning, also for background_code_0: the late-request check comes before the
        // one for the gamma code. The double form of rgb_to_gray must not report twice either.
        ASSERT_EQ(t.capture.warnings.size(), 1u) << r.first;
        EXPECT_EQ(t.capture.warnings[0], lumora::xform::kLateRequestWarning);
    }
}

TEST(RequestGate, InterlaceHandlingStaysOpenForTheRowReaders) {
    XformContext t;
    t.header(PNG_COLOR_TYPE_GRAY, 8, 4);
    t.ctx->interlace_type = 1;
    t.ctx->flags |= PNG_CTX_ROW_INIT_DONE;
    // Adam7 interlacing has seven passes, so the caller must read the image's rows seven times
    // over.
    EXPECT_EQ(png_set_interlace_handling(t.ctx), 7);
    // Unlike the requests above, this one still takes effect with the started flag set, and
    // without a warning.
    EXPECT_NE(t.ctx->transformations & PNG_XFORM_INTERLACE, 0u);
    EXPECT_TRUE(t.capture.warnings.empty());
}

}  // namespace
