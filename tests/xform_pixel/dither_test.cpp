// Palette reduction (by histogram and by merging), the full-dither cube,
// the row step and the gray palette builder.
#include "tests/common/fixture.h"
#include "tests/xform_pixel/rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

using namespace lumora_test;
using namespace xform_pixel_test;

namespace {

using Palette = std::vector<png_palette_color>;

struct DitherCtx {
    Capture cap;
    AllocCounter alloc;
    png_struct *ctx;
    explicit DitherCtx(bool counting = false) : ctx(new_context(&cap, counting ? &alloc : nullptr)) {}
    ~DitherCtx() {
        // Released here (and cleared) so the tables are gone whatever the
        // destroy function frees.
        png_free(ctx, ctx->dither_map);
        png_free(ctx, ctx->dither_lookup);
        ctx->dither_map = ctx->dither_lookup = nullptr;
        free_context(ctx);
    }
    Bytes map() const { return Bytes(ctx->dither_map, ctx->dither_map + 256); }
    bool warned(const std::string &text) const {
        return std::find(cap.warnings.begin(), cap.warnings.end(), text) != cap.warnings.end();
    }
};

bool same_colour(const png_palette_color &a, const png_palette_color &b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

Bytes identity_map() {
    Bytes m(256);
    for (int i = 0; i < 256; ++i) m[i] = static_cast<unsigned char>(i);
    return m;
}

Palette random_palette(std::mt19937 &rng, int n) {
    Palette p(n);
    for (auto &c : p) {
        c.red = static_cast<uint8_t>(rng());
        c.green = static_cast<uint8_t>(rng());
        c.blue = static_cast<uint8_t>(rng());
    }
    return p;
}

TEST(Dither, NoReductionWhenThePaletteFits) {
    DitherCtx t;
    Palette pal = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    png_set_dither(t.ctx, pal.data(), 4, 8, nullptr, 0);
    EXPECT_EQ(t.ctx->transformations, PNG_XFORM_DITHER);
    EXPECT_EQ(t.map(), identity_map());  // 256 entries, identity beyond the palette
    EXPECT_EQ(t.ctx->palette_entries, 4);
    EXPECT_EQ(t.ctx->palette, pal.data());
    EXPECT_EQ(t.ctx->dither_lookup, nullptr);
}

TEST(Dither, RefusesInvalidRequests) {
    Palette pal(300, png_palette_color{0, 0, 0});
    struct {
        int n, m;
    } cases[] = {{4, 0}, {4, -3}, {257, 16}, {0, 4}, {-1, 4}};
    for (auto &c : cases) {
        DitherCtx t;
        png_set_dither(t.ctx, pal.data(), c.n, c.m, nullptr, 0);
        EXPECT_EQ(t.ctx->transformations, 0u) << c.n << " " << c.m;
        EXPECT_EQ(t.ctx->dither_map, nullptr);
        EXPECT_EQ(t.ctx->palette, nullptr);
        EXPECT_EQ(t.cap.warnings.size(), 1u);
    }
}

TEST(Dither, HistogramWithEqualCountsKeepsTheFirstEntries) {
    DitherCtx t;
    Palette pal = {{0, 0, 0}, {100, 100, 100}, {10, 0, 0}, {90, 100, 100}};
    uint16_t hist[4] = {5, 5, 5, 5};
    png_set_dither(t.ctx, pal.data(), 4, 2, hist, 0);
    EXPECT_EQ(t.ctx->palette_entries, 2);
    EXPECT_TRUE(same_colour(pal[0], {0, 0, 0}));
    EXPECT_TRUE(same_colour(pal[1], {100, 100, 100}));
    Bytes want = identity_map();
    want[2] = 0;  // (10,0,0) is nearest to black
    want[3] = 1;
    EXPECT_EQ(t.map(), want);
}

TEST(Dither, HistogramMovesAPopularEntryIntoTheKeptSlots) {
    DitherCtx t;
    // Index 2 is the most used, index 0 the least: they change places, and
    // red (index 1, the second most used) is kept.
    Palette pal = {{0, 0, 0}, {200, 0, 0}, {0, 0, 200}};
    uint16_t hist[3] = {1, 5, 10};
    png_set_dither(t.ctx, pal.data(), 3, 2, hist, 0);
    EXPECT_EQ(t.ctx->palette_entries, 2);
    EXPECT_TRUE(same_colour(pal[0], {0, 0, 200}));
    EXPECT_TRUE(same_colour(pal[1], {200, 0, 0}));
    Bytes want = identity_map();
    want[0] = 0;  // black: equally far (200) from both kept entries, the first wins
    want[1] = 1;
    want[2] = 0;
    EXPECT_EQ(t.map(), want);
}

TEST(Dither, MergingTheClosestPair) {
    DitherCtx t;
    Palette pal = {{0, 0, 0}, {0, 0, 10}, {200, 200, 200}};
    png_set_dither(t.ctx, pal.data(), 3, 2, nullptr, 0);
    EXPECT_EQ(t.ctx->palette_entries, 2);
    // Slot 0 receives entry 2's colour; what meant entry 0 now means entry
    // 1, what meant entry 2 now means slot 0.
    EXPECT_TRUE(same_colour(pal[0], {200, 200, 200}));
    EXPECT_TRUE(same_colour(pal[1], {0, 0, 10}));
    Bytes want = identity_map();
    want[0] = 1;
    want[1] = 1;
    want[2] = 0;
    EXPECT_EQ(t.map(), want);
    EXPECT_TRUE(t.cap.warnings.empty());
}

TEST(Dither, MergingAfterAPassWithoutPairs) {
    DitherCtx t;
    // Entry 0 is farther than 96 from both others, so the first pass builds
    // nothing; the second (distance 192) merges entries 1 and 2.
    Palette pal = {{150, 0, 0}, {0, 0, 0}, {0, 0, 20}};
    png_set_dither(t.ctx, pal.data(), 3, 2, nullptr, 0);
    EXPECT_EQ(t.ctx->palette_entries, 2);
    EXPECT_TRUE(same_colour(pal[0], {150, 0, 0}));
    EXPECT_TRUE(same_colour(pal[1], {0, 0, 20}));
    Bytes want = identity_map();
    want[2] = 1;
    EXPECT_EQ(t.map(), want);
}

// Far-apart colours reduced to one: passes until every distance is
// considered (the last list is 768), then merging down to a single entry.
// Pairs must name the indexes their slots hold by then, or no pair has two
// live ends and the reduction never gets there.
TEST(Dither, MergingFarColoursDownToOne) {
    DitherCtx t;
    Palette pal = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},   {0, 255, 0},
                   {0, 0, 255},   {255, 255, 0},   {0, 255, 255}, {255, 0, 255}};
    png_set_dither(t.ctx, pal.data(), 8, 1, nullptr, 0);
    EXPECT_EQ(t.ctx->palette_entries, 1);
    Bytes map = t.map();
    for (int x = 0; x < 8; ++x) EXPECT_EQ(map[x], 0) << x;
    EXPECT_TRUE(t.cap.warnings.empty());
}

// Every random reduction ends, with a palette no larger than asked and a map
// into it.
TEST(Dither, RandomReductionsEndWithAValidMap) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        int n = 2 + static_cast<int>(rng() % 255);
        int m = 1 + static_cast<int>(rng() % n);
        bool hist = rng() % 2;
        bool full = rng() % 4 == 0;
        Palette pal = random_palette(rng, n);
        // Clustered palettes exercise the merge lists at small distances.
        if (round % 3 == 0)
            for (auto &c : pal) c.red = c.green = c.blue = static_cast<uint8_t>(rng() % 32);
        std::vector<uint16_t> counts(n);
        for (auto &v : counts) v = static_cast<uint16_t>(rng() % 50);
        DitherCtx t;
        png_set_dither(t.ctx, pal.data(), n, m, hist ? counts.data() : nullptr, full);
        SCOPED_TRACE(::testing::Message() << "n=" << n << " m=" << m << " hist=" << hist);
        ASSERT_EQ(t.ctx->palette_entries, m);
        if (!full) {
            Bytes map = t.map();
            for (int x = 0; x < 256; ++x) {
                if (x < n)
                    ASSERT_LT(map[x], m) << x;
                else
                    ASSERT_EQ(map[x], x);
            }
        } else {
            for (uint32_t cell = 0; cell < 32768; ++cell) ASSERT_LT(t.ctx->dither_lookup[cell], m);
        }
    }
}

// When pair records cannot be allocated the reduction cannot go on; it ends
// (the palette keeps its size, the map stays valid) instead of starting pass
// after pass.
TEST(Dither, MergingEndsWhenPairsCannotBeAllocated) {
    DitherCtx t(true);
    Palette pal = {{0, 0, 0}, {0, 0, 10}, {200, 200, 200}, {200, 200, 210}};
    Palette before = pal;
    // The map, the two scratch maps and the list heads succeed; every pair
    // allocation after them fails.
    long live = t.alloc.live;
    t.alloc.fail_at = t.alloc.calls + 4;
    png_set_dither(t.ctx, pal.data(), 4, 2, nullptr, 0);
    EXPECT_EQ(t.ctx->palette_entries, 4);
    EXPECT_EQ(t.map(), identity_map());
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(same_colour(pal[i], before[i]));
    EXPECT_TRUE(t.warned("Palette reduction stopped above the requested number of colors"));
    EXPECT_EQ(t.ctx->dither_index_to_palette, nullptr);
    EXPECT_EQ(t.alloc.live, live + 1);  // only the map remains
}

TEST(Dither, MergingRecoversFromOneFailedAllocation) {
    DitherCtx t(true);
    Palette pal = {{0, 0, 0}, {0, 0, 10}, {200, 200, 200}};
    long live = t.alloc.live;
    t.alloc.fail_at = t.alloc.calls + 4;
    t.alloc.fail_once = true;
    png_set_dither(t.ctx, pal.data(), 3, 2, nullptr, 0);
    EXPECT_EQ(t.ctx->palette_entries, 2);
    EXPECT_TRUE(t.cap.warnings.empty());
    EXPECT_EQ(t.alloc.live, live + 1);
}

TEST(Dither, FullDitherCube) {
    DitherCtx t;
    Palette pal = {{0, 0, 0}, {255, 255, 255}};
    png_set_dither(t.ctx, pal.data(), 2, 2, nullptr, 1);
    ASSERT_NE(t.ctx->dither_lookup, nullptr);
    EXPECT_EQ(t.ctx->dither_map, nullptr);
    EXPECT_EQ(t.ctx->palette, pal.data());
    const uint8_t *lut = t.ctx->dither_lookup;
    EXPECT_EQ(lut[0], 0);
    EXPECT_EQ(lut[32767], 1);
    // (21,11,14) is at distance 67 from both entries: the first wins.
    EXPECT_EQ(lut[(21 << 10) | (11 << 5) | 14], 0);
    EXPECT_EQ(lut[(21 << 10) | (11 << 5) | 15], 1);
}

TEST(Dither, FullDitherAfterHistogramReduction) {
    DitherCtx t;
    Palette pal = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}};
    uint16_t hist[3] = {1, 5, 10};
    png_set_dither(t.ctx, pal.data(), 3, 2, hist, 1);
    EXPECT_EQ(t.ctx->palette_entries, 2);
    // The least used entry's slot takes the most used colour.
    EXPECT_TRUE(same_colour(pal[0], {0, 0, 255}));
    EXPECT_EQ(t.ctx->dither_lookup[31], 0);          // pure blue cell
    EXPECT_EQ(t.ctx->dither_lookup[31 << 10], 1);    // pure red cell
}

TEST(Dither, RepeatedRequestReplacesTheTables) {
    DitherCtx t(true);
    Palette pal = {{0, 0, 0}, {255, 255, 255}};
    long live = t.alloc.live;
    png_set_dither(t.ctx, pal.data(), 2, 2, nullptr, 1);
    png_set_dither(t.ctx, pal.data(), 2, 2, nullptr, 0);
    EXPECT_EQ(t.ctx->dither_lookup, nullptr);
    EXPECT_EQ(t.alloc.live, live + 1);
}

TEST(DoDither, Rows) {
    Bytes lookup(32768, 0);
    lookup[(1 << 10) | (2 << 5) | 3] = 9;
    lookup[32767] = 7;
    Bytes map = identity_map();
    map[0] = 2;
    map[2] = 0;
    map[5] = 1;
    struct Case {
        const char *name;
        Desc in;
        Bytes in_bytes;
        bool use_lookup, use_map;
        Desc out;
        Bytes out_bytes;
    } cases[] = {
        {"8-bit RGB", {2, 2, 8, 3}, {8, 16, 24, 255, 255, 255}, true, true, {2, 3, 8, 1}, {9, 7}},
        {"8-bit RGBA ignores alpha", {1, 6, 8, 4}, {15, 23, 31, 0}, true, false, {1, 3, 8, 1}, {9}},
        {"8-bit RGB without a cube", {1, 2, 8, 3}, {8, 16, 24}, false, true, {1, 2, 8, 3}, {8, 16, 24}},
        {"16-bit RGB", {1, 2, 16, 3}, {8, 0, 16, 0, 24, 0}, true, true, {1, 2, 16, 3}, {8, 0, 16, 0, 24, 0}},
        {"8-bit palette", {4, 3, 8, 1}, {0, 1, 2, 5}, false, true, {4, 3, 8, 1}, {2, 1, 0, 1}},
        {"palette without a map", {2, 3, 8, 1}, {0, 2}, true, false, {2, 3, 8, 1}, {0, 2}},
        // Packed indices are mapped too; the padding field (3) stays.
        {"2-bit palette", {3, 3, 2, 1}, {0x1B}, false, true, {3, 3, 2, 1}, {0x93}},
        {"1-bit palette", {9, 3, 1, 1}, {0x00, 0x7F}, false, true, {9, 3, 1, 1}, {0x00, 0x7F}},
        {"4-bit palette", {3, 3, 4, 1}, {0x05, 0x2F}, false, true, {3, 3, 4, 1}, {0x21, 0x0F}},
        {"gray", {2, 0, 8, 1}, {0, 2}, true, true, {2, 0, 8, 1}, {0, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        png_row_info ri = make_info(c.in);
        GuardedRow row(c.in_bytes, c.in_bytes.size());
        png_do_dither(&ri, row.data(), c.use_lookup ? lookup.data() : nullptr,
                      c.use_map ? map.data() : nullptr);
        png_row_info want = make_info(c.out);
        EXPECT_EQ(ri.color_type, want.color_type);
        EXPECT_EQ(ri.channels, want.channels);
        EXPECT_EQ(ri.pixel_depth, want.pixel_depth);
        EXPECT_EQ(ri.rowbytes, want.rowbytes);
        EXPECT_EQ(row.first(c.out_bytes.size()), c.out_bytes);
        EXPECT_TRUE(row.guards_intact());
    }
}

// Packed palette rows: mapping in place gives the same indices as unpacking,
// mapping the 8-bit row and packing again.
TEST(DoDither, PackedRowsAgreeWithTheEightBitPath) {
    std::mt19937 rng(11);
    for (int depth : {1, 2, 4}) {
        for (uint32_t width : {1u, 3u, 7u, 8u, 33u}) {
            Bytes map(256);
            for (auto &v : map) v = static_cast<unsigned char>(rng() % (1u << depth));
            png_row_info ri = make_info({width, 3, static_cast<uint8_t>(depth), 1});
            Bytes packed = random_bytes(rng, ri.rowbytes);
            clear_padding(packed, ri);
            Bytes a = packed;
            png_row_info ra = ri;
            png_do_dither(&ra, a.data(), nullptr, map.data());

            Bytes b(width);
            std::copy(packed.begin(), packed.end(), b.begin());
            png_row_info rb = ri;
            png_do_unpack(&rb, b.data());
            png_do_dither(&rb, b.data(), nullptr, map.data());
            png_do_pack(&rb, b.data(), depth);
            b.resize(rb.rowbytes);
            EXPECT_EQ(a, b) << depth << " " << width;
        }
    }
}

TEST(GrayscalePalette, EvenlySpacedGrays) {
    Palette pal(256, png_palette_color{1, 2, 3});
    png_build_grayscale_palette(2, pal.data());
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(same_colour(pal[i], {uint8_t(i * 85), uint8_t(i * 85), uint8_t(i * 85)}));
    EXPECT_TRUE(same_colour(pal[4], {1, 2, 3}));
    png_build_grayscale_palette(8, pal.data());
    EXPECT_TRUE(same_colour(pal[255], {255, 255, 255}));
    png_build_grayscale_palette(1, pal.data());
    EXPECT_TRUE(same_colour(pal[1], {255, 255, 255}));
    png_build_grayscale_palette(4, pal.data());
    EXPECT_TRUE(same_colour(pal[15], {255, 255, 255}));
    Palette untouched(256, png_palette_color{1, 2, 3});
    png_build_grayscale_palette(3, untouched.data());
    png_build_grayscale_palette(16, untouched.data());
    png_build_grayscale_palette(8, nullptr);
    EXPECT_TRUE(same_colour(untouched[0], {1, 2, 3}));
}

}  // namespace
