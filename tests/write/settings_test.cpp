// Write settings: filter sets, the heuristic's weight and cost tables,
// deflate parameters, flushing, callbacks and the time conversions.
#include "tests/write/writer.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

using namespace lumora_test;

namespace {

using WriterFixture = WriterTest;

struct FilterCase {
    int filters;
    int enabled;
    bool warns;
};

using SetFilter = WriterFixture;

TEST_F(SetFilter, SingleTypesSetsAndUnknownValues) {
    // Values 0 to 4 are filter numbers and become the bit 0x08 << n, so 3 gives 0x40. Numbers 5
    // and 7 name no filter and fall back to None with a warning. Larger values are masks cut to
    // 0xF8: 0x1F8 loses its top bit, and 0x100 leaves nothing, which again means None but without
    // a warning.
    const FilterCase cases[] = {
        {0, 0x08, false},  {1, 0x10, false},  {2, 0x20, false}, {3, 0x40, false},
        {4, 0x80, false},  {5, 0x08, true},   {7, 0x08, true},  {0xF8, 0xF8, false},
        {0x30, 0x30, false}, {0x100, 0x08, false}, {0x1F8, 0xF8, false},
    };
    for (const FilterCase &c : cases) {
        SCOPED_TRACE(c.filters);
        // One context serves the whole table, so the warnings of the case before must go first.
        cap.warnings.clear();
        png_set_filter(ctx, 0, c.filters);
        EXPECT_EQ(ctx->enabled_filters, c.enabled);
        EXPECT_EQ(cap.warnings.size(), c.warns ? 1u : 0u);
    }
}

TEST_F(SetFilter, IntrapixelMethodNeedsTheMngPermission) {
    EXPECT_TRUE(raises(ctx, [&] { png_set_filter(ctx, PNG_FILTER_METHOD_INTRAPIXEL, 0); }));
    EXPECT_EQ(cap.errors, std::vector<std::string>{"Unknown custom filter method"});
    // The context stays usable after the raised error: it is given the permission and then accepts
    // the same method.
    png_permit_mng_features(ctx, PNG_MNG_FILTER_64);
    EXPECT_FALSE(raises(ctx, [&] { png_set_filter(ctx, PNG_FILTER_METHOD_INTRAPIXEL, 0xF8); }));
    EXPECT_EQ(ctx->enabled_filters, 0xF8);
}

TEST_F(SetFilter, AfterRowsStartOnlySubCanBeAddedWithoutAPreviousRow) {
    // With None alone, no filter in use looks at the row above, so there is no previous row to
    // offer when Up and Paeth are asked for later.
    png_set_filter(ctx, 0, PNG_ROWFILTER_NONE);
    ASSERT_FALSE(raises(ctx, [&] {
        png_write_IHDR(ctx, 5, 2, 8, PNG_COLOR_TYPE_GRAY, 0, 0, 0);
        png_write_start_row(ctx);
    }));
    png_set_filter(ctx, 0, PNG_ROWFILTER_SUB | PNG_ROWFILTER_UP | PNG_ROWFILTER_PAETH);
    EXPECT_EQ(cap.warnings, (std::vector<std::string>{"Can't add Up filter after starting",
                                                      "Can't add Paeth filter after starting"}));
    EXPECT_EQ(ctx->enabled_filters, PNG_ROWFILTER_SUB);
    ASSERT_NE(ctx->sub_row, nullptr);
    // The late call must leave a buffer for Sub that already carries the filter type byte, 1, in
    // front of the row data.
    EXPECT_EQ(ctx->sub_row[0], 1);
    // Nothing usable left: None.
    cap.warnings.clear();
    png_set_filter(ctx, 0, PNG_ROWFILTER_AVERAGE);
    // Refusing the only filter asked for ends at None; the Sub enabled by the call before is not
    // kept.
    EXPECT_EQ(ctx->enabled_filters, PNG_ROWFILTER_NONE);
}

// The arguments of one call and the state expected after it. The test indexes the expected vectors
// unchecked, so weight and weight_inverse need history_length entries and cost and cost_inverse
// need five.
struct HeuristicCase {
    const char *what;
    int heuristic;
    int count;
    std::vector<double> weights;  // empty: null
    std::vector<double> costs;    // empty: null
    int stored_heuristic;
    int history_length;
    std::vector<uint16_t> weight, weight_inverse;  // first history_length entries
    std::vector<uint16_t> cost, cost_inverse;
    bool warns;
};

class Heuristics : public WriterFixture, public ::testing::WithParamInterface<HeuristicCase> {};

TEST_P(Heuristics, StoredTables) {
    const HeuristicCase &c = GetParam();
    png_set_filter_heuristics(ctx, c.heuristic, c.count,
                              c.weights.empty() ? nullptr : c.weights.data(),
                              c.costs.empty() ? nullptr : c.costs.data());
    EXPECT_EQ(cap.warnings.size(), c.warns ? 1u : 0u);
    EXPECT_EQ(ctx->filter_heuristic, c.stored_heuristic);
    // A wrong length ends the test here, before the loop uses it to index the tables.
    ASSERT_EQ(ctx->filter_history_length, c.history_length);
    for (int i = 0; i < c.history_length; ++i) {
        EXPECT_EQ(ctx->filter_history[i], 255) << i;
        EXPECT_EQ(ctx->filter_weights[i], c.weight[i]) << i;
        EXPECT_EQ(ctx->filter_weights_inverse[i], c.weight_inverse[i]) << i;
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ctx->filter_costs[i], c.cost[i]) << i;
        EXPECT_EQ(ctx->filter_costs_inverse[i], c.cost_inverse[i]) << i;
    }
}

// Each ordered comparison with NaN is false, so a test for values below zero does not catch it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A weight w is stored as 256 / w with the inverse 256 * w, so 2.0 gives 128 and 512. A cost c is
// stored as 8 * c with the inverse 8 / c, so 4.0 gives 32 and 2. Negative entries act like 1.0,
// giving 256 and 256 or 8 and 8, and so does the cost 0.5.
INSTANTIATE_TEST_SUITE_P(
    Settings, Heuristics,
    ::testing::Values(
        HeuristicCase{"unknown heuristic changes nothing", 3, 2, {1.0, 1.0}, {}, 1, 0, {}, {},
                      {8, 8, 8, 8, 8}, {8, 8, 8, 8, 8}, true},
        HeuristicCase{"unweighted keeps no history but takes the costs", 1, 4, {2.0, 2.0, 2.0, 2.0},
                      {1.0, 2.0, 0.5, -1.0, 4.0}, 1, 0, {}, {},
                      {8, 16, 8, 8, 32}, {8, 4, 8, 8, 2}, false},
        HeuristicCase{"weights as 8-bit fixed point and inverse", 2, 3, {2.0, 0.5, -3.0}, {}, 2, 3,
                      {128, 512, 256}, {512, 128, 256}, {8, 8, 8, 8, 8}, {8, 8, 8, 8, 8}, false},
        // Factors stay within 1..65535: weight 0 (a division by zero),
        // weight 256 and cost 8192 (65536, which 16 bits would store as 0).
        HeuristicCase{"extreme weights and costs are clamped", 2, 2, {0.0, 256.0},
                      {8192.0, 1.0, 1.0, 1.0, 100000.0}, 2, 2, {65535, 1}, {1, 65535},
                      {65535, 8, 8, 8, 65535}, {1, 8, 8, 8, 1}, false},
        HeuristicCase{"NaN counts as a negative value", 2, 1, {kNaN},
                      {kNaN, 1.0, 1.0, 1.0, 1.0}, 2, 1, {256}, {256},
                      {8, 8, 8, 8, 8}, {8, 8, 8, 8, 8}, false},
        HeuristicCase{"null weights: no history", 2, 5, {}, {}, 2, 0, {}, {},
                      {8, 8, 8, 8, 8}, {8, 8, 8, 8, 8}, false}));

// A second call with a longer history grows the tables (the sanitizer
// build catches a write past them), keeping the recorded history.
TEST_F(Heuristics, LongerHistoryLaterGrowsTheTables) {
    // This test and the next run outside the parameterised suite and must not call GetParam().
    const double two[2] = {2.0, 2.0};
    png_set_filter_heuristics(ctx, PNG_SELECT_WEIGHTED, 2, two, nullptr);
    ctx->filter_history[0] = 3;
    std::vector<double> many(300, 0.5);
    png_set_filter_heuristics(ctx, PNG_SELECT_WEIGHTED, 300, many.data(), nullptr);
    // The count of 300 has to be cut to 255; mere truncation to 8 bits would leave 44. Slot 254 is
    // new in this call, so it shows the initial history value 255 and the factors of 0.5: 256 /
    // 0.5 = 512 and 256 * 0.5 = 128.
    ASSERT_EQ(ctx->filter_history_length, 255);  // an 8-bit length
    EXPECT_EQ(ctx->filter_history[0], 3);
    EXPECT_EQ(ctx->filter_history[254], 255);
    EXPECT_EQ(ctx->filter_weights[254], 512);
    EXPECT_EQ(ctx->filter_weights_inverse[254], 128);
}

// Growing the tables fails at each of its three allocations in turn: the
// error leaves tables at least as large as the context believes, and a
// later call grows them properly.
TEST_F(Heuristics, FailedGrowthLeavesConsistentTables) {
    const double weights[4] = {2.0, 2.0, 2.0, 2.0};
    for (long k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // The failing allocation is counted from the calls already made, so round k hits
        // allocation k of this growth. With fail_once the ones after it succeed again.
        alloc.fail_at = alloc.calls + k;
        alloc.fail_once = true;
        cap.errors.clear();
        EXPECT_TRUE(raises(ctx, [&] {
            // The count rises with each round, 2, 3, 4, so that each round asks for longer tables
            // than the one before.
            png_set_filter_heuristics(ctx, PNG_SELECT_WEIGHTED, int(2 + k), weights, nullptr);
        }));
        EXPECT_EQ(cap.errors, std::vector<std::string>{"Out of Memory!"});
    }
    alloc.fail_at = -1;
    ASSERT_FALSE(raises(ctx, [&] {
        png_set_filter_heuristics(ctx, PNG_SELECT_WEIGHTED, 4, weights, nullptr);
    }));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ctx->filter_weights_inverse[i], 512);
}

TEST_F(SetFilter, CompressionParametersFlushAndCallbacks) {
    struct WindowCase {
        int given, stored;
        const char *warning;
    };
    // The stored value is the base-2 logarithm of the window, so 9 means 512 bytes. Too large a
    // value is cut to 15; 8 and anything below it become 9. The negative value, with which zlib
    // selects a raw deflate stream, is treated as too small.
    const WindowCase windows[] = {
        {15, 15, nullptr},
        {9, 9, nullptr},
        {8, 9, "Compression window is being reset to 512"},
        {16, 15, "Only compression windows <= 32k supported by PNG"},
        {31, 15, "Only compression windows <= 32k supported by PNG"},
        {7, 9, "Only compression windows >= 256 supported by PNG"},
        {-15, 9, "Only compression windows >= 256 supported by PNG"},
    };
    for (const WindowCase &w : windows) {
        SCOPED_TRACE(w.given);
        cap.warnings.clear();
        png_set_compression_window_bits(ctx, w.given);
        EXPECT_EQ(ctx->compression_window_bits, w.stored);
        EXPECT_EQ(cap.warnings, w.warning ? std::vector<std::string>{w.warning}
                                          : std::vector<std::string>{});
    }
    cap.warnings.clear();
    png_set_compression_method(ctx, 7);
    EXPECT_EQ(cap.warnings,
              std::vector<std::string>{"Only compression method 8 is supported by PNG"});
    png_set_compression_level(ctx, 3);
    png_set_compression_mem_level(ctx, 5);
    png_set_compression_strategy(ctx, Z_RLE);
    // After the five compression setters above, all five low flag bits must be set.
    EXPECT_EQ(ctx->flags & 0x1F, 0x1Fu);
    EXPECT_EQ(ctx->compression_level, 3);
    EXPECT_EQ(ctx->compression_mem_level, 5);
    EXPECT_EQ(ctx->compression_strategy, Z_RLE);

    png_set_flush(ctx, -5);
    EXPECT_EQ(ctx->flush_interval, 0u);
    png_set_flush(ctx, 12);
    EXPECT_EQ(ctx->flush_interval, 12u);

    // Lambdas without captures convert to the plain function pointers these setters take.
    auto status = [](png_struct *, uint32_t, int) {};
    auto transform = [](png_struct *, png_row_info *, unsigned char *) {};
    png_set_write_status_fn(ctx, status);
    png_set_write_user_transform_fn(ctx, transform);
    EXPECT_NE(ctx->write_status_fn, nullptr);
    EXPECT_NE(ctx->write_user_transform_fn, nullptr);
    EXPECT_TRUE(ctx->transformations & PNG_XFORM_USER);
}

TEST(WriteTime, BrokenDownAndCalendarTimes) {
    struct tm t = {};
    // struct tm counts years from 1900 and months from 0, so 106 and 2 must come out as 2006 and
    // 3. The day needs no shift.
    t.tm_year = 106;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 7;
    t.tm_sec = 9;
    png_time_stamp s = {};
    png_convert_from_struct_tm(&s, &t);
    EXPECT_EQ(s.year, 2006);
    EXPECT_EQ(s.month, 3);
    EXPECT_EQ(s.day, 5);
    EXPECT_EQ(s.hour, 14);
    EXPECT_EQ(s.minute, 7);
    EXPECT_EQ(s.second, 9);

    png_convert_from_time_t(&s, 1151417109);  // 2006-06-27 14:05:09 UTC
    EXPECT_EQ(s.year, 2006);
    EXPECT_EQ(s.month, 6);
    EXPECT_EQ(s.day, 27);
    EXPECT_EQ(s.hour, 14);
    EXPECT_EQ(s.minute, 5);
    EXPECT_EQ(s.second, 9);

    // A time gmtime cannot break down leaves the record as it was.
    const png_time_stamp before = s;
    // The conversion takes no context, so its complaint goes to stderr and not to cap. The largest
    // 64-bit time lies in a year that the int tm_year cannot hold.
    testing::internal::CaptureStderr();
    png_convert_from_time_t(&s, std::numeric_limits<time_t>::max());
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
}

}  // namespace
