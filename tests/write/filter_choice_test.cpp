// The filter heuristic: for a row, its previous row, the pixel size, the
// enabled filters and the heuristic's weights, costs and history, the
// filter chosen, the bytes it produced and the history afterwards.  Each
// case writes a one-row image and reads the filtered row back out of the
// image data.
#include "tests/write/writer.h"

#include <cstring>

using namespace lumora_test;

namespace {

using Bytes = std::vector<unsigned char>;

struct ChoiceCase {
    const char *what;
    Bytes row, prev;        // prev empty: the first row of a pass (zeros)
    int bpp;                // 1, 2, 3, 4, 6 or 8 bytes per pixel
    int filters;
    int heuristic;
    std::vector<double> weights, costs;  // empty: null
    Bytes history;          // most recent first; as many as weights
    int chosen;
    Bytes filtered;         // empty: the row itself (None)
    Bytes new_history;
};

// Colour type and bit depth with `bpp` bytes per pixel.
void layout_of(int bpp, int *color, int *depth) {
    switch (bpp) {
    case 1: *color = 0; *depth = 8; break;
    case 2: *color = 4; *depth = 8; break;
    case 3: *color = 2; *depth = 8; break;
    case 4: *color = 6; *depth = 8; break;
    case 6: *color = 2; *depth = 16; break;
    default: *color = 6; *depth = 16; break;
    }
}

Bytes repeat(size_t n, const Bytes &pattern) {
    Bytes out;
    while (out.size() < n) out.push_back(pattern[out.size() % pattern.size()]);
    return out;
}

// 511 bytes 0x80 and one 0x7F: a magnitude sum of 65535.
Bytes sum_65535() {
    Bytes r(512, 0x80);
    r[511] = 0x7F;
    return r;
}

std::vector<ChoiceCase> cases() {
    const Bytes edge_row = {10, 200, 200, 200}, edge_prev = {10, 10, 10, 200};
    return {
        {"zeros tie: None", {0, 0, 0, 0}, {}, 1, PNG_ROWFILTER_ALL, 1, {}, {}, {}, 0, {}, {}},
        // Sub and Paeth both score only the first byte; Sub comes first.
        {"flat first row: Sub before Paeth", {5, 5, 5, 5, 5, 5}, {}, 1, PNG_ROWFILTER_ALL, 1,
         {}, {}, {}, 1, {5, 0, 0, 0, 0, 0}, {}},
        {"row equal to the one above: Up", {200, 13, 77, 1}, {200, 13, 77, 1}, 1,
         PNG_ROWFILTER_ALL, 1, {}, {}, {}, 2, {0, 0, 0, 0}, {}},
        {"halfway between left and up: Average", {50, 75, 88, 94}, {100, 100, 100, 100}, 1,
         PNG_ROWFILTER_ALL, 1, {}, {}, {}, 3, {0, 0, 1, 0}, {}},
        {"an edge in both directions: Paeth", edge_row, edge_prev, 1, PNG_ROWFILTER_ALL, 1, {},
         {}, {}, 4, {0, 190, 0, 0}, {}},
        {"RGB pixels repeating: Sub", {1, 2, 3, 1, 2, 3}, {}, 3, PNG_ROWFILTER_ALL, 1, {}, {},
         {}, 1, {1, 2, 3, 0, 0, 0}, {}},
        {"16-bit RGBA, Sub looks 8 bytes back", repeat(16, {1, 2, 3, 4, 5, 6, 7, 8}), {}, 8,
         PNG_ROWFILTER_ALL, 1, {}, {}, {}, 1, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0},
         {}},
        {"Paeth alone is applied without a score", edge_row, edge_prev, 1, PNG_ROWFILTER_PAETH,
         1, {}, {}, {}, 4, {0, 190, 0, 0}, {}},
        {"None alone", edge_row, {}, 1, PNG_ROWFILTER_NONE, 1, {}, {}, {}, 0, {}, {}},
        {"None disabled: the first candidate wins a tie", {0, 0, 0}, {}, 1,
         PNG_ROWFILTER_SUB | PNG_ROWFILTER_UP, 1, {}, {}, {}, 1, {0, 0, 0}, {}},
        {"two bytes per pixel, Average", {40, 40, 60, 60, 70, 70}, {80, 80, 80, 80, 80, 80}, 2,
         PNG_ROWFILTER_UP | PNG_ROWFILTER_AVERAGE, 1, {}, {}, {}, 3, {0, 0, 0, 0, 0, 0}, {}},
        // Width 1, weighted: every filter scores 100.  The filter used for
        // the last row competes at half its score (weight 2.0).
        {"width 1: None used last wins at half", {100}, {}, 1, PNG_ROWFILTER_ALL, 2, {2.0}, {},
         {0}, 0, {}, {0}},
        {"width 1: Sub used last wins at half", {100}, {}, 1, PNG_ROWFILTER_ALL, 2, {2.0}, {},
         {1}, 1, {100}, {1}},
        {"width 1: Paeth used last wins at half", {100}, {}, 1, PNG_ROWFILTER_ALL, 2, {2.0}, {},
         {4}, 4, {100}, {4}},
        // Width 1, one 8-byte pixel: no cut-off byte for Average (none at
        // or past the pixel size).  Its raw 353 is above the cut-off 350
        // (None's 400 times the rounded inverse cost 7/8), yet its score
        // 353 x 9/8 = 397 beats None.
        {"width 1: no cut-off within the first pixel", repeat(8, {50}),
         {12, 12, 12, 12, 12, 12, 12, 10}, 8, PNG_ROWFILTER_NONE | PNG_ROWFILTER_AVERAGE, 2,
         {1.0}, {1.0, 1.0, 1.0, 1.1, 1.0}, {255}, 3, {44, 44, 44, 44, 44, 44, 44, 45}, {3}},
        // Wider, weighted: Sub costs 4, so Paeth (equal raw score) wins.
        {"costly Sub loses to Paeth", {5, 5, 5, 5, 5, 5}, {}, 1, PNG_ROWFILTER_ALL, 2, {1.0},
         {1.0, 4.0, 1.0, 1.0, 1.0}, {255}, 4, {5, 0, 0, 0, 0, 0}, {4}},
        // History of three: Up was used twice recently, each weight 1.5
        // divides its score again (80 to 35), and it beats Paeth (67); the
        // history moves on by one.  Without matches Paeth wins.
        {"history of three favours the filter used", {129, 187, 17, 247, 141, 36, 101, 75},
         {130, 183, 14, 238, 127, 26, 80, 57}, 1, PNG_ROWFILTER_ALL, 2, {1.5, 1.5, 1.5}, {},
         {2, 1, 2}, 2, {255, 4, 3, 9, 14, 10, 21, 18}, {2, 2, 1}},
        {"history without matches changes nothing", {129, 187, 17, 247, 141, 36, 101, 75},
         {130, 183, 14, 238, 127, 26, 80, 57}, 1, PNG_ROWFILTER_ALL, 2, {1.5, 1.5, 1.5}, {},
         {0, 0, 3}, 4, {255, 4, 3, 9, 14, 10, 21, 251}, {4, 0, 0}},
        {"unweighted, the same row: Paeth", {129, 187, 17, 247, 141, 36, 101, 75},
         {130, 183, 14, 238, 127, 26, 80, 57}, 1, PNG_ROWFILTER_ALL, 1, {}, {}, {}, 4,
         {255, 4, 3, 9, 14, 10, 21, 251}, {}},
        // Up's score 65535 x 2 (weight 0.5) x 8000 (cost) is 1048560000;
        // in 32 bits it would wrap to 511689088 and beat None's 536797185.
        {"weighted scores do not wrap", sum_65535(), {}, 1,
         PNG_ROWFILTER_NONE | PNG_ROWFILTER_UP, 2, {0.5}, {8191.0, 1.0, 8000.0, 1.0, 1.0}, {2},
         0, {}, {0}},
        // Both candidates saturate; None is disabled and must not be used.
        {"saturated scores never fall back to a disabled None", repeat(1024, {0x00, 0x80}),
         repeat(1024, {0x80, 0x00}), 1, PNG_ROWFILTER_SUB | PNG_ROWFILTER_UP, 2, {0.01, 0.01},
         {1.0, 8191.0, 8191.0, 1.0, 1.0}, {1, 2}, 1, {}, {1, 1}},
    };
}

TEST(FilterChoice, ChosenFilterBytesAndHistory) {
    for (const ChoiceCase &c : cases()) {
        SCOPED_TRACE(c.what);
        Capture cap;
        Sink sink;
        AllocCounter alloc;
        png_struct *ctx = new_writer(&cap, &sink, &alloc);
        int color = 0, depth = 8;
        layout_of(c.bpp, &color, &depth);
        const uint32_t width = uint32_t(c.row.size() / c.bpp);
        png_set_filter(ctx, 0, c.filters);
        png_set_filter_heuristics(ctx, c.heuristic, int(c.weights.size()),
                                  c.weights.empty() ? nullptr : c.weights.data(),
                                  c.costs.empty() ? nullptr : c.costs.data());
        ASSERT_FALSE(raises(ctx, [&] {
            png_write_IHDR(ctx, width, 1, depth, color, 0, 0, 0);
            png_write_start_row(ctx);
        }));
        if (!c.history.empty()) std::memcpy(ctx->filter_history, c.history.data(), c.history.size());
        if (!c.prev.empty()) {
            ASSERT_NE(ctx->previous_row, nullptr);
            std::memcpy(ctx->previous_row + 1, c.prev.data(), c.prev.size());
        }
        std::memcpy(ctx->row_buffer + 1, c.row.data(), c.row.size());
        png_row_info ri{width, uint32_t(c.row.size()), uint8_t(color), uint8_t(depth),
                        uint8_t(c.bpp * 8 / depth), uint8_t(c.bpp * 8)};
        ASSERT_FALSE(raises(ctx, [&] { png_write_find_filter(ctx, &ri); }));
        EXPECT_TRUE(cap.warnings.empty());
        EXPECT_EQ(Bytes(ctx->filter_history, ctx->filter_history + ctx->filter_history_length),
                  c.new_history);
        png_destroy_write_struct(&ctx, nullptr);
        EXPECT_EQ(alloc.live, 0);

        Bytes inflated;
        std::string message;
        ASSERT_TRUE(inflate_bytewise(idat_stream(parse_chunks(sink.bytes)), &inflated, &message))
            << message;
        ASSERT_EQ(inflated.size(), c.row.size() + 1);
        EXPECT_EQ(inflated[0], c.chosen);
        const Bytes expected = c.filtered.empty() && c.chosen == 0 ? c.row : c.filtered;
        if (!expected.empty()) {
            EXPECT_EQ(Bytes(inflated.begin() + 1, inflated.end()), expected);
        }
    }
}

}  // namespace
