// Restart segments: files written with png_set_restart_segments are
// ordinary PNG whose segments inflate on their own (checked with zlib on
// the raw data, independently of the codec's reader), and decoding them on
// several threads gives the rows, warnings and errors of the sequential
// decode, for clean files (which do take the parallel path) and for
// damaged ones: truncations at and around every segment boundary, CRC
// errors, markers that do not match the data, markers in interlaced
// files, the must-fail files with a marker, and allocation failure at every
// point.
#include "tests/common/decode.h"
#include "tests/common/fixture.h"
#include "tests/common/png_chunks.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <csetjmp>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace lumora_test;

namespace {

// ---- writing ----------------------------------------------------------------

struct WriteSpec {
    uint32_t width = 600, height = 700;
    int color_type = PNG_COLOR_TYPE_RGB;
    int segments = 8;
    int threads = 1;
    int level = 6;
    int filters = PNG_ROWFILTER_ALL;
    bool interlace = false;
    uint32_t seed = 1;
    uint32_t buffer = 0;  // compression buffer size (0: the default)
    bool zlib_stream = false;  // zlib's one stream, no deflate engine
};

int channels(int color_type) {
    switch (color_type) {
        case PNG_COLOR_TYPE_GRAY: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        default: return 4;
    }
}

// Smooth pictures with noise: every filter has rows where it wins.
std::vector<unsigned char> picture(const WriteSpec &s) {
    std::mt19937 rng(s.seed);
    const size_t row = size_t{s.width} * channels(s.color_type);
    std::vector<unsigned char> px(row * s.height);
    for (uint32_t y = 0; y < s.height; ++y) {
        for (size_t x = 0; x < row; ++x) {
            px[y * row + x] = static_cast<unsigned char>((x * 3 + y * 5) / 7 + rng() % 9);
        }
    }
    return px;
}

void append_out(png_struct *ctx, const unsigned char *data, size_t length) {
    auto *out = static_cast<std::vector<unsigned char> *>(png_get_io_ptr(ctx));
    out->insert(out->end(), data, data + length);
}

struct Written {
    std::vector<unsigned char> png;
    Capture messages;
};

Written write_png(const WriteSpec &s) {
    Written *w = new Written;
    std::vector<unsigned char> px = picture(s);
    std::vector<unsigned char *> rows(s.height);
    const size_t row = size_t{s.width} * channels(s.color_type);
    for (uint32_t y = 0; y < s.height; ++y) rows[y] = px.data() + y * row;
    png_struct *ctx = png_create_write_struct(PNG_LUMORA_VER_STRING, &w->messages, capture_error,
                                              capture_warning);
    png_info *info = png_create_info_struct(ctx);
    if (setjmp(png_jmpbuf(ctx)) == 0) {
        png_set_write_fn(ctx, &w->png, append_out, nullptr);
        png_set_IHDR(ctx, info, s.width, s.height, 8, s.color_type,
                     s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_set_compression_level(ctx, s.level);
        png_set_filter(ctx, 0, s.filters);
        png_set_compression_threads(ctx, s.threads);
        png_set_restart_segments(ctx, s.segments);
        if (s.buffer != 0) png_set_compression_buffer_size(ctx, s.buffer);
        if (s.zlib_stream) png_set_whole_image_deflate(ctx, 0);
        png_write_info(ctx, info);
        png_write_image(ctx, rows.data());
        png_write_end(ctx, info);
    }
    png_destroy_write_struct(&ctx, &info);
    Written out = *w;
    delete w;
    return out;
}

uint32_t be32(const unsigned char *p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The file's IDAT chunks: where each starts in the file, and its data.
struct Idat {
    size_t at;
    std::vector<unsigned char> data;
};
std::vector<Idat> idat_chunks(const std::vector<unsigned char> &png) {
    std::vector<Idat> out;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = be32(&png[at]);
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) {
            out.push_back({at, std::vector<unsigned char>(png.begin() + at + 8,
                                                          png.begin() + at + 8 + length)});
        }
        at += 12 + size_t{length};
    }
    return out;
}

// Inflates `data` whole (zlib or raw), nothing kept back; false when zlib
// does not take it all.
bool inflate_all(const std::vector<unsigned char> &data, bool raw, std::vector<unsigned char> &out,
                 bool *ended) {
    z_stream zs{};
    if (inflateInit2(&zs, raw ? -15 : 15) != Z_OK) return false;
    zs.next_in = const_cast<Bytef *>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    unsigned char buf[65536];
    int r = Z_OK;
    while (r == Z_OK) {
        zs.next_out = buf;
        zs.avail_out = sizeof buf;
        r = inflate(&zs, Z_SYNC_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof buf - zs.avail_out));
        if (r == Z_BUF_ERROR && zs.avail_in == 0) r = Z_OK + 100;
    }
    *ended = r == Z_STREAM_END;
    const bool all = zs.avail_in == 0 && (r == Z_STREAM_END || r == Z_OK + 100);
    inflateEnd(&zs);
    return all;
}

// Checks the layout the writer promises, with zlib alone: the marker
// before the first IDAT, its offsets at IDAT starts, each segment
// inflating on its own to exactly its rows (a full flush before the next),
// its first row filtered with None or Sub, and the whole stream the image.
void expect_segmented(const std::vector<unsigned char> &png, uint32_t segments,
                      const std::string &what) {
    const std::vector<RawChunk> chunks = split_chunks(png);
    const size_t mark = find_chunk(chunks, "mARK");
    ASSERT_LT(mark, chunks.size()) << what;
    ASSERT_LT(mark, find_chunk(chunks, "IDAT")) << what;
    const std::vector<unsigned char> &m = chunks[mark].data;
    ASSERT_EQ(m.size(), 6 + 4 * size_t{segments - 1}) << what;
    EXPECT_EQ(m[0], 0) << what;
    EXPECT_EQ(m[1], 0) << what;
    ASSERT_EQ(be32(&m[2]), segments) << what;
    const uint32_t width = be32(&png[16]), height = be32(&png[20]);
    const size_t row = size_t{width} * channels(png[25]) + 1;
    const uint32_t per = height / segments, first_rows = height - (segments - 1) * per;

    const std::vector<Idat> idats = idat_chunks(png);
    std::vector<unsigned char> whole;
    for (const Idat &c : idats) whole.insert(whole.end(), c.data.begin(), c.data.end());
    std::vector<unsigned char> image;
    bool ended = false;
    ASSERT_TRUE(inflate_all(whole, false, image, &ended)) << what;
    ASSERT_TRUE(ended) << what;
    ASSERT_EQ(image.size(), row * height) << what;

    size_t start = idats[0].at, c = 0;
    for (uint32_t k = 0; k < segments; ++k) {
        size_t next = SIZE_MAX;
        if (k + 1 < segments) next = start + be32(&m[6 + 4 * k]);
        std::vector<unsigned char> data;
        for (; c < idats.size() && idats[c].at < next; ++c) {
            data.insert(data.end(), idats[c].data.begin(), idats[c].data.end());
        }
        if (k + 1 < segments) {
            ASSERT_TRUE(c < idats.size() && idats[c].at == next) << what << " segment " << k;
        }
        std::vector<unsigned char> out;
        bool seg_ended = false;
        if (k == 0) {
            // The first segment: a zlib header, then raw data.
            data.erase(data.begin(), data.begin() + 2);
        }
        if (k + 1 == segments) data.resize(data.size() - 4);  // the checksum
        ASSERT_TRUE(inflate_all(data, true, out, &seg_ended)) << what << " segment " << k;
        EXPECT_EQ(seg_ended, k + 1 == segments) << what << " segment " << k;
        const size_t first = k == 0 ? 0 : first_rows + size_t{k - 1} * per;
        const size_t rows = k == 0 ? first_rows : per;
        ASSERT_EQ(out.size(), rows * row) << what << " segment " << k;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), image.begin() + first * row))
            << what << " segment " << k;
        if (k > 0) {
            EXPECT_LE(out[0], 1) << what << " segment " << k << " first row filter";
        }
        start = next;
    }
}

TEST(RestartSegmentsWrite, SegmentsInflateOnTheirOwn) {
    struct Case {
        uint32_t width, height;
        int color_type, segments, threads, level, filters;
        uint32_t buffer;
    };
    const Case cases[] = {
        {600, 700, PNG_COLOR_TYPE_RGB, 8, 1, 6, PNG_ROWFILTER_ALL, 0},
        {600, 700, PNG_COLOR_TYPE_RGB, 8, 4, 6, PNG_ROWFILTER_ALL, 0},
        {301, 203, PNG_COLOR_TYPE_RGB_ALPHA, 3, 1, 9, PNG_ROWFILTER_ALL, 0},
        {601, 703, PNG_COLOR_TYPE_RGB_ALPHA, 3, 3, 1, PNG_ROWFILTER_ALL, 0},
        {300, 50, PNG_COLOR_TYPE_GRAY, 17, 1, 6, PNG_ROWFILTER_PAETH, 0},
        {300, 50, PNG_COLOR_TYPE_GRAY, 17, 2, 6, PNG_ROWFILTER_UP, 0},
        {300, 9, PNG_COLOR_TYPE_GRAY_ALPHA, 2, 1, 0, PNG_ROWFILTER_AVERAGE, 0},
        {1200, 900, PNG_COLOR_TYPE_RGB, 2, 8, 6, PNG_ROWFILTER_ALL, 0},
        // zlib's one stream, with a compression buffer too small for a
        // flush marker, and the default one.
        {200, 60, PNG_COLOR_TYPE_RGB, 5, 1, 6, PNG_ROWFILTER_ALL, 16},
        {200, 60, PNG_COLOR_TYPE_RGB, 5, 1, 9, PNG_ROWFILTER_ALL, 64},
        {200, 60, PNG_COLOR_TYPE_RGB, 5, 1, 0, PNG_ROWFILTER_ALL, 0},
    };
    for (const Case &c : cases) {
        WriteSpec s;
        s.width = c.width;
        s.height = c.height;
        s.color_type = c.color_type;
        s.segments = c.segments;
        s.threads = c.threads;
        s.level = c.level;
        s.filters = c.filters;
        s.buffer = c.buffer;
        s.zlib_stream = c.buffer != 0 || c.level == 0;
        const Written w = write_png(s);
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " type " +
                                 std::to_string(c.color_type) + ", " + std::to_string(c.segments) +
                                 " segments, " + std::to_string(c.threads) + " threads, level " +
                                 std::to_string(c.level);
        ASSERT_TRUE(w.messages.errors.empty()) << what << ": " << w.messages.errors[0];
        EXPECT_TRUE(w.messages.warnings.empty()) << what;
        expect_segmented(w.png, static_cast<uint32_t>(c.segments), what);
        // The same pixels as without segments.
        WriteSpec plain = s;
        plain.segments = 0;
        EXPECT_EQ(decode_png(w.png, Mode::Raw).pixels, decode_png(write_png(plain).png, Mode::Raw).pixels)
            << what;
    }
}

TEST(RestartSegmentsWrite, CountsBeyondTheImageAndInterlacedImages) {
    WriteSpec s;
    s.width = 40;
    s.height = 10;
    s.segments = 50;  // at most one less than the height
    expect_segmented(write_png(s).png, 9, "50 segments asked of 10 rows");
    for (uint32_t height : {1u, 2u}) {
        s.height = height;
        const std::vector<RawChunk> chunks = split_chunks(write_png(s).png);
        EXPECT_EQ(find_chunk(chunks, "mARK"), chunks.size()) << height << " rows";
    }
    s.height = 100;
    s.interlace = true;
    const std::vector<RawChunk> chunks = split_chunks(write_png(s).png);
    EXPECT_EQ(find_chunk(chunks, "mARK"), chunks.size()) << "interlaced";
    for (int segments : {0, 1}) {
        WriteSpec none;
        none.segments = segments;
        const std::vector<RawChunk> plain = split_chunks(write_png(none).png);
        EXPECT_EQ(find_chunk(plain, "mARK"), plain.size()) << segments << " segments";
    }
}

// Rows handed in filtered: a segment's first row filtered with Up drops
// the marker (with a warning); the data is still the image.
// Rows of 64 gray pixels handed in filtered: the first with None, the
// others with `filter`, 4 segments asked for.
Written *write_prefiltered(int filter) {
        Written *w = new Written;
        const uint32_t width = 64, height = 40;
        png_struct *ctx = png_create_write_struct(PNG_LUMORA_VER_STRING, &w->messages, capture_error,
                                                  capture_warning);
        png_info *info = png_create_info_struct(ctx);
        std::vector<unsigned char> row(width + 1, 7);
        if (setjmp(png_jmpbuf(ctx)) == 0) {
            png_set_write_fn(ctx, &w->png, append_out, nullptr);
            png_set_IHDR(ctx, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
            png_set_restart_segments(ctx, 4);
            png_write_info(ctx, info);
            png_write_start_row(ctx);
            for (uint32_t y = 0; y < height; ++y) {
                row[0] = static_cast<unsigned char>(y == 0 ? 0 : filter);
                png_write_filtered_row(ctx, row.data());
            }
            png_write_end(ctx, info);
        }
        png_destroy_write_struct(&ctx, &info);
        return w;
}

TEST(RestartSegmentsWrite, PrefilteredRowsThatBreakASegmentDropTheMarker) {
    for (int filter : {1, 2}) {
        Written *w = write_prefiltered(filter);
        ASSERT_TRUE(w->messages.errors.empty());
        const std::vector<RawChunk> chunks = split_chunks(w->png);
        if (filter == 1) {
            EXPECT_TRUE(w->messages.warnings.empty());
            expect_segmented(w->png, 4, "Sub rows");
        } else {
            ASSERT_EQ(w->messages.warnings.size(), 1u);
            EXPECT_EQ(find_chunk(chunks, "mARK"), chunks.size());
            EXPECT_TRUE(decode_png(w->png, Mode::Raw).ok);
        }
        delete w;
    }
}

// ---- reading ------------------------------------------------------------------

struct Options {
    int threads = 1;
    bool rgba = false;
    bool read_png = false;
    size_t cut = SIZE_MAX;
    int crc_critical = PNG_CRC_POLICY_DEFAULT;
    AllocCounter *alloc = nullptr;
    bool one_row = false;  // png_read_image gets the same row for every row
};

constexpr unsigned char kUnread = 0xA5;

struct Outcome {
    bool ok = false;
    Capture messages;
    std::vector<unsigned char> pixels;
    uint32_t valid = 0;
    bool parallel = false;
    int how = 0;  // the threaded decode taken: 1 segments, 2 the pipeline

    size_t rowbytes = 0;

    // The rows before an error are the outcome: a failed parallel attempt
    // may have filled rows the sequential decode then does not reach.
    // (Rows start filled with kUnread; those of an error's outcome up to
    // the first still so.)
    bool same(const Outcome &o) const {
        if (ok != o.ok || messages.errors != o.messages.errors ||
            messages.warnings != o.messages.warnings || valid != o.valid ||
            pixels.size() != o.pixels.size()) {
            return false;
        }
        if (ok) return pixels == o.pixels;
        size_t delivered = 0;
        const std::vector<unsigned char> unread(rowbytes, kUnread);
        while (delivered < o.pixels.size() / (rowbytes ? rowbytes : 1) &&
               !std::equal(unread.begin(), unread.end(), o.pixels.begin() + delivered * rowbytes)) {
            ++delivered;
        }
        return std::equal(pixels.begin(), pixels.begin() + delivered * rowbytes, o.pixels.begin());
    }
};

struct Run {
    Outcome out;
    CutSource source;
    png_struct *ctx = nullptr;
    png_info *info = nullptr;
    std::vector<unsigned char *> rows;
};

void run_error(png_struct *ctx, const char *message) {
    static_cast<Run *>(png_get_error_ptr(ctx))->out.messages.errors.push_back(message);
    longjmp(png_jmpbuf(ctx), 1);
}

void run_warning(png_struct *ctx, const char *message) {
    static_cast<Run *>(png_get_error_ptr(ctx))->out.messages.warnings.push_back(message);
}

void *run_malloc(png_struct *ctx, uint32_t size) {
    return counted_alloc(static_cast<AllocCounter *>(png_get_mem_ptr(ctx)), size);
}
void run_free(png_struct *ctx, void *ptr) {
    counted_free(static_cast<AllocCounter *>(png_get_mem_ptr(ctx)), ptr);
}

Outcome decode(const std::vector<unsigned char> &file, const Options &opt) {
    Run *run = new Run;
    run->source = CutSource{&file, 0, opt.cut};
    run->ctx = opt.alloc != nullptr
                   ? png_create_read_struct_2(PNG_LUMORA_VER_STRING, run, run_error, run_warning,
                                              opt.alloc, run_malloc, run_free)
                   : png_create_read_struct(PNG_LUMORA_VER_STRING, run, run_error, run_warning);
    if (run->ctx == nullptr) {
        Outcome out = run->out;
        delete run;
        return out;
    }
    if (setjmp(png_jmpbuf(run->ctx)) == 0) {
        png_struct *ctx = run->ctx;
        run->info = png_create_info_struct(ctx);
        if (run->info == nullptr) png_error(ctx, "no info record");
        png_set_read_fn(ctx, &run->source, cut_read);
        png_set_crc_action(ctx, opt.crc_critical, PNG_CRC_POLICY_DEFAULT);
        png_set_decode_threads(ctx, opt.threads);
        if (opt.read_png) {
            png_read_png(ctx, run->info, opt.rgba ? PNG_TF_EXPAND | PNG_TF_STRIP_16 : 0);
            const uint32_t rowbytes = png_get_rowbytes(ctx, run->info);
            unsigned char **rows = png_get_rows(ctx, run->info);
            for (uint32_t y = 0; y < png_get_image_height(ctx, run->info); ++y) {
                run->out.pixels.insert(run->out.pixels.end(), rows[y], rows[y] + rowbytes);
            }
        } else {
            png_read_info(ctx, run->info);
            if (opt.rgba) {
                png_set_expand(ctx);
                png_set_strip_16(ctx);
                png_set_gray_to_rgb(ctx);
                png_set_add_alpha(ctx, 0xff, PNG_FILLER_TRAILING);
            }
            png_read_update_info(ctx, run->info);
            const uint64_t rowbytes = png_get_rowbytes(ctx, run->info);
            const uint32_t height = png_get_image_height(ctx, run->info);
            if (rowbytes * height > (uint64_t{256} << 20)) png_error(ctx, "too large for a test");
            run->out.pixels.assign(rowbytes * height, kUnread);
            run->out.rowbytes = rowbytes;
            run->rows.resize(height);
            for (uint32_t y = 0; y < height; ++y) {
                run->rows[y] = run->out.pixels.data() + (opt.one_row ? 0 : y * rowbytes);
            }
            png_read_image(ctx, run->rows.data());
            png_read_end(ctx, run->info);
        }
        run->out.ok = true;
    }
    run->out.how = run->ctx->lumora_threaded_decode;
    run->out.parallel = run->out.how != 0;
    if (run->info != nullptr) run->out.valid = png_get_valid(run->ctx, run->info, 0xffffffffu);
    png_destroy_read_struct(&run->ctx, &run->info, nullptr);
    Outcome out = run->out;
    delete run;
    return out;
}

// The file decoded on 8 threads against the sequential decode, with both
// entries and both layouts; returns whether the parallel path was taken
// (on the png_read_image raw decode).
bool expect_same(const std::vector<unsigned char> &file, const std::string &what, Options opt = {}) {
    bool parallel = false;
    for (bool read_png : {false, true}) {
        for (bool rgba : {false, true}) {
            opt.read_png = read_png;
            opt.rgba = rgba;
            opt.threads = 1;
            const Outcome sequential = decode(file, opt);
            EXPECT_FALSE(sequential.parallel) << what;
            opt.threads = 8;
            const Outcome threaded = decode(file, opt);
            // (png_read_png's rows are its own; compared when it succeeds.)
            EXPECT_TRUE(read_png && !sequential.ok ? threaded.ok == sequential.ok &&
                                                         threaded.messages.errors == sequential.messages.errors &&
                                                         threaded.messages.warnings == sequential.messages.warnings
                                                   : threaded.same(sequential))
                << what << (read_png ? " png_read_png" : " png_read_image") << (rgba ? " rgba" : " raw")
                << (sequential.ok ? "" : ": " + sequential.messages.errors.back())
                << (threaded.ok ? "" : " / " + threaded.messages.errors.back());
            if (!read_png && !rgba) parallel = threaded.parallel;

        }
    }
    return parallel;
}

// An RGB file written once for the tests that share it.
std::vector<unsigned char> rgb_file(uint32_t width, uint32_t height, int segments) {
    WriteSpec s;
    s.width = width;
    s.height = height;
    s.segments = segments;
    return write_png(s).png;
}

// A large segmented file: 1200 x 900 RGB, 8 segments.
const std::vector<unsigned char> &large_file() {
    static const std::vector<unsigned char> file = rgb_file(1200, 900, 8);
    return file;
}

TEST(RestartSegmentsRead, CleanFilesDecodeInParallelAsSequentially) {
    struct Case {
        uint32_t width, height;
        int color_type, segments, threads;
    };
    const Case cases[] = {
        {1200, 900, PNG_COLOR_TYPE_RGB, 8, 1},
        {1200, 900, PNG_COLOR_TYPE_RGB, 8, 6},
        {1001, 703, PNG_COLOR_TYPE_RGB_ALPHA, 3, 1},
        {1001, 703, PNG_COLOR_TYPE_GRAY_ALPHA, 13, 4},
        {2000, 600, PNG_COLOR_TYPE_GRAY, 2, 1},
    };
    for (const Case &c : cases) {
        WriteSpec s;
        s.width = c.width;
        s.height = c.height;
        s.color_type = c.color_type;
        s.segments = c.segments;
        s.threads = c.threads;
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " type " +
                                 std::to_string(c.color_type) + ", " + std::to_string(c.segments) +
                                 " segments";
        EXPECT_TRUE(expect_same(write_png(s).png, what)) << what << " took the sequential path";
    }
    // Below the size worth threads: sequential.
    WriteSpec small;
    small.width = 100;
    small.height = 100;
    EXPECT_FALSE(expect_same(write_png(small).png, "small"));
    // Every thread count gives the same.
    for (int threads : {0, 2, 3, 64}) {
        Options opt;
        opt.threads = threads;
        const Outcome o = decode(large_file(), opt);
        EXPECT_TRUE(o.parallel) << threads;
        EXPECT_TRUE(o.same(decode(large_file(), Options{}))) << threads;
    }
}

// Rows that are not apart (one row for every row) decode sequentially.
TEST(RestartSegmentsRead, OneRowForEveryRowDecodesSequentially) {
    Options opt;
    opt.one_row = true;
    const Outcome sequential = decode(large_file(), opt);
    opt.threads = 8;
    const Outcome threaded = decode(large_file(), opt);
    EXPECT_FALSE(threaded.parallel);
    EXPECT_TRUE(threaded.same(sequential));
}

// Files cut short at, just before and just after every segment's first
// chunk, and inside its data.
TEST(RestartSegmentsRead, TruncationsAtSegmentBoundaries) {
    const std::vector<unsigned char> &file = large_file();
    const std::vector<RawChunk> chunks = split_chunks(file);
    const std::vector<unsigned char> &m = chunks[find_chunk(chunks, "mARK")].data;
    size_t start = idat_chunks(file)[0].at;
    std::vector<size_t> cuts;
    for (uint32_t k = 0; k < 8; ++k) {
        for (long d : {-13L, -4L, -1L, 0L, 1L, 8L, 9L, 100L}) cuts.push_back(start + d);
        if (k < 7) start += be32(&m[6 + 4 * k]);
    }
    cuts.push_back(file.size() - 12);  // IEND missing
    cuts.push_back(file.size() - 16);  // inside the last IDAT's CRC
    for (size_t cut : cuts) {
        Options opt;
        opt.cut = cut;
        expect_same(file, "cut at " + std::to_string(cut), opt);
        // The same as a file that ends there.
        const std::vector<unsigned char> shorter(file.begin(), file.begin() + cut);
        opt.cut = SIZE_MAX;
        expect_same(shorter, "ending at " + std::to_string(cut), opt);
    }
}

std::vector<unsigned char> with_marker(const std::vector<unsigned char> &file,
                                       const std::vector<unsigned char> &marker) {
    std::vector<RawChunk> chunks = split_chunks(file);
    const size_t at = find_chunk(chunks, "mARK");
    if (at < chunks.size()) chunks.erase(chunks.begin() + at);
    RawChunk c;
    c.type = "mARK";
    c.data = marker;
    chunks.insert(chunks.begin() + find_chunk(chunks, "IDAT"), c);
    return join_chunks(chunks);
}

std::vector<unsigned char> marker_of(const std::vector<unsigned char> &file) {
    const std::vector<RawChunk> chunks = split_chunks(file);
    return chunks[find_chunk(chunks, "mARK")].data;
}

TEST(RestartSegmentsRead, DamagedMarkersFallBack) {
    const std::vector<unsigned char> &file = large_file();
    const std::vector<unsigned char> good = marker_of(file);
    std::vector<std::pair<std::string, std::vector<unsigned char>>> markers;
    auto changed = [&](const std::string &name, size_t at, int delta) {
        std::vector<unsigned char> m = good;
        m[at] = static_cast<unsigned char>(m[at] + delta);
        markers.emplace_back(name, m);
    };
    changed("method 1", 0, 1);
    changed("type 2", 1, 2);
    changed("type 1 with offsets", 1, 1);
    changed("count one more", 5, 1);
    changed("count one less", 5, -1);
    changed("offset one byte short", 9, -1);
    changed("offset one byte long", 9, 1);
    changed("last offset a chunk long", 6 + 4 * 6 + 2, 32);
    changed("offset past the file", 6 + 4 * 6, 0x40);
    changed("offset beyond 31 bits", 6, 0x80);
    std::vector<unsigned char> zero = good;
    std::memset(&zero[10], 0, 4);
    markers.emplace_back("offset zero", zero);
    std::vector<unsigned char> huge = good;
    huge[2] = 0xff;
    markers.emplace_back("count beyond the rows", huge);
    std::vector<unsigned char> shortened(good.begin(), good.end() - 4);
    markers.emplace_back("one offset missing", shortened);
    markers.emplace_back("empty", std::vector<unsigned char>());
    for (const auto &m : markers) {
        EXPECT_FALSE(expect_same(with_marker(file, m.second), m.first)) << m.first;
    }
    // Type 1 (one chunk per segment) on a file whose segments span many
    // chunks; a marker with a bad CRC; two markers; a marker after IDAT.
    std::vector<unsigned char> type1(good.begin(), good.begin() + 6);
    type1[1] = 1;
    EXPECT_FALSE(expect_same(with_marker(file, type1), "type 1"));
    std::vector<RawChunk> chunks = split_chunks(file);
    const size_t mark = find_chunk(chunks, "mARK");
    chunks[mark].bad_crc = true;
    EXPECT_FALSE(expect_same(join_chunks(chunks), "marker CRC"));
    chunks[mark].bad_crc = false;
    chunks.insert(chunks.begin() + mark, chunks[mark]);
    EXPECT_FALSE(expect_same(join_chunks(chunks), "two markers"));
    chunks = split_chunks(file);
    RawChunk late = chunks[mark];
    chunks.erase(chunks.begin() + mark);
    chunks.insert(chunks.begin() + find_chunk(chunks, "IEND"), late);
    EXPECT_FALSE(expect_same(join_chunks(chunks), "marker after the image data"));
}

// Type 1 markers: every segment one IDAT chunk.
TEST(RestartSegmentsRead, OneChunkPerSegment) {
    const std::vector<unsigned char> &file = large_file();
    const std::vector<unsigned char> m = marker_of(file);
    std::vector<RawChunk> chunks = split_chunks(file);
    const std::vector<Idat> idats = idat_chunks(file);
    // Join each segment's chunks into one.
    std::vector<RawChunk> joined;
    size_t start = idats[0].at, c = 0;
    for (uint32_t k = 0; k < 8; ++k) {
        const size_t next = k < 7 ? start + be32(&m[6 + 4 * k]) : SIZE_MAX;
        RawChunk seg;
        seg.type = "IDAT";
        for (; c < idats.size() && idats[c].at < next; ++c) {
            seg.data.insert(seg.data.end(), idats[c].data.begin(), idats[c].data.end());
        }
        joined.push_back(seg);
        start = next;
    }
    std::vector<RawChunk> out;
    for (const RawChunk &ch : chunks) {
        if (ch.type == "IDAT") {
            if (out.back().type != "IDAT") out.insert(out.end(), joined.begin(), joined.end());
            continue;
        }
        out.push_back(ch);
        if (ch.type == "mARK") out.back().data.assign({0, 1, 0, 0, 0, 8});
    }
    EXPECT_TRUE(expect_same(join_chunks(out), "type 1"));
    // One chunk more than segments.
    out.insert(out.end() - 1, RawChunk{"IDAT", {}, false});
    EXPECT_FALSE(expect_same(join_chunks(out), "type 1, a chunk more"));
}

// `file` with the byte at 1/`part` of IDAT chunk `i` changed by `mask`,
// its CRC made right.
std::vector<unsigned char> flipped(const std::vector<unsigned char> &file, size_t i, size_t part,
                                   unsigned char mask) {
    std::vector<RawChunk> chunks = split_chunks(file);
    size_t seen = 0;
    for (RawChunk &ch : chunks) {
        if (ch.type == "IDAT" && seen++ == i) ch.data[ch.data.size() / part] ^= mask;
    }
    return join_chunks(chunks);
}

TEST(RestartSegmentsRead, DamagedImageDataFallsBack) {
    const std::vector<unsigned char> &file = large_file();
    const std::vector<Idat> idats = idat_chunks(file);
    // A CRC error in a middle chunk, under each critical-chunk policy.
    for (int policy : {PNG_CRC_POLICY_DEFAULT, PNG_CRC_POLICY_ACCEPT, PNG_CRC_POLICY_IGNORE}) {
        std::vector<unsigned char> bad = file;
        const Idat &c = idats[idats.size() / 2];
        bad[c.at + 8 + c.data.size()] ^= 1;
        Options opt;
        opt.crc_critical = policy;
        expect_same(bad, "CRC policy " + std::to_string(policy), opt);
    }
    // A flipped byte inside a segment (the CRC made right): an inflate
    // error or other rows, the same either way.
    for (size_t i : {size_t{3}, idats.size() / 3, idats.size() - 2}) {
        expect_same(flipped(file, i, 2, 0x10), "byte flipped in chunk " + std::to_string(i));
    }
    // Bytes after the stream in the last chunk, and an IDAT after it.
    std::vector<RawChunk> chunks = split_chunks(file);
    const size_t iend = find_chunk(chunks, "IEND");
    chunks[iend - 1].data.push_back(0);
    EXPECT_FALSE(expect_same(join_chunks(chunks), "a byte after the stream"));
    chunks[iend - 1].data.pop_back();
    chunks.insert(chunks.begin() + iend, RawChunk{"IDAT", {1, 2, 3}, false});
    EXPECT_FALSE(expect_same(join_chunks(chunks), "an IDAT after the stream"));
}

// A marker on files written without segments: offsets at chunk starts,
// but the segments are no restart points.
TEST(RestartSegmentsRead, MarkersOnUnsegmentedData) {
    WriteSpec s;
    s.width = 1200;
    s.height = 900;
    s.segments = 0;
    const std::vector<unsigned char> file = write_png(s).png;
    const std::vector<Idat> idats = idat_chunks(file);
    std::vector<unsigned char> m = {0, 0, 0, 0, 0, 2, 0, 0, 0, 0};
    const uint32_t offset = static_cast<uint32_t>(idats[idats.size() / 2].at - idats[0].at);
    for (int i = 0; i < 4; ++i) m[6 + i] = static_cast<unsigned char>(offset >> (24 - 8 * i));
    EXPECT_FALSE(expect_same(with_marker(file, m), "marker on one stream"));
    // And on an interlaced image (the marker is ignored there).
    s.interlace = true;
    s.segments = 4;
    const std::vector<unsigned char> interlaced = write_png(s).png;
    EXPECT_FALSE(expect_same(with_marker(interlaced, marker_of(large_file())), "interlaced"));
}

// ---- the pipeline, for files without segments -------------------------------

// A large file without segments: 1500 x 1000 RGB.
const std::vector<unsigned char> &unsegmented_file() {
    static const std::vector<unsigned char> file = rgb_file(1500, 1000, 0);
    return file;
}

// `png` with its image data replaced by `inflated`, deflated again in
// IDAT chunks of 8 KiB.
std::vector<unsigned char> with_image_data(const std::vector<unsigned char> &png,
                                           const std::vector<unsigned char> &inflated) {
    uLongf size = compressBound(static_cast<uLong>(inflated.size()));
    std::vector<unsigned char> z(size);
    compress2(z.data(), &size, inflated.data(), static_cast<uLong>(inflated.size()), 6);
    z.resize(size);
    std::vector<RawChunk> out;
    for (const RawChunk &c : split_chunks(png)) {
        if (c.type != "IDAT") {
            out.push_back(c);
            continue;
        }
        if (out.back().type == "IDAT") continue;
        for (size_t at = 0; at < z.size(); at += 8192) {
            out.push_back(RawChunk{"IDAT",
                                   std::vector<unsigned char>(z.begin() + at,
                                                              z.begin() + std::min(z.size(), at + 8192)),
                                   false});
        }
    }
    return join_chunks(out);
}

std::vector<unsigned char> inflated_of(const std::vector<unsigned char> &png) {
    std::vector<unsigned char> whole, out;
    for (const Idat &c : idat_chunks(png)) whole.insert(whole.end(), c.data.begin(), c.data.end());
    bool ended = false;
    inflate_all(whole, false, out, &ended);
    return out;
}

TEST(PipelinedRead, CleanFilesDecodeAsSequentially) {
    Options opt;
    opt.threads = 2;
    EXPECT_EQ(decode(unsegmented_file(), opt).how, 2);
    EXPECT_TRUE(expect_same(unsegmented_file(), "unsegmented"));
    opt.rgba = true;
    EXPECT_TRUE(decode(unsegmented_file(), opt).parallel) << "rgba";
    // One thread, and the files below the size: sequential.
    opt.threads = 1;
    EXPECT_FALSE(decode(unsegmented_file(), opt).parallel);
    // Segments where the file has them.
    opt.threads = 8;
    EXPECT_EQ(decode(large_file(), opt).how, 1);
}

TEST(PipelinedRead, DamagedFilesFallBack) {
    const std::vector<unsigned char> &file = unsegmented_file();
    const std::vector<Idat> idats = idat_chunks(file);
    for (size_t cut : {idats[0].at + 20, idats[idats.size() / 2].at + 5, file.size() - 12,
                       file.size() - 30}) {
        Options opt;
        opt.cut = cut;
        EXPECT_FALSE(expect_same(file, "cut at " + std::to_string(cut), opt));
    }
    std::vector<unsigned char> bad_crc = file;
    bad_crc[idats[3].at + 8 + idats[3].data.size()] ^= 1;
    EXPECT_FALSE(expect_same(bad_crc, "CRC"));
    for (size_t i : {size_t{2}, idats.size() / 2, idats.size() - 1}) {
        EXPECT_FALSE(expect_same(flipped(file, i, 3, 0x21), "byte flipped in chunk " + std::to_string(i)));
    }
    // A bad filter type, rows missing, rows beyond the image, bytes after
    // the stream.
    const std::vector<unsigned char> inflated = inflated_of(file);
    const size_t row = 1500 * 3 + 1;
    std::vector<unsigned char> bad_filter = inflated;
    bad_filter[row * 700] = 7;
    EXPECT_FALSE(expect_same(with_image_data(file, bad_filter), "filter type 7"));
    EXPECT_FALSE(expect_same(with_image_data(file, std::vector<unsigned char>(
                                                       inflated.begin(), inflated.end() - row)),
                             "a row missing"));
    std::vector<unsigned char> longer = inflated;
    longer.insert(longer.end(), inflated.begin(), inflated.begin() + row);
    EXPECT_FALSE(expect_same(with_image_data(file, longer), "a row more"));
    std::vector<RawChunk> chunks = split_chunks(file);
    chunks[find_chunk(chunks, "IEND") - 1].data.push_back(0);
    EXPECT_FALSE(expect_same(join_chunks(chunks), "a byte after the stream"));
}

// The suite's must-fail files with a marker before their image data.
TEST(RestartSegmentsRead, MustFailFilesWithAMarker) {
    if (!corpus_available()) GTEST_SKIP() << "no corpus";
    const std::vector<unsigned char> m = {0, 0, 0, 0, 0, 2, 0, 0, 0, 12};
    int files = 0;
    for (auto &row : read_tsv(corpus_path("pngsuite/MANIFEST.tsv"))) {
        const std::string &name = row.at(0);
        if (name[0] != 'x') continue;
        const std::vector<unsigned char> file = read_file(corpus_path("pngsuite/" + name));
        if (find_chunk(split_chunks(file), "IDAT") == split_chunks(file).size()) continue;
        expect_same(with_marker(file, m), name);
        ++files;
    }
    EXPECT_GT(files, 5);
}

// Allocation failing at each call of the parallel decode: the outcome is
// the sequential one, or a clean failure, and nothing is left allocated.
TEST(RestartSegmentsRead, AllocationFailureAtEveryPoint) {
    const std::vector<unsigned char> &file = large_file();
    const Outcome sequential = decode(file, Options{});
    AllocCounter count;
    Options opt;
    opt.threads = 8;
    opt.alloc = &count;
    ASSERT_TRUE(decode(file, opt).parallel);
    const long calls = count.calls;
    ASSERT_LT(calls, 200) << "allocation calls of one decode";
    for (long at = 0; at < calls; ++at) {
        for (bool once : {true, false}) {
            AllocCounter a;
            a.fail_at = at;
            a.fail_once = once;
            opt.alloc = &a;
            const Outcome o = decode(file, opt);
            EXPECT_EQ(a.live, 0) << "failing at " << at;
            if (o.ok) {
                EXPECT_EQ(o.pixels, sequential.pixels) << "failing at " << at;
            }
        }
    }
}

}  // namespace
