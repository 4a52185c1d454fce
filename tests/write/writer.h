// Support for the writer's tests: a memory sink for the write callback
// (which can raise an error at a chosen call), a write context with
// capturing callbacks, and a parser of the chunks written.
#ifndef LUMORA_TESTS_WRITE_WRITER_H
#define LUMORA_TESTS_WRITE_WRITER_H

#include "tests/common/fixture.h"
#include "tests/common/zlib_bytewise.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumora_test {

struct Sink {
    std::vector<unsigned char> bytes;
    long calls = 0;     // write callback calls so far
    long fail_at = -1;  // the call (0-based) that raises the error "cut"; -1 never
    int flushes = 0;
};
void sink_write(png_struct *ctx, const unsigned char *data, size_t length);
void sink_flush(png_struct *ctx);

// A write context with capturing callbacks writing to `sink`; `alloc`, when
// given, is its allocator.
png_struct *new_writer(Capture *cap, Sink *sink, AllocCounter *alloc = nullptr);

struct Chunk {
    std::string name;
    std::vector<unsigned char> data;
    bool crc_ok = false;
};
// The chunks of `bytes` from `offset` on (8 skips the signature).
std::vector<Chunk> parse_chunks(const std::vector<unsigned char> &bytes, size_t offset = 0);
// The concatenated data of every IDAT chunk.
std::vector<unsigned char> idat_stream(const std::vector<Chunk> &chunks);

// An image in the file's layout: full rows, packed pixels most significant
// bits first with the unused low bits of a row's last byte 0.
struct RawImage {
    uint32_t width = 1, height = 1;
    int bit_depth = 8, color_type = 0, interlace = 0;
    std::vector<std::vector<unsigned char>> rows;
    int pixel_depth() const;
    size_t row_bytes(uint32_t pixels) const;
};
// Samples that vary smoothly with some noise, so every filter has work.
RawImage make_image(uint32_t width, uint32_t height, int bit_depth, int color_type,
                    int interlace, uint32_t seed);
// The pixels of `row` in Adam7 pass `pass`, packed to the front.
std::vector<unsigned char> pass_pixels(const RawImage &image, const std::vector<unsigned char> &row,
                                       int pass);

// Who picks the pass pixels of an interlaced image: the caller (rows of
// each pass handed in) or the library (full rows through the pass
// extraction, rows outside the pass skipped).
enum class Interlacer { Caller, Library };

// The signature, IHDR, a palette for palette images, every row through
// png_write_find_filter, and IEND, by direct calls.
void write_direct(png_struct *ctx, const RawImage &image, Interlacer who);


// A write context on a memory sink with the counting allocator; teardown
// checks that nothing is left allocated.
struct WriterTest : ::testing::Test {
    Capture cap;
    Sink sink;
    AllocCounter alloc;
    png_struct *ctx = nullptr;
    void SetUp() override { ctx = new_writer(&cap, &sink, &alloc); }
    void TearDown() override {
        png_destroy_write_struct(&ctx, nullptr);
        EXPECT_EQ(alloc.live, 0);
    }
};

}  // namespace lumora_test

#endif
