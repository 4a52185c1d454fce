// png_read_filter_row against the plain definitions: every filter type,
// pixel depth and path, row lengths 0..200 and a few long ones, with guard
// bytes after the row and after the previous row.
#include "read/rows_internal.h"
#include "tests/rows/context.h"
#include "tests/rows/reference.h"

#include <gtest/gtest.h>

#include <string>

using namespace lumora_test;
using namespace rows_test;

namespace {

constexpr unsigned kDepths[] = {1, 2, 4, 8, 16, 24, 32, 48, 64};
constexpr size_t kGuard = 37;

std::vector<size_t> row_lengths() {
    std::vector<size_t> n;
    for (size_t i = 0; i <= 200; ++i) n.push_back(i);
    for (size_t i : {1021u, 4096u, 16387u}) n.push_back(i);
    return n;
}

class FilterIdentity : public ::testing::TestWithParam<Path> {};

TEST_P(FilterIdentity, EveryTypeDepthAndLengthMatchesDefinition) {
    std::mt19937 rng(1234);
    Capture cap;
    png_struct *ctx = rows_context(&cap, GetParam());
    for (unsigned depth : kDepths) {
        const unsigned bpp = (depth + 7) / 8;
        for (size_t n : row_lengths()) {
            for (int filter = 0; filter <= 4; ++filter) {
                // One spare byte in front, like the filter byte of a row buffer,
                // so the row itself starts unaligned.
                auto row = rows_ref::random_bytes(rng, 1 + n + kGuard);
                auto prev = rows_ref::random_bytes(rng, 1 + n + kGuard);
                std::vector<unsigned char> want(row.begin() + 1, row.begin() + 1 + n);
                std::vector<unsigned char> above(prev.begin() + 1, prev.begin() + 1 + n);
                rows_ref::unfilter(want, above, n, bpp, filter);
                const auto row_before = row;
                const auto prev_before = prev;

                png_row_info info{};
                info.width = static_cast<uint32_t>(n / bpp);
                info.rowbytes = static_cast<uint32_t>(n);
                info.pixel_depth = static_cast<uint8_t>(depth);
                png_read_filter_row(ctx, &info, row.data() + 1, prev.data() + 1, filter);

                SCOPED_TRACE("depth " + std::to_string(depth) + " n " + std::to_string(n) +
                             " filter " + std::to_string(filter));
                ASSERT_TRUE(std::equal(want.begin(), want.end(), row.begin() + 1));
                ASSERT_EQ(row[0], row_before[0]);
                ASSERT_TRUE(std::equal(row.begin() + 1 + n, row.end(), row_before.begin() + 1 + n))
                    << "bytes beyond the row were written";
                ASSERT_EQ(prev, prev_before) << "the previous row was written";
            }
        }
    }
    EXPECT_TRUE(cap.warnings.empty());
    free_context(ctx);
}

INSTANTIATE_TEST_SUITE_P(Paths, FilterIdentity, ::testing::ValuesIn(kAllPaths),
                         [](const auto &info) { return std::string(path_name(info.param)); });

// The Paeth tie order (left, then above, then upper left), on every pixel
// size so that the vector kernels are covered as well as the scalar ones.
TEST(FilterPaeth, TiesFollowLeftAboveUpperLeftOrder) {
    struct Case {
        unsigned char a, b, c, pred;
    } cases[] = {
        {10, 10, 10, 10},  // all distances 0: left
        {55, 40, 50, 40},  // pb = pc = 5 < pa = 10: above
        {55, 55, 50, 55},  // pa = pb = 5 < pc = 10: left
        {40, 55, 50, 40},  // pa = pc = 5 < pb = 10: left
        {40, 60, 50, 50},  // pc = 0 below pa = pb = 10: upper left
    };
    Capture cap;
    png_struct *ctx = rows_context(&cap, Path::Accelerated);
    for (unsigned bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
        for (const Case &k : cases) {
            // Pixel 0 reconstructs to a (Paeth adds the byte above, c, there);
            // pixel 1 is raw 0, so it reconstructs to the predictor itself.
            std::vector<unsigned char> row(2 * bpp, 0), prev(2 * bpp);
            for (unsigned i = 0; i < bpp; ++i) {
                row[i] = static_cast<unsigned char>(k.a - k.c);
                prev[i] = k.c;
                prev[bpp + i] = k.b;
            }
            png_row_info info{};
            info.width = 2;
            info.rowbytes = 2 * bpp;
            info.pixel_depth = static_cast<uint8_t>(8 * bpp);
            png_read_filter_row(ctx, &info, row.data(), prev.data(), 4);
            for (unsigned i = 0; i < bpp; ++i) {
                ASSERT_EQ(row[i], k.a) << "bpp " << bpp;
                ASSERT_EQ(row[bpp + i], k.pred) << "bpp " << bpp << " a " << int(k.a);
            }
        }
    }
    free_context(ctx);
}

// Every (left, above, upper left) triple through the Paeth step of every
// pixel size.  The above row runs through a sequence holding each pair of
// consecutive bytes once (a de Bruijn sequence), so each pixel meets a new
// (above, upper left) pair; the raw bytes are chosen so that every pixel
// reconstructs to its pass's left value.  The channels of a pixel take
// different left values, so a few passes cover all 256 and a mix-up between
// lanes shows.
std::vector<unsigned char> all_byte_pairs() {
    std::vector<unsigned char> seq;
    unsigned char word[3] = {0, 0, 0};
    // Lyndon words of length 1 and 2 in order give the sequence.
    auto visit = [&](auto &&self, unsigned t, unsigned p) -> void {
        if (t > 2) {
            if (2 % p == 0) seq.insert(seq.end(), word + 1, word + 1 + p);
            return;
        }
        word[t] = word[t - p];
        self(self, t + 1, p);
        for (unsigned j = word[t - p] + 1u; j < 256; ++j) {
            word[t] = static_cast<unsigned char>(j);
            self(self, t + 1, t);
        }
    };
    visit(visit, 1, 1);
    seq.push_back(seq[0]);  // the pair that closes the cycle
    return seq;
}

TEST(FilterPaeth, EveryTripleOnEveryPixelSize) {
    const std::vector<unsigned char> pairs = all_byte_pairs();
    ASSERT_EQ(pairs.size(), 65537u);
    auto predict = [](int a, int b, int c) {
        int p = a + b - c;
        int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    };
    Capture cap;
    png_struct *ctx = rows_context(&cap, Path::Accelerated);
    const size_t width = pairs.size();
    for (unsigned bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
        const size_t n = width * bpp;
        std::vector<unsigned char> prev(n), row(n);
        for (size_t i = 0; i < width; ++i)
            for (unsigned ch = 0; ch < bpp; ++ch)
                prev[i * bpp + ch] = static_cast<unsigned char>(pairs[i] ^ (0x5b * ch));
        png_row_info info{};
        info.width = static_cast<uint32_t>(width);
        info.rowbytes = static_cast<uint32_t>(n);
        info.pixel_depth = static_cast<uint8_t>(8 * bpp);
        auto left_of = [bpp](unsigned pass, unsigned ch) { return (pass * bpp + ch) & 0xffu; };
        for (unsigned pass = 0; pass * bpp < 256; ++pass) {
            for (size_t i = 0; i < n; ++i) {
                const unsigned ch = static_cast<unsigned>(i % bpp);
                const int a = static_cast<int>(left_of(pass, ch));
                const int pred = i < bpp ? prev[i] : predict(a, prev[i], prev[i - bpp]);
                row[i] = static_cast<unsigned char>(a - pred);
            }
            png_read_filter_row(ctx, &info, row.data(), prev.data(), 4);
            for (size_t i = 0; i < n; ++i) {
                const unsigned ch = static_cast<unsigned>(i % bpp);
                ASSERT_EQ(row[i], left_of(pass, ch))
                    << "bpp " << bpp << " pixel " << i / bpp << " channel " << ch;
            }
        }
    }
    free_context(ctx);
}

TEST(FilterBadType, WarnsClearsFirstByteKeepsTheRest) {
    for (int filter : {5, 17, 255}) {
        Capture cap;
        png_struct *ctx = rows_context(&cap, Path::Accelerated);
        std::vector<unsigned char> row = {9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xAA};
        std::vector<unsigned char> prev(11, 0x55);
        png_row_info info{};
        info.width = 10;
        info.rowbytes = 10;
        info.pixel_depth = 8;
        png_read_filter_row(ctx, &info, row.data(), prev.data(), filter);
        ASSERT_EQ(cap.warnings, std::vector<std::string>{"Ignoring bad row-filter type"});
        EXPECT_EQ(row, (std::vector<unsigned char>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xAA}));
        free_context(ctx);
    }
}

TEST(FilterBadType, EmptyRowIsNotWritten) {
    Capture cap;
    png_struct *ctx = rows_context(&cap, Path::Generic);
    unsigned char guard = 0x77;
    png_row_info info{};
    info.pixel_depth = 8;
    png_read_filter_row(ctx, &info, &guard, &guard, 9);
    EXPECT_EQ(cap.warnings.size(), 1u);
    EXPECT_EQ(guard, 0x77);
    free_context(ctx);
}

// The accelerated Up with both thresholds 0 on a row shorter than its
// working unit: generic bytes, nothing written after the third.
TEST(FilterUp, ShortRowOnAcceleratedPath) {
    Capture cap;
    png_struct *ctx = rows_context(&cap, Path::Accelerated);
    std::vector<unsigned char> row = {1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                      0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    std::vector<unsigned char> prev(16, 0x10);
    png_row_info info{};
    info.width = 1;
    info.rowbytes = 3;
    info.pixel_depth = 24;
    ASSERT_EQ(lumora::rows::fast_up_selected(ctx, &info), LUMORA_ROWS_SSE2 != 0);
    png_read_filter_row(ctx, &info, row.data(), prev.data(), 2);
    EXPECT_EQ(row[0], 0x11);
    EXPECT_EQ(row[1], 0x12);
    EXPECT_EQ(row[2], 0x13);
    for (size_t i = 3; i < row.size(); ++i) EXPECT_EQ(row[i], 0xEE) << i;
    free_context(ctx);
}

}  // namespace
