// The codec's own streaming inflater against zlib's inflate, call for call:
// streams of every block kind, every way of cutting input and output, and
// damaged streams whose every failure must come at zlib's point with
// zlib's text.
#include "tests/common/inflate_compare.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using lumora_test::compare_inflaters;

namespace {

// Image-like data: rows of smooth gradients with noise and repeats, so the
// streams hold literals, short and long matches and far distances.
std::vector<unsigned char> sample_data(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> d(size);
    for (size_t i = 0; i < size; ++i) {
        const unsigned kind = (i / 4096) % 4;
        if (kind == 0) d[i] = static_cast<unsigned char>(i * 7 / 5);
        else if (kind == 1) d[i] = static_cast<unsigned char>(rng() % 4);
        else if (kind == 2) d[i] = i >= 3000 ? d[i - 3000] ^ static_cast<unsigned char>(rng() % 2) : 0;
        else d[i] = static_cast<unsigned char>(rng());
    }
    return d;
}

std::vector<unsigned char> deflate_with(const std::vector<unsigned char> &data, int level, int strategy,
                                        int window_bits = 15) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, strategy);
    std::vector<unsigned char> out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<Bytef *>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Cut {
    std::vector<unsigned> pieces, windows;
};

const std::vector<Cut> &cuts() {
    static const std::vector<Cut> c = {
        {{8192}, {1201}},         // the row decoder's runs and a row window
        {{1}, {7}},               // one byte at a time in
        {{7, 4096, 3}, {1, 300, 70000}},
        {{100000}, {1}},          // one byte of room at a time
        {{8192}, {4 * 65536}},    // room for everything
    };
    return c;
}

TEST(InflateStream, EveryBlockKindEveryCutAsZlib) {
    const auto data = sample_data(150000, 1);
    const std::vector<std::pair<int, int>> kinds = {
        {0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {6, Z_DEFAULT_STRATEGY}, {9, Z_FILTERED},
        {6, Z_HUFFMAN_ONLY},     {6, Z_RLE},              {6, Z_FIXED}};
    for (const auto &k : kinds) {
        const auto stream = deflate_with(data, k.first, k.second);
        for (const Cut &c : cuts()) {
            SCOPED_TRACE(::testing::Message() << "level " << k.first << " strategy " << k.second
                                              << " piece " << c.pieces[0] << " window " << c.windows[0]);
            EXPECT_EQ(compare_inflaters(stream.data(), stream.size(), c.pieces, c.windows), "");
        }
    }
}

TEST(InflateStream, HeadersAndTrailersAsZlib) {
    const auto data = sample_data(5000, 2);
    auto good = deflate_with(data, 6, Z_DEFAULT_STRATEGY);
    auto small_window = deflate_with(data, 6, Z_DEFAULT_STRATEGY, 9);
    std::vector<std::vector<unsigned char>> streams = {good, small_window};
    auto bad_check = good;
    bad_check.back() ^= 1;
    streams.push_back(bad_check);
    auto bad_header = good;
    bad_header[1] ^= 1;
    streams.push_back(bad_header);
    auto bad_method = good;
    bad_method[0] = 0x79;
    bad_method[1] = static_cast<unsigned char>(31 - (0x79 * 256) % 31);
    streams.push_back(bad_method);
    auto big_window = good;
    big_window[0] = 0x88;
    big_window[1] = static_cast<unsigned char>(31 - (0x88 * 256) % 31);
    streams.push_back(big_window);
    auto dictionary = good;
    dictionary[1] = static_cast<unsigned char>((dictionary[1] | 0x20) & 0xe0);
    dictionary[1] = static_cast<unsigned char>(dictionary[1] + (31 - (dictionary[0] * 256 + dictionary[1]) % 31));
    streams.push_back(dictionary);
    auto trailing = good;
    trailing.insert(trailing.end(), {1, 2, 3});
    streams.push_back(trailing);
    auto truncated = good;
    truncated.resize(truncated.size() - 2);
    streams.push_back(truncated);
    for (size_t i = 0; i < streams.size(); ++i) {
        for (const Cut &c : cuts()) {
            SCOPED_TRACE(::testing::Message() << "stream " << i << " piece " << c.pieces[0]);
            EXPECT_EQ(compare_inflaters(streams[i].data(), streams[i].size(), c.pieces, c.windows), "");
        }
    }
}

// Every byte of a few streams damaged in turn: whatever zlib makes of it
// (a wrong code, a bad table, a distance too far back, a wrong check), the
// own inflater makes the same at the same call.
TEST(InflateStream, DamagedStreamsFailAsZlib) {
    const auto data = sample_data(20000, 3);
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY}) {
        const auto stream = deflate_with(data, 9, strategy);
        std::mt19937 rng(static_cast<unsigned>(strategy) + 7);
        for (size_t at = 0; at < stream.size(); at += 1 + at / 64) {
            for (unsigned char flip : {0x01, 0x80, 0xff}) {
                auto damaged = stream;
                damaged[at] ^= flip;
                const Cut &c = cuts()[rng() % cuts().size()];
                SCOPED_TRACE(::testing::Message() << "strategy " << strategy << " byte " << at << " flip "
                                                  << int(flip));
                EXPECT_EQ(compare_inflaters(damaged.data(), damaged.size(), c.pieces, c.windows), "");
            }
        }
    }
}

// Random bytes behind a valid header: mostly invalid block headers and
// code tables, each refused with zlib's text.
TEST(InflateStream, RandomBlocksAsZlib) {
    std::mt19937 rng(11);
    for (int i = 0; i < 3000; ++i) {
        std::vector<unsigned char> s(2 + rng() % 200);
        for (auto &b : s) b = static_cast<unsigned char>(rng());
        s[0] = 0x78;
        s[1] = 0x9c;
        const Cut &c = cuts()[static_cast<size_t>(i) % cuts().size()];
        SCOPED_TRACE(i);
        EXPECT_EQ(compare_inflaters(s.data(), s.size(), c.pieces, c.windows), "");
    }
}

}  // namespace
