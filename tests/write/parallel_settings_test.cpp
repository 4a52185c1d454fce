// Parallel compression under every deflate setting: noise expands under
// small memory levels, fixed codes and small windows, and every setting
// that writes a file on one thread writes one on several, whose image data
// inflates to the same filtered rows.
#include "tests/write/writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

using namespace lumora_test;

namespace {

// All four are int and the test fills them by position, so a changed order would still compile and
// swap settings silently.
struct Settings {
    int level, strategy, mem_level, window_bits;
};

std::string describe(const Settings &s) {
    return "level " + std::to_string(s.level) + " strategy " + std::to_string(s.strategy) +
           " memory " + std::to_string(s.mem_level) + " window " + std::to_string(s.window_bits);
}

// Gray 8-bit 1023 x 512 noise with filter None: 1024 bytes a row, so the
// image data is exactly two 256 KiB pieces.
constexpr uint32_t kWidth = 1023, kHeight = 512;

// The capture lives here and not in write_noise, so the test can still show the error text once
// the context is gone.
struct Output {
    std::vector<unsigned char> file, filtered;
    Capture cap;
    bool ok = false;
};

void write_noise(const Settings &s, int threads, Output *out) {
    Sink sink;
    AllocCounter alloc;
    png_struct *ctx = new_writer(&out->cap, &sink, &alloc);
    png_set_compression_threads(ctx, threads);
    png_set_compression_level(ctx, s.level);
    png_set_compression_strategy(ctx, s.strategy);
    png_set_compression_mem_level(ctx, s.mem_level);
    png_set_compression_window_bits(ctx, s.window_bits);
    // The fixed seed gives the same noise for every setting and thread count, so runs differ only
    // in how they compress.
    std::mt19937 rng(1023);
    // Byte 0 stays 0, filter None. The vector is outside the lambda because a raised error jumps
    // out of it without running destructors.
    std::vector<unsigned char> row(kWidth + 1, 0);
    out->ok = !raises(ctx, [&] {
        png_write_IHDR(ctx, kWidth, kHeight, 8, 0, 0, 0, 0);
        png_write_start_row(ctx);
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 1; x <= kWidth; ++x) row[x] = static_cast<unsigned char>(rng());
            out->filtered.insert(out->filtered.end(), row.begin(), row.end());
            png_write_filtered_row(ctx, row.data());
        }
    });
    // Reached after a raised error too, so the allocation count below also covers a write that was
    // cut short.
    png_destroy_write_struct(&ctx, nullptr);
    EXPECT_EQ(alloc.live, 0) << "memory left behind";
    out->file = sink.bytes;
}

std::vector<unsigned char> inflate_whole(const std::vector<unsigned char> &stream, size_t size) {
    // One byte more than expected, so a stream holding too much yields a longer result and fails
    // the comparison.
    std::vector<unsigned char> out(size + 1);
    z_stream zs{};
    // The length is tested before the first byte is read. The empty result cannot equal the rows,
    // so a stream without a usable header fails in the caller.
    if (stream.size() < 2 || inflateInit2(&zs, (stream[0] >> 4) + 8) != Z_OK) return {};
    zs.next_in = const_cast<Bytef *>(stream.data());
    zs.avail_in = static_cast<uInt>(stream.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    // A single call has all the input and output room, so anything but Z_STREAM_END means a
    // damaged, unfinished or overlong stream.
    const int r = inflate(&zs, Z_FINISH);
    EXPECT_EQ(r, Z_STREAM_END) << (zs.msg != nullptr ? zs.msg : "");
    EXPECT_EQ(zs.avail_in, 0u) << "bytes after the stream";
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

TEST(ParallelSettings, NoiseWritesOnEveryThreadCountUnderEverySetting) {
    for (int level : {1, 6, 9}) {
        // 0 to 4 run from Z_DEFAULT_STRATEGY to Z_FIXED. Fixed codes spend 9 bits on literals from
        // 144 up, so noise coded with them grows.
        for (int strategy = 0; strategy <= 4; ++strategy) {
            for (int mem_level : {1, 2, 9}) {
                for (int window_bits : {9, 15}) {
                    const Settings s{level, strategy, mem_level, window_bits};
                    // Each count is checked against the rows handed in, not against the other's
                    // file, since the compressed bytes may differ.
                    for (int threads : {1, 3}) {
                        SCOPED_TRACE(describe(s) + ", " + std::to_string(threads) + " threads");
                        Output out;
                        write_noise(s, threads, &out);
                        ASSERT_TRUE(out.ok) << (out.cap.errors.empty() ? "" : out.cap.errors.back());
                        const std::vector<unsigned char> stream =
                            idat_stream(parse_chunks(out.file));
                        EXPECT_TRUE(inflate_whole(stream, out.filtered.size()) == out.filtered);
                    }
                }
            }
        }
    }
}

}  // namespace
