// png_do_read_interlace against a pixel-by-pixel reference: passes 0..5,
// every pixel depth, both packed orders, both paths, pass widths 0..200 and
// a few long ones.  The row legitimately grows to pass width x column step
// pixels; the guard starts there.
#include "read/rows_internal.h"
#include "tests/rows/context.h"
#include "tests/rows/reference.h"

#include <gtest/gtest.h>

#include <string>

using namespace lumora_test;
using namespace rows_test;

namespace {

constexpr unsigned kDepths[] = {1, 2, 4, 8, 16, 24, 32, 48, 64};
constexpr size_t kGuard = 29;

// Runs one expansion in ctx on a fresh random buffer and checks it.
void check_expansion(png_struct *ctx, std::mt19937 &rng, int pass, unsigned depth, uint32_t width,
                     bool packswap) {
    const unsigned repeat = static_cast<unsigned>(png_pass_inc[pass]);
    const uint64_t wide = uint64_t(width) * repeat;
    const size_t wide_bytes = rows_ref::row_bytes(wide, depth);
    // Filter byte, the widened row (its tail stale), then the guard.
    auto buffer = rows_ref::random_bytes(rng, 1 + wide_bytes + kGuard);
    auto want = buffer;
    rows_ref::expand(want.data() + 1, width, depth, repeat, packswap);

    ctx->row_buffer = buffer.data();
    ctx->pass = static_cast<uint8_t>(pass);
    ctx->transformations = packswap ? PNG_XFORM_PACKSWAP : 0;
    ctx->row_info = png_row_info{};
    ctx->row_info.width = width;
    ctx->row_info.rowbytes = static_cast<uint32_t>(rows_ref::row_bytes(width, depth));
    ctx->row_info.pixel_depth = static_cast<uint8_t>(depth);
    ctx->row_info.bit_depth = static_cast<uint8_t>(depth < 8 ? depth : 8);
    png_do_read_interlace(ctx);
    ctx->row_buffer = nullptr;

    SCOPED_TRACE("pass " + std::to_string(pass) + " depth " + std::to_string(depth) + " width " +
                 std::to_string(width) + (packswap ? " packswap" : ""));
    ASSERT_EQ(buffer, want);
    ASSERT_EQ(ctx->row_info.width, wide);
    ASSERT_EQ(ctx->row_info.rowbytes, wide_bytes);
}

class ExpandIdentity : public ::testing::TestWithParam<Path> {};

TEST_P(ExpandIdentity, EveryPassDepthAndWidthMatchesReference) {
    std::mt19937 rng(99);
    Capture cap;
    png_struct *ctx = rows_context(&cap, GetParam());
    std::vector<uint32_t> widths;
    for (uint32_t w = 0; w <= 200; ++w) widths.push_back(w);
    for (uint32_t w : {1023u, 2049u, 5000u}) widths.push_back(w);
    for (int pass = 0; pass < 6; ++pass)
        for (unsigned depth : kDepths)
            for (uint32_t w : widths)
                for (bool packswap : {false, true}) {
                    if (packswap && depth >= 8 && w % 7 != 0) continue;  // no effect on bytes
                    check_expansion(ctx, rng, pass, depth, w, packswap);
                    if (HasFatalFailure()) return free_context(ctx);
                }
    EXPECT_TRUE(cap.warnings.empty());
    free_context(ctx);
}

INSTANTIATE_TEST_SUITE_P(Paths, ExpandIdentity, ::testing::ValuesIn(kAllPaths),
                         [](const auto &info) { return std::string(path_name(info.param)); });

// Pass 5 of a 1-bit row of three pixels: six pixels, each source pixel
// twice; with packswap the low bits come first.
TEST(ExpandPacked, OneBitPassFiveBothOrders) {
    Capture cap;
    png_struct *ctx = rows_context(&cap, Path::Defaults);
    struct Case {
        bool packswap;
        unsigned char in, out;
    } cases[] = {
        {false, 0xA0 | 0x1F, 0xCC | 0x03},  // pixels 1,0,1 (high bits first); low 2 bits untouched
        {true, 0x05 | 0xF8, 0x33 | 0xC0},   // pixels 1,0,1 (low bits first); high 2 bits untouched
    };
    for (const Case &k : cases) {
        unsigned char buffer[3] = {0, k.in, 0x5A};
        ctx->row_buffer = buffer;
        ctx->pass = 5;
        ctx->transformations = k.packswap ? PNG_XFORM_PACKSWAP : 0;
        ctx->row_info = png_row_info{};
        ctx->row_info.width = 3;
        ctx->row_info.rowbytes = 1;
        ctx->row_info.pixel_depth = 1;
        png_do_read_interlace(ctx);
        ctx->row_buffer = nullptr;
        EXPECT_EQ(buffer[1], k.out) << k.packswap;
        EXPECT_EQ(buffer[2], 0x5A);
        EXPECT_EQ(ctx->row_info.width, 6u);
        EXPECT_EQ(ctx->row_info.rowbytes, 1u);
    }
    free_context(ctx);
}

// Pass expansion is gated by its flag alone: no threshold applies, and only
// the kernel sizes (1, 2, 3, 4, 8 bytes) and repeats (2, 4, 8) qualify.
TEST(ExpandSelection, FlagAloneChoosesTheKernel) {
    Capture cap;
    png_struct *ctx = rows_context(&cap, Path::Defaults);
    const bool built = LUMORA_ROWS_SSE2 != 0;
    png_set_mmx_thresholds(ctx, 255, 0xFFFFFFFFu);
    for (unsigned bpp : {1u, 2u, 3u, 4u, 8u})
        for (unsigned repeat : {2u, 4u, 8u})
            EXPECT_EQ(lumora::rows::fast_expand_selected(ctx, bpp, repeat), built);
    EXPECT_FALSE(lumora::rows::fast_expand_selected(ctx, 6, 2));
    EXPECT_FALSE(lumora::rows::fast_expand_selected(ctx, 3, 1));
    png_set_asm_flags(ctx, PNG_ASM_ROUTINE_BITS & ~PNG_ASM_MMX_EXPAND_PASS);
    EXPECT_FALSE(lumora::rows::fast_expand_selected(ctx, 4, 8));
    free_context(ctx);
}

}  // namespace
