// Fixed-size chunk values: gamma, chromaticities, sRGB, sCAL, tIME and the
// simple setters, with their accessors.
#include "tests/info/info_fixture.h"

#include <cmath>
#include <limits>
#include <vector>

namespace lumora_test {
namespace {

// A NaN compares false with every bound, so it passes a plain "less than" or "greater than" test.
// The cases below therefore list it separately from infinity, which does compare as large.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One value for the floating-point gamma setter. `stored` says whether the getter must then report
// the value, and `fixed` is compared only in that case. The fixed form is the value times 100000,
// so 2.2 becomes 220000. The limit of 21474.83 gives 2147483000, which still fits a 32-bit int.
struct GammaCase {
    double value;
    bool stored;
    int fixed;
    std::vector<std::string> warnings;
};

TEST_F(InfoTest, GammaIsLimitedRoundedOrRefused) {
    const GammaCase cases[] = {
        {2.2, true, 220000, {}},
        {0.45455, true, 45455, {}},
        {-1.0, true, -99999, {}},  // accepted; +0.5 then truncation toward zero
        {50000.0, true, 2147483000, {"Limiting gamma to 21474.83"}},
        {kInf, true, 2147483000, {"Limiting gamma to 21474.83"}},
        {0.0, true, 0, {"Setting gamma=0"}},
        // No fixed-point form: refused rather than converted.
        {kNaN, false, 0, {"Ignoring attempt to set invalid gamma value"}},
        {-1e10, false, 0, {"Ignoring attempt to set invalid gamma value"}},
    };
    for (const GammaCase &c : cases) {
        SCOPED_TRACE(c.value);
        // Each case starts from an empty record. Without the reset, the valid bit left by an
        // accepted case such as 0.0 would make the refused NaN after it look stored.
        png_info_init(info);
        cap.warnings.clear();
        png_set_gAMA(ctx, info, c.value);
        EXPECT_EQ(cap.warnings, c.warnings);
        // -7 is not an expected result in the table, so a getter that reports success without
        // writing its output is caught.
        int fixed = -7;
        EXPECT_EQ(png_get_gAMA_fixed(ctx, info, &fixed), c.stored ? PNG_VALID_gAMA : 0u);
        if (c.stored) { EXPECT_EQ(fixed, c.fixed); }
    }
    png_info_init(info);
    png_set_gAMA(ctx, info, 50000.0);
    double g = 0;
    EXPECT_EQ(png_get_gAMA(ctx, info, &g), PNG_VALID_gAMA);
    // The expected value goes through float because the getter gives back float precision. The
    // double 21474.83 is a slightly different number and would fail this exact comparison.
    EXPECT_EQ(g, static_cast<double>(21474.83f));
}

TEST_F(InfoTest, FixedGammaClampsNegativeToZero) {
    // The order of the two warnings matters: the value is clamped first, and the zero that results
    // then draws the same warning as a zero passed in directly. The chunk still counts as present.
    png_set_gAMA_fixed(ctx, info, -5);
    EXPECT_EQ(cap.warnings,
              (std::vector<std::string>{"Setting negative gamma to zero", "Setting gamma=0"}));
    EXPECT_EQ(info->gamma_fixed, 0);
    EXPECT_TRUE(info->valid & PNG_VALID_gAMA);
    png_set_gAMA_fixed(ctx, info, 220000);
    EXPECT_FLOAT_EQ(info->gamma, 2.2f);
}

TEST_F(InfoTest, ChromaticitiesAreCheckedBeforeAnythingIsStored) {
    // `bad` is passed as the last of the eight coordinates, after seven good ones. Negative
    // infinity counts as negative, while NaN gets the warning for values over the limit.
    struct Case {
        double bad;
        const char *warning;
    } cases[] = {
        {-0.1, "Ignoring attempt to set negative chromaticity value"},
        {-kInf, "Ignoring attempt to set negative chromaticity value"},
        {21474.84, "Ignoring attempt to set chromaticity value exceeding 21474.83"},
        {kNaN, "Ignoring attempt to set chromaticity value exceeding 21474.83"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.warning);
        cap.warnings.clear();
        png_set_cHRM(ctx, info, 0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, c.bad);
        EXPECT_EQ(cap.warnings, std::vector<std::string>{c.warning});
        EXPECT_FALSE(info->valid & PNG_VALID_cHRM);
        // White x is the first argument and was good (0.3127, or 31270 in fixed form). Finding 0
        // here shows that the setter checked all eight values before it wrote the first.
        EXPECT_EQ(info->white_x_fixed, 0);
    }
    png_set_cHRM(ctx, info, 0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06);
    int wx, wy, by;
    // The chromaticity getters accept null for outputs the caller doesn't want and still return
    // the flag. Compare sCAL and oFFs below, where one null output makes the getter return 0.
    EXPECT_EQ(png_get_cHRM_fixed(ctx, info, &wx, &wy, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, &by),
              PNG_VALID_cHRM);
    EXPECT_EQ(wx, 31270);
    EXPECT_EQ(wy, 32900);
    EXPECT_EQ(by, 6000);
    double dwx = 0, dwy = 0;
    EXPECT_EQ(png_get_cHRM(ctx, info, &dwx, &dwy, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr),
              PNG_VALID_cHRM);
    EXPECT_EQ(dwx, static_cast<double>(0.3127f));
    EXPECT_EQ(dwy, static_cast<double>(0.329f));
}

TEST_F(InfoTest, FixedChromaticitiesHaveNoUpperLimit) {
    png_set_cHRM_fixed(ctx, info, 1, 2, 3, 4, 5, 6, 7, -1);
    EXPECT_EQ(cap.warnings,
              std::vector<std::string>{"Ignoring attempt to set negative chromaticity value"});
    EXPECT_FALSE(info->valid & PNG_VALID_cHRM);
    // 2147483647 stands for 21474.83647, which is above the 21474.83 limit of the floating-point
    // setter. The fixed setter takes it unchanged and refuses only negatives.
    png_set_cHRM_fixed(ctx, info, 2147483647, 2, 3, 4, 5, 6, 7, 100000);
    EXPECT_TRUE(info->valid & PNG_VALID_cHRM);
    EXPECT_EQ(info->white_x_fixed, 2147483647);
    EXPECT_FLOAT_EQ(info->blue_y, 1.0f);
}

TEST_F(InfoTest, SrgbSetsTheImpliedGammaAndChromaticities) {
    png_set_sRGB_gAMA_and_cHRM(ctx, info, 2);
    EXPECT_TRUE(cap.warnings.empty());
    EXPECT_EQ(png_get_valid(ctx, info, PNG_VALID_sRGB | PNG_VALID_gAMA | PNG_VALID_cHRM),
              PNG_VALID_sRGB | PNG_VALID_gAMA | PNG_VALID_cHRM);
    int intent = -1;
    EXPECT_EQ(png_get_sRGB(ctx, info, &intent), PNG_VALID_sRGB);
    EXPECT_EQ(intent, 2);
    EXPECT_EQ(info->gamma_fixed, 45455);
    // White, red, green and blue, each as x then y, times 100000. They match the values passed to
    // png_set_cHRM in the chromaticity test above.
    const int expected[8] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
    int got[8];
    png_get_cHRM_fixed(ctx, info, &got[0], &got[1], &got[2], &got[3], &got[4], &got[5], &got[6],
                       &got[7]);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], expected[i]) << i;
}

TEST_F(InfoTest, ScaleMustBePositiveAndFinite) {
    const double bad[] = {kNaN, kInf, 0.0, -1.5};
    for (double b : bad) {
        SCOPED_TRACE(b);
        cap.warnings.clear();
        // The bad value is tried as the width and then as the height, so each round must give
        // exactly two warnings. No reset is needed between rounds, because nothing is ever stored.
        png_set_sCAL(ctx, info, 1, b, 2.0);
        png_set_sCAL(ctx, info, 1, 2.0, b);
        EXPECT_EQ(cap.warnings, (std::vector<std::string>{"Invalid sCAL data", "Invalid sCAL data"}));
        EXPECT_FALSE(info->valid & PNG_VALID_sCAL);
    }
    png_set_sCAL(ctx, info, 2, 1.5, 0.002);
    int unit = 0;
    double w = 0, h = 0;
    EXPECT_EQ(png_get_sCAL(ctx, info, &unit, &w, &h), PNG_VALID_sCAL);
    EXPECT_EQ(unit, 2);
    // Exact equality holds only if the scale is kept as double. 0.002 would not survive a trip
    // through float.
    EXPECT_EQ(w, 1.5);
    EXPECT_EQ(h, 0.002);
    EXPECT_EQ(png_get_sCAL(ctx, info, &unit, &w, nullptr), 0u);
}

TEST_F(InfoTest, TimeIsFrozenOnceWritten) {
    png_time_stamp t{2006, 6, 27, 14, 5, 9};
    png_set_tIME(ctx, info, &t);
    png_time_stamp *got = nullptr;
    ASSERT_EQ(png_get_tIME(ctx, info, &got), PNG_VALID_tIME);
    // The getter hands out a pointer into the record and not a copy, so the pointer is only good
    // while the record lives.
    EXPECT_EQ(got, &info->modification_time);
    EXPECT_EQ(got->year, 2006);
    png_time_stamp later{2007, 1, 1, 0, 0, 0};
    // The mode bit is set by hand to stand for a tIME chunk already written. From then on the
    // setter leaves the record alone, and the year stays 2006.
    ctx->mode |= PNG_MODE_WROTE_tIME;
    png_set_tIME(ctx, info, &later);
    EXPECT_EQ(info->modification_time.year, 2006);
}

TEST_F(InfoTest, SimpleSettersStoreAndInvalidKeepsTheData) {
    png_color_value bg{3, 10, 20, 30, 40};
    png_set_bKGD(ctx, info, &bg);
    png_sig_bits sb{1, 2, 3, 4, 5};
    png_set_sBIT(ctx, info, &sb);
    png_set_oFFs(ctx, info, -5, 7, 1);
    png_set_pHYs(ctx, info, 2835, 5670, 1);
    png_color_value *pbg = nullptr;
    png_sig_bits *psb = nullptr;
    EXPECT_EQ(png_get_bKGD(ctx, info, &pbg), PNG_VALID_bKGD);
    EXPECT_EQ(pbg->gray, 40);
    EXPECT_EQ(png_get_sBIT(ctx, info, &psb), PNG_VALID_sBIT);
    EXPECT_EQ(psb->alpha, 5);
    int32_t x, y;
    int unit;
    EXPECT_EQ(png_get_oFFs(ctx, info, &x, &y, &unit), PNG_VALID_oFFs);
    EXPECT_EQ(x, -5);
    EXPECT_EQ(png_get_oFFs(ctx, info, &x, &y, nullptr), 0u);

    // NULL values are ignored.
    png_set_bKGD(ctx, info, nullptr);
    png_set_sBIT(ctx, info, nullptr);
    png_set_tIME(ctx, info, nullptr);
    EXPECT_FALSE(info->valid & PNG_VALID_tIME);

    // Only the valid bits are cleared. The getter now answers 0, yet the gray value 40 is still in
    // the record.
    png_set_invalid(ctx, info, PNG_VALID_bKGD | PNG_VALID_oFFs);
    EXPECT_EQ(png_get_bKGD(ctx, info, &pbg), 0u);
    EXPECT_EQ(info->background.gray, 40);
    // With every bit asked for, only sBIT and pHYs remain. This also shows that the null call for
    // sBIT above did not drop its earlier value.
    EXPECT_EQ(png_get_valid(ctx, info, 0xFFFF), PNG_VALID_sBIT | PNG_VALID_pHYs);
}

TEST_F(InfoTest, DensityAccessors) {
    // `ppm` is the single density for both axes, so it is nonzero only when x equals y and the
    // unit is 1. `ratio` is y over x: 5670 / 2835 gives 2. An x of 0 gives 0 and not a division by
    // zero.
    struct Case {
        uint32_t x, y;
        int unit;
        uint32_t ppm;
        float ratio;
    } cases[] = {
        {2835, 2835, 1, 2835, 1.0f},
        {2835, 5670, 1, 0, 2.0f},
        {2835, 5670, 0, 0, 2.0f},  // no unit: only the ratio means something
        {0, 5, 1, 0, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.y);
        png_set_pHYs(ctx, info, c.x, c.y, c.unit);
        EXPECT_EQ(png_get_pixels_per_meter(ctx, info), c.ppm);
        EXPECT_EQ(png_get_x_pixels_per_meter(ctx, info), c.unit == 1 ? c.x : 0u);
        EXPECT_EQ(png_get_y_pixels_per_meter(ctx, info), c.unit == 1 ? c.y : 0u);
        EXPECT_EQ(png_get_pixel_aspect_ratio(ctx, info), c.ratio);
    }
    uint32_t px = 0;
    // At least one output must be given for the flag to come back; the unit may be left out.
    EXPECT_EQ(png_get_pHYs(ctx, info, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(png_get_pHYs(ctx, info, &px, nullptr, nullptr), PNG_VALID_pHYs);
    EXPECT_EQ(px, 0u);
}

TEST_F(InfoTest, OffsetAccessorsFollowTheUnit) {
    // Unit 1 means microns and unit 0 means pixels. An accessor for the other unit answers 0 and
    // does not convert.
    png_set_oFFs(ctx, info, -100, 200, 1);
    EXPECT_EQ(png_get_x_offset_microns(ctx, info), -100);
    EXPECT_EQ(png_get_y_offset_microns(ctx, info), 200);
    EXPECT_EQ(png_get_x_offset_pixels(ctx, info), 0);
    png_set_oFFs(ctx, info, -100, 200, 0);
    EXPECT_EQ(png_get_x_offset_microns(ctx, info), 0);
    EXPECT_EQ(png_get_x_offset_pixels(ctx, info), -100);
    EXPECT_EQ(png_get_y_offset_pixels(ctx, info), 200);
}

TEST_F(InfoTest, AccessorsAnswerZeroWithoutContextRecordOrData) {
    double d;
    int i;
    png_color_value *c;
    EXPECT_EQ(png_get_gAMA(ctx, info, &d), 0u);
    EXPECT_EQ(png_get_bKGD(ctx, info, &c), 0u);
    EXPECT_EQ(png_get_cHRM(ctx, info, &d, &d, &d, &d, &d, &d, &d, &d), 0u);
    // From here the record holds data, so the zeros below come from the null arguments and not
    // from missing chunks.
    png_set_gAMA(ctx, info, 1.0);
    png_set_pHYs(ctx, info, 1, 1, 1);
    EXPECT_EQ(png_get_gAMA(nullptr, info, &d), 0u);
    EXPECT_EQ(png_get_gAMA(ctx, nullptr, &d), 0u);
    EXPECT_EQ(png_get_gAMA(ctx, info, nullptr), 0u);
    EXPECT_EQ(png_get_valid(nullptr, info, 0xFFFF), 0u);
    EXPECT_EQ(png_get_pixels_per_meter(nullptr, info), 0u);
    EXPECT_EQ(png_get_pixel_aspect_ratio(ctx, nullptr), 0.0f);
    EXPECT_EQ(png_get_image_width(nullptr, info), 0u);
    EXPECT_EQ(png_get_signature(ctx, nullptr), nullptr);
    EXPECT_EQ(png_get_signature(ctx, info), info->signature);
    EXPECT_EQ(png_get_text(nullptr, info, nullptr, &i), 0u);
    EXPECT_EQ(png_get_sPLT(nullptr, info, nullptr), 0u);
    EXPECT_EQ(png_get_rgb_to_gray_status(nullptr), 0);
    EXPECT_EQ(png_get_user_chunk_ptr(nullptr), nullptr);
    EXPECT_EQ(png_get_compression_buffer_size(nullptr), 0u);
    EXPECT_EQ(png_get_user_width_max(nullptr), 0u);
    EXPECT_EQ(png_get_user_height_max(nullptr), 0u);
    png_squelch_warnings();
    // Setters ignore a NULL context or record.
    png_set_gAMA(nullptr, info, 2.0);
    png_set_sRGB_gAMA_and_cHRM(ctx, nullptr, 0);
    // 100000 is the 1.0 set earlier. Neither the 2.0 sent without a context nor the sRGB gamma
    // sent without a record has reached it.
    EXPECT_EQ(info->gamma_fixed, 100000);
}

}  // namespace
}  // namespace lumora_test
