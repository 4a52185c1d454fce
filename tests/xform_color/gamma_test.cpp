// The gamma request, the table builder and the gamma row step.
#include "core/png.h"
#include "tests/common/fixture.h"
#include "tests/xform_color/row_support.h"
#include "transform/gamma_table.h"
#include "transform/request_guard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace lumora_test;
using namespace xcolor_test;

namespace {

// Follows gamma correction through its three stages: png_set_gamma stores the two exponents and
// decides whether correction is needed, png_build_gamma_table turns them into lookup tables kept
// in the context, and png_do_gamma applies tables to a row. The first two are tested through a
// fixture with a real context, whose captured messages and allocation counts are checked as well.
// Some tests write the context fields directly to reach states that the request would refuse. The
// row tests need no context and pass in tables of their own.
constexpr char kBadGamma[] = "Ignoring gamma that is not positive and finite";

// Gives each test a fresh context that reports its warnings and errors to cap and its allocations
// to alloc.
class GammaContext : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx = new_context(&cap, &alloc);
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override {
        // The tables go first, as the pointers to them are stored in the context. The live count
        // is checked after both calls, so a table that was left behind fails the test.
        lumora::xform_gamma::free_gamma_tables(ctx);
        free_context(ctx);
        EXPECT_EQ(alloc.live, 0) << "gamma tables leaked";
    }
    // Sets just the two image fields that the gamma code is tested on here. Everything else keeps
    // its value, so a test that calls this repeatedly must reset the transformations itself where
    // they matter.
    void image(unsigned color_type, unsigned depth) {
        ctx->color_type = static_cast<uint8_t>(color_type);
        ctx->bit_depth = static_cast<uint8_t>(depth);
    }
    // 16-bit lookup through the context's main table.
    uint32_t main16(uint32_t v) const {
        // The low byte, shifted, picks the sub-table and the high byte the entry: 32768 is 0x8000
        // and reads entry 128 of sub-table 0. The 16-bit table must have been built before.
        return ctx->gamma_16_table[(v & 0xff) >> ctx->gamma_shift][v >> 8];
    }
    Capture cap;
    AllocCounter alloc;
    png_struct *ctx = nullptr;
};

// ---- png_set_gamma -------------------------------------------------------

TEST_F(GammaContext, RequestSetsCorrectionOnlyWhenNeeded) {
    struct Case {
        unsigned color_type;
        double display, file;
        // For gray and RGB this depends on how far display * file is from 1: a product of 1.04 is
        // left alone and 1.06 is corrected.
        bool corrected;
    } cases[] = {
        {PNG_COLOR_TYPE_RGB, 2.2, 1 / 2.2, false},        // gammas cancel
        {PNG_COLOR_TYPE_RGB_ALPHA, 2.2, 1 / 2.2, true},   // alpha: composition needs tables
        {PNG_COLOR_TYPE_PALETTE, 2.2, 1 / 2.2, true},     // palette is corrected in place
        {PNG_COLOR_TYPE_GRAY_ALPHA, 1.0, 1.0, true},
        {PNG_COLOR_TYPE_GRAY, 1.0, 1.04, false},
        {PNG_COLOR_TYPE_GRAY, 1.0, 1.06, true},
        {PNG_COLOR_TYPE_RGB, 2.2, 0.45455, false},
        {PNG_COLOR_TYPE_RGB, 1.0, 0.45455, true},
        {PNG_COLOR_TYPE_RGB, 0.0, 0.45455, true},          // unknown display
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.color_type << " display " << c.display
                                        << " file " << c.file);
        // Cleared for each case, so that a gamma bit set by an earlier one cannot be taken for
        // this one's result.
        ctx->transformations = 0;
        image(c.color_type, 8);
        png_set_gamma(ctx, c.display, c.file);
        EXPECT_EQ((ctx->transformations & PNG_XFORM_GAMMA) != 0, c.corrected);
        // The fields have single precision, so the expected value gets the same cast; 1 / 2.2 as a
        // double would not compare equal. Both gammas are stored even when no correction is
        // requested.
        EXPECT_EQ(ctx->file_gamma, static_cast<float>(c.file));
        EXPECT_EQ(ctx->display_gamma, static_cast<float>(c.display));
    }
    EXPECT_TRUE(cap.warnings.empty());
}

TEST_F(GammaContext, RequestRefusesGammaThatIsNotPositiveAndFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double display, file;
    } cases[] = {
        {2.2, 0.0},   {2.2, -0.45}, {2.2, nan},   {2.2, inf}, {2.2, -inf},
        {2.2, 1e300},  // beyond single precision
        {2.2, 1e-300}, // becomes 0 in single precision
        {-2.2, 0.45}, {nan, 0.45},  {inf, 0.45},  {1e300, 0.45},
    };
    // With an alpha channel an accepted gamma would set the correction bit whatever its value, so
    // transformations staying 0 shows that the request was refused.
    image(PNG_COLOR_TYPE_RGB_ALPHA, 8);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "display " << c.display << " file " << c.file);
        cap.warnings.clear();
        png_set_gamma(ctx, c.display, c.file);
        ASSERT_EQ(cap.warnings.size(), 1u);
        EXPECT_EQ(cap.warnings[0], kBadGamma);
        EXPECT_EQ(ctx->transformations, 0u);
        // Nothing was accepted earlier in this test, so both fields must still hold zero; a
        // half-finished request that stored one of them would be caught.
        EXPECT_EQ(ctx->file_gamma, 0.0f);
        EXPECT_EQ(ctx->display_gamma, 0.0f);
    }
}

TEST_F(GammaContext, RequestAfterRowsStartedIsIgnored) {
    image(PNG_COLOR_TYPE_RGB_ALPHA, 8);
    // Sets the flag by hand to act as if row processing had begun, without decoding anything.
    ctx->flags |= PNG_CTX_ROW_INIT_DONE;
    png_set_gamma(ctx, 2.2, 0.45455);
    ASSERT_EQ(cap.warnings.size(), 1u);
    EXPECT_EQ(cap.warnings[0], lumora::xform::kLateRequestWarning);
    EXPECT_EQ(ctx->transformations, 0u);
    EXPECT_EQ(ctx->file_gamma, 0.0f);
}

// ---- 8-bit tables ----------------------------------------------------------

TEST_F(GammaContext, EightBitTablesFollowTheirExponents) {
    image(PNG_COLOR_TYPE_RGB, 8);
    png_set_gamma(ctx, 2.0, 1.0);  // main exponent 1/2, to-linear 1, from-linear 1/2
    // The two linear tables are built only if composition or gray conversion is requested, so this
    // bit has to be set before the build.
    ctx->transformations |= PNG_XFORM_BACKGROUND;
    png_build_gamma_table(ctx);
    ASSERT_NE(ctx->gamma_table, nullptr);
    ASSERT_NE(ctx->gamma_to_linear, nullptr);
    ASSERT_NE(ctx->gamma_from_linear, nullptr);
    // sqrt(64/255) * 255 + 0.5 = 128.25
    EXPECT_EQ(ctx->gamma_table[64], 128);
    // 0 and 255 are fixed points of a power curve, whatever its exponent.
    EXPECT_EQ(ctx->gamma_table[0], 0);
    EXPECT_EQ(ctx->gamma_table[255], 255);
    EXPECT_EQ(ctx->gamma_to_linear[64], 64);
    EXPECT_EQ(ctx->gamma_from_linear[64], 128);
    EXPECT_EQ(ctx->gamma_16_table, nullptr);
}

TEST_F(GammaContext, UnknownDisplayGivesIdentityAndFromLinearUsesFileGamma) {
    image(PNG_COLOR_TYPE_GRAY, 8);
    // A display gamma of 0 means unknown. The file gamma of 0.5 still gives to-linear the exponent
    // 2 and from-linear the exponent 1/2.
    png_set_gamma(ctx, 0.0, 0.5);
    ctx->transformations |= PNG_XFORM_RGB_TO_GRAY_WARN;
    png_build_gamma_table(ctx);
    ASSERT_NE(ctx->gamma_table, nullptr);
    // With no known display there is nothing to correct for, so the main table must map each value
    // to itself.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(ctx->gamma_table[i], i);
    // to-linear: 128 * 128 / 255 + 0.5 = 64.75; from-linear: sqrt(64/255) * 255 + 0.5
    EXPECT_EQ(ctx->gamma_to_linear[128], 64);
    EXPECT_EQ(ctx->gamma_from_linear[64], 128);
}

TEST_F(GammaContext, LinearTablesOnlyForCompositionOrGrayConversion) {
    image(PNG_COLOR_TYPE_RGB, 8);
    png_set_gamma(ctx, 2.2, 1.0);
    // Correction is requested but neither composition nor gray conversion, so the main table alone
    // is expected.
    png_build_gamma_table(ctx);
    EXPECT_NE(ctx->gamma_table, nullptr);
    EXPECT_EQ(ctx->gamma_to_linear, nullptr);
    EXPECT_EQ(ctx->gamma_from_linear, nullptr);
    image(PNG_COLOR_TYPE_RGB, 16);
    png_build_gamma_table(ctx);  // a rebuild frees the 8-bit tables first
    EXPECT_EQ(ctx->gamma_table, nullptr);
    EXPECT_NE(ctx->gamma_16_table, nullptr);
    EXPECT_EQ(ctx->gamma_16_to_linear, nullptr);
    EXPECT_EQ(ctx->gamma_16_from_linear, nullptr);
}

TEST_F(GammaContext, GammaOneTablesAreTheIdentity) {
    image(PNG_COLOR_TYPE_GRAY, 8);
    png_set_gamma(ctx, 1.0, 1.0);
    ctx->transformations |= PNG_XFORM_BACKGROUND;
    png_build_gamma_table(ctx);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(ctx->gamma_table[i], i);
        ASSERT_EQ(ctx->gamma_to_linear[i], i);
        ASSERT_EQ(ctx->gamma_from_linear[i], i);
    }
    // 16 bits, direct curve: exact for shift 0; with shift 4 a sample only
    // loses what its lowest four bits said.
    ctx->transformations = 0;
    image(PNG_COLOR_TYPE_GRAY, 16);
    png_build_gamma_table(ctx);
    // No significant bits are recorded at this point, which counts as all 16, so each sample has
    // an entry of its own.
    ASSERT_EQ(ctx->gamma_shift, 0);
    for (uint32_t v = 0; v < 65536; ++v) ASSERT_EQ(main16(v), v);
    // Twelve significant bits leave 16 - 12 = 4 low bits to ignore.
    ctx->significant_bits.gray = 12;
    png_build_gamma_table(ctx);
    ASSERT_EQ(ctx->gamma_shift, 4);
    // The 16 samples that differ only in their lowest four bits share one entry, so the result may
    // be off by up to 15 but not by 16.
    for (uint32_t v = 0; v < 65536; ++v) ASSERT_LT(std::abs(static_cast<int>(main16(v)) - static_cast<int>(v)), 16) << v;
}

// ---- 16-bit tables ---------------------------------------------------------

TEST_F(GammaContext, SixteenBitShiftFollowsSignificantBits) {
    struct Case {
        unsigned color_type;
        // The fourth value is gray. Colour rows carry a gray value too, and gray rows may carry
        // colours, to show that the fields of the other kind are ignored.
        png_sig_bits sbit;
        bool strip16;
        // Equals 16 minus the significant bits, kept between 0 and 8 and raised to at least 5 when
        // rows are stripped to 8 bits. Thus 12 bits give 4, while 3 bits give 13, capped at 8.
        int shift;
    } cases[] = {
        {PNG_COLOR_TYPE_GRAY, {0, 0, 0, 16, 0}, false, 0},
        {PNG_COLOR_TYPE_GRAY, {0, 0, 0, 12, 0}, false, 4},
        {PNG_COLOR_TYPE_GRAY, {0, 0, 0, 0, 0}, false, 0},     // no sBIT
        {PNG_COLOR_TYPE_GRAY, {0, 0, 0, 16, 0}, true, 5},     // only the high byte survives
        {PNG_COLOR_TYPE_GRAY, {0, 0, 0, 15, 0}, false, 1},
        {PNG_COLOR_TYPE_GRAY, {0, 0, 0, 4, 0}, false, 8},     // 12 capped at 8
        {PNG_COLOR_TYPE_GRAY, {0, 0, 0, 3, 0}, true, 8},
        {PNG_COLOR_TYPE_GRAY, {0, 0, 0, 20, 0}, false, 0},    // unchecked sBIT above 16
        {PNG_COLOR_TYPE_GRAY, {0, 0, 0, 20, 0}, true, 5},
        {PNG_COLOR_TYPE_RGB, {8, 12, 10, 2, 0}, false, 4},    // largest colour channel
        {PNG_COLOR_TYPE_RGB_ALPHA, {8, 9, 13, 16, 0}, false, 3},
        {PNG_COLOR_TYPE_GRAY_ALPHA, {16, 16, 16, 9, 0}, false, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.color_type << " gray " << int(c.sbit.gray)
                                        << " strip " << c.strip16);
        image(c.color_type, 16);
        ctx->significant_bits = c.sbit;
        // Assigned rather than added, so no bit is carried over from the previous case.
        ctx->transformations = c.strip16 ? PNG_XFORM_STRIP_16 : 0;
        ctx->file_gamma = 0.45455f;
        ctx->display_gamma = 2.2f;
        png_build_gamma_table(ctx);
        EXPECT_EQ(ctx->gamma_shift, c.shift);
        // There are 8 - shift index bits left of the low byte: shift 5 leaves 3 bits and so 8
        // sub-tables.
        EXPECT_EQ(ctx->lumora_gamma16_count, 1u << (8 - c.shift));
        ASSERT_NE(ctx->gamma_16_table, nullptr);
    }
}

TEST_F(GammaContext, StripSixteenTableHoldsEightBitResults) {
    image(PNG_COLOR_TYPE_GRAY, 16);
    ctx->significant_bits.gray = 16;
    ctx->transformations = PNG_XFORM_STRIP_16;
    // The main exponent is 1 / (display * file), here 1 / 0.5 = 2.
    png_set_gamma(ctx, 1.0, 0.5);  // exponent 2
    png_build_gamma_table(ctx);
    ASSERT_EQ(ctx->gamma_shift, 5);
    ASSERT_EQ(ctx->lumora_gamma16_count, 8u);
    uint32_t previous = 0;
    // With shift 5, 32 neighbouring samples share an entry, so this step visits each of the 8 *
    // 256 entries once, in rising order.
    for (uint32_t v = 0; v < 65536; v += 32) {
        const uint32_t e = main16(v);
        // Both bytes are equal when an 8-bit result j is stored as j * 257, so keeping just the
        // high byte later loses nothing.
        ASSERT_EQ(e >> 8, e & 0xff) << v;  // j * 257
        // The curve rises, so an entry smaller than the one before it would mean that the table
        // was filled with gaps or in the wrong order.
        ASSERT_GE(e, previous) << v;
        previous = e;
    }
    EXPECT_EQ(main16(0), 0u);
    EXPECT_EQ(main16(65535), 65535u);
    // v = 32768 (k = 1024) is 0.5, squared 0.25: output byte 64.
    EXPECT_EQ(ctx->gamma_16_table[0][128], 64u * 257u);
    EXPECT_EQ(main16(32768), 64u * 257u);
}

TEST_F(GammaContext, TopSubTablesSaturateInsteadOfWrapping) {
    image(PNG_COLOR_TYPE_GRAY, 16);
    ctx->significant_bits.gray = 15;
    png_set_gamma(ctx, 1.0, 1.0);
    png_build_gamma_table(ctx);
    // Shift 1 gives 128 sub-tables. Number 124 stands for low byte 4092 >> 4 = 255, which with
    // high byte 255 is exactly 65535; number 125 stands for 257 and would reach 65537.
    ASSERT_EQ(ctx->gamma_shift, 1);
    // Sub-table i stands for low byte (i * 0x21) >> 4, which exceeds 255 for
    // the last ones; their entries for high byte 255 must be 65535.
    for (uint32_t i = 124; i < 128; ++i) EXPECT_EQ(ctx->gamma_16_table[i][255], 65535u) << i;
    // 65280 is 255 * 256, the smallest sample with high byte 255. Without saturation 65537 would
    // be stored as 1, far below this limit.
    for (uint32_t i = 0; i < 128; ++i) EXPECT_GE(ctx->gamma_16_table[i][255], 65280u) << i;
}

TEST_F(GammaContext, OddGammaFieldsNeverDriveTheBuilderOutOfItsTables) {
    // Values a caller or a damaged file could leave in the context without
    // going through png_set_gamma.  Every table built must hold in-range
    // entries; ASan checks that nothing is written outside them.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each pair is the display gamma followed by the file gamma.
    const float values[][2] = {{2.2f, -0.45f}, {2.2f, nan},  {2.2f, inf},  {-2.2f, 0.45f},
                               {nan, 0.45f},   {inf, 0.45f}, {1e-30f, 0.45f}, {1e30f, 1e30f},
                               {1e-30f, 1e-30f}};
    for (unsigned depth : {8u, 16u}) {
        for (const auto &v : values) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " display " << v[0]
                                            << " file " << v[1]);
            image(PNG_COLOR_TYPE_RGB, depth);
            // Asks for the linear tables as well, so that they are also built from the odd values.
            ctx->transformations = PNG_XFORM_STRIP_16 | PNG_XFORM_BACKGROUND;
            ctx->display_gamma = v[0];
            ctx->file_gamma = v[1];
            png_build_gamma_table(ctx);
            // Written as a negation so that NaN is included, because every ordered comparison with
            // NaN is false. A bad file gamma gives no tables at all, while a bad display gamma
            // still gets one.
            if (!(v[1] > 0.0f) || std::isinf(v[1])) {
                EXPECT_EQ(ctx->gamma_table, nullptr);
                EXPECT_EQ(ctx->gamma_16_table, nullptr);
                continue;
            }
            if (depth == 8) {
                ASSERT_NE(ctx->gamma_table, nullptr);
                EXPECT_EQ(ctx->gamma_table[0], 0);
            } else {
                ASSERT_NE(ctx->gamma_16_table, nullptr);
                uint32_t previous = 0;
                for (uint32_t x = 0; x < 65536; x += 32) {
                    ASSERT_GE(main16(x), previous);
                    previous = main16(x);
                }
                // The ends of the range hold even for extreme exponents: the entries never fall,
                // and the largest sample maps to 65535.
                EXPECT_EQ(main16(65535), 65535u);
            }
        }
    }
}

TEST_F(GammaContext, AllocationFailureLeavesOnlyAttachedTables) {
    // Fail each allocation of a full 16-bit build in turn: the error leaves
    // by the recovery point and whatever was built stays owned by the context.
    image(PNG_COLOR_TYPE_RGB, 16);
    ctx->significant_bits = {12, 12, 12, 0, 0};  // 16 sub-tables per array
    png_set_gamma(ctx, 2.2, 0.45455);
    ctx->transformations |= PNG_XFORM_BACKGROUND;
    // Counts what the context itself holds before any table exists, so later differences come from
    // the build alone.
    const long baseline = alloc.live;
    bool completed = false;
    // The limit of 100 ends the loop if the build never succeeds, and the check after the loop
    // then fails.
    for (long k = 0; !completed && k < 100; ++k) {
        // The call counter keeps running across rounds, so the failing call is set relative to it:
        // k = 0 fails the next allocation, k = 1 the one after.
        alloc.fail_at = alloc.calls + k;
        alloc.fail_once = true;
        cap.errors.clear();
        // A build that raises no error made fewer than k + 1 allocations, which means every
        // allocation has had its turn to fail.
        completed = !raises(ctx, [&] { png_build_gamma_table(ctx); });
        if (!completed) {
            ASSERT_EQ(cap.errors.size(), 1u);
            EXPECT_EQ(cap.errors[0], "Out of Memory!");
        }
        // Frees what the context can reach. A table allocated but not yet attached when the error
        // left the builder would keep the live count above the baseline.
        lumora::xform_gamma::free_gamma_tables(ctx);
        EXPECT_EQ(alloc.live, baseline) << "after failing allocation " << k;
    }
    EXPECT_TRUE(completed);
    // In the last round the chosen allocation was never reached, so the pending failure is
    // switched off.
    alloc.fail_at = -1;
}

// ---- png_do_gamma ------------------------------------------------------------

// A 16-bit table array owned by the test.
struct Table16 {
    std::vector<std::vector<uint16_t>> sub;
    // Raw pointers to the vectors in sub, giving the array of sub-tables that png_do_gamma
    // expects. They are valid as long as this object lives.
    std::vector<uint16_t *> ptrs;
    Table16(std::mt19937 &rng, int shift) : sub(size_t{1} << (8 - shift)) {
        for (auto &s : sub) {
            s.resize(256);
            for (auto &e : s) e = static_cast<uint16_t>(rng());
            ptrs.push_back(s.data());
        }
    }
    uint16_t **get() { return ptrs.data(); }
};

std::vector<unsigned char> random_table8(std::mt19937 &rng) { return random_bytes(rng, 256); }

TEST(DoGamma, TwoBitGrayCorrectsWholeBytesOnly) {
    // Five 2-bit pixels fill two bytes; 0 and 3 are fixed points of any curve.
    uint8_t table[256];
    // Curve with exponent 0.45, rounded to nearest. 2-bit samples are looked up at 0, 85, 170 and
    // 255.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(std::pow(i / 255.0, 0.45) * 255.0 + 0.5);
    png_row_info ri = make_info(PNG_COLOR_TYPE_GRAY, 2, 5);
    // pixels 0 1 2 3 | 1 (pad 0 0 0)
    GuardedRow row({0x1B, 0x40}, 2);
    // The first byte 00 01 10 11 becomes 00 10 11 11, which is 0x2F. In the second, 01 becomes 10
    // and the zero padding stays zero, giving 0x80.
    png_do_gamma(&ri, row.row(), table, nullptr, 0);
    // 85 -> 156 (top bits 10), 170 -> 212 (top bits 11)
    EXPECT_EQ(row.bytes(2), (std::vector<unsigned char>{0x2F, 0x80}));
    EXPECT_TRUE(row.guards_intact());
    EXPECT_EQ(ri.rowbytes, 2u);
    EXPECT_EQ(ri.bit_depth, 2);
}

TEST(DoGamma, HandCheckedRows) {
    uint8_t inc[256];  // every sample plus one, so the touched bytes show
    // 255 would wrap to 0 here, so the 8-bit rows that get corrected hold no sample above 254.
    for (int i = 0; i < 256; ++i) inc[i] = static_cast<uint8_t>(i + 1);
    std::vector<uint16_t> sub(256);
    // Sample 0x1234 becomes 0x1012: the leading 0x10 marks a value from the table and the low byte
    // repeats the index used.
    for (int i = 0; i < 256; ++i) sub[i] = static_cast<uint16_t>(0x1000 + i);
    uint16_t *one[1] = {sub.data()};  // shift 8: one sub-table, indexed by the high byte
    struct Case {
        const char *name;
        unsigned color_type, depth;
        uint32_t width;
        std::vector<unsigned char> in, out;
        // Select which tables are passed. A row whose depth has no matching table must stay as it
        // is, even if the other table is present.
        bool with8, with16;
    } cases[] = {
        {"gray8", 0, 8, 3, {0, 7, 254}, {1, 8, 255}, true, false},
        {"gray-alpha8 keeps alpha", 4, 8, 2, {1, 2, 3, 4}, {2, 2, 4, 4}, true, false},
        {"rgb8", 2, 8, 1, {9, 8, 7}, {10, 9, 8}, true, false},
        {"rgba8 keeps alpha", 6, 8, 1, {9, 8, 7, 6}, {10, 9, 8, 6}, true, false},
        {"gray16 through the 16-bit table", 0, 16, 2, {0x12, 0x34, 0xff, 0xff},
         {0x10, 0x12, 0x10, 0xff}, false, true},
        {"gray-alpha16 keeps alpha", 4, 16, 1, {0x01, 0x02, 0x03, 0x04}, {0x10, 0x01, 0x03, 0x04},
         false, true},
        {"rgba16", 6, 16, 1, {1, 0, 2, 0, 3, 0, 4, 0}, {0x10, 1, 0x10, 2, 0x10, 3, 4, 0}, false, true},
        {"gray1 untouched", 0, 1, 8, {0x5A}, {0x5A}, true, false},
        {"palette untouched", 3, 8, 2, {5, 6}, {5, 6}, true, false},
        {"8-bit row without 8-bit table", 0, 8, 2, {5, 6}, {5, 6}, false, true},
        {"16-bit row without 16-bit table", 0, 16, 1, {5, 6}, {5, 6}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        png_row_info ri = make_info(c.color_type, c.depth, c.width);
        const png_row_info before = ri;
        GuardedRow row(c.in, c.in.size());
        png_do_gamma(&ri, row.row(), c.with8 ? inc : nullptr, c.with16 ? one : nullptr, 8);
        EXPECT_EQ(row.bytes(c.out.size()), c.out);
        EXPECT_TRUE(row.guards_intact());
        // Gamma changes sample values alone, so the description must be the same as before the
        // call, field by field.
        EXPECT_EQ(std::memcmp(&ri, &before, sizeof ri), 0);
    }
}

TEST(DoGamma, RandomRowsMatchPerSampleLookup) {
    std::mt19937 rng(7);
    for (const Layout &l : all_layouts()) {
        for (int round = 0; round < 20; ++round) {
            const uint32_t width = rng() % 40;
            const int shift = static_cast<int>(rng() % 9);
            SCOPED_TRACE(testing::Message() << "type " << l.color_type << " depth " << l.depth
                                            << " width " << width << " shift " << shift);
            auto t8 = random_table8(rng);
            Table16 t16(rng, shift);
            png_row_info ri = make_info(l.color_type, l.depth, width);
            const auto in = random_bytes(rng, ri.rowbytes);
            GuardedRow row(in, in.size());
            png_do_gamma(&ri, row.row(), t8.data(), t16.get(), shift);
            ASSERT_TRUE(row.guards_intact());
            const auto out = row.bytes(in.size());
            const unsigned ch = channels_of(l.color_type);
            const bool has_alpha = (l.color_type & PNG_COLOR_MASK_ALPHA) != 0;
            // Packed rows are corrected byte by byte, padding pixels too.
            const size_t samples = l.depth < 8 ? in.size() * 8 / l.depth : size_t{width} * ch;
            // Samples are counted across the row without regard to pixels. For packed rows the
            // count includes the padding, so 5 two-bit pixels are checked as 8 samples.
            for (size_t i = 0; i < samples; ++i) {
                const uint32_t v = sample_at(in, i, l.depth);
                uint32_t want = v;
                // Alpha is the last channel of its pixel, and it must pass through unchanged.
                const bool alpha = has_alpha && i % ch == ch - 1;
                // Palette rows hold indexes, not intensities, so a lookup would select other
                // colours; they are expected back untouched.
                if (l.color_type != PNG_COLOR_TYPE_PALETTE && !alpha) {
                    if (l.depth == 16) {
                        want = t16.sub[(v & 0xff) >> shift][v >> 8];
                    } else if (l.depth == 8) {
                        want = t8[v];
                    } else if (l.depth > 1) {
                        // A 4-bit 9 is widened to 9 * 17 = 153, looked up, and cut back to its top
                        // four bits. 1-bit samples take no branch and stay as they are.
                        want = t8[v * (255 / ((1u << l.depth) - 1))] >> (8 - l.depth);
                    }
                }
                ASSERT_EQ(sample_at(out, i, l.depth), want) << "sample " << i;
            }
        }
    }
}

}  // namespace
