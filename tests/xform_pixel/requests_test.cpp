// Pixel-format requests: the bits and values each stores, and what they do
// before the header is known.
#include "tests/common/fixture.h"

#include <gtest/gtest.h>

using namespace lumora_test;

namespace {

// header() writes the two fields directly, with no image read. A context on which it was not
// called, or was given depth 0, stands for one whose header is still unknown.
struct Ctx {
    Capture cap;
    png_struct *ctx = new_context(&cap);
    ~Ctx() { free_context(ctx); }
    void header(uint8_t color_type, uint8_t bit_depth) {
        ctx->color_type = color_type;
        ctx->bit_depth = bit_depth;
    }
};

TEST(Requests, PlainBits) {
    struct {
        void (*request)(png_struct *);
        uint32_t bit;
    } cases[] = {
        {png_set_bgr, PNG_XFORM_BGR},
        {png_set_swap_alpha, PNG_XFORM_SWAP_ALPHA},
        {png_set_invert_alpha, PNG_XFORM_INVERT_ALPHA},
        {png_set_invert_mono, PNG_XFORM_INVERT_MONO},
    };
    for (auto &c : cases) {
        // A fresh context per case lets the whole mask be compared, so a request that sets an
        // extra bit fails too.
        Ctx t;
        c.request(t.ctx);
        EXPECT_EQ(t.ctx->transformations, c.bit);
    }
}

// Swapping takes effect at 16 bits, packing and packswap below 8. At depth 0 all three leave the
// mask empty, so calling them too early has no effect. Packing also records 8 as the depth the
// application sees.
TEST(Requests, DepthDependentOnesNeedTheHeader) {
    struct {
        void (*request)(png_struct *);
        uint8_t depth;
        uint32_t bits;
        uint8_t app_bit_depth;
    } cases[] = {
        {png_set_swap, 0, 0, 0},          {png_set_swap, 8, 0, 0},
        {png_set_swap, 16, PNG_XFORM_SWAP_BYTES, 0},
        {png_set_packing, 0, 0, 0},       {png_set_packing, 8, 0, 0},
        {png_set_packing, 2, PNG_XFORM_PACK, 8},
        {png_set_packswap, 0, 0, 0},      {png_set_packswap, 16, 0, 0},
        {png_set_packswap, 4, PNG_XFORM_PACKSWAP, 0},
    };
    for (auto &c : cases) {
        Ctx t;
        t.header(0, c.depth);
        c.request(t.ctx);
        EXPECT_EQ(t.ctx->transformations, c.bits) << int(c.depth);
        EXPECT_EQ(t.ctx->app_bit_depth, c.app_bit_depth);
    }
}

TEST(Requests, FillerKeepsSixteenBitsAndPosition) {
    struct {
        uint8_t color_type, depth;
        uint32_t filler;
        int position;
        bool after;
        // The filler is cut to 16 bits, so 0x12345 is stored as 0x2345. An 8-bit image still keeps
        // both bytes, as 0x1234 shows.
        uint16_t stored;
        // RGB with a filler gives 4 channels and gray of 8 bits or more gives 2. In the last two
        // cases the count stays 0 although the filler bit is set.
        uint8_t app_channels;
    } cases[] = {
        {2, 8, 0x1234, PNG_FILLER_TRAILING, true, 0x1234, 4},
        {2, 16, 0xffff, PNG_FILLER_LEADING, false, 0xffff, 4},
        {0, 8, 0xff, 2, false, 0xff, 2},  // any other position is leading
        {0, 16, 0x12345, PNG_FILLER_TRAILING, true, 0x2345, 2},
        {0, 4, 0xff, PNG_FILLER_TRAILING, true, 0xff, 0},  // gray below 8 bits
        {0, 0, 0xff, PNG_FILLER_TRAILING, true, 0xff, 0},  // header not known
    };
    for (auto &c : cases) {
        Ctx t;
        t.header(c.color_type, c.depth);
        t.ctx->flags = c.after ? 0 : PNG_CTX_FILLER_AFTER;  // the request must set or clear it
        png_set_filler(t.ctx, c.filler, c.position);
        EXPECT_EQ(t.ctx->transformations, PNG_XFORM_FILLER);
        EXPECT_EQ(t.ctx->filler, c.stored);
        EXPECT_EQ((t.ctx->flags & PNG_CTX_FILLER_AFTER) != 0, c.after);
        EXPECT_EQ(t.ctx->app_channels, c.app_channels);
    }
    Ctx t;
    t.header(2, 16);
    // Adding alpha is a filler request plus one more bit, so both bits must be present.
    png_set_add_alpha(t.ctx, 0xffff, PNG_FILLER_TRAILING);
    EXPECT_EQ(t.ctx->transformations, PNG_XFORM_FILLER | PNG_XFORM_ADD_ALPHA);
    EXPECT_EQ(t.ctx->filler, 0xffff);
}

TEST(Requests, ShiftStoresValuesAsGiven) {
    Ctx t;
    // The fields are red, green, blue, gray and alpha. 0 and 17 lie outside the 1 to 16 bits a
    // sample can have, and the request must neither reject nor clamp them.
    png_sig_bits sb = {0, 5, 17, 1, 0};
    png_set_shift(t.ctx, &sb);
    EXPECT_EQ(t.ctx->transformations, PNG_XFORM_SHIFT);
    EXPECT_EQ(t.ctx->shift_bits.red, 0);
    EXPECT_EQ(t.ctx->shift_bits.green, 5);
    EXPECT_EQ(t.ctx->shift_bits.blue, 17);
    EXPECT_EQ(t.ctx->shift_bits.gray, 1);
    EXPECT_EQ(t.ctx->shift_bits.alpha, 0);
}

TEST(Requests, InterlaceHandling) {
    Ctx plain;
    // The return value is the number of passes the caller has to make over the rows: 1 without
    // interlacing, 7 for Adam7.
    EXPECT_EQ(png_set_interlace_handling(plain.ctx), 1);
    EXPECT_EQ(plain.ctx->transformations, 0u);
    Ctx adam7;
    adam7.ctx->interlace_type = PNG_INTERLACE_ADAM7;
    EXPECT_EQ(png_set_interlace_handling(adam7.ctx), 7);
    EXPECT_EQ(adam7.ctx->transformations, PNG_XFORM_INTERLACE);
}

TEST(Requests, UserTransformInfoKeepsLowBytes) {
    Ctx t;
    int datum = 0;
    // Depth and channels are kept in 8 bits each: 0x110 becomes 0x10 and 0x204 becomes 0x04.
    // Storing them must not switch on a transformation.
    png_set_user_transform_info(t.ctx, &datum, 0x110, 0x204);
    EXPECT_EQ(png_get_user_transform_ptr(t.ctx), &datum);
    EXPECT_EQ(t.ctx->user_transform_depth, 0x10);
    EXPECT_EQ(t.ctx->user_transform_channels, 0x04);
    EXPECT_EQ(t.ctx->transformations, 0u);
}

TEST(Requests, IgnoredOnceRowsHaveStarted) {
    Ctx t;
    t.header(2, 16);
    // This flag marks row setup as done. Both requests below would be valid for 16-bit RGB, so the
    // flag alone is what turns them away, with one warning apiece.
    t.ctx->flags |= PNG_CTX_ROW_INIT_DONE;
    png_set_swap(t.ctx);
    png_set_filler(t.ctx, 0xff, PNG_FILLER_TRAILING);
    EXPECT_EQ(t.ctx->transformations, 0u);
    EXPECT_EQ(t.cap.warnings.size(), 2u);
    // The row readers' own interlace request is still honoured.
    t.ctx->interlace_type = 1;
    EXPECT_EQ(png_set_interlace_handling(t.ctx), 7);
}

}  // namespace
