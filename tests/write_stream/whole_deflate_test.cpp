// Image data deflated whole by the deflate engine, at the fast, default
// and maximum efforts, on one and several threads: every stream inflates
// (with the window its header declares, one byte per call) to filtered
// rows that unfilter to the pixels written; the default effort's rows are
// exactly those zlib's stream gets; every thread count gives the same rows
// and every count above 1 the same file; the same record written twice
// gives the same bytes.  Settings only zlib gives keep zlib's stream.
// Allocation failure at every point and a write error at every call leave
// nothing behind.
#include "tests/write_stream/write_support.h"

#include "tests/common/fixture.h"
#include "tests/common/zlib_bytewise.h"
#include "write/row_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <zopfli/zopfli.h>

#include <csetjmp>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace write_test;

namespace {

struct Shape {
    int color_type, bit_depth;
    uint32_t width, height;
};

int channels(int color_type) {
    return color_type == 2 ? 3 : color_type == 4 ? 2 : color_type == 6 ? 4 : 1;
}

// Smooth samples with some noise, so that the filters differ.
std::vector<Bytes> make_rows(const Shape &s, uint32_t seed) {
    const uint64_t bits = uint64_t{s.width} * s.bit_depth * channels(s.color_type);
    std::mt19937 rng(seed);
    std::vector<Bytes> rows(s.height, Bytes((bits + 7) / 8));
    for (uint32_t y = 0; y < s.height; ++y) {
        for (size_t i = 0; i < rows[y].size(); ++i) {
            rows[y][i] = static_cast<unsigned char>((i * 3 + y * 5) / 7 + (rng() % 8 == 0 ? rng() % 16 : 0));
        }
        // Unused low bits of a packed row's last byte stay 0.
        const unsigned tail = bits % 8;
        if (tail != 0) rows[y].back() &= static_cast<unsigned char>(0xFF << (8 - tail));
    }
    return rows;
}

// A flat image (8 bits or more): large areas of a few colours with some
// runs, where the optimal parser does best.
std::vector<Bytes> flat_rows(const Shape &s) {
    const size_t pixel = size_t{1} * channels(s.color_type) * s.bit_depth / 8;
    std::vector<Bytes> rows(s.height, Bytes(s.width * pixel));
    for (uint32_t y = 0; y < s.height; ++y) {
        for (size_t i = 0; i < rows[y].size(); ++i) {
            const size_t x = i / pixel;
            rows[y][i] = static_cast<unsigned char>(((x / 13) ^ (y / 9)) % 5 * 40 + i % 3);
        }
    }
    return rows;
}

struct Settings {
    int level = 6, threads = 1;
    bool whole = true;          // png_set_whole_image_deflate
    int strategy = -1;          // -1: the writer's choice
    int window_bits = 0;        // 0: the writer's choice
    int flush_rows = 0;
    int filters = -1;           // -1: the writer's choice
    int effort = -1;            // -1: png_set_compression_effort not called
};

struct Written {
    Bytes png;
    std::string error;
    long allocations = 0, writes = 0;
};

Written write(const Shape &s, int interlace, const std::vector<Bytes> &rows, const Settings &st,
              long fail_alloc = -1, long jump_at = -1) {
    Written w;
    lumora_test::Capture capture;
    lumora_test::AllocCounter alloc;
    alloc.fail_at = fail_alloc;
    alloc.fail_once = true;
    Sink sink;
    sink.jump_at = jump_at;
    png_struct *ctx = new_writer(&capture, &sink, &alloc);
    if (ctx == nullptr) {
        w.error = "no context";
        return w;
    }
    png_info *info = png_create_info_struct(ctx);
    std::vector<unsigned char *> pointers;
    for (const Bytes &r : rows) pointers.push_back(const_cast<unsigned char *>(r.data()));
    if (setjmp(png_jmpbuf(ctx)) == 0) {
        if (info == nullptr) png_error(ctx, "no record");
        png_set_IHDR(ctx, info, s.width, s.height, s.bit_depth, s.color_type, interlace, 0, 0);
        if (s.color_type == PNG_COLOR_TYPE_PALETTE) {
            png_palette_color palette[256];
            for (int i = 0; i < 256; ++i) {
                palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                              static_cast<uint8_t>(i * 7)};
            }
            png_set_PLTE(ctx, info, palette, 1 << s.bit_depth);
        }
        png_set_compression_level(ctx, st.level);
        if (st.effort >= 0) png_set_compression_effort(ctx, st.effort);
        png_set_compression_threads(ctx, st.threads);
        png_set_whole_image_deflate(ctx, st.whole ? 1 : 0);
        if (st.strategy >= 0) png_set_compression_strategy(ctx, st.strategy);
        if (st.window_bits != 0) png_set_compression_window_bits(ctx, st.window_bits);
        if (st.flush_rows != 0) png_set_flush(ctx, st.flush_rows);
        if (st.filters >= 0) png_set_filter(ctx, 0, st.filters);
        png_write_info(ctx, info);
        png_write_image(ctx, pointers.data());
        png_write_end(ctx, info);
    } else {
        w.error = capture.errors.empty() ? "?" : capture.errors.back();
    }
    png_destroy_write_struct(&ctx, &info);
    EXPECT_EQ(alloc.live, 0) << "memory left behind";
    w.png = sink.bytes;
    w.allocations = alloc.calls;
    w.writes = sink.calls;
    return w;
}

// The stream inflated with its header's window, one byte per call.
Bytes inflate_bytewise(const Bytes &stream) {
    Bytes out;
    std::string message;
    EXPECT_TRUE(lumora_test::inflate_bytewise(stream, &out, &message)) << message;
    return out;
}

// The efforts as levels (1 fast, 6 and 9 default) and the maximum asked
// for.
struct EffortCase {
    int level, effort;
};
const EffortCase kEfforts[] = {{1, -1}, {6, -1}, {9, -1}, {6, PNG_COMPRESSION_EFFORT_MAXIMUM}};

std::string effort_name(const EffortCase &e) {
    return e.effort == PNG_COMPRESSION_EFFORT_MAXIMUM ? "maximum effort"
                                                      : "level " + std::to_string(e.level);
}

const Shape kSmallShapes[] = {
    {0, 1, 37, 23}, {0, 2, 19, 9},  {0, 4, 33, 17}, {0, 8, 41, 29}, {0, 16, 23, 31},
    {2, 8, 45, 27}, {2, 16, 17, 13}, {3, 1, 50, 11}, {3, 2, 21, 21}, {3, 4, 31, 7},
    {3, 8, 64, 64}, {4, 8, 29, 19}, {4, 16, 13, 23}, {6, 8, 40, 30}, {6, 16, 11, 17},
};

std::string shape_name(const Shape &s) {
    return "c" + std::to_string(s.color_type) + "d" + std::to_string(s.bit_depth);
}

// Every layout, both interlace methods, every effort, 1, 2 and 3 threads.
TEST(WholeDeflate, EveryLayoutEffortAndThreadCountInflatesToTheRows) {
    for (const Shape &s : kSmallShapes) {
        const std::vector<Bytes> rows = make_rows(s, s.width * 31 + s.bit_depth);
        for (int interlace : {0, 1}) {
            Settings zlib_only;
            zlib_only.whole = false;
            const Bytes zlib_rows = inflate_all(idat_of(write(s, interlace, rows, zlib_only).png));
            for (const EffortCase &e : kEfforts) {
                Bytes one_rows, two_file;
                for (int threads : {1, 2, 3}) {
                    SCOPED_TRACE(shape_name(s) + (interlace ? " interlaced " : " ") +
                                 effort_name(e) + ", " + std::to_string(threads) + " threads");
                    Settings st;
                    st.level = e.level;
                    st.effort = e.effort;
                    st.threads = threads;
                    const Written w = write(s, interlace, rows, st);
                    ASSERT_EQ(w.error, "");
                    const Bytes filtered = inflate_bytewise(idat_of(w.png));
                    if (e.level == 6 && e.effort < 0) {
                        EXPECT_TRUE(filtered == zlib_rows) << "the heuristic's rows";
                    }
                    if (threads == 1) one_rows = filtered;
                    EXPECT_TRUE(filtered == one_rows) << "the same rows on every thread count";
                    if (threads == 2) two_file = w.png;
                    if (threads == 3) {
                        EXPECT_TRUE(w.png == two_file);
                    }
                    const ReadBack back = read_with(w.png, 0);
                    ASSERT_TRUE(back.ok) << back.error;
                    EXPECT_TRUE(back.rows == rows);
                }
            }
        }
    }
}

// The filter byte of every row in the image data, pass by pass.
Bytes filter_bytes(const Shape &s, int interlace, const Bytes &filtered) {
    static const uint32_t start_x[7] = {0, 4, 0, 2, 0, 1, 0}, step_x[7] = {8, 8, 4, 4, 2, 2, 1};
    static const uint32_t start_y[7] = {0, 0, 4, 0, 2, 0, 1}, step_y[7] = {8, 8, 8, 4, 4, 2, 2};
    const uint64_t pixel_bits = uint64_t(s.bit_depth) * channels(s.color_type);
    Bytes out;
    size_t at = 0;
    for (int pass = 0; pass < (interlace ? 7 : 1); ++pass) {
        const uint32_t x0 = interlace ? start_x[pass] : 0, dx = interlace ? step_x[pass] : 1;
        const uint32_t y0 = interlace ? start_y[pass] : 0, dy = interlace ? step_y[pass] : 1;
        const uint32_t columns = s.width > x0 ? (s.width - x0 + dx - 1) / dx : 0;
        const uint32_t lines = s.height > y0 ? (s.height - y0 + dy - 1) / dy : 0;
        if (columns == 0) continue;
        for (uint32_t y = 0; y < lines && at < filtered.size(); ++y) {
            out.push_back(filtered[at]);
            at += 1 + (columns * pixel_bits + 7) / 8;
        }
    }
    EXPECT_EQ(at, filtered.size());
    return out;
}

// The fast effort filters without scoring, even with every filter on:
// None for palette indices and packed pixels, Paeth for samples, on one
// thread and on several.  On one thread level 1 deflates indices with the
// writer's own encoder (its stream, but for the header, is row_deflate's
// over the rows), samples with ISA-L.
TEST(WholeDeflate, FastEffortFilterAndEngineFollowTheLayout) {
    for (const Shape &s : kSmallShapes) {
        const std::vector<Bytes> rows = make_rows(s, s.height * 7 + s.bit_depth);
        const bool indices = s.color_type == PNG_COLOR_TYPE_PALETTE || s.bit_depth < 8;
        for (int interlace : {0, 1}) {
            for (int threads : {1, 2}) {
                SCOPED_TRACE(shape_name(s) + (interlace ? " interlaced, " : ", ") +
                             std::to_string(threads) + " threads");
                Settings st;
                st.level = 1;
                st.threads = threads;
                st.filters = PNG_ROWFILTER_ALL;
                const Written w = write(s, interlace, rows, st);
                ASSERT_EQ(w.error, "");
                const Bytes types = filter_bytes(s, interlace, inflate_bytewise(idat_of(w.png)));
                EXPECT_TRUE(types == Bytes(types.size(), indices ? 0 : 4));
                if (threads == 1) {
                    const Bytes z1 = idat_of(w.png);
                    ASSERT_GE(z1.size(), 2u);
                    const Bytes filtered = inflate_all(z1);
                    const uint64_t pixel_bits = uint64_t(s.bit_depth) * channels(s.color_type);
                    const size_t row = interlace ? 0 : (s.width * pixel_bits + 7) / 8 + 1;
                    std::vector<unsigned char> scratch(lumora::write::row_deflate_scratch_size());
                    Bytes own(lumora::write::row_deflate_bound(filtered.size()));
                    own.resize(lumora::write::row_deflate(filtered.data(), filtered.size(), row,
                                                          static_cast<unsigned>((pixel_bits + 7) / 8),
                                                          own.data(), own.size(), scratch.data()));
                    ASSERT_GE(own.size(), 2u);
                    EXPECT_EQ(Bytes(z1.begin() + 2, z1.end()) == Bytes(own.begin() + 2, own.end()),
                              indices)
                        << "the own encoder's stream";
                }
                const ReadBack back = read_with(w.png, 0);
                ASSERT_TRUE(back.ok) << back.error;
                EXPECT_TRUE(back.rows == rows);
            }
        }
    }
}

// Larger images go in pieces on several threads: ISA-L's with the window
// before them as dictionary (fast), libdeflate's without (levels 6 and
// 9); the maximum effort keeps one stream, the same file on every count.
// Every count above 1 gives the same file; the rows are the one-thread
// write's; the same record written twice gives the same bytes.
TEST(WholeDeflate, PiecesOnEveryThreadCountHoldTheSameRows) {
    const Shape s{6, 8, 800, 900};  // 2.9 MB of image data
    // The maximum effort on flat rows, which its optimal parser takes in
    // a few seconds (noisy ones take a minute).
    const std::vector<Bytes> noisy = make_rows(s, 77), flat = flat_rows(s);
    for (const EffortCase &e : kEfforts) {
        SCOPED_TRACE(effort_name(e));
        const bool maximum = e.effort == PNG_COMPRESSION_EFFORT_MAXIMUM;
        const std::vector<Bytes> &rows = maximum ? flat : noisy;
        Settings st;
        st.level = e.level;
        st.effort = e.effort;
        const Written one = write(s, 0, rows, st);
        ASSERT_EQ(one.error, "");
        const Bytes one_rows = inflate_all(idat_of(one.png));
        Bytes two;
        for (int threads : {2, 3, 8}) {
            if (maximum && threads == 8) continue;  // slow, and one stream
            st.threads = threads;
            const Written w = write(s, 0, rows, st);
            ASSERT_EQ(w.error, "");
            if (threads == 2) {
                two = w.png;
                if (maximum) {
                    EXPECT_TRUE(two == one.png) << "one stream";
                } else {
                    EXPECT_FALSE(two == one.png) << "the pieces' stream";
                }
                EXPECT_TRUE(inflate_bytewise(idat_of(w.png)) == one_rows);
                if (!maximum) {
                    EXPECT_TRUE(write(s, 0, rows, st).png == two) << "written twice";
                }
            } else {
                EXPECT_TRUE(w.png == two);
            }
        }
        const ReadBack back = read_with(two, 0);
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_TRUE(back.rows == rows);
    }
}

// Settings only zlib gives write exactly what zlib's stream writes; with
// none of them the engine's stream differs.
TEST(WholeDeflate, SettingsOnlyZlibGivesKeepZlibsStream) {
    const Shape s{2, 8, 300, 200};  // 180 KB of image data
    const std::vector<Bytes> rows = make_rows(s, 5);
    struct Case {
        const char *name;
        Settings st;
    };
    std::vector<Case> cases;
    Case c{"run-length strategy", {}};
    c.st.strategy = Z_RLE;
    cases.push_back(c);
    c = {"Huffman only", {}};
    c.st.strategy = Z_HUFFMAN_ONLY;
    cases.push_back(c);
    c = {"fixed codes", {}};
    c.st.strategy = Z_FIXED;
    cases.push_back(c);
    c = {"window smaller than the data", {}};
    c.st.window_bits = 12;
    cases.push_back(c);
    c = {"flushing", {}};
    c.st.flush_rows = 50;
    cases.push_back(c);
    c = {"level 0", {}};
    c.st.level = 0;
    cases.push_back(c);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Settings off = k.st;
        off.whole = false;
        const Written engine = write(s, 0, rows, k.st), zlib = write(s, 0, rows, off);
        ASSERT_EQ(engine.error, "");
        EXPECT_TRUE(engine.png == zlib.png);
    }
    Settings on, off;
    off.whole = false;
    const Written engine = write(s, 0, rows, on), zlib = write(s, 0, rows, off);
    EXPECT_FALSE(engine.png == zlib.png);
    EXPECT_TRUE(inflate_all(idat_of(engine.png)) == inflate_all(idat_of(zlib.png)));
    // A window that covers all the data is the engine's, declared as asked
    // (the header's window never below the data's extent).
    Settings small_window;
    small_window.window_bits = 15;
    const Shape tiny{0, 8, 100, 40};
    const Written w = write(tiny, 0, make_rows(tiny, 9), small_window);
    const Bytes z = idat_of(w.png);
    ASSERT_GE(z.size(), 2u);
    EXPECT_EQ(z[0], 0x48) << "4 KiB window for 4040 bytes";
    EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0);
}

// The default effort checks the engine on a few strips of the data: a
// flat image on which zlib's strips come out clearly smaller (a palette
// image of large flat areas, in RGBA) is written exactly as zlib's stream
// writes it; a busy one keeps the engine's stream.
TEST(WholeDeflate, FlatImagesWhereZlibIsSmallerTakeZlibsStream) {
    if (!lumora_test::corpus_available()) GTEST_SKIP() << "no corpus";
    struct Case {
        const char *file;
        bool zlib;
    };
    for (const Case &c : {Case{"realworld/debian-spacefun-background.png", true},
                          Case{"realworld/debian-emerald-glow.png", false}}) {
        SCOPED_TRACE(c.file);
        const Bytes file = lumora_test::read_file(lumora_test::corpus_path(c.file));
        const ReadBack own = read_with(file, 0);
        ASSERT_TRUE(own.ok) << own.error;
        const Shape s{6, 8, own.width, own.height};
        std::vector<Bytes> rows = own.rows;
        if (own.color_type == PNG_COLOR_TYPE_PALETTE) {
            // The palette's colours and alpha values.
            png_struct *rctx = nullptr;
            png_info *info = nullptr;
            std::string error;
            ASSERT_TRUE(read_record(file, &rctx, &info, &error)) << error;
            png_palette_color *palette = nullptr;
            int entries = 0;
            png_get_PLTE(rctx, info, &palette, &entries);
            std::vector<png_palette_color> colours(palette, palette + entries);
            colours.resize(256);
            unsigned char *trans = nullptr;
            int opaque_from = 0;
            png_get_tRNS(rctx, info, &trans, &opaque_from, nullptr);
            Bytes alpha(256, 255);
            for (int i = 0; i < opaque_from && trans != nullptr; ++i) alpha[i] = trans[i];
            png_destroy_read_struct(&rctx, &info, nullptr);
            for (Bytes &row : rows) {
                Bytes rgba;
                for (unsigned char i : row) {
                    rgba.insert(rgba.end(),
                                {colours[i].red, colours[i].green, colours[i].blue, alpha[i]});
                }
                row = rgba;
            }
        }
        ASSERT_EQ(own.bit_depth, 8);
        ASSERT_EQ(rows[0].size(), size_t{s.width} * 4);
        Settings off;
        off.whole = false;
        const Written engine = write(s, 0, rows, Settings{}), zlib = write(s, 0, rows, off);
        ASSERT_EQ(engine.error, "");
        EXPECT_EQ(engine.png == zlib.png, c.zlib);
        EXPECT_TRUE(inflate_all(idat_of(engine.png)) == inflate_all(idat_of(zlib.png)));
    }
}

// Every allocation failing in turn, and the write callback jumping out at
// every call: an error or a sound file, and nothing left allocated (write
// checks), on one thread and in pieces, at every effort; and for a flat
// image, whose strips the default effort deflates with both the engine and
// zlib before it picks one.
TEST(WholeDeflate, AllocationFailureOnAFlatImage) {
    const Shape s{6, 8, 1024, 600};  // 2.4 MB of image data, strips of 9.6 KB
    std::vector<Bytes> rows(s.height, Bytes(size_t{s.width} * 4));
    for (uint32_t y = 0; y < s.height; ++y) {
        for (size_t i = 0; i < rows[y].size(); ++i) {
            rows[y][i] = static_cast<unsigned char>(((i / 4) / 128 + y / 75) * 29 + i % 4);
        }
    }
    const Written clean = write(s, 0, rows, Settings{});
    ASSERT_EQ(clean.error, "");
    for (long a = 0; a < clean.allocations; ++a) {
        const Written w = write(s, 0, rows, Settings{}, a);
        if (w.error.empty()) {
            const ReadBack back = read_with(w.png, 0);
            EXPECT_TRUE(back.ok && back.rows == rows) << "allocation " << a;
        }
    }
}

TEST(WholeDeflate, AllocationFailureAndWriteErrorAtEveryPoint) {
    // RGBA, a large gray image, and palette indices (level 1's own encoder).
    const Shape shapes[] = {{6, 8, 60, 40}, {0, 8, 1000, 600}, {3, 4, 90, 40}};
    for (int i = 0; i < 3; ++i) {
        const Shape &s = shapes[i];
        const bool big = i == 1;
        const std::vector<Bytes> rows = make_rows(s, 3);
        for (const EffortCase &e : kEfforts) {
            for (int threads : {1, 2}) {
                // Pieces on two threads; the maximum effort on the small
                // image only (its trials make every write slow), on one
                // thread and on two (strategies and final passes side by
                // side).
                const bool maximum = e.effort == PNG_COMPRESSION_EFFORT_MAXIMUM;
                if (big ? maximum : threads == 2 && !maximum) continue;
                SCOPED_TRACE(shape_name(s) + " " + effort_name(e) + ", " +
                             std::to_string(threads) + " threads");
                Settings st;
                st.level = e.level;
                st.effort = e.effort;
                st.threads = threads;
                const Written clean = write(s, 0, rows, st);
                ASSERT_EQ(clean.error, "");
                for (long a = 0; a < clean.allocations; ++a) {
                    const Written w = write(s, 0, rows, st, a);
                    if (w.error.empty()) {
                        const ReadBack back = read_with(w.png, 0);
                        EXPECT_TRUE(back.ok && back.rows == rows) << "allocation " << a;
                    }
                }
                // Every call of the small image; the first calls, the middle
                // and the last of the pieces' stream.
                std::vector<long> calls;
                for (long call = 0; call < clean.writes; ++call) {
                    if (!big || call < 6 || call == clean.writes / 2 || call >= clean.writes - 2) {
                        calls.push_back(call);
                    }
                }
                for (long call : calls) {
                    const Written w = write(s, 0, rows, st, -1, call);
                    EXPECT_FALSE(w.error.empty()) << "write call " << call;
                }
            }
        }
    }
}

// The effort setting: kept as given, an unknown value refused with a
// warning (the setting left as it was).
TEST(CompressionEffort, SettingIsKeptAndUnknownValuesWarn) {
    lumora_test::Capture capture;
    Sink sink;
    png_struct *ctx = new_writer(&capture, &sink);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(png_get_compression_effort(ctx), PNG_COMPRESSION_EFFORT_LEVEL);
    png_set_compression_effort(ctx, PNG_COMPRESSION_EFFORT_MAXIMUM);
    EXPECT_EQ(png_get_compression_effort(ctx), PNG_COMPRESSION_EFFORT_MAXIMUM);
    for (int bad : {-1, 4, 100}) {
        png_set_compression_effort(ctx, bad);
        EXPECT_EQ(png_get_compression_effort(ctx), PNG_COMPRESSION_EFFORT_MAXIMUM);
    }
    ASSERT_EQ(capture.warnings.size(), 3u);
    EXPECT_EQ(capture.warnings[0], "Unknown compression effort");
    png_set_compression_effort(ctx, PNG_COMPRESSION_EFFORT_LEVEL);
    EXPECT_EQ(png_get_compression_effort(ctx), PNG_COMPRESSION_EFFORT_LEVEL);
    png_destroy_write_struct(&ctx, nullptr);
    png_set_compression_effort(nullptr, PNG_COMPRESSION_EFFORT_FAST);  // nothing happens
    EXPECT_EQ(png_get_compression_effort(nullptr), PNG_COMPRESSION_EFFORT_LEVEL);
}

// zlib at level 9 with its largest memory over `rows`, as one stream.
Bytes zlib9(const Bytes &rows) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&z, rows.size()));
    z.next_in = const_cast<unsigned char *>(rows.data());
    z.avail_in = static_cast<uInt>(rows.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zopfli's deflate (its zlib format) with its default 15 iterations.
Bytes zopfli15(const Bytes &rows) {
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    unsigned char *out = nullptr;
    size_t size = 0;
    ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, rows.data(), rows.size(), &out, &size);
    Bytes z(out, out + size);
    free(out);
    return z;
}

// The maximum effort's final pass: its image data is no larger than zlib
// 9 or zopfli over the very rows it wrote (both are among the engines it
// tries on them), nor than level 9's; its header says level 9; one and
// two threads give the same file.  Level 9 is not the maximum: it makes
// other bytes, and more of them.
TEST(CompressionEffort, MaximumIsTheSmallestOfTheStrongestEngines) {
    const Shape shapes[] = {{2, 8, 160, 120}, {3, 8, 200, 90}, {0, 16, 64, 70}};
    for (const Shape &s : shapes) {
        for (bool flat : {true, false}) {
            SCOPED_TRACE(shape_name(s) + (flat ? " flat" : " noisy"));
            const std::vector<Bytes> rows = flat ? flat_rows(s) : make_rows(s, s.width + 3);
            Settings st;
            st.effort = PNG_COMPRESSION_EFFORT_MAXIMUM;
            const Written max1 = write(s, 0, rows, st);
            ASSERT_EQ(max1.error, "");
            st.threads = 2;
            const Written max2 = write(s, 0, rows, st);
            EXPECT_TRUE(max1.png == max2.png) << "the same on one and two threads";
            Settings nine;
            nine.level = 9;
            const Written level9 = write(s, 0, rows, nine);
            ASSERT_EQ(level9.error, "");
            const Bytes z = idat_of(max1.png);
            const Bytes filtered = inflate_bytewise(z);
            ASSERT_GE(z.size(), 2u);
            EXPECT_EQ(z[0] & 0x0F, 8);
            EXPECT_EQ(z[1] >> 6, 3) << "level 9's header";
            EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0);
            EXPECT_LE(z.size(), zlib9(filtered).size());
            EXPECT_LE(z.size(), zopfli15(filtered).size());
            EXPECT_LE(z.size(), idat_of(level9.png).size());
            if (flat) {
                EXPECT_LT(z.size(), idat_of(level9.png).size());
            }
            const ReadBack back = read_with(max1.png, 0);
            ASSERT_TRUE(back.ok) << back.error;
            EXPECT_TRUE(back.rows == rows);
        }
    }
}

// Rows handed in filtered (the weighted heuristic filters them as they
// come) go through the final pass as they are.
TEST(CompressionEffort, MaximumTakesFilteredRowsAsTheyAre) {
    const Shape s{2, 8, 120, 80};
    const std::vector<Bytes> rows = flat_rows(s);
    Settings st;
    st.effort = PNG_COMPRESSION_EFFORT_MAXIMUM;
    st.filters = PNG_ROWFILTER_UP;
    const Written w = write(s, 0, rows, st);
    ASSERT_EQ(w.error, "");
    const Bytes filtered = inflate_bytewise(idat_of(w.png));
    EXPECT_TRUE(filter_bytes(s, 0, filtered) == Bytes(s.height, 2));
    EXPECT_LE(idat_of(w.png).size(), zlib9(filtered).size());
    EXPECT_LE(idat_of(w.png).size(), zopfli15(filtered).size());
}

// An effort asked for overrides the level's: fast at level 9 writes level
// 1's file; default at level 1 filters with the heuristic (the rows zlib's
// stream gets) and deflates with level 1's engine settings but level 1's
// header.
TEST(CompressionEffort, AskedEffortsOverrideTheLevels) {
    const Shape s{6, 8, 90, 70};
    const std::vector<Bytes> rows = make_rows(s, 11);
    Settings one;
    one.level = 1;
    Settings fast;
    fast.level = 9;
    fast.effort = PNG_COMPRESSION_EFFORT_FAST;
    EXPECT_TRUE(write(s, 0, rows, fast).png == write(s, 0, rows, one).png);
    Settings zlib_only;
    zlib_only.whole = false;
    const Bytes heuristic_rows = inflate_all(idat_of(write(s, 0, rows, zlib_only).png));
    Settings def = one;
    def.effort = PNG_COMPRESSION_EFFORT_DEFAULT;
    const Written d = write(s, 0, rows, def);
    ASSERT_EQ(d.error, "");
    EXPECT_TRUE(inflate_bytewise(idat_of(d.png)) == heuristic_rows);
    EXPECT_FALSE(inflate_all(idat_of(write(s, 0, rows, one).png)) == heuristic_rows);
    // Without an engine (whole-image deflate off) the level alone decides.
    Settings off = fast;
    off.whole = false;
    Settings off9;
    off9.level = 9;
    off9.whole = false;
    EXPECT_TRUE(write(s, 0, rows, off).png == write(s, 0, rows, off9).png);
}

}  // namespace
