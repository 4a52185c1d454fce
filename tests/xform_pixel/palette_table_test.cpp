// The read pipeline's palette expansion (a table kept across rows) against
// png_do_expand_palette: every index depth, output kind and many widths, and
// rows after the palette or alpha values changed.
#include "tests/common/fixture.h"
#include "transform/palette_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace lumora_test;

namespace {

// The context borrows the palette array held here, so an edit to it reaches the pipeline with no
// further call. cap comes before ctx because new_context takes its address.
struct TableCtx {
    Capture cap;
    png_struct *ctx = new_context(&cap);
    png_palette_color palette[256];
    std::mt19937 rng{99};
    TableCtx() {
        for (auto &e : palette) {
            e.red = static_cast<unsigned char>(rng());
            e.green = static_cast<unsigned char>(rng());
            e.blue = static_cast<unsigned char>(rng());
        }
        ctx->palette = palette;
    }
    ~TableCtx() {
        // The palette is a member array the context does not own, so it is detached before the
        // context is freed.
        ctx->palette = nullptr;
        free_context(ctx);
    }

    // One row through both; the whole buffer (guard bytes too) must agree.
    void check(unsigned depth, uint32_t width, const uint8_t *alpha, int num_trans) {
        // RGBA, at four bytes per pixel, is the widest output; the other 40 bytes are the guard.
        // The random fill also supplies the packed indices.
        const size_t bytes = size_t{width} * 4 + 40;
        std::vector<unsigned char> want(bytes);
        for (auto &b : want) b = static_cast<unsigned char>(rng());
        std::vector<unsigned char> got = want;
        png_row_info ri{};
        ri.color_type = PNG_COLOR_TYPE_PALETTE;
        ri.bit_depth = static_cast<uint8_t>(depth);
        ri.channels = 1;
        ri.pixel_depth = static_cast<uint8_t>(depth);
        ri.width = width;
        // Rounds up to whole bytes: 3 pixels of 2 bits are 6 bits, and (6 + 7) / 8 gives 1.
        ri.rowbytes = static_cast<uint32_t>((uint64_t{width} * depth + 7) / 8);
        png_row_info ri_want = ri;
        png_do_expand_palette(&ri_want, want.data(), palette, alpha, num_trans);
        lumora::xform::expand_palette_row(ctx, &ri, got.data(), alpha, num_trans);
        SCOPED_TRACE("depth " + std::to_string(depth) + " width " + std::to_string(width) +
                     " trans " + std::to_string(alpha != nullptr ? num_trans : -99));
        // A failed ASSERT returns from check alone; the calling test goes on to its next row.
        ASSERT_EQ(got, want);
        ASSERT_EQ(ri.color_type, ri_want.color_type);
        ASSERT_EQ(ri.pixel_depth, ri_want.pixel_depth);
        ASSERT_EQ(ri.rowbytes, ri_want.rowbytes);
    }
};

TEST(PaletteTable, MatchesPlainExpansion) {
    TableCtx t;
    uint8_t alpha[256];
    for (auto &a : alpha) a = static_cast<uint8_t>(t.rng());
    for (unsigned depth : {1u, 2u, 4u, 8u}) {
        std::vector<uint32_t> widths;
        for (uint32_t w = 0; w <= 70; ++w) widths.push_back(w);
        widths.push_back(1001);
        for (uint32_t w : widths) {
            // One context serves all depths and widths, so a table left by an earlier row meets a
            // new alpha pointer or count here.
            t.check(depth, w, nullptr, 0);
            for (int num_trans : {0, 1, 7, 256, -1}) t.check(depth, w, alpha, num_trans);
        }
    }
}

TEST(PaletteTable, FollowsChangedPaletteAndAlpha) {
    TableCtx t;
    uint8_t alpha[256];
    for (auto &a : alpha) a = static_cast<uint8_t>(t.rng());
    for (bool rgba : {false, true}) {
        t.check(8, 300, rgba ? alpha : nullptr, 200);
        t.palette[255].green ^= 0x40;  // the last entry, after every alpha value
        t.check(8, 300, rgba ? alpha : nullptr, 200);
        // Index 199 is the last one a count of 200 covers; with null alpha the edit must make no
        // difference.
        alpha[199] ^= 0x11;
        t.check(8, 300, rgba ? alpha : nullptr, 200);
        t.check(2, 300, rgba ? alpha : nullptr, 201);
    }
}

TEST(PaletteTable, NoPaletteOrOtherRowsAreLeftAlone) {
    TableCtx t;
    std::vector<unsigned char> row(64, 0x3c);
    png_row_info ri{};
    ri.color_type = PNG_COLOR_TYPE_GRAY;
    ri.bit_depth = 8;
    ri.width = 16;
    // The buffer could hold 16 pixels of 4 bytes, so an unwanted expansion would show in it.
    lumora::xform::expand_palette_row(t.ctx, &ri, row.data(), nullptr, 0);
    EXPECT_EQ(row, std::vector<unsigned char>(64, 0x3c));
    EXPECT_EQ(ri.color_type, PNG_COLOR_TYPE_GRAY);
    ri.color_type = PNG_COLOR_TYPE_PALETTE;
    // Palette indices have 1, 2, 4 or 8 bits, so a depth of 3 must change nothing.
    ri.bit_depth = 3;
    lumora::xform::expand_palette_row(t.ctx, &ri, row.data(), nullptr, 0);
    EXPECT_EQ(row, std::vector<unsigned char>(64, 0x3c));
}

}  // namespace
