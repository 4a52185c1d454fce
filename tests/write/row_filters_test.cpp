// The vector filter kernels give exactly the bytes and scores of the plain
// loops, for every filter, pixel size, row length (blocks and tails) and
// cut-off.
#include "write/row_filters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes noise(size_t n, uint32_t seed) {
    Bytes out(n);
    for (auto &b : out) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 23);
    return out;
}

TEST(RowFilterKernels, VectorMatchesPlainLoops) {
    for (size_t bpp : {1, 2, 3, 4, 6, 8}) {
        for (size_t n : {size_t(1), size_t(7), size_t(16), size_t(17), size_t(31), size_t(512),
                         size_t(513), size_t(1500), size_t(33), size_t(63), size_t(64), size_t(65)}) {
            if (n < bpp) continue;
            const Bytes row = noise(n, uint32_t(bpp * 1000 + n));
            const Bytes prev = noise(n, uint32_t(n * 7 + bpp));
            for (int type = 1; type <= 4; ++type) {
                SCOPED_TRACE(::testing::Message() << "type " << type << " bpp " << bpp << " n " << n);
                Bytes plain(n), fast(n), unscored(n);
                const uint64_t expected = lumora::write::apply_filter_scored_plain(
                    type, row.data(), prev.data(), plain.data(), n, bpp);
                EXPECT_EQ(lumora::write::apply_filter_scored(type, row.data(), prev.data(),
                                                             fast.data(), n, bpp, UINT64_MAX),
                          expected);
                EXPECT_EQ(fast, plain);
                lumora::write::apply_filter(type, row.data(), prev.data(), unscored.data(), n, bpp);
                EXPECT_EQ(unscored, plain);
                // A cut-off below the score abandons it; at the score it stands.
                // Within the first pixel only Up is cut (the others have no
                // left neighbour there yet), so a one-pixel row stands too.
                if (expected > 0) {
                    const bool cut = type == 2 || n > bpp;
                    EXPECT_EQ(lumora::write::apply_filter_scored(type, row.data(), prev.data(),
                                                                 fast.data(), n, bpp, expected - 1),
                              cut ? UINT64_MAX : expected);
                }
                EXPECT_EQ(lumora::write::apply_filter_scored(type, row.data(), prev.data(),
                                                             fast.data(), n, bpp, expected),
                          expected);
                // Each vector kernel the processor has, on its own.
                for (auto kernel : {lumora::write::FilterKernel::Sse2,
                                    lumora::write::FilterKernel::Avx2}) {
                    if (!lumora::write::kernel_available(kernel)) continue;
                    Bytes out(n);
                    EXPECT_EQ(lumora::write::apply_filter_scored_on(kernel, type, row.data(),
                                                                    prev.data(), out.data(), n,
                                                                    bpp, UINT64_MAX),
                              expected)
                        << "kernel " << int(kernel);
                    EXPECT_EQ(out, plain) << "kernel " << int(kernel);
                }
            }
        }
    }
}

// Bytes 0x80 have the largest magnitude, 128; the extremes of every
// predictor come from rows of 0x00 and 0xFF.
TEST(RowFilterKernels, ExtremeBytes) {
    const size_t n = 64;
    for (const auto &pattern : {Bytes{0x80}, Bytes{0x00, 0xFF}, Bytes{0xFF, 0xFF, 0x00}}) {
        Bytes row(n), prev(n);
        for (size_t i = 0; i < n; ++i) {
            row[i] = pattern[i % pattern.size()];
            prev[i] = pattern[(i + 1) % pattern.size()];
        }
        for (int type = 1; type <= 4; ++type) {
            Bytes plain(n), fast(n);
            const uint64_t expected = lumora::write::apply_filter_scored_plain(
                type, row.data(), prev.data(), plain.data(), n, 3);
            for (auto kernel : {lumora::write::FilterKernel::Sse2,
                                lumora::write::FilterKernel::Avx2}) {
                if (!lumora::write::kernel_available(kernel)) continue;
                EXPECT_EQ(lumora::write::apply_filter_scored_on(kernel, type, row.data(),
                                                                prev.data(), fast.data(), n, 3,
                                                                UINT64_MAX),
                          expected);
                EXPECT_EQ(fast, plain) << "kernel " << int(kernel);
            }
        }
    }
}

}  // namespace
