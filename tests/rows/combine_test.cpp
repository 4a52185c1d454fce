// png_combine_row against a pixel-by-pixel reference, for every depth, pass
// and mask the readers use (plus arbitrary masks on packed rows), in both
// packed orders; and the whole-row copy of mask 0xff.
#include "tests/rows/context.h"
#include "tests/rows/reference.h"

#include <gtest/gtest.h>

#include <string>

using namespace lumora_test;
using namespace rows_test;

namespace {

constexpr unsigned kDepths[] = {1, 2, 4, 8, 16, 24, 32, 48, 64};
constexpr size_t kGuard = 19;

struct Combiner {
    Capture cap;
    png_struct *ctx = rows_context(&cap, Path::Defaults);
    ~Combiner() {
        ctx->row_buffer = nullptr;
        free_context(ctx);
    }
    // Describes a current row of `src` (a row buffer, filter byte first).
    void set_row(std::vector<unsigned char> &src, uint32_t image_width, uint32_t row_width,
                 unsigned depth, int pass, bool packswap) {
        ctx->row_buffer = src.data();
        ctx->width = image_width;
        ctx->pass = static_cast<uint8_t>(pass);
        ctx->transformations = packswap ? PNG_XFORM_PACKSWAP : 0;
        ctx->row_info = png_row_info{};
        ctx->row_info.width = row_width;
        ctx->row_info.rowbytes = static_cast<uint32_t>(rows_ref::row_bytes(row_width, depth));
        ctx->row_info.pixel_depth = static_cast<uint8_t>(depth);
    }
};

TEST(CombineMasked, EveryDepthPassAndMaskMatchesReference) {
    std::mt19937 rng(7);
    Combiner c;
    std::vector<uint32_t> widths;
    for (uint32_t w = 0; w <= 70; ++w) widths.push_back(w);
    for (uint32_t w : {1000u, 4099u}) widths.push_back(w);
    for (unsigned depth : kDepths)
        for (int pass = 0; pass < 7; ++pass)
            for (uint32_t w : widths)
                for (bool packswap : {false, true}) {
                    std::vector<int> masks = {png_pass_mask[pass], png_pass_dsp_mask[pass]};
                    if (depth < 8) masks.push_back(static_cast<int>(rng() % 255));
                    for (int mask : masks) {
                        if (mask == 0xff) continue;  // the whole-row copy, tested below
                        const size_t bytes = rows_ref::row_bytes(w, depth);
                        auto src = rows_ref::random_bytes(rng, 1 + bytes);
                        auto dst = rows_ref::random_bytes(rng, bytes + kGuard);
                        auto want = dst;
                        rows_ref::combine(want.data(), src.data() + 1, w, depth, mask, pass, packswap);
                        c.set_row(src, w, w, depth, pass, packswap);
                        png_combine_row(c.ctx, dst.data(), mask);
                        ASSERT_EQ(dst, want) << "depth " << depth << " pass " << pass << " width "
                                             << w << " mask " << mask << " packswap " << packswap;
                    }
                }
    EXPECT_TRUE(c.cap.warnings.empty());
}

TEST(CombineMasked, SpecificCases) {
    Combiner c;
    // 1-bit row of width 5, mask 0x08: pixel 4 only.
    std::vector<unsigned char> src = {0, 0xFF};
    unsigned char dst[2] = {0x00, 0x3C};
    c.set_row(src, 5, 5, 1, 1, false);
    png_combine_row(c.ctx, dst, 0x08);
    EXPECT_EQ(dst[0], 0x08);
    EXPECT_EQ(dst[1], 0x3C);
    // 8-bit row in pass 0 with mask 0x80: every pixel, as with 0xff.
    std::vector<unsigned char> row8 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    std::vector<unsigned char> out8(12, 0xEE);
    c.set_row(row8, 11, 11, 8, 0, false);
    png_combine_row(c.ctx, out8.data(), 0x80);
    EXPECT_EQ(out8, (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xEE}));
}

// Mask 0xff copies the current row's own length.  A pass row that was not
// widened is shorter than the image width; nothing past it may reach the
// caller's row.
TEST(CombineWhole, CopiesTheCurrentRowLength) {
    Combiner c;
    for (unsigned depth : kDepths) {
        std::mt19937 rng(depth);
        const uint32_t image_width = 37, pass_width = 5;  // pass 0 of a 37-wide image
        auto src = rows_ref::random_bytes(rng, 1 + rows_ref::row_bytes(image_width, depth));
        auto dst = rows_ref::random_bytes(rng, rows_ref::row_bytes(image_width, depth) + kGuard);
        auto want = dst;
        const size_t n = rows_ref::row_bytes(pass_width, depth);
        std::copy(src.begin() + 1, src.begin() + 1 + n, want.begin());
        c.set_row(src, image_width, pass_width, depth, 0, false);
        png_combine_row(c.ctx, dst.data(), 0xff);
        EXPECT_EQ(dst, want) << depth;

        // A full-width row: the whole image width.
        want = dst;
        std::copy(src.begin() + 1, src.end(), want.begin());
        c.set_row(src, image_width, image_width, depth, 6, false);
        png_combine_row(c.ctx, dst.data(), 0xff);
        EXPECT_EQ(dst, want) << depth;
    }
    EXPECT_TRUE(c.cap.warnings.empty());
}

TEST(CombineMasked, InvalidDepthWarnsAndLeavesDestination) {
    Combiner c;
    for (unsigned depth : {3u, 12u, 40u, 0u}) {
        std::vector<unsigned char> src(64, 0x11);
        std::vector<unsigned char> dst(64, 0x99);
        c.set_row(src, 8, 8, depth, 2, false);
        png_combine_row(c.ctx, dst.data(), 0x88);
        EXPECT_EQ(dst, std::vector<unsigned char>(64, 0x99)) << depth;
    }
    EXPECT_EQ(c.cap.warnings,
              std::vector<std::string>(4, "Invalid row_info.pixel_depth in pnggccrd"));
}

}  // namespace
