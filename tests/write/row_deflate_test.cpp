// The own deflate encoder for filtered rows: every stream inflates with
// zlib, one byte per call and with no more window than its header
// declares, to exactly the bytes given; the same input gives the same
// bytes; the bound always suffices and a smaller output room is refused.
// Inputs: empty, one byte, runs, noise, rows that repeat, long matches at
// every distance up to the window, data over a block of tokens, and
// 1-byte rows.
#include "write/row_deflate.h"

#include "tests/common/zlib_bytewise.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

using lumora::write::row_deflate;
using lumora::write::row_deflate_bound;
using lumora::write::row_deflate_scratch_size;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes compress(const Bytes &in, size_t row, unsigned bpp) {
    std::vector<unsigned char> scratch(row_deflate_scratch_size());
    Bytes out(row_deflate_bound(in.size()));
    const size_t n = row_deflate(in.data(), in.size(), row, bpp, out.data(), out.size(),
                                 scratch.data());
    EXPECT_NE(n, 0u);
    out.resize(n);
    return out;
}

struct Case {
    std::string name;
    Bytes data;
    size_t row;
    unsigned bpp;
};

std::vector<Case> cases() {
    std::mt19937 rng(29);
    std::vector<Case> out;
    out.push_back({"empty", {}, 0, 1});
    out.push_back({"one byte", {7}, 1, 1});
    out.push_back({"a run", Bytes(100000, 0), 1001, 4});
    Bytes noise(300000);
    for (auto &b : noise) b = static_cast<unsigned char>(rng());
    out.push_back({"noise", noise, 3001, 3});
    // Rows that repeat with small changes, as filtered rows do.
    Bytes rows;
    Bytes base(1201);
    for (auto &b : base) b = static_cast<unsigned char>(rng() % 7);
    for (int y = 0; y < 400; ++y) {
        base[rng() % base.size()] = static_cast<unsigned char>(rng());
        base[0] = static_cast<unsigned char>(y % 5);
        rows.insert(rows.end(), base.begin(), base.end());
    }
    out.push_back({"repeating rows", rows, 1201, 4});
    // A block of noise repeated at every power-of-two distance and one
    // past it, up to the window.
    Bytes far;
    for (size_t d = 1; d <= 32768; d *= 2) {
        for (size_t extra : {size_t{0}, size_t{1}}) {
            Bytes chunk(d + extra);
            for (auto &b : chunk) b = static_cast<unsigned char>(rng());
            far.insert(far.end(), chunk.begin(), chunk.end());
            far.insert(far.end(), chunk.begin(), chunk.begin() + std::min<size_t>(chunk.size(), 600));
        }
    }
    out.push_back({"matches at every distance", far, 0, 1});
    // More tokens than a block holds: literals of low entropy.
    Bytes skewed(200000);
    for (auto &b : skewed) b = static_cast<unsigned char>(rng() % 3 == 0 ? rng() % 200 : 1);
    out.push_back({"many blocks", skewed, 501, 2});
    Bytes tiny_rows(5000);
    for (size_t i = 0; i < tiny_rows.size(); ++i) tiny_rows[i] = static_cast<unsigned char>(i % 2 ? rng() % 4 : 0);
    out.push_back({"1-byte rows", tiny_rows, 2, 1});
    return out;
}

TEST(RowDeflate, InflatesToTheDataWithTheDeclaredWindow) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const Bytes z = compress(c.data, c.row, c.bpp);
        ASSERT_GE(z.size(), 6u);
        EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0);
        EXPECT_EQ(z[0] & 0x0F, 8);
        EXPECT_EQ(z[1] >> 6, 0) << "level field: fastest";
        // The window declared holds the data, and never more than needed.
        const size_t window = size_t{1} << ((z[0] >> 4) + 8);
        EXPECT_TRUE(window >= std::min<size_t>(c.data.size(), 32768) || window == 512);
        EXPECT_TRUE(window == 512 || window / 2 < c.data.size());
        Bytes back;
        std::string message;
        ASSERT_TRUE(lumora_test::inflate_bytewise(z, &back, &message)) << message;
        EXPECT_TRUE(back == c.data);
        EXPECT_TRUE(compress(c.data, c.row, c.bpp) == z) << "the same bytes again";
        EXPECT_LE(z.size(), row_deflate_bound(c.data.size()));
    }
}

// Repeats and runs compress; noise does not grow beyond its stored size.
TEST(RowDeflate, CompressesWhatRepeatsAndStoresNoise) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const Bytes z = compress(c.data, c.row, c.bpp);
        if (c.name == "a run" || c.name == "repeating rows") {
            EXPECT_LT(z.size() * 20, c.data.size());
        }
        if (c.name == "noise") {
            EXPECT_LE(z.size(), c.data.size() + c.data.size() / 1000 + 16);
        }
    }
}

TEST(RowDeflate, RefusesTooLittleRoomAndBadPixelSizes) {
    const Bytes data(1000, 3);
    std::vector<unsigned char> scratch(row_deflate_scratch_size());
    Bytes out(row_deflate_bound(data.size()));
    EXPECT_EQ(row_deflate(data.data(), data.size(), 10, 1, out.data(), out.size() - 1, scratch.data()), 0u);
    EXPECT_EQ(row_deflate(data.data(), data.size(), 10, 0, out.data(), out.size(), scratch.data()), 0u);
    EXPECT_EQ(row_deflate(data.data(), data.size(), 10, 9, out.data(), out.size(), scratch.data()), 0u);
}

}  // namespace
