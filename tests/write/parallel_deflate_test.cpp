// Parallel compression of a buffer: for 1, 2, 3 and 8 threads and a range
// of deflate settings the stream is one valid zlib stream that inflates,
// with the window its header declares and one output byte per call, to
// exactly the data; every thread count above 1 gives the same bytes; the
// joined Adler-32 is zlib's.
#include "tests/common/fixture.h"
#include "write/parallel_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

using namespace lumora_test;
using lumora::write::DeflateSettings;

namespace {

// The output callback handed to deflate_in_parallel: datum is the address of the caller's vector,
// and each call adds at its end, so the stream is the calls' data in the order they come.
void append(png_struct *, const unsigned char *data, size_t length, void *datum) {
    auto *out = static_cast<std::vector<unsigned char> *>(datum);
    out->insert(out->end(), data, data + length);
}

// Compressible data with matches that reach across piece boundaries.
std::vector<unsigned char> sample(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> motif(3000);
    for (auto &b : motif) b = static_cast<unsigned char>(rng() % 7);
    std::vector<unsigned char> data(size);
    for (size_t i = 0; i < size; ++i) {
        // About one byte in fifty is random, the others repeat the motif 3000 bytes back. That
        // distance fits windows of 12 bits (4096) and 15 bits, but not one of 9 bits (512).
        data[i] = (rng() % 50 == 0) ? static_cast<unsigned char>(rng()) : motif[i % motif.size()];
    }
    return data;
}

std::vector<unsigned char> compress(const std::vector<unsigned char> &data,
                                    const DeflateSettings &s, unsigned threads) {
    Capture cap;
    png_struct *ctx = new_context(&cap);
    std::vector<unsigned char> out;
    lumora::write::deflate_in_parallel(ctx, data.data(), data.size(), s, 0, threads, append, &out);
    // Looked at before the context is freed: the call itself has to leave no block behind on the
    // context.
    EXPECT_EQ(ctx->lumora_parallel_block, nullptr);
    free_context(ctx);
    EXPECT_TRUE(cap.errors.empty());
    return out;
}

// Inflates with the header's window, one output byte per call.
std::vector<unsigned char> inflate_bytewise(const std::vector<unsigned char> &stream,
                                            size_t expected) {
    z_stream zs{};
    // The high four bits of the first byte are the window's log2 less 8, so 0x78 gives 7 + 8 = 15.
    // With one output byte per call a match is copied from inflate's own window, so a distance
    // beyond the declared size is refused.
    const int window_bits = (stream.at(0) >> 4) + 8;
    EXPECT_EQ(inflateInit2(&zs, window_bits), Z_OK);
    // The spare byte gives inflate room when nothing is expected, and lets a stream that is too
    // long show as expected + 1 bytes instead of being cut to fit.
    std::vector<unsigned char> out(expected + 1);
    zs.next_in = const_cast<Bytef *>(stream.data());
    zs.avail_in = static_cast<uInt>(stream.size());
    int r = Z_OK;
    size_t produced = 0;
    // The last data byte may come with Z_OK, so another call is allowed at produced == expected to
    // read the checksum and reach Z_STREAM_END. The index never passes the spare byte.
    while (r == Z_OK && produced <= expected) {
        zs.next_out = out.data() + produced;
        zs.avail_out = 1;
        r = inflate(&zs, Z_NO_FLUSH);
        produced = zs.total_out;
    }
    EXPECT_EQ(r, Z_STREAM_END);
    EXPECT_EQ(zs.avail_in, 0u) << "bytes after the stream";
    inflateEnd(&zs);
    out.resize(produced);
    return out;
}

TEST(ParallelDeflate, OneStreamOfTheDataForEveryThreadCount) {
    const size_t piece = lumora::write::kParallelPieceMin;
    const DeflateSettings settings[] = {
        {Z_DEFAULT_COMPRESSION, 15, 8, Z_DEFAULT_STRATEGY},
        {1, 15, 9, Z_FILTERED},
        {9, 9, 1, Z_DEFAULT_STRATEGY},
        {0, 15, 8, Z_DEFAULT_STRATEGY},
        {6, 12, 8, Z_HUFFMAN_ONLY},
        {6, 15, 8, Z_RLE},
    };
    for (size_t size : {size_t{0}, size_t{1}, piece - 1, piece, piece + 1, 3 * piece + 777}) {
        const std::vector<unsigned char> data = sample(size, static_cast<uint32_t>(size));
        for (const DeflateSettings &s : settings) {
            SCOPED_TRACE("size " + std::to_string(size) + " level " + std::to_string(s.level) +
                         " window " + std::to_string(s.window_bits) + " strategy " +
                         std::to_string(s.strategy));
            std::vector<unsigned char> two;
            for (unsigned threads : {1u, 2u, 3u, 8u}) {
                const std::vector<unsigned char> stream = compress(data, s, threads);
                ASSERT_EQ(inflate_bytewise(stream, size), data) << threads << " threads";
                // Two threads give the reference for 3 and 8, so 2 must come before them in the
                // list. The stream of one thread is only inflated, as its bytes may differ.
                if (threads == 2) two = stream;
                if (threads > 2) {
                    EXPECT_EQ(stream, two) << threads << " threads";
                }
            }
        }
    }
}

TEST(ParallelDeflate, JoinedAdlerIsTheWholeChecksum) {
    const std::vector<unsigned char> data = sample(200000, 5);
    // The cuts at 0 and at the full size leave one part empty, with checksum 1. The others lie
    // around 65521, the Adler-32 modulus: at cut 0 the second length is 200000, which is 3437
    // modulo 65521.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{65521}, size_t{65522}, size_t{199999}, data.size()}) {
        const uint32_t first = static_cast<uint32_t>(adler32(1, data.data(), static_cast<uInt>(cut)));
        // Starts again from 1 instead of going on from first, as for a piece summed on its own;
        // the join has to account for the second start value.
        const uint32_t second = static_cast<uint32_t>(
            adler32(1, data.data() + cut, static_cast<uInt>(data.size() - cut)));
        EXPECT_EQ(lumora::write::adler32_join(first, second, data.size() - cut),
                  adler32(1, data.data(), static_cast<uInt>(data.size())))
            << "cut at " << cut;
    }
}

}  // namespace
