// The row decoder's own rules: how much image data a read takes and when it
// ends, the warnings and errors about too little and too much data, pass
// bookkeeping, the row callback, and refusing rows past the end.
#include "tests/common/decode.h"
#include "tests/common/png_chunks.h"
#include "tests/common/png_encode.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace lumora_test;

namespace {

// A read session over a generated file, on the counting allocator.
struct Reader {
    Capture cap;
    AllocCounter alloc;
    MemorySource src{};
    std::vector<unsigned char> file;
    png_struct *ctx = nullptr;
    png_info *info = nullptr;
    std::vector<unsigned char> row;
    uint32_t status_calls = 0, last_status_row = 0;
    int last_status_pass = -1;

    explicit Reader(const ImageSpec &spec) : file(encode_png(spec)) {
        src = MemorySource{file.data(), file.size(), 0};
        ctx = png_create_read_struct_2(PNG_LUMORA_VER_STRING, &cap, capture_error, capture_warning,
                                       &alloc, counting_malloc, counting_free);
        info = png_create_info_struct(ctx);
        png_set_read_fn(ctx, &src, memory_read);
        png_set_read_user_chunk_fn(ctx, this, nullptr);
        png_set_read_status_fn(ctx, [](png_struct *c, uint32_t r, int pass) {
            auto *self = static_cast<Reader *>(png_get_user_chunk_ptr(c));
            ++self->status_calls;
            self->last_status_row = r;
            self->last_status_pass = pass;
        });
    }
    ~Reader() {
        png_destroy_read_struct(&ctx, &info, nullptr);
        EXPECT_EQ(alloc.live, 0);
    }
    // Each returns false when an error was raised.
    bool info_and_update(bool interlace_handling = true) {
        return !raises(ctx, [&] {
            png_read_info(ctx, info);
            if (interlace_handling) png_set_interlace_handling(ctx);
            png_read_update_info(ctx, info);
            row.assign(png_get_rowbytes(ctx, info), 0);
        });
    }
    bool rows(uint32_t n) {
        return !raises(ctx, [&] {
            for (uint32_t i = 0; i < n; ++i) png_read_row(ctx, row.data(), nullptr);
        });
    }
    bool end() { return !raises(ctx, [&] { png_read_end(ctx, info); }); }
    bool warned(const std::string &w) const {
        return std::count(cap.warnings.begin(), cap.warnings.end(), w) > 0;
    }
    std::string error() const { return cap.errors.empty() ? "" : cap.errors.back(); }
};

ImageSpec rgb(uint32_t w, uint32_t h) {
    ImageSpec s;
    s.width = w;
    s.height = h;
    s.color_type = 2;
    return s;
}

TEST(RowDecode, TrailingBytesWarnTheSameHoweverIdatIsSplit) {
    // The zlib end marker may come with the last row or in a later call,
    // depending on where the chunks are cut; the outcome must not.
    for (uint32_t piece : {0u, 1u, 3u, 7u, 64u}) {
        SCOPED_TRACE(piece);
        ImageSpec s = rgb(9, 5);
        s.after_stream = {1, 2, 3, 4, 5};
        s.idat_chunk = piece;
        Reader r(s);
        ASSERT_TRUE(r.info_and_update());
        ASSERT_TRUE(r.rows(5)) << r.error();
        EXPECT_TRUE(r.warned("Extra compressed data"));
        EXPECT_TRUE(r.warned("Extra compression data"));
        EXPECT_TRUE(r.end()) << r.error();
    }
}

TEST(RowDecode, CleanStreamGivesNoWarnings) {
    for (uint32_t piece : {0u, 1u, 5u}) {
        ImageSpec s = rgb(9, 5);
        s.idat_chunk = piece;
        Reader r(s);
        ASSERT_TRUE(r.info_and_update());
        ASSERT_TRUE(r.rows(5));
        ASSERT_TRUE(r.end());
        EXPECT_TRUE(r.cap.warnings.empty()) << r.cap.warnings.front();
    }
}

TEST(RowDecode, TooLittleDataIsAnError) {
    struct Case {
        const char *name;
        ImageSpec spec;
        const char *error;
    } cases[] = {
        {"stream ends early", [] { ImageSpec s = rgb(9, 5); s.rows_missing = 2; return s; }(),
         "Extra compressed data"},
        {"data stops", [] { ImageSpec s = rgb(64, 40); s.seed = 7; s.cut_stream = true; return s; }(),
         "Not enough image data"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(c.spec);
        ASSERT_TRUE(r.info_and_update());
        EXPECT_FALSE(r.rows(c.spec.height));
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(RowDecode, ReadingPastTheLastRowIsRefused) {
    Reader r(rgb(4, 3));
    ASSERT_TRUE(r.info_and_update());
    ASSERT_TRUE(r.rows(3));
    EXPECT_FALSE(r.rows(1));
    EXPECT_EQ(r.error(), "Invalid attempt to read row data after the image is complete");
}

TEST(RowDecode, InterlacedOnePixelReadsOneRowOfData) {
    ImageSpec s = rgb(1, 1);
    s.interlace = 1;
    Reader r(s);
    ASSERT_TRUE(r.info_and_update());
    ASSERT_TRUE(r.rows(7));   // one call per pass
    EXPECT_EQ(r.status_calls, 1u);  // only pass 0 has data
    EXPECT_TRUE(r.end());
}

TEST(RowDecode, InterlacedWithoutHandlingReadsPassRowsOnly) {
    // 8x1: passes 0, 1, 3 and 5 hold a row each, 2, 4 and 6 none.
    ImageSpec s = rgb(8, 1);
    s.interlace = 1;
    Reader r(s);
    ASSERT_TRUE(r.info_and_update(false));
    ASSERT_TRUE(r.rows(4));
    EXPECT_EQ(r.status_calls, 4u);
    EXPECT_FALSE(r.rows(1));
    EXPECT_TRUE(r.end());
}

TEST(RowDecode, DisplayRowsEndAsTheImage) {
    // Rows and display rows take different routes (pixels straight to their
    // columns, or runs filled from pass expansion); after the last pass both
    // hold the image, whatever the pixel size.
    for (int depth : {1, 4, 8, 16}) {
        for (int color_type : {0, 2}) {
            if (color_type == 2 && depth < 8) continue;
            SCOPED_TRACE(::testing::Message() << "type " << color_type << " depth " << depth);
            ImageSpec s;
            s.width = 13;
            s.height = 11;
            s.bit_depth = depth;
            s.color_type = color_type;
            s.interlace = 1;
            Reader plain(s), shown(s), both(s);
            ASSERT_TRUE(plain.info_and_update() && shown.info_and_update() && both.info_and_update());
            const size_t rb = plain.row.size();
            // The rows start out with a pattern, so that whatever is written
            // into the bits after the last pixel of a packed row shows.
            constexpr unsigned char kFill = 0xa5;
            std::vector<unsigned char> a(rb * s.height, kFill), b(rb * s.height, kFill),
                c(rb * s.height, kFill), d(rb * s.height, kFill);
            std::vector<unsigned char *> ra, rb_, rc, rd;
            for (uint32_t y = 0; y < s.height; ++y) {
                ra.push_back(&a[y * rb]);
                rb_.push_back(&b[y * rb]);
                rc.push_back(&c[y * rb]);
                rd.push_back(&d[y * rb]);
            }
            EXPECT_FALSE(raises(plain.ctx, [&] { png_read_image(plain.ctx, ra.data()); }));
            EXPECT_FALSE(raises(shown.ctx, [&] {
                for (int p = 0; p < 7; ++p) png_read_rows(shown.ctx, nullptr, rb_.data(), s.height);
            }));
            EXPECT_FALSE(raises(both.ctx, [&] {
                for (int p = 0; p < 7; ++p) png_read_rows(both.ctx, rc.data(), rd.data(), s.height);
            }));
            // The bits after the last pixel of a packed row are no pixel's:
            // pass rows widened to the full width leave them as they were,
            // and only the file's own rows of pass 6 (the odd rows) bring
            // theirs.  Every route ends with the same bytes.
            const unsigned used_bits = (s.width * depth) % 8;
            if (used_bits != 0) {
                const auto padding = static_cast<unsigned char>(0xffu >> used_bits);
                for (uint32_t y = 0; y < s.height; y += 2) {
                    EXPECT_EQ(a[y * rb + rb - 1] & padding, kFill & padding) << "row " << y;
                }
            }
            EXPECT_EQ(a, b);
            EXPECT_EQ(a, c);
            EXPECT_EQ(a, d);
        }
    }
}

TEST(RowDecode, StatusCallbackSeesTheCountersAfterTheAdvance) {
    Reader r(rgb(5, 4));
    ASSERT_TRUE(r.info_and_update());
    ASSERT_TRUE(r.rows(4));
    EXPECT_EQ(r.status_calls, 4u);
    EXPECT_EQ(r.last_status_row, 4u);
    EXPECT_EQ(r.last_status_pass, 0);
}

TEST(RowDecode, SecondUpdateWarnsAndLateRequestsAreIgnored) {
    Reader r(rgb(5, 4));
    ASSERT_TRUE(r.info_and_update());
    const uint32_t rowbytes = png_get_rowbytes(r.ctx, r.info);
    EXPECT_FALSE(raises(r.ctx, [&] {
        png_set_add_alpha(r.ctx, 0xff, PNG_FILLER_TRAILING);
        png_read_update_info(r.ctx, r.info);
    }));
    EXPECT_TRUE(r.warned("Ignoring extra png_read_update_info() call; row buffer not reallocated"));
    EXPECT_EQ(png_get_rowbytes(r.ctx, r.info), rowbytes);  // the filler was refused
    EXPECT_TRUE(r.rows(4));
}

TEST(RowDecode, RowsTooLargeForMemoryAreRefusedBeforeAllocating) {
    // A 16-bit RGBA row of 2^29 pixels needs 4 GiB: more than a 32-bit size.
    ImageSpec s;
    s.width = 1;
    s.height = 1;
    s.color_type = 6;
    s.bit_depth = 16;
    std::vector<unsigned char> file = encode_png(s);
    const uint32_t width = 1u << 29;
    for (int i = 0; i < 4; ++i) file[16 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
    const uLong crc = crc32(0, file.data() + 12, 17);
    for (int i = 0; i < 4; ++i) file[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));

    Capture cap;
    AllocCounter alloc;
    MemorySource src{file.data(), file.size(), 0};
    png_struct *ctx = png_create_read_struct_2(PNG_LUMORA_VER_STRING, &cap, capture_error,
                                               capture_warning, &alloc, counting_malloc,
                                               counting_free);
    png_info *info = png_create_info_struct(ctx);
    png_set_read_fn(ctx, &src, memory_read);
    png_set_user_limits(ctx, 0x7fffffffu, 0x7fffffffu);
    EXPECT_TRUE(raises(ctx, [&] {
        png_read_info(ctx, info);
        png_read_update_info(ctx, info);
    }));
    ASSERT_FALSE(cap.errors.empty());
    EXPECT_EQ(cap.errors.back(), "Row has too many bytes to allocate in memory.");
    png_destroy_read_struct(&ctx, &info, nullptr);
    EXPECT_EQ(alloc.live, 0);
}

}  // namespace

namespace {

TEST(RowDecode, EmptyIdatChunksAnywhereInTheImageData) {
    // Empty IDAT chunks at the start, between and right after the chunks
    // holding the stream are accepted; an IDAT after another chunk that
    // followed the image data is a second run of image data.
    ImageSpec s = rgb(9, 5);
    s.idat_chunk = 40;
    const std::vector<unsigned char> plain = encode_png(s);
    const Decoded want = decode_png(plain, Mode::Raw);
    ASSERT_TRUE(want.ok) << want.error;
    struct Case {
        const char *name;
        std::vector<size_t> before;  // insert an empty IDAT before these IDAT indexes
        bool after_image, after_text;
    } cases[] = {
        {"at the start", {0}, false, false},
        {"in the middle", {1, 1}, false, false},
        {"at the end", {}, true, false},
        {"everywhere", {0, 1, 2}, true, false},
        {"after a later chunk", {}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RawChunk> chunks = split_chunks(plain);
        const size_t first = find_chunk(chunks, "IDAT");
        size_t idats = 0;
        while (find_chunk(chunks, "IDAT", first + idats) == first + idats) ++idats;
        ASSERT_GE(idats, 3u);
        for (auto it = c.before.rbegin(); it != c.before.rend(); ++it) {
            chunks.insert(chunks.begin() + long(first + *it), RawChunk{"IDAT", {}});
        }
        const size_t iend = find_chunk(chunks, "IEND");
        if (c.after_image) chunks.insert(chunks.begin() + long(iend), RawChunk{"IDAT", {}});
        if (c.after_text) {
            chunks.insert(chunks.begin() + long(iend), RawChunk{"IDAT", {}});
            chunks.insert(chunks.begin() + long(iend), RawChunk{"tEXt", {'k', 0, 'v'}});
        }
        const Decoded got = decode_png(join_chunks(chunks), Mode::Raw);
        if (c.after_text) {
            EXPECT_FALSE(got.ok);
            EXPECT_EQ(got.error, "Too many IDAT's found");
            continue;
        }
        ASSERT_TRUE(got.ok) << got.error;
        EXPECT_EQ(got.pixels, want.pixels);
        EXPECT_TRUE(got.warnings.empty());
    }
}

}  // namespace
