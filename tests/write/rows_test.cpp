// Rows written by direct calls (IHDR, rows through the filter choice,
// IEND) for every layout, interlace and filter setting decode with the
// project's reader to the same pixels, and their image data inflates with
// the window its own zlib header names, one output byte at a time.
#include "tests/common/decode.h"
#include "tests/write/writer.h"

#include <cstring>

using namespace lumora_test;

namespace {

using Bytes = std::vector<unsigned char>;

struct FilterSetting {
    const char *name;
    int filters;   // -1: the default chosen at IHDR
    bool weighted;
};

const FilterSetting kFilterSettings[] = {
    {"default", -1, false},
    {"none", PNG_ROWFILTER_NONE, false},
    {"sub", PNG_ROWFILTER_SUB, false},
    {"up", PNG_ROWFILTER_UP, false},
    {"average", PNG_ROWFILTER_AVERAGE, false},
    {"paeth", PNG_ROWFILTER_PAETH, false},
    {"all", PNG_ROWFILTER_ALL, false},
    {"all weighted", PNG_ROWFILTER_ALL, true},
    {"up and paeth weighted", PNG_ROWFILTER_UP | PNG_ROWFILTER_PAETH, true},
};

void apply(png_struct *ctx, const FilterSetting &f) {
    if (f.filters >= 0) png_set_filter(ctx, 0, f.filters);
    if (f.weighted) {
        const double weights[3] = {1.5, 1.2, 1.1};
        const double costs[5] = {1.0, 1.3, 1.2, 1.5, 1.8};
        png_set_filter_heuristics(ctx, PNG_SELECT_WEIGHTED, 3, weights, costs);
    }
}

Bytes all_rows(const RawImage &image) {
    Bytes out;
    for (const auto &r : image.rows) out.insert(out.end(), r.begin(), r.end());
    return out;
}

uint64_t stream_size(const RawImage &image) {
    if (!image.interlace) return uint64_t(image.height) * (image.row_bytes(image.width) + 1);
    uint64_t total = 0;
    for (int p = 0; p < 7; ++p) {
        if (image.width <= uint32_t(png_pass_start[p]) ||
            image.height <= uint32_t(png_pass_ystart[p]))
            continue;
        const uint32_t w = (image.width - png_pass_start[p] + png_pass_inc[p] - 1) / png_pass_inc[p];
        const uint32_t h =
            (image.height - png_pass_ystart[p] + png_pass_yinc[p] - 1) / png_pass_yinc[p];
        total += uint64_t(h) * (image.row_bytes(w) + 1);
    }
    return total;
}

// Writes, decodes and inflates one image; returns the file.
Bytes round_trip(const RawImage &image, Interlacer who, const FilterSetting &f) {
    Capture cap;
    Sink sink;
    AllocCounter alloc;
    png_struct *ctx = new_writer(&cap, &sink, &alloc);
    apply(ctx, f);
    EXPECT_FALSE(raises(ctx, [&] { write_direct(ctx, image, who); })) << cap.errors.at(0);
    EXPECT_TRUE(cap.warnings.empty()) << cap.warnings.at(0);
    png_destroy_write_struct(&ctx, nullptr);
    EXPECT_EQ(alloc.live, 0);

    const auto chunks = parse_chunks(sink.bytes, 8);
    for (const Chunk &c : chunks) EXPECT_TRUE(c.crc_ok) << c.name;
    Bytes inflated;
    std::string message;
    EXPECT_TRUE(inflate_bytewise(idat_stream(chunks), &inflated, &message)) << message;
    EXPECT_EQ(inflated.size(), stream_size(image));

    const Decoded d = decode_png(sink.bytes, Mode::Raw);
    EXPECT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.pixels, all_rows(image));
    return sink.bytes;
}

TEST(WriteRows, EveryLayoutInterlaceAndFilterSettingRoundTrips) {
    const struct {
        int color, depth;
    } layouts[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8},  {2, 16}, {3, 1},
                   {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    for (const auto &l : layouts) {
        for (int variant = 0; variant < 3; ++variant) {
            const int interlace = variant == 0 ? 0 : 1;
            const Interlacer who = variant == 2 ? Interlacer::Library : Interlacer::Caller;
            for (const FilterSetting &f : kFilterSettings) {
                SCOPED_TRACE(::testing::Message()
                             << "colour " << l.color << " depth " << l.depth << " variant "
                             << variant << " filters " << f.name);
                const RawImage image = make_image(13, 11, l.depth, l.color, interlace,
                                                  uint32_t(l.color * 100 + l.depth));
                round_trip(image, who, f);
            }
        }
    }
}

// Small images, including those with empty passes.
TEST(WriteRows, TinyAndNarrowImages) {
    const uint32_t sizes[][2] = {{1, 1}, {1, 9}, {2, 2}, {3, 3}, {9, 1}, {5, 2}};
    for (const auto &s : sizes) {
        for (int variant = 0; variant < 3; ++variant) {
            SCOPED_TRACE(::testing::Message() << s[0] << "x" << s[1] << " variant " << variant);
            const RawImage image = make_image(s[0], s[1], 8, 2, variant == 0 ? 0 : 1, 7);
            round_trip(image, variant == 2 ? Interlacer::Library : Interlacer::Caller,
                       kFilterSettings[6]);
        }
    }
}

struct HeaderCase {
    uint32_t width, height;
    int color, interlace;
    unsigned cmf, flg;  // the first IDAT's first two bytes
};

// The first zlib header names the smallest window covering the image data;
// for an interlaced image that is the rows of every pass with their filter
// bytes (2 x 5461 gray: 19114 bytes, more than a 16K window).
TEST(WriteRows, FirstZlibHeaderNamesTheSmallestSufficientWindow) {
    const HeaderCase cases[] = {{1, 1, 0, 0, 0x08, 0x99},
                                {64, 64, 0, 0, 0x58, 0x85},
                                {100, 100, 2, 0, 0x78, 0x9C},
                                {16384, 1, 0, 0, 0x78, 0x9C},
                                {2, 5461, 0, 1, 0x78, 0x9C}};
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        const RawImage image = make_image(c.width, c.height, 8, c.color, c.interlace, 3);
        const Bytes file = round_trip(image, Interlacer::Caller, kFilterSettings[1]);
        const Bytes stream = idat_stream(parse_chunks(file, 8));
        ASSERT_GE(stream.size(), 2u);
        EXPECT_EQ(stream[0], c.cmf);
        // Level bits as zlib wrote them, check bits fitted to the new CMF.
        EXPECT_EQ(stream[1] & 0xE0, c.flg & 0xE0);
        EXPECT_EQ((stream[0] * 256 + stream[1]) % 31, 0);
    }
}

// An interlaced image whose data repeats at a distance beyond 16K: a window
// sized without the passes' filter bytes would be too small for it.
TEST(WriteRows, InterlacedDataMatchingFarBackInflatesWithItsOwnWindow) {
    RawImage image = make_image(16, 963, 8, 0, 1, 11);
    // The last row of pass 6 repeats the start of pass 0's data (its filter
    // bytes included) about 17000 bytes earlier.
    std::vector<unsigned char> pass0;
    for (uint32_t y = 0; y < image.height && pass0.size() < 16; y += 8) {
        pass0.push_back(0);
        pass0.push_back(image.rows[y][0]);
        pass0.push_back(image.rows[y][8]);
    }
    for (uint32_t y = 961; y < 963; y += 2) {
        for (int x = 0; x < 16; ++x) image.rows[y][x] = pass0[x + 1];
    }
    const Bytes file = round_trip(image, Interlacer::Caller, kFilterSettings[1]);
    EXPECT_EQ(idat_stream(parse_chunks(file, 8))[0], 0x78);
}

using WriteRowsFixture = WriterTest;

TEST_F(WriteRowsFixture, FlushEveryRowWritesAnIdatPerRowAndNothingAfterTheEnd) {
    const RawImage image = make_image(7, 5, 8, 2, 0, 5);
    png_set_flush(ctx, 1);
    ASSERT_FALSE(raises(ctx, [&] { write_direct(ctx, image, Interlacer::Caller); }));
    // Flushing the finished image, twice, adds nothing and fails nothing.
    ASSERT_FALSE(raises(ctx, [&] {
        png_write_flush(ctx);
        png_write_flush(ctx);
    }));
    const auto chunks = parse_chunks(sink.bytes, 8);
    int idats = 0;
    for (const Chunk &c : chunks) idats += c.name == "IDAT";
    // One per row's flush, the last row's finishing the stream instead.
    EXPECT_EQ(idats, 5);
    EXPECT_EQ(sink.flushes, 4);
    EXPECT_EQ(decode_png(sink.bytes, Mode::Raw).pixels, all_rows(image));
}

// zlib repeats its flush marker while a flush leaves it no output room:
// compression buffers smaller than a marker must still end every flush.
TEST_F(WriteRowsFixture, FlushEndsWithCompressionBuffersOfAnySize) {
    const RawImage image = make_image(4, 4, 8, 0, 0, 3);
    for (uint32_t size : {1u, 2u, 5u, 6u, 7u, 63u, 64u}) {
        SCOPED_TRACE(size);
        png_destroy_write_struct(&ctx, nullptr);
        sink = Sink{};
        sink.fail_at = 20000;  // a flush that never ends is cut here instead
        ctx = new_writer(&cap, &sink, &alloc);
        png_set_compression_buffer_size(ctx, size);
        png_set_flush(ctx, 1);
        ASSERT_FALSE(raises(ctx, [&] { write_direct(ctx, image, Interlacer::Caller); }));
        for (const Chunk &c : parse_chunks(sink.bytes, 8)) {
            if (c.name == "IDAT") {
                EXPECT_LE(c.data.size(), size);
            }
        }
        EXPECT_EQ(decode_png(sink.bytes, Mode::Raw).pixels, all_rows(image));
    }
}

TEST_F(WriteRowsFixture, RepeatedFlushInTheMiddleIsHarmless) {
    const RawImage image = make_image(7, 3, 8, 0, 0, 5);
    ASSERT_FALSE(raises(ctx, [&] {
        png_write_sig(ctx);
        png_write_IHDR(ctx, 7, 3, 8, 0, 0, 0, 0);
        png_write_start_row(ctx);
        png_write_flush(ctx);
        for (const auto &row : image.rows) {
            std::memcpy(ctx->row_buffer + 1, row.data(), row.size());
            ctx->row_info = png_row_info{7, 7, 0, 8, 1, 8};
            png_write_find_filter(ctx, &ctx->row_info);
            png_write_flush(ctx);
            png_write_flush(ctx);
        }
        png_write_IEND(ctx);
    }));
    EXPECT_EQ(decode_png(sink.bytes, Mode::Raw).pixels, all_rows(image));
}

// After the last row the stream is finished once; further rows are ignored
// with a warning instead of starting a second stream.
TEST_F(WriteRowsFixture, RowsAfterTheLastOneAreIgnored) {
    const RawImage image = make_image(4, 2, 8, 0, 1, 5);
    ASSERT_FALSE(raises(ctx, [&] { write_direct(ctx, image, Interlacer::Library); }));
    EXPECT_TRUE(ctx->mode & PNG_MODE_AFTER_IDAT);
    const size_t written = sink.bytes.size();
    ASSERT_FALSE(raises(ctx, [&] {
        png_write_find_filter(ctx, &ctx->row_info);
        png_write_filtered_row(ctx, ctx->row_buffer);
        png_write_finish_row(ctx);
    }));
    EXPECT_EQ(cap.warnings,
              std::vector<std::string>(2, "Ignoring a row after the end of the image data"));
    EXPECT_EQ(sink.bytes.size(), written);
}

// A row whose layout is not the file's for the pass (a transform widened
// it, or a request after the buffers were sized) is an error, not a
// corrupt stream or an overrun.
TEST_F(WriteRowsFixture, RowsNotInTheFileLayoutAreRefused) {
    ASSERT_FALSE(raises(ctx, [&] {
        png_write_IHDR(ctx, 5, 4, 8, PNG_COLOR_TYPE_RGB, 0, 0, 1);
        png_write_start_row(ctx);
    }));
    const png_row_info wrong[] = {
        {5, 20, 6, 8, 4, 32},  // RGBA rows for an RGB file
        {5, 15, 2, 8, 3, 24},  // the full width in pass 0 (1 pixel)
        {1, 4, 2, 8, 3, 24},   // rowbytes that do not follow the width
    };
    for (const png_row_info &ri : wrong) {
        cap.errors.clear();
        png_row_info r = ri;
        EXPECT_TRUE(raises(ctx, [&] { png_write_find_filter(ctx, &r); }));
        EXPECT_EQ(cap.errors,
                  std::vector<std::string>{"Row does not match the image's layout for the pass"});
    }
    EXPECT_TRUE(raises(ctx, [&] { png_write_start_row(ctx); }));
}

// A request made after IHDR (a filler, say) widens the rows the
// application hands in: the row buffer is sized again, in 64 bits, when
// rows start.
TEST_F(WriteRowsFixture, RowBufferSizeIsCheckedWhenRowsStart) {
    ASSERT_FALSE(raises(ctx, [&] { png_write_IHDR(ctx, 0x7FFFFFFFu, 1, 1, 0, 0, 0, 0); }));
    ctx->app_channels = 4;
    ctx->app_bit_depth = 16;
    EXPECT_TRUE(raises(ctx, [&] { png_write_start_row(ctx); }));
    EXPECT_EQ(cap.errors, std::vector<std::string>{"Row is too wide for a row buffer"});
    EXPECT_EQ(ctx->row_buffer, nullptr);
}

TEST_F(WriteRowsFixture, RowsNeedTheHeaderAndTheirStart) {
    EXPECT_TRUE(raises(ctx, [&] { png_write_start_row(ctx); }));
    ASSERT_FALSE(raises(ctx, [&] { png_write_IHDR(ctx, 5, 4, 8, 0, 0, 0, 0); }));
    png_row_info r{5, 5, 0, 8, 1, 8};
    EXPECT_TRUE(raises(ctx, [&] { png_write_find_filter(ctx, &r); }));
    EXPECT_EQ(cap.errors, (std::vector<std::string>{"IHDR must be written before any row",
                                                    "Rows have not been started"}));
}

}  // namespace
