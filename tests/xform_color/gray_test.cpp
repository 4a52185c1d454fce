// Conversion between RGB and gray.
#include "core/png.h"
#include "tests/common/fixture.h"
#include "tests/xform_color/row_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace lumora_test;
using namespace xcolor_test;

namespace {

// Checks the in-place conversion of pixel rows from RGB or RGBA to gray, with or without alpha,
// and back again. The fixture gives its tests a fresh context with known channel weights, on which
// some of them hang linear-light tables or set other weights. A test typically describes a row
// with make_info, places the samples in a GuardedRow, runs the step, then compares the bytes, the
// updated description and the returned colour flag. Hand-worked rows pin the exact rounding, while
// seeded random rows check bounds and the round trip through both directions.
class GrayContext : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx = new_context(&cap);
        // A fatal failure here makes the framework skip the test body, so the tests can use ctx
        // without checking it again.
        ASSERT_NE(ctx, nullptr);
        // The three weights add up to 32768, which is 1 << 15. A gray pixel v therefore gives (v *
        // 32768) >> 15 = v exactly, and the result for a colour pixel cannot leave the range of
        // its samples.
        ctx->gray_weight_red = 6968;
        ctx->gray_weight_green = 23434;
        ctx->gray_weight_blue = 2366;
    }
    void TearDown() override { free_context(ctx); }
    Capture cap;
    png_struct *ctx = nullptr;
};

// ---- png_do_rgb_to_gray ------------------------------------------------------

TEST_F(GrayContext, RgbToGrayHandCheckedRows) {
    struct Case {
        const char *name;
        unsigned color_type, depth;
        uint32_t width;
        std::vector<unsigned char> in, out;
        // Expected return value: a flag for the whole row, 1 as soon as one pixel has differing
        // samples, not a count of such pixels.
        int nongray;
    } cases[] = {
        // (255 * 6968) >> 15 = 54
        {"pure red", 2, 8, 1, {255, 0, 0}, {54}, 1},
        {"gray pixel is not counted", 2, 8, 2, {10, 10, 10, 200, 200, 200}, {10, 200}, 0},
        {"rgba keeps alpha", 6, 8, 2, {0, 255, 0, 7, 9, 9, 9, 8}, {182, 7, 9, 8}, 1},
        // (65535 * 6968) >> 15 = 13935
        {"16-bit red", 2, 16, 1, {0xff, 0xff, 0, 0, 0, 0}, {0x36, 0x6f}, 1},
        {"16-bit gray", 2, 16, 1, {0x12, 0x34, 0x12, 0x34, 0x12, 0x34}, {0x12, 0x34}, 0},
        // (65535 * 2366) >> 15 = 4731
        {"16-bit rgba", 6, 16, 1, {0, 0, 0, 0, 0xff, 0xff, 0xab, 0xcd}, {0x12, 0x7b, 0xab, 0xcd}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        png_row_info ri = make_info(c.color_type, c.depth, c.width);
        // Gray output is shorter than its RGB input, so the input size is also the limit for
        // writes; a step that grew the row would hit the guards.
        GuardedRow row(c.in, c.in.size());
        EXPECT_EQ(png_do_rgb_to_gray(ctx, &ri, row.row()), c.nongray);
        EXPECT_EQ(row.bytes(c.out.size()), c.out);
        EXPECT_TRUE(row.guards_intact());
        // Clearing the colour bit turns type 2 into 0 and type 6 into 4, so alpha survives in the
        // expected layout.
        expect_layout(ri, c.color_type & ~PNG_COLOR_MASK_COLOR, c.depth);
    }
}

TEST_F(GrayContext, RgbToGrayWithLinearTables) {
    // to-linear squares, from-linear takes the square root: a gray pixel with
    // alpha makes the round trip and may move; without alpha it keeps its value.
    uint8_t to[256], from[256];
    for (int i = 0; i < 256; ++i) {
        to[i] = static_cast<uint8_t>(i * i / 255.0 + 0.5);
        from[i] = static_cast<uint8_t>(std::sqrt(i / 255.0) * 255.0 + 0.5);
    }
    ctx->gamma_to_linear = to;
    ctx->gamma_from_linear = from;
    // Here to[3] = 0 and from[0] = 0, so 3 comes back as 0. Without such a loss the next two
    // blocks could not tell a pixel sent through the tables from one copied straight across.
    ASSERT_NE(from[to[3]], 3);  // the round trip is lossy at 3
    {
        png_row_info ri = make_info(PNG_COLOR_TYPE_RGB_ALPHA, 8, 1);
        GuardedRow row({3, 3, 3, 77}, 4);
        EXPECT_EQ(png_do_rgb_to_gray(ctx, &ri, row.row()), 0);
        EXPECT_EQ(row.bytes(2), (std::vector<unsigned char>{from[to[3]], 77}));
    }
    {
        png_row_info ri = make_info(PNG_COLOR_TYPE_RGB, 8, 1);
        GuardedRow row({3, 3, 3}, 3);
        EXPECT_EQ(png_do_rgb_to_gray(ctx, &ri, row.row()), 0);
        EXPECT_EQ(row.bytes(1), std::vector<unsigned char>{3});
    }
    {
        // Colour pixel: weighted in linear light.  to[255] = 255, so red
        // alone gives (255 * 6968) >> 15 = 54 and from[54] comes out.
        png_row_info ri = make_info(PNG_COLOR_TYPE_RGB, 8, 1);
        GuardedRow row({255, 0, 0}, 3);
        EXPECT_EQ(png_do_rgb_to_gray(ctx, &ri, row.row()), 1);
        // from[54] is 117, well away from the 54 that the weights alone would give, so skipping
        // the second table would show.
        EXPECT_EQ(row.bytes(1), std::vector<unsigned char>{from[54]});
    }
    {
        // Samples that differ but meet in linear light (1 and 2 both map
        // to 0) count as gray and keep the pixel's blue sample.
        png_row_info ri = make_info(PNG_COLOR_TYPE_RGB, 8, 1);
        ASSERT_EQ(to[1], to[2]);
        // Red and blue differ on purpose: the result 2 shows which sample is kept.
        GuardedRow row({1, 2, 2}, 3);
        EXPECT_EQ(png_do_rgb_to_gray(ctx, &ri, row.row()), 0);
        EXPECT_EQ(row.bytes(1), std::vector<unsigned char>{2});
    }
    // The tables are locals of this test, so the context must let go of them before TearDown hands
    // it to free_context.
    ctx->gamma_to_linear = ctx->gamma_from_linear = nullptr;
}

TEST_F(GrayContext, RgbToGrayWithSixteenBitLinearTables) {
    // Shift 8: one sub-table, indexed by the high byte.  to-linear maps a
    // sample to hi * 256, from-linear maps hi to 0x4000 + hi.
    std::vector<uint16_t> to(256), from(256);
    for (int i = 0; i < 256; ++i) {
        to[i] = static_cast<uint16_t>(i << 8);
        // The 0x4000 offset marks values that came out of this table. Had the gray pixel 0x1234
        // gone through it, the result would be 0x4012 instead of 0x1234.
        from[i] = static_cast<uint16_t>(0x4000 + i);
    }
    uint16_t *to_arr[1] = {to.data()}, *from_arr[1] = {from.data()};
    ctx->gamma_16_to_linear = to_arr;
    ctx->gamma_16_from_linear = from_arr;
    ctx->gamma_shift = 8;
    png_row_info ri = make_info(PNG_COLOR_TYPE_RGB, 16, 2);
    // A gray pixel keeps its value.  Red 0xffff: linear 0xff00, Y = (0xff00 *
    // 6968) >> 15 = 13881 = 0x3639, whose high byte 0x36 picks 0x4036.
    GuardedRow row({0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0xff, 0xff, 0, 0, 0, 0}, 12);
    EXPECT_EQ(png_do_rgb_to_gray(ctx, &ri, row.row()), 1);
    EXPECT_EQ(row.bytes(4), (std::vector<unsigned char>{0x12, 0x34, 0x40, 0x36}));
    ctx->gamma_16_to_linear = ctx->gamma_16_from_linear = nullptr;
}

TEST_F(GrayContext, RgbToGrayLeavesOtherRowsAlone) {
    // Palette rows carry the colour bit but hold indices: left unconverted,
    // description included, so it stays valid.
    for (const Layout &l : all_layouts()) {
        // Four of the fifteen layouts are convertible and are skipped; the other eleven must come
        // through untouched.
        if (l.color_type == PNG_COLOR_TYPE_RGB || l.color_type == PNG_COLOR_TYPE_RGB_ALPHA) continue;
        SCOPED_TRACE(testing::Message() << "type " << l.color_type << " depth " << l.depth);
        png_row_info ri = make_info(l.color_type, l.depth, 3);
        const png_row_info before = ri;
        const std::vector<unsigned char> in(ri.rowbytes, 0x5c);
        GuardedRow row(in, in.size());
        EXPECT_EQ(png_do_rgb_to_gray(ctx, &ri, row.row()), 0);
        // Comparing the whole structure also covers width, which expect_layout does not check
        // against an expected value.
        EXPECT_EQ(std::memcmp(&ri, &before, sizeof ri), 0);
        EXPECT_EQ(row.bytes(in.size()), in);
    }
}

TEST_F(GrayContext, OutOfRangeWeightsStayInsideTheTables) {
    // Weights that do not add up to 32768 (set directly on the context) must
    // not index the linear tables past their end.
    uint8_t identity[256];
    // With identity tables the output equals the index used for the last lookup, which makes the
    // limit visible.
    for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
    ctx->gamma_to_linear = ctx->gamma_from_linear = identity;
    // The weights now sum to about six times 32768: (255 + 254 + 253) * 65535 >> 15 = 1523, far
    // beyond the last index, 255.
    ctx->gray_weight_red = ctx->gray_weight_green = ctx->gray_weight_blue = 65535;
    png_row_info ri = make_info(PNG_COLOR_TYPE_RGB_ALPHA, 8, 1);
    GuardedRow row({255, 254, 253, 1}, 4);
    EXPECT_EQ(png_do_rgb_to_gray(ctx, &ri, row.row()), 1);
    // 255 means the index was limited to the table's end; cutting 1523 down to eight bits would
    // give 243 instead.
    EXPECT_EQ(row.bytes(2), (std::vector<unsigned char>{255, 1}));
    ctx->gamma_to_linear = ctx->gamma_from_linear = nullptr;
}

TEST_F(GrayContext, RandomRowsStayBetweenTheirSamplesAndFlagColour) {
    // A fixed seed repeats the same rows on each run, so a failure can be reproduced.
    std::mt19937 rng(17);
    for (unsigned type : {2u, 6u}) {
        for (unsigned depth : {8u, 16u}) {
            for (int round = 0; round < 30; ++round) {
                // Widths run from 0 to 39; an empty row must return 0 and leave the guards alone.
                const uint32_t width = rng() % 40;
                png_row_info ri = make_info(type, depth, width);
                auto in = random_bytes(rng, ri.rowbytes);
                const unsigned ch = channels_of(type);
                // Make some pixels gray.
                for (uint32_t i = 0; i < width; ++i) {
                    if (rng() % 2 == 0) continue;
                    // b is the byte offset of the pixel and s the size of one sample. For 16-bit
                    // RGBA, pixel 3 starts at byte 3 * 4 * 16 / 8 = 24 with s = 2.
                    const size_t b = size_t{i} * ch * depth / 8, s = depth / 8;
                    // Red is copied over green and then blue; alpha, if present, keeps its random
                    // value.
                    std::copy_n(&in[b], s, &in[b + s]);
                    std::copy_n(&in[b], s, &in[b + 2 * s]);
                }
                SCOPED_TRACE(testing::Message() << "type " << type << " depth " << depth << " width " << width);
                GuardedRow row(in, in.size());
                const int flagged = png_do_rgb_to_gray(ctx, &ri, row.row());
                ASSERT_TRUE(row.guards_intact());
                // One gray sample replaces three colour samples, so 3 channels become 1 and 4
                // become 2.
                const unsigned out_ch = ch - 2;
                expect_layout(ri, type & ~PNG_COLOR_MASK_COLOR, depth);
                const auto out = row.bytes(size_t{width} * out_ch * depth / 8);
                bool any_colour = false;
                for (uint32_t i = 0; i < width; ++i) {
                    const uint32_t r = sample_at(in, size_t{i} * ch, depth);
                    const uint32_t g = sample_at(in, size_t{i} * ch + 1, depth);
                    const uint32_t b = sample_at(in, size_t{i} * ch + 2, depth);
                    const uint32_t y = sample_at(out, size_t{i} * out_ch, depth);
                    // Worked out from the input instead of noted while making pixels gray, because
                    // a random pixel can turn out gray by chance.
                    any_colour = any_colour || r != g || g != b;
                    // A weighted mean lies between the smallest and the largest sample.
                    ASSERT_GE(y, std::min({r, g, b})) << i;
                    ASSERT_LE(y, std::max({r, g, b})) << i;
                    if (r == g && g == b) {
                        ASSERT_EQ(y, r) << i;
                    }
                    if (ch == 4) {
                        // Alpha is the last sample of its pixel: index 2i + 1 in the output, 4i +
                        // 3 in the input.
                        ASSERT_EQ(sample_at(out, size_t{i} * 2 + 1, depth), sample_at(in, size_t{i} * 4 + 3, depth));
                    }
                }
                EXPECT_EQ(flagged, any_colour ? 1 : 0);
            }
        }
    }
}

// ---- png_do_gray_to_rgb -----------------------------------------------------

TEST(GrayToRgb, HandCheckedRows) {
    struct Case {
        const char *name;
        unsigned color_type, depth;
        uint32_t width;
        std::vector<unsigned char> in, out;
        // Given separately because only 8-bit and 16-bit gray rows gain the colour bit; the last
        // three cases keep their type.
        unsigned out_type;
    } cases[] = {
        {"gray8", 0, 8, 3, {1, 2, 3}, {1, 1, 1, 2, 2, 2, 3, 3, 3}, 2},
        {"gray8 one pixel", 0, 8, 1, {9}, {9, 9, 9}, 2},
        {"gray-alpha8", 4, 8, 2, {1, 10, 2, 20}, {1, 1, 1, 10, 2, 2, 2, 20}, 6},
        {"gray16", 0, 16, 2, {1, 2, 3, 4}, {1, 2, 1, 2, 1, 2, 3, 4, 3, 4, 3, 4}, 2},
        {"gray-alpha16: 8 bytes a pixel", 4, 16, 1, {1, 2, 3, 4}, {1, 2, 1, 2, 1, 2, 3, 4}, 6},
        {"gray4 stays", 0, 4, 3, {0x12, 0x30}, {0x12, 0x30}, 0},
        {"rgb stays", 2, 8, 1, {1, 2, 3}, {1, 2, 3}, 2},
        {"palette stays", 3, 8, 1, {1}, {1}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        png_row_info ri = make_info(c.color_type, c.depth, c.width);
        // Expansion grows the row in place, so the buffer is sized for the output: three gray
        // bytes need room for nine.
        GuardedRow row(c.in, c.out.size());
        png_do_gray_to_rgb(&ri, row.row());
        EXPECT_EQ(row.bytes(c.out.size()), c.out);
        EXPECT_TRUE(row.guards_intact());
        expect_layout(ri, c.out_type, c.depth);
    }
}

TEST_F(GrayContext, GrayToRgbThenRgbToGrayReturnsTheInput) {
    std::mt19937 rng(19);
    for (unsigned type : {0u, 4u}) {
        for (unsigned depth : {8u, 16u}) {
            for (int round = 0; round < 30; ++round) {
                const uint32_t width = rng() % 64;
                png_row_info ri = make_info(type, depth, width);
                const auto in = random_bytes(rng, ri.rowbytes);
                SCOPED_TRACE(testing::Message() << "type " << type << " depth " << depth << " width " << width);
                // Room for two more samples per pixel. A 16-bit gray-alpha row of width 5 has 20
                // bytes, and 20 / 2 * 4 = 40. The division leaves no remainder because samples are
                // whole bytes here.
                GuardedRow row(in, size_t{ri.rowbytes} / channels_of(type) * (channels_of(type) + 2));
                png_do_gray_to_rgb(&ri, row.row());
                ASSERT_TRUE(row.guards_intact());
                expect_layout(ri, type | PNG_COLOR_MASK_COLOR, depth);
                // Works on the description and bytes the expansion left behind. The copied samples
                // are equal, so no colour may be reported, and the weights give back the exact
                // input.
                EXPECT_EQ(png_do_rgb_to_gray(ctx, &ri, row.row()), 0);
                expect_layout(ri, type, depth);
                EXPECT_EQ(row.bytes(in.size()), in);
                ASSERT_TRUE(row.guards_intact());
            }
        }
    }
}

}  // namespace
