// Parallel compression of the image data through the writer: for 1, 2, 3
// and 8 threads, every layout and both interlace methods, the IDAT stream
// inflates (with the window its header declares, one output byte per call)
// to exactly the filtered rows written, and every count above 1 gives the
// same file.  A flush in the middle, and a write error while the stream
// goes out, are handled.
#include "tests/write/writer.h"
#include "write/writer.h"

#include "tests/common/zlib_bytewise.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

using namespace lumora_test;

namespace {

// How the pieces are deflated: zlib with the window before each piece as
// its dictionary (whole-image deflate off), the fast level 1 (ISA-L with
// the same for samples, libdeflate without one for palette indices and
// packed pixels), or libdeflate without one (level 6).  Pieces without a
// dictionary are longer.
enum class Pieces { Zlib, Fast, Libdeflate };

struct Layout {
    int color_type, bit_depth, interlace;
    Pieces pieces = Pieces::Zlib;
};

std::string layout_name(const ::testing::TestParamInfo<Layout> &info) {
    static const char *const kPieces[] = {"zlib", "fast", "libdeflate"};
    return "c" + std::to_string(info.param.color_type) + "d" + std::to_string(info.param.bit_depth) +
           (info.param.interlace ? "i_" : "n_") + kPieces[int(info.param.pieces)];
}

// Rows for more than two pieces: about 600 KiB, or 2.4 MiB for libdeflate.
uint32_t image_height(const Layout &l) {
    const bool indices = l.color_type == 3 || l.bit_depth < 8;
    return l.pieces == Pieces::Libdeflate || (l.pieces == Pieces::Fast && indices) ? 1200 : 300;
}

void choose_pieces(png_struct *ctx, const Layout &l) {
    if (l.pieces == Pieces::Zlib) png_set_whole_image_deflate(ctx, 0);
    png_set_compression_level(ctx, l.pieces == Pieces::Fast ? 1 : 6);
}

int channels(int color_type) {
    switch (color_type) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

struct Written {
    std::vector<unsigned char> file;
    std::vector<unsigned char> filtered;  // every row handed in, filter byte first
    Capture cap;
    bool ok = false;
};

// Writes an image of more than two pieces of image data as filtered rows
// of compressible, seeded bytes.
void write_image(const Layout &l, int threads, Written *w, long fail_at = -1,
                 uint32_t flush_after = 0) {
    Sink sink;
    sink.fail_at = fail_at;
    AllocCounter alloc;
    png_struct *ctx = new_writer(&w->cap, &sink, &alloc);
    png_set_compression_threads(ctx, threads);
    choose_pieces(ctx, l);
    const unsigned depth = unsigned(l.bit_depth) * channels(l.color_type);
    const uint32_t width = 2000 * 8 / depth;
    const uint32_t height = image_height(l);
    std::mt19937 rng(depth * 7 + l.interlace);
    // Outside the recovery point's frame: a write error jumps over the lambda.
    std::vector<unsigned char> row;
    uint32_t rows = 0;
    w->ok = !raises(ctx, [&] {
        png_write_IHDR(ctx, width, height, l.bit_depth, l.color_type, 0, 0, l.interlace);
        png_write_start_row(ctx);
        while ((ctx->mode & PNG_MODE_AFTER_IDAT) == 0) {
            row.assign(lumora::write::current_row_bytes(ctx) + 1, 0);
            row[0] = static_cast<unsigned char>(rng() % 5);
            for (size_t i = 1; i < row.size(); ++i) {
                row[i] = rng() % 8 == 0 ? static_cast<unsigned char>(rng()) : static_cast<unsigned char>(i / 7);
            }
            w->filtered.insert(w->filtered.end(), row.begin(), row.end());
            png_write_filtered_row(ctx, row.data());
            if (++rows == flush_after) png_write_flush(ctx);
        }
    });
    png_destroy_write_struct(&ctx, nullptr);
    EXPECT_EQ(alloc.live, 0) << "memory left behind";
    w->file = sink.bytes;
}

// The same image through the row path: unfiltered rows for the filter
// heuristic, which filters them on the compression threads.
void write_image_rows(const Layout &l, int threads, Written *w) {
    Sink sink;
    AllocCounter alloc;
    png_struct *ctx = new_writer(&w->cap, &sink, &alloc);
    png_set_compression_threads(ctx, threads);
    choose_pieces(ctx, l);
    const unsigned depth = unsigned(l.bit_depth) * channels(l.color_type);
    const uint32_t width = 2000 * 8 / depth;
    std::mt19937 rng(depth * 5 + l.interlace);
    w->ok = !raises(ctx, [&] {
        png_write_IHDR(ctx, width, image_height(l), l.bit_depth, l.color_type, 0, 0,
                       l.interlace);
        png_write_start_row(ctx);
        png_row_info ri{};
        while ((ctx->mode & PNG_MODE_AFTER_IDAT) == 0) {
            ri.width = lumora::write::current_row_width(ctx);
            ri.rowbytes = lumora::write::current_row_bytes(ctx);
            ri.color_type = static_cast<uint8_t>(l.color_type);
            ri.bit_depth = static_cast<uint8_t>(l.bit_depth);
            ri.channels = static_cast<uint8_t>(channels(l.color_type));
            ri.pixel_depth = static_cast<uint8_t>(depth);
            for (uint32_t i = 0; i < ri.rowbytes; ++i) {
                ctx->row_buffer[1 + i] = static_cast<unsigned char>(i / 3 + (rng() % 4));
            }
            png_write_find_filter(ctx, &ri);
        }
    });
    png_destroy_write_struct(&ctx, nullptr);
    EXPECT_EQ(alloc.live, 0) << "memory left behind";
    w->file = sink.bytes;
}

// The stream inflated with its header's window, one byte per call.
std::vector<unsigned char> inflate_bytewise(const std::vector<unsigned char> &stream) {
    std::vector<unsigned char> out;
    std::string message;
    EXPECT_TRUE(lumora_test::inflate_bytewise(stream, &out, &message)) << message;
    return out;
}

class ParallelImage : public ::testing::TestWithParam<Layout> {};

TEST_P(ParallelImage, StreamHoldsExactlyTheFilteredRows) {
    std::vector<unsigned char> one, two;
    for (int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        Written w;
        write_image(GetParam(), threads, &w);
        ASSERT_TRUE(w.ok) << (w.cap.errors.empty() ? "" : w.cap.errors.back());
        if (threads == 1) one = w.file;
        if (threads == 2) {
            two = w.file;
            // More than two pieces of data: the pieces' stream, not the one.
            EXPECT_FALSE(two == one);
        }
        if (threads > 2) {
            // The same bytes as with two threads, so the same stream.
            EXPECT_TRUE(w.file == two);
            continue;
        }
        EXPECT_TRUE(inflate_bytewise(idat_stream(parse_chunks(w.file))) == w.filtered);
    }
}

// Filtered on the threads, the rows are those the one stream's filter
// selection gives.
TEST_P(ParallelImage, RowPathFiltersAsOneStream) {
    Written one;
    write_image_rows(GetParam(), 1, &one);
    ASSERT_TRUE(one.ok);
    const std::vector<unsigned char> rows = inflate_bytewise(idat_stream(parse_chunks(one.file)));
    std::vector<unsigned char> three;
    for (int threads : {3, 2, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        Written w;
        write_image_rows(GetParam(), threads, &w);
        ASSERT_TRUE(w.ok);
        if (threads == 3) {
            three = w.file;
            EXPECT_FALSE(three == one.file);
            EXPECT_TRUE(inflate_bytewise(idat_stream(parse_chunks(w.file))) == rows);
        } else {
            EXPECT_TRUE(w.file == three);
        }
    }
}

const Layout kLayouts[] = {
    {0, 1, 0}, {0, 2, 1}, {0, 4, 0}, {0, 8, 1}, {0, 16, 0}, {2, 8, 0}, {2, 16, 1},
    {3, 1, 1}, {3, 2, 0}, {3, 4, 1}, {3, 8, 0}, {4, 8, 1}, {4, 16, 0}, {6, 8, 1},
    {6, 16, 0}, {0, 1, 1}, {0, 8, 0}, {2, 8, 1}, {3, 8, 1}, {6, 8, 0},
    {0, 1, 0, Pieces::Fast}, {0, 4, 1, Pieces::Fast}, {0, 16, 0, Pieces::Fast},
    {2, 8, 1, Pieces::Fast}, {3, 8, 0, Pieces::Fast}, {4, 16, 1, Pieces::Fast},
    {6, 8, 0, Pieces::Fast}, {6, 16, 1, Pieces::Fast},
    {0, 1, 1, Pieces::Libdeflate}, {0, 8, 0, Pieces::Libdeflate}, {2, 16, 1, Pieces::Libdeflate},
    {3, 2, 0, Pieces::Libdeflate}, {4, 8, 1, Pieces::Libdeflate}, {6, 8, 0, Pieces::Libdeflate},
};
INSTANTIATE_TEST_SUITE_P(Layouts, ParallelImage, ::testing::ValuesIn(kLayouts), layout_name);

// A flush mid-image puts the held rows in the one stream; the stream still
// holds exactly the rows.
TEST(ParallelImageFlush, FlushedImageInflatesToTheRows) {
    Written w;
    write_image({2, 8, 0}, 4, &w, -1, 100);
    ASSERT_TRUE(w.ok);
    z_stream zs{};
    const std::vector<unsigned char> stream = idat_stream(parse_chunks(w.file));
    std::vector<unsigned char> out(w.filtered.size() + 1);
    ASSERT_EQ(inflateInit(&zs), Z_OK);
    zs.next_in = const_cast<Bytef *>(stream.data());
    zs.avail_in = static_cast<uInt>(stream.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    inflateEnd(&zs);
    EXPECT_TRUE(out == w.filtered);
}

// A write error at any of the first IDAT writes of a parallel stream
// leaves nothing allocated (write_image checks).
TEST(ParallelImageFlush, WriteErrorWhileTheStreamGoesOut) {
    for (Pieces pieces : {Pieces::Zlib, Pieces::Fast, Pieces::Libdeflate}) {
        for (long fail_at : {4L, 6L, 9L, 20L, 35L}) {
            Written w;
            write_image({6, 8, 0, pieces}, 3, &w, fail_at);
            EXPECT_FALSE(w.ok) << fail_at;
        }
    }
}

}  // namespace
