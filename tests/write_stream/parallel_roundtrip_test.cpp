// Images written through png_write_image on several compression threads,
// interlaced or not: they read back to the rows written, and their image
// data holds the same filtered rows as the one-stream write (the filters
// chosen on the threads are the row path's).
#include "tests/write_stream/write_support.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <random>
#include <string>
#include <vector>

using namespace write_test;

namespace {

struct Layout {
    int color_type, bit_depth, interlace;
    bool engine = false;  // the deflate engine's pieces, else zlib's
};

int channels(int color_type) { return color_type == 2 ? 3 : color_type == 4 ? 2 : color_type == 6 ? 4 : 1; }

struct Written {
    Bytes png;
    std::string error;
};

void write_image(const Layout &l, int threads, const std::vector<Bytes> &rows, uint32_t width,
                 Written *w) {
    lumora_test::Capture capture;
    lumora_test::AllocCounter alloc;
    Sink sink;
    png_struct *ctx = new_writer(&capture, &sink, &alloc);
    png_info *info = png_create_info_struct(ctx);
    std::vector<unsigned char *> pointers;
    for (const Bytes &r : rows) pointers.push_back(const_cast<unsigned char *>(r.data()));
    if (setjmp(png_jmpbuf(ctx)) == 0) {
        png_set_IHDR(ctx, info, width, static_cast<uint32_t>(rows.size()), l.bit_depth,
                     l.color_type, l.interlace, 0, 0);
        png_set_compression_threads(ctx, threads);
        if (!l.engine) png_set_whole_image_deflate(ctx, 0);
        png_write_info(ctx, info);
        png_write_image(ctx, pointers.data());
        png_write_end(ctx, info);
    } else {
        w->error = capture.errors.empty() ? "?" : capture.errors[0];
    }
    png_destroy_write_struct(&ctx, &info);
    EXPECT_EQ(alloc.live, 0);
    w->png = sink.bytes;
}

Bytes image_data(const Bytes &png) { return inflate_all(idat_of(png)); }

class ParallelRoundTrip : public ::testing::TestWithParam<Layout> {};

TEST_P(ParallelRoundTrip, ReadsBackTheRowsWithTheSameFilters) {
    const Layout l = GetParam();
    const unsigned depth = unsigned(l.bit_depth) * channels(l.color_type);
    const uint32_t width = 2400 * 8 / depth;
    // More than two pieces: 700 KiB, or 2.8 MiB for the engine's.
    const uint32_t height = l.engine ? 1200 : 300;
    std::mt19937 rng(depth + l.interlace);
    std::vector<Bytes> rows(height, Bytes((uint64_t{width} * depth + 7) / 8));
    for (uint32_t y = 0; y < height; ++y) {
        for (size_t i = 0; i < rows[y].size(); ++i) {
            // Noise, so that the filter chosen for each row depends on the
            // row above it, the zero row at the start of every pass included.
            rows[y][i] = static_cast<unsigned char>(rng());
        }
    }
    Written one, four;
    write_image(l, 1, rows, width, &one);
    write_image(l, 4, rows, width, &four);
    ASSERT_EQ(one.error, "");
    ASSERT_EQ(four.error, "");
    EXPECT_FALSE(four.png == one.png) << "the pieces' stream";
    EXPECT_TRUE(image_data(four.png) == image_data(one.png));
    const ReadBack back = read_with(four.png, 0);
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_TRUE(back.rows == rows);
}

const Layout kLayouts[] = {{2, 8, 1}, {0, 16, 1}, {0, 1, 1}, {6, 8, 0}, {4, 8, 1}, {2, 16, 0},
                           {2, 8, 1, true}, {0, 1, 0, true}, {6, 16, 0, true}};
INSTANTIATE_TEST_SUITE_P(Layouts, ParallelRoundTrip, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout> &info) {
                             return "c" + std::to_string(info.param.color_type) + "d" +
                                    std::to_string(info.param.bit_depth) +
                                    (info.param.interlace ? "i" : "n") +
                                    (info.param.engine ? "_engine" : "");
                         });

}  // namespace
