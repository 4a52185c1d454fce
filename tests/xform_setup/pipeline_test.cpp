// The read pipeline on single rows set up by hand: step order, the
// rgb-to-gray report, colour spaces, user transforms.
#include "tests/xform_setup/xform_fixture.h"

#include <cstdlib>

namespace {

using lumora_test::XformContext;
using Bytes = std::vector<unsigned char>;

TEST(Pipeline, RefusesAMissingRowBuffer) {
    XformContext t;
    t.header(PNG_COLOR_TYPE_GRAY, 8, 4);
    png_set_invert_mono(t.ctx);
    // Row and pass get different numbers, so the expected message proves that each one is printed
    // in its own place.
    t.ctx->row_number = 3;
    t.ctx->pass = 2;
    EXPECT_TRUE(lumora_test::raises(t.ctx, [&] { png_do_read_transformations(t.ctx); }));
    ASSERT_EQ(t.capture.errors.size(), 1u);
    EXPECT_EQ(t.capture.errors[0], "NULL row buffer for row 3, pass 2");
}

TEST(Pipeline, RgbToGrayWarnsOncePerRowAndRemembers) {
    XformContext t;
    t.header(PNG_COLOR_TYPE_RGB, 16, 2);
    png_set_rgb_to_gray_fixed(t.ctx, PNG_GRAY_ACTION_WARN, -1, -1);
    png_set_strip_16(t.ctx);
    ASSERT_TRUE(t.prepare());
    // Two non-gray pixels, one warning.
    ASSERT_TRUE(t.run_row({0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34}));
    EXPECT_EQ(t.capture.warnings, std::vector<std::string>{"png_do_rgb_to_gray found nongray pixel"});
    EXPECT_EQ(t.ctx->row_info.bit_depth, 8);
    EXPECT_EQ(t.ctx->row_info.channels, 1);
    // Red weighs about 0.21, so 0xFFFF gives about 0x366D, whose high byte is 54. Blue weighs
    // about 0.07, so 0x1234 = 4660 gives about 336 = 0x0150, cut to 1.
    EXPECT_EQ(t.row(), (Bytes{54, 1}));  // weighted, then cut to 8 bits
    ASSERT_TRUE(t.run_row({0x40, 0x00, 0x40, 0x00, 0x40, 0x00, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(t.capture.warnings.size(), 1u);
    EXPECT_EQ(t.row(), (Bytes{0x40, 0}));
    // The second row was all gray, yet the status stays set: it is not reset from row to row.
    EXPECT_EQ(t.ctx->rgb_to_gray_status, 1);
}

TEST(Pipeline, RgbToGrayErrorAction) {
    XformContext t;
    t.header(PNG_COLOR_TYPE_RGB, 8, 1);
    png_set_rgb_to_gray_fixed(t.ctx, PNG_GRAY_ACTION_ERROR, -1, -1);
    ASSERT_TRUE(t.prepare());
    ASSERT_TRUE(t.run_row({9, 9, 9}));
    // A difference of one in a single sample already counts as nongray and fails the row.
    EXPECT_FALSE(t.run_row({9, 9, 10}));
    EXPECT_EQ(t.capture.errors, std::vector<std::string>{"png_do_rgb_to_gray found nongray pixel"});
    EXPECT_EQ(t.ctx->rgb_to_gray_status, 1);
}

TEST(Pipeline, RgbToGrayOnAPaletteWithTransparencyGivesGray) {
    // The request expands the palette but not tRNS: the rows are RGB, then
    // gray, as the description says.
    XformContext t;
    t.header(PNG_COLOR_TYPE_PALETTE, 8, 2);
    t.palette[0] = {255, 0, 0};
    t.palette[1] = {7, 7, 7};
    t.palette_trns({0, 128});
    png_set_rgb_to_gray_fixed(t.ctx, PNG_GRAY_ACTION_NONE, -1, -1);
    ASSERT_TRUE(t.prepare());
    png_info info{};
    info.width = 2;
    png_read_transform_info(t.ctx, &info);
    EXPECT_EQ(info.color_type, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.transparency_count, 0);
    ASSERT_TRUE(t.run_row({0, 1}));
    EXPECT_EQ(t.ctx->row_info.color_type, PNG_COLOR_TYPE_GRAY);
    // Pure red gives 0.21 * 255, about 54, and the gray entry keeps its 7. The tRNS value 128
    // leaves no trace.
    EXPECT_EQ(t.row(), (Bytes{54, 7}));
}

TEST(Pipeline, GrayBackgroundComposesBeforeWideningToRgb) {
    XformContext t;
    t.header(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2);
    png_set_gray_to_rgb(t.ctx);
    // The values 1, 2, 3 are there to show up in the output if the colour fields were used instead
    // of gray.
    png_color_value bg{0, 1, 2, 3, 200};  // need-expand on gray: counts as gray
    png_set_background(t.ctx, &bg, PNG_BKGD_GAMMA_FILE, 1, 1.0);
    ASSERT_TRUE(t.prepare());
    ASSERT_TRUE(t.run_row({0, 128, 50, 0}));
    EXPECT_EQ(t.ctx->row_info.color_type, PNG_COLOR_TYPE_RGB);
    // Gray 0 at alpha 128 over 200 gives 200 * 127 / 255, about 100. Alpha 0 gives the background
    // itself, 200. Both are then copied to three channels.
    EXPECT_EQ(t.row(), (Bytes{100, 100, 100, 200, 200, 200}));
}

TEST(Pipeline, ColouredBackgroundWidensBeforeComposing) {
    XformContext t;
    t.header(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 1);
    png_set_gray_to_rgb(t.ctx);
    png_color_value bg{0, 200, 0, 100, 0};
    png_set_background(t.ctx, &bg, PNG_BKGD_GAMMA_FILE, 0, 1.0);
    ASSERT_TRUE(t.prepare());
    ASSERT_TRUE(t.run_row({0, 128}));
    // A single gray sample could not hold this background, so the pixel becomes RGB first. Each
    // channel is then its background value * 127 / 255: 200 gives 100, 0 stays 0 and 100 gives 50.
    EXPECT_EQ(t.row(), (Bytes{100, 0, 50}));
}

TEST(Pipeline, StripAlphaLeavesNothingForCompositionToReplace) {
    // With the alpha gone there is nothing to compose by; in particular
    // black pixels are not "transparent".
    XformContext t;
    t.header(PNG_COLOR_TYPE_RGB_ALPHA, 8, 2);
    png_set_strip_alpha(t.ctx);
    png_color_value bg{0, 50, 60, 70, 0};
    png_set_background(t.ctx, &bg, PNG_BKGD_GAMMA_FILE, 0, 1.0);
    ASSERT_TRUE(t.prepare());
    ASSERT_TRUE(t.run_row({0, 0, 0, 255, 9, 8, 7, 0}));
    EXPECT_EQ(t.ctx->row_info.color_type, PNG_COLOR_TYPE_RGB);
    // The second pixel had alpha 0 and still comes out as 9, 8, 7, not as the background.
    EXPECT_EQ(t.row(), (Bytes{0, 0, 0, 9, 8, 7}));
}

TEST(Pipeline, ChopsBeforeSwapping) {
    XformContext t;
    t.header(PNG_COLOR_TYPE_RGB, 16, 1);
    png_set_strip_16(t.ctx);
    png_set_swap(t.ctx);
    ASSERT_TRUE(t.prepare());
    ASSERT_TRUE(t.run_row({0x12, 0xff, 0x34, 0x01, 0x56, 0x80}));
    // Swapping first would put the low bytes in front, and the chop would then keep 0xff, 0x01,
    // 0x80.
    EXPECT_EQ(t.row(), (Bytes{0x12, 0x34, 0x56}));
}

TEST(Pipeline, UserTransformGetsItsDeclaredLayout) {
    struct Seen {
        png_row_info before;
        int calls = 0;
    };
    // The callback is a lambda without captures, and a static local is what it can still reach.
    // The reset below keeps a repeated run in the same process from starting with old counts.
    static Seen seen;
    seen = Seen{};
    XformContext t;
    t.header(PNG_COLOR_TYPE_RGB, 8, 3);
    png_set_read_user_transform_fn(t.ctx, [](png_struct *, png_row_info *ri, unsigned char *row) {
        seen.before = *ri;
        ++seen.calls;
        // Writes the full declared size, 3 pixels of 8 bytes, although the incoming row has only 9
        // bytes. The row buffer must therefore be sized for the declared 64-bit pixels and not for
        // the image's 24.
        for (int i = 0; i < 3 * 8; ++i) row[i] = static_cast<unsigned char>(i);
        ri->color_type = 99;  // ignored: the declared layout wins
        ri->bit_depth = 1;
    });
    png_set_user_transform_info(t.ctx, nullptr, 16, 4);
    ASSERT_TRUE(t.prepare());
    EXPECT_EQ(lumora::xform::max_pixel_depth(t.ctx), 64u);
    ASSERT_TRUE(t.run_row(Bytes(9, 1)));
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.before.pixel_depth, 24);
    const png_row_info &ri = t.ctx->row_info;
    EXPECT_EQ(ri.color_type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(ri.bit_depth, 16);
    EXPECT_EQ(ri.channels, 4);
    EXPECT_EQ(ri.pixel_depth, 64);
    EXPECT_EQ(ri.rowbytes, 24u);
}

TEST(Pipeline, UserTransformWithoutCallbackStillSetsTheLayout) {
    XformContext t;
    t.header(PNG_COLOR_TYPE_GRAY, 8, 16);
    png_set_read_user_transform_fn(t.ctx, nullptr);
    // A depth of 1 replaces the image's 8, and 0 channels keeps the one it has: 16 pixels of 1 bit
    // make 2 bytes.
    png_set_user_transform_info(t.ctx, nullptr, 1, 0);
    ASSERT_TRUE(t.prepare());
    ASSERT_TRUE(t.run_row(Bytes(16, 0)));
    EXPECT_EQ(t.ctx->row_info.pixel_depth, 1);
    EXPECT_EQ(t.ctx->row_info.rowbytes, 2u);
}

// rgb-to-gray with gamma correction: a colour pixel and a gray pixel of
// about the same brightness come out about the same, each corrected once.
TEST(Pipeline, RgbToGrayReachesDisplaySpaceOnce8Bit) {
    XformContext t;
    t.header(PNG_COLOR_TYPE_RGB, 8, 2);
    // File gamma 0.5 on a screen gamma of 1.0 means an exponent of 1 / (0.5 * 1.0) = 2, so 100
    // should become about 39.
    png_set_gamma(t.ctx, 1.0, 0.5);
    png_set_rgb_to_gray_fixed(t.ctx, PNG_GRAY_ACTION_NONE, -1, -1);
    ASSERT_TRUE(t.prepare());
    ASSERT_TRUE(t.run_row({100, 100, 100, 100, 100, 101}));
    Bytes out = t.row();
    EXPECT_EQ(out[0], t.ctx->gamma_table[100]);
    // The second pixel differs by one in blue, which sends it through the weighting. Correcting it
    // twice would give about 6 instead of 39, far outside the tolerance of 1.
    EXPECT_LE(std::abs(int{out[1]} - int{out[0]}), 1) << int{out[0]} << " " << int{out[1]};
}

TEST(Pipeline, RgbToGrayReachesDisplaySpaceOnce16Bit) {
    XformContext t;
    t.header(PNG_COLOR_TYPE_RGB, 16, 2);
    png_set_gamma(t.ctx, 1.0, 0.5);
    png_set_rgb_to_gray_fixed(t.ctx, PNG_GRAY_ACTION_NONE, -1, -1);
    ASSERT_TRUE(t.prepare());
    ASSERT_TRUE(t.run_row({0x64, 0x00, 0x64, 0x00, 0x64, 0x00, 0x64, 0x00, 0x64, 0x00, 0x65, 0x00}));
    Bytes out = t.row();
    const int gray = (out[0] << 8) | out[1];
    const int colour = (out[2] << 8) | out[3];
    // One correction gives about 10000 = 0x2710, and a second would drop the value to about 1526,
    // below this bound.
    EXPECT_GT(gray, 0x2000);  // corrected: (0x6400 / 65535)^2 of full scale
    EXPECT_LE(std::abs(colour - gray), 0x200) << gray << " " << colour;
}

TEST(Pipeline, RgbToGrayReachesDisplaySpaceOncePalette) {
    // The palette is corrected by preparation; the conversion starts from
    // there and corrects nothing again.
    XformContext t;
    t.header(PNG_COLOR_TYPE_PALETTE, 8, 2);
    t.palette[0] = {100, 100, 100};
    t.palette[1] = {100, 100, 101};
    png_set_gamma(t.ctx, 1.0, 0.5);
    png_set_rgb_to_gray_fixed(t.ctx, PNG_GRAY_ACTION_NONE, -1, -1);
    ASSERT_TRUE(t.prepare());
    // Read after prepare(), so this is the corrected entry and no longer the 100 stored above. A
    // further correction during the row would make out[0] differ from it.
    const int corrected = t.palette[0].red;
    ASSERT_TRUE(t.run_row({0, 1}));
    Bytes out = t.row();
    EXPECT_EQ(out[0], corrected);
    EXPECT_LE(std::abs(int{out[1]} - corrected), 1) << corrected << " " << int{out[1]};
}

}  // namespace
