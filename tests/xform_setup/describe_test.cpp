// The output description against the rows the pipeline delivers: the
// choices made where the requests and the row steps disagree, and a table
// over request combinations x image layouts on single rows.
#include "tests/xform_setup/request_combos.h"
#include "tests/xform_setup/xform_fixture.h"

#include <string>

namespace {

using lumora_test::XformContext;

struct Layout {
    unsigned color_type, bit_depth;
    bool trns;
};

void set_image(XformContext &t, const Layout &l, uint32_t width) {
    t.header(l.color_type, l.bit_depth, width);
    t.ctx->file_gamma = 0.45455f;  // as gAMA leaves it, so gamma requests build tables
    if (!l.trns) return;
    if (l.color_type == PNG_COLOR_TYPE_PALETTE) {
        t.palette_trns({0, 128, 255, 7});
    } else {
        t.color_trns(1, 1, 2, 3);
    }
}

png_info describe(XformContext &t) {
    png_info info{};
    info.width = t.ctx->width;
    info.transparency_count = t.ctx->transparency_count;
    png_read_transform_info(t.ctx, &info);
    return info;
}

TEST(Describe, FollowsTheRowsWhereRequestsAndStepsDisagree) {
    struct Case {
        const char *name;
        Layout image;
        void (*apply)(png_struct *);
        unsigned color_type, bit_depth, channels;
    } cases[] = {
        // Gray below 8 bits is not widened to RGB, nor given a filler...
        {"gray2 gray_to_rgb", {0, 2, false}, [](png_struct *c) { png_set_gray_to_rgb(c); }, 0, 2, 1},
        {"gray2 filler", {0, 2, false},
         [](png_struct *c) { png_set_filler(c, 0, PNG_FILLER_TRAILING); }, 0, 2, 1},
        {"gray2 add_alpha", {0, 2, false},
         [](png_struct *c) { png_set_add_alpha(c, 0, PNG_FILLER_TRAILING); }, 0, 2, 1},
        // ...unless something makes it 8 bits first.
        {"gray2 packing filler", {0, 2, false},
         [](png_struct *c) { png_set_packing(c); png_set_filler(c, 0, PNG_FILLER_TRAILING); }, 0, 8, 2},
        {"gray8 add_alpha", {0, 8, false},
         [](png_struct *c) { png_set_add_alpha(c, 0, PNG_FILLER_TRAILING); }, 4, 8, 2},
        // Expansion widens low-depth gray with or without tRNS.
        {"gray4 expand", {0, 4, false}, [](png_struct *c) { png_set_expand(c); }, 0, 8, 1},
        {"gray4 tRNS expand", {0, 4, true}, [](png_struct *c) { png_set_expand(c); }, 4, 8, 2},
        // rgb-to-gray then gray-to-RGB gives RGB rows.
        {"rgb rgb_to_gray gray_to_rgb", {2, 8, false},
         [](png_struct *c) { png_set_rgb_to_gray_fixed(c, 1, -1, -1); png_set_gray_to_rgb(c); }, 2, 8, 3},
        {"gray rgb_to_gray gray_to_rgb", {0, 16, false},
         [](png_struct *c) { png_set_rgb_to_gray_fixed(c, 1, -1, -1); png_set_gray_to_rgb(c); }, 2, 16, 3},
        // rgb-to-gray on a palette with tRNS: expanded without alpha.
        {"palette tRNS rgb_to_gray", {3, 4, true},
         [](png_struct *c) { png_set_rgb_to_gray_fixed(c, 1, -1, -1); }, 0, 8, 1},
        {"palette tRNS expand", {3, 4, true}, [](png_struct *c) { png_set_expand(c); }, 6, 8, 4},
        {"palette tRNS expand background", {3, 4, true},
         [](png_struct *c) {
             static const png_color_value bg = {1, 0, 0, 0, 0};
             png_set_expand(c);
             png_set_background(c, &bg, PNG_BKGD_GAMMA_FILE, 1, 1.0);
         }, 2, 8, 3},
        // A user transform's 0 keeps the value, a smaller one replaces it.
        {"user unchanged", {2, 8, false},
         [](png_struct *c) {
             png_set_read_user_transform_fn(c, nullptr);
             png_set_user_transform_info(c, nullptr, 0, 0);
         }, 2, 8, 3},
        {"user smaller", {2, 16, false},
         [](png_struct *c) {
             png_set_read_user_transform_fn(c, nullptr);
             png_set_user_transform_info(c, nullptr, 4, 1);
         }, 2, 4, 1},
        {"user larger", {2, 8, false},
         [](png_struct *c) {
             png_set_read_user_transform_fn(c, nullptr);
             png_set_user_transform_info(c, nullptr, 16, 4);
         }, 2, 16, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        XformContext t;
        set_image(t, c.image, 5);
        c.apply(t.ctx);
        ASSERT_TRUE(t.prepare());
        const png_info info = describe(t);
        EXPECT_EQ(info.color_type, c.color_type);
        EXPECT_EQ(info.bit_depth, c.bit_depth);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.pixel_depth, c.bit_depth * c.channels);
        EXPECT_EQ(info.rowbytes, lumora::row_bytes32(5, c.bit_depth * c.channels));
    }
}

TEST(Describe, RecordsWhatTheTransformationsConsumed) {
    XformContext t;
    set_image(t, {PNG_COLOR_TYPE_GRAY, 8, true}, 4);
    t.ctx->file_gamma_fixed = 45455;
    png_set_expand(t.ctx);
    png_set_gamma(t.ctx, 2.2, 1.0);
    png_color_value bg{0, 9, 9, 9, 9};
    png_set_background(t.ctx, &bg, PNG_BKGD_GAMMA_DISPLAY, 0, 1.0);
    ASSERT_TRUE(t.prepare());
    const png_info info = describe(t);
    EXPECT_EQ(info.transparency_count, 0);
    EXPECT_EQ(info.background.gray, t.ctx->background.gray);
    EXPECT_EQ(info.gamma, 1.0f);
    EXPECT_EQ(info.gamma_fixed, 45455);
    EXPECT_EQ(info.color_type, PNG_COLOR_TYPE_GRAY);
}

// Every combination on every layout: the pipeline's rows have exactly the
// described layout, in a row buffer of exactly the size the sizing function
// gives (the sanitizers catch any step writing beyond it).
TEST(Describe, MatchesThePipelineForEveryCombination) {
    const Layout layouts[] = {
        {0, 1, false}, {0, 2, false}, {0, 4, false}, {0, 8, false}, {0, 16, false},
        {0, 1, true},  {0, 2, true},  {0, 4, true},  {0, 8, true},  {0, 16, true},
        {2, 8, false}, {2, 16, false}, {2, 8, true}, {2, 16, true},
        {3, 1, false}, {3, 2, false}, {3, 4, false}, {3, 8, false},
        {3, 1, true},  {3, 2, true},  {3, 4, true},  {3, 8, true},
        {4, 8, false}, {4, 16, false}, {6, 8, false}, {6, 16, false},
    };
    for (const auto &combo : lumora_test::request_combos()) {
        for (const Layout &l : layouts) {
            for (uint32_t width : {1u, 5u}) {
                SCOPED_TRACE(std::string(combo.name) + " type " + std::to_string(l.color_type) +
                             " depth " + std::to_string(l.bit_depth) + (l.trns ? " tRNS" : "") +
                             " width " + std::to_string(width));
                XformContext t;
                set_image(t, l, width);
                combo.apply(t.ctx);
                ASSERT_TRUE(t.prepare());
                const png_info info = describe(t);
                std::vector<unsigned char> pixels(t.ctx->rowbytes);
                for (size_t i = 0; i < pixels.size(); ++i) {
                    pixels[i] = static_cast<unsigned char>(i * 37 + 11);
                }
                ASSERT_TRUE(t.run_row(pixels));
                const png_row_info &ri = t.ctx->row_info;
                // png_set_add_alpha's filler is described as alpha; the
                // rows' own colour type does not record it.
                if ((t.ctx->transformations & PNG_XFORM_ADD_ALPHA) != 0) {
                    EXPECT_EQ(info.color_type & ~PNG_COLOR_MASK_ALPHA,
                              ri.color_type & ~PNG_COLOR_MASK_ALPHA);
                } else {
                    EXPECT_EQ(info.color_type, ri.color_type);
                }
                EXPECT_EQ(info.bit_depth, ri.bit_depth);
                EXPECT_EQ(info.channels, ri.channels);
                EXPECT_EQ(info.pixel_depth, ri.pixel_depth);
                EXPECT_EQ(info.rowbytes, ri.rowbytes);
                EXPECT_EQ(info.rowbytes, lumora::row_bytes32(width, info.pixel_depth));
                EXPECT_LE(ri.pixel_depth, lumora::xform::max_pixel_depth(t.ctx));
                // The description is a layout a PNG row can have.
                EXPECT_TRUE(info.channels >= 1 && info.channels <= 4) << int{info.channels};
            }
        }
    }
}

}  // namespace
