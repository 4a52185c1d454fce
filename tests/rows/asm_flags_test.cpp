// Processor detection, the asm_flags word, thresholds and mask queries, the
// path selection they drive, and the exported tables and objects.
#include "read/rows_internal.h"
#include "tests/rows/context.h"

#include <gtest/gtest.h>

using namespace lumora_test;
using namespace rows_test;

namespace {

#if defined(__x86_64__)
constexpr int kHasMmx = 1;  // every x86-64 processor has MMX
#else
constexpr int kHasMmx = 0;
#endif

TEST(AsmDetect, AnswersTheProcessorAndStaysStable) {
    EXPECT_EQ(png_mmx_support(), kHasMmx);
    // The second call is answered from the cached detection and must agree with the first.
    EXPECT_EQ(png_mmx_support(), kHasMmx);
}

TEST(AsmInit, DefaultsFollowDetection) {
    Capture cap;
    png_struct *ctx = older_context(&cap);
    // With MMX the low eight bits all come on, 0x300 becoming 0x3FF. Without it the preset Up bit
    // has to go again, leaving 0x301.
    ctx->asm_flags = 0x300u | PNG_ASM_MMX_UP;  // bits above 0x80 survive
    // An arbitrary preset, so that both branches below prove the thresholds are overwritten, even
    // when the new value is 0.
    ctx->mmx_bitdepth_threshold = 77;
    ctx->mmx_rowbytes_threshold = 77;
    png_init_mmx_flags(ctx);
    if (kHasMmx) {
        EXPECT_EQ(ctx->asm_flags, 0x3FFu);
        EXPECT_EQ(png_get_mmx_bitdepth_threshold(ctx), 9);
        EXPECT_EQ(png_get_mmx_rowbytes_threshold(ctx), 128u);
    } else {
        EXPECT_EQ(ctx->asm_flags, 0x301u);
        EXPECT_EQ(png_get_mmx_bitdepth_threshold(ctx), 0);
        EXPECT_EQ(png_get_mmx_rowbytes_threshold(ctx), 0u);
    }
    EXPECT_TRUE(cap.warnings.empty());
    free_context(ctx);
}

TEST(AsmSetFlags, ReplacesOnlyRoutineBitsWhenBuiltAndPresent) {
    Capture cap;
    png_struct *ctx = new_context(&cap);
    ctx->asm_flags = 0x100u | PNG_ASM_MMX_BUILT | PNG_ASM_MMX_PRESENT | PNG_ASM_MMX_UP;
    // The request also carries high bits that must not get through. Of the old word 0x100, BUILT
    // and PRESENT stay, while Up goes because it is not asked for.
    png_set_asm_flags(ctx, 0xFFFFFF00u | PNG_ASM_MMX_EXPAND_PASS | PNG_ASM_MMX_SPARE_80);
    EXPECT_EQ(png_get_asm_flags(ctx), 0x100u | PNG_ASM_MMX_BUILT | PNG_ASM_MMX_PRESENT |
                                          PNG_ASM_MMX_EXPAND_PASS | PNG_ASM_MMX_SPARE_80);
    // Asking for nothing clears the routine bits and still leaves BUILT and PRESENT alone.
    png_set_asm_flags(ctx, 0);
    EXPECT_EQ(png_get_asm_flags(ctx), 0x100u | PNG_ASM_MMX_BUILT | PNG_ASM_MMX_PRESENT);

    // Without a detected processor the routine bits are cleared, whatever is asked.
    ctx->asm_flags = PNG_ASM_MMX_BUILT | PNG_ASM_ROUTINE_BITS;
    png_set_asm_flags(ctx, PNG_ASM_ROUTINE_BITS);
    EXPECT_EQ(png_get_asm_flags(ctx), PNG_ASM_MMX_BUILT);
    // The mirror case: a processor is present but BUILT is missing, and the routine bits are
    // refused just the same.
    ctx->asm_flags = PNG_ASM_MMX_PRESENT | PNG_ASM_MMX_UP;
    png_set_asm_flags(ctx, PNG_ASM_ROUTINE_BITS);
    EXPECT_EQ(png_get_asm_flags(ctx), PNG_ASM_MMX_PRESENT);
    free_context(ctx);
}

// A null context is accepted throughout: the setters do nothing and the getters answer 0.
TEST(AsmSetFlags, NullContextAndGetters) {
    png_set_asm_flags(nullptr, 0xff);
    png_set_mmx_thresholds(nullptr, 1, 2);
    EXPECT_EQ(png_get_asm_flags(nullptr), 0u);
    EXPECT_EQ(png_get_mmx_bitdepth_threshold(nullptr), 0);
    EXPECT_EQ(png_get_mmx_rowbytes_threshold(nullptr), 0u);

    Capture cap;
    png_struct *ctx = new_context(&cap);
    png_set_mmx_thresholds(ctx, 200, 0xFFFFFFFEu);  // stored whether or not MMX exists
    EXPECT_EQ(png_get_mmx_bitdepth_threshold(ctx), 200);
    EXPECT_EQ(png_get_mmx_rowbytes_threshold(ctx), 0xFFFFFFFEu);
    free_context(ctx);
}

// Selectors behave as bits: 2 contributes nothing, so 3 gives the same mask as reading alone. The
// variant is filled in even when the mask is 0, and a null variant pointer is allowed.
TEST(AsmMasks, SelectorsAndVariant) {
    EXPECT_EQ(png_get_asm_flagmask(PNG_ASM_SELECT_READ), 0xfcu);
    EXPECT_EQ(png_get_asm_flagmask(2), 0u);
    EXPECT_EQ(png_get_asm_flagmask(3), 0xfcu);
    EXPECT_EQ(png_get_asm_flagmask(0), 0u);
    EXPECT_EQ(png_get_mmx_flagmask(1, nullptr), 0xfcu);
    int variant = -1;
    EXPECT_EQ(png_get_mmx_flagmask(2, &variant), 0u);
    EXPECT_EQ(variant, PNG_ASM_VARIANT_ID);
    EXPECT_EQ(variant, 2);
}

// The accelerated Up takes the flag and both thresholds, compared unsigned
// and inclusively; a context with asm_flags 0 takes no accelerated path.
TEST(AsmSelection, UpFollowsFlagAndThresholds) {
    Capture cap;
    png_struct *ctx = rows_context(&cap, Path::Defaults);
    // Without the SSE2 build or a detected processor, every case must come out as not selected.
    const bool built = LUMORA_ROWS_SSE2 != 0 && kHasMmx;
    png_row_info info{};
    // The defaults are depth 9 and 128 row bytes. 16/128 and 9/128 sit exactly on a threshold and
    // pass; 16/127 is one byte short, and 8/4096 fails on depth however long the row is.
    struct Case {
        uint8_t depth;
        uint32_t rowbytes;
        bool fast;
    } cases[] = {{16, 128, true}, {16, 127, false}, {8, 4096, false},
                 {9, 128, true},  {64, 1u << 20, true}, {1, 1000, false}};
    for (const Case &k : cases) {
        info.pixel_depth = k.depth;
        info.rowbytes = k.rowbytes;
        EXPECT_EQ(lumora::rows::fast_up_selected(ctx, &info), built && k.fast)
            << int(k.depth) << " " << k.rowbytes;
    }
    // Keeps the other routine bits and uses a deep, long row, so the missing Up flag is the only
    // thing left to refuse it.
    png_set_asm_flags(ctx, PNG_ASM_ROUTINE_BITS & ~PNG_ASM_MMX_UP);
    info.pixel_depth = 64;
    info.rowbytes = 1u << 20;
    EXPECT_FALSE(lumora::rows::fast_up_selected(ctx, &info));
    free_context(ctx);

    // The older initialisation leaves asm_flags and the thresholds 0.
    png_struct *older = older_context(&cap);
    EXPECT_EQ(older->asm_flags, 0u);
    EXPECT_EQ(older->mmx_bitdepth_threshold, 0);
    EXPECT_EQ(older->mmx_rowbytes_threshold, 0u);
    // The row in info still exceeds both zero thresholds, so here too it is the flag that decides.
    EXPECT_FALSE(lumora::rows::fast_up_selected(older, &info));
    for (unsigned bpp : {1u, 2u, 3u, 4u, 8u})
        EXPECT_FALSE(lumora::rows::fast_expand_selected(older, bpp, 8));
    free_context(older);
}

// The seven entries are the Adam7 passes. In the masks the top bit is the leftmost of eight
// pixels: pass 3 starts at column 2 with step 4, so columns 2 and 6 give 0x22. Its display mask
// widens each pixel to the pass width of 2, giving 0x33.
TEST(AsmExports, TablesAndObjects) {
    const int start[7] = {0, 4, 0, 2, 0, 1, 0}, inc[7] = {8, 8, 4, 4, 2, 2, 1};
    const int ystart[7] = {0, 0, 4, 0, 2, 0, 1}, yinc[7] = {8, 8, 8, 4, 4, 2, 2};
    const int mask[7] = {0x80, 0x08, 0x88, 0x22, 0xaa, 0x55, 0xff};
    const int dsp[7] = {0xff, 0x0f, 0xff, 0x33, 0xff, 0x55, 0xff};
    const int width[7] = {8, 4, 4, 2, 2, 1, 1};
    for (int p = 0; p < 7; ++p) {
        EXPECT_EQ(png_pass_start[p], start[p]);
        EXPECT_EQ(png_pass_inc[p], inc[p]);
        EXPECT_EQ(png_pass_ystart[p], ystart[p]);
        EXPECT_EQ(png_pass_yinc[p], yinc[p]);
        EXPECT_EQ(png_pass_mask[p], mask[p]);
        EXPECT_EQ(png_pass_dsp_mask[p], dsp[p]);
        EXPECT_EQ(png_pass_width[p], width[p]);
    }
    EXPECT_EQ(_LBCarryMask, 0x0101010101010101ull);
    EXPECT_EQ(_HBClearMask, 0x7f7f7f7f7f7f7f7full);
    // The OR is 0 only if every one of the five objects is 0.
    EXPECT_EQ(_ActiveMask | _ActiveMask2 | _ActiveMaskEnd | _ShiftBpp | _ShiftRem, 0u);
}

// ---- first use -----------------------------------------------------------
// The cached detection is process-wide and never reset, so each of these
// runs in a fresh process of its own (a death test re-executing the binary).

int count_first_use_warnings(const Capture &cap) {
    int n = 0;
    for (const auto &w : cap.warnings) n += w == "asm_flags may not have been initialized";
    return n;
}

// The older initialisation: a context whose asm_flags were never set up,
// in a process where no detection has happened.
[[noreturn]] void run_rows_on_older_context() {
    Capture cap;
    png_struct *ctx = older_context(&cap);
    // The first byte is the filter type and the row follows it. One 4-byte pixel expanded for pass
    // 0 becomes 8 pixels, 32 bytes, which fits.
    unsigned char buffer[1 + 64] = {};
    unsigned char prev[64] = {};
    unsigned char out[64] = {};
    ctx->row_buffer = buffer;
    ctx->width = 8;
    ctx->pass = 0;
    ctx->row_info.width = 1;
    ctx->row_info.rowbytes = 4;
    ctx->row_info.pixel_depth = 32;
    png_read_filter_row(ctx, &ctx->row_info, buffer + 1, prev, 2);
    png_do_read_interlace(ctx);
    png_combine_row(ctx, out, 0xff);
    png_read_filter_row(ctx, &ctx->row_info, buffer + 1, prev, 1);
    // Four routine calls must leave exactly one warning and asm_flags still 0. A row width of 8
    // shows that the interlace expansion really ran, on the plain path.
    bool ok = count_first_use_warnings(cap) == 1 && cap.warnings.size() == 1 &&
              cap.warnings[0] == "asm_flags may not have been initialized" &&
              ctx->asm_flags == 0 && ctx->row_info.width == 8 &&
              !lumora::rows::fast_up_selected(ctx, &ctx->row_info) &&
              !lumora::rows::fast_expand_selected(ctx, 4, 8);
    free_context(ctx);  // a leak would change the child's exit status
    std::exit(ok ? 0 : 1);
}

[[noreturn]] void run_rows_after_creator_defaults() {
    Capture cap;
    png_struct *ctx = new_context(&cap);  // the creator detects
    unsigned char row[4] = {1, 2, 3, 4}, prev[4] = {};
    png_row_info info{};
    info.rowbytes = 4;
    info.pixel_depth = 8;
    png_read_filter_row(ctx, &info, row, prev, 1);
    const bool ok = cap.warnings.empty();
    free_context(ctx);
    std::exit(ok ? 0 : 1);
}

// `which` picks the routine that is first to touch the undetected state, and that one must give
// the warning.
[[noreturn]] void run_each_routine_first(int which) {
    Capture cap;
    png_struct *ctx = older_context(&cap);
    // Sixteen bytes leave room for the two one-byte pixels widened eightfold.
    unsigned char buffer[1 + 16] = {}, prev[16] = {}, out[16] = {};
    ctx->row_buffer = buffer;
    ctx->width = 2;
    ctx->row_info.width = 2;
    ctx->row_info.rowbytes = 2;
    ctx->row_info.pixel_depth = 8;
    if (which == 0) png_read_filter_row(ctx, &ctx->row_info, buffer + 1, prev, 3);
    if (which == 1) png_do_read_interlace(ctx);
    if (which == 2) png_combine_row(ctx, out, 0xff);
    const bool warned = count_first_use_warnings(cap) == 1;
    // Detection has run: further routines are silent.
    png_combine_row(ctx, out, 0xff);
    png_read_filter_row(ctx, &ctx->row_info, buffer + 1, prev, 0);
    // The total is still one after two more calls, so the warning belongs to the first use and not
    // to each routine.
    const bool ok = warned && cap.warnings.size() == 1 && png_mmx_support() == kHasMmx;
    free_context(ctx);
    std::exit(ok ? 0 : 1);
}

class AsmFirstUse : public ::testing::Test {
protected:
    // The default style only forks, and the child would inherit a detection already cached by
    // earlier tests.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(AsmFirstUse, OlderContextWarnsOnceAndRunsNoAcceleratedPath) {
    EXPECT_EXIT(run_rows_on_older_context(), ::testing::ExitedWithCode(0), "");
}

TEST_F(AsmFirstUse, NoWarningOnceACreatorHasDetected) {
    EXPECT_EXIT(run_rows_after_creator_defaults(), ::testing::ExitedWithCode(0), "");
}

TEST_F(AsmFirstUse, EachRowRoutineChecks) {
    // Every round starts a new process, so each routine in turn meets a state without detection.
    for (int which = 0; which < 3; ++which)
        EXPECT_EXIT(run_each_routine_first(which), ::testing::ExitedWithCode(0), "") << which;
}

}  // namespace
