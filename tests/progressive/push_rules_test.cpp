// The push reader's own rules: the differences from the sequential reader
// it keeps on purpose, what it holds in memory, row delivery, the callback
// contract, png_progressive_combine_row and harmless null arguments.
#include "tests/common/png_chunks.h"
#include "tests/common/peak_heap.h"
#include "tests/common/png_encode.h"
#include "tests/common/push_equivalence.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace lumora_test;

namespace {

// A push decode with callbacks the tests configure.  Lives on the heap;
// the callbacks find it through the progressive pointer.
struct Push {
    Capture cap;
    AllocCounter alloc;
    png_struct *ctx = nullptr;
    png_info *info = nullptr;
    bool start_rows = true;       // the info callback calls png_read_update_info
    bool handling = true;         // and png_set_interlace_handling
    int misbehave = 0;            // what the callbacks try (see Misbehaviour)
    int info_calls = 0, end_calls = 0;
    std::vector<std::pair<uint32_t, int>> rows;  // row number and pass of every call
    std::vector<bool> null_rows;
    std::vector<std::vector<unsigned char>> delivered;  // bytes of every call (empty: null)
    std::vector<unsigned char> last_row;
    size_t row_bytes = 0;

    Push() {
        ctx = png_create_read_struct_2(PNG_LUMORA_VER_STRING, &cap, capture_error,
                                       capture_warning, &alloc, counting_malloc, counting_free);
        info = png_create_info_struct(ctx);
        png_set_progressive_read_fn(ctx, this, on_info, on_row, on_end);
    }
    ~Push() {
        png_destroy_read_struct(&ctx, &info, nullptr);
        EXPECT_EQ(alloc.live, 0);
    }
    // Pushes the file in pieces; false when an error was raised.
    bool feed(const std::vector<unsigned char> &file, size_t piece) {
        return !raises(ctx, [&] {
            for (size_t at = 0; at < file.size(); at += piece) {
                png_process_data(ctx, info, const_cast<unsigned char *>(file.data()) + at,
                                 std::min(piece, file.size() - at));
            }
        });
    }
    std::string error() const { return cap.errors.empty() ? "" : cap.errors.back(); }

    static Push *of(png_struct *ctx) { return static_cast<Push *>(png_get_progressive_ptr(ctx)); }
    static void on_info(png_struct *ctx, png_info *info) {
        Push *p = of(ctx);
        ++p->info_calls;
        if (p->misbehave == 1) png_process_data(ctx, info, p->last_row.data(), 0);
        if (p->misbehave == 2) png_read_info(ctx, info);
        if (p->handling) png_set_interlace_handling(ctx);
        if (p->start_rows) png_read_update_info(ctx, info);
        p->row_bytes = png_get_rowbytes(ctx, info);
    }
    static void on_row(png_struct *ctx, unsigned char *row, uint32_t n, int pass) {
        Push *p = of(ctx);
        p->rows.emplace_back(n, pass);
        p->null_rows.push_back(row == nullptr);
        if (row != nullptr) p->last_row.assign(row, row + p->row_bytes);
        p->delivered.emplace_back(row, row == nullptr ? row : row + p->row_bytes);
        if (p->misbehave == 3) png_read_row(ctx, p->last_row.data(), nullptr);
        if (p->misbehave == 4) png_read_end(ctx, p->info);
    }
    static void on_end(png_struct *ctx, png_info *) {
        Push *p = of(ctx);
        ++p->end_calls;
        if (p->misbehave == 5) {
            unsigned char b = 0;
            png_process_data(ctx, p->info, &b, 1);
        }
    }
};

ImageSpec rgb(uint32_t w, uint32_t h) {
    ImageSpec s;
    s.width = w;
    s.height = h;
    s.color_type = 2;
    s.idat_chunk = 31;
    return s;
}

// ---- Differences kept on purpose --------------------------------------------------

TEST(PushKept, ImageDataAfterTheStreamEndedIsCheckedAndIgnored) {
    const std::vector<unsigned char> plain = encode_png(rgb(6, 4));
    const Observed want = read_pushed(plain, {}, {});
    ASSERT_EQ(want.result, Observed::kOk);
    RawChunk later{"IDAT", {1, 2, 3, 4}};
    const std::vector<unsigned char> file = insert_chunk(plain, "IDAT", later, true);
    EXPECT_EQ(read_sequential(file, {}).error, "Too many IDAT's found");
    for (size_t piece : {size_t(1), size_t(5), file.size()}) {
        const Observed got = read_pushed(file, {}, pieces_of(file.size(), piece));
        EXPECT_EQ(got.result, Observed::kOk) << got.error;
        EXPECT_EQ(got.image, want.image);
        EXPECT_TRUE(got.warnings.empty());
    }
    // Its CRC is still checked.
    later.bad_crc = true;
    const std::vector<unsigned char> bad = insert_chunk(plain, "IDAT", later, true);
    EXPECT_EQ(read_pushed(bad, {}, {}).error, "IDAT: CRC error");
}

TEST(PushKept, TextWithAWrongCrcIsStoredAfterTheWarning) {
    const std::vector<unsigned char> plain = encode_png(rgb(3, 2));
    RawChunk text{"tEXt", {'K', 'e', 'y', 0, 'v', 'a', 'l'}};
    text.bad_crc = true;
    RawChunk ztext{"zTXt", {'Z', 0, 0}};
    const std::vector<unsigned char> z = zlib_compress("zipped");
    ztext.data.insert(ztext.data.end(), z.begin(), z.end());
    ztext.bad_crc = true;
    std::vector<RawChunk> chunks = split_chunks(plain);
    chunks.insert(chunks.end() - 1, ztext);
    chunks.insert(chunks.begin() + long(find_chunk(chunks, "IDAT")), text);
    const std::vector<unsigned char> file = join_chunks(chunks);
    const Observed seq = read_sequential(file, {});
    const Observed push = read_pushed(file, {}, pieces_of(file.size(), 3));
    EXPECT_TRUE(seq.text.empty());
    EXPECT_EQ(push.text, (std::vector<std::string>{"Key|val|-1", "Z|zipped|0"}));
    EXPECT_EQ(seq.warnings, push.warnings);
    EXPECT_EQ(push.warnings, (std::vector<std::string>{"tEXt: CRC error", "zTXt: CRC error"}));
}

TEST(PushKept, EveryZlibFailureInTheImageDataHasOneText) {
    // The sequential reader gives zlib's message; pushed, the failure is
    // reported the same way whatever zlib found, in the rows or after them.
    ImageSpec s = rgb(5, 4);
    s.idat_chunk = 0;  // one IDAT chunk holds the whole stream
    const std::vector<unsigned char> plain = encode_png(s);
    struct Case {
        const char *what;
        size_t from_start, from_end;  // the byte of the IDAT data to damage
        const char *sequential;
    } cases[] = {
        {"zlib header", 0, 0, "incorrect header check"},
        {"checksum after the last row", 0, 1, "incorrect data check"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RawChunk> chunks = split_chunks(plain);
        std::vector<unsigned char> &data = chunks[find_chunk(chunks, "IDAT")].data;
        data[c.from_end != 0 ? data.size() - c.from_end : c.from_start] ^= 0x10;
        const std::vector<unsigned char> file = join_chunks(chunks);
        EXPECT_EQ(read_sequential(file, {}).error, c.sequential);
        for (size_t piece : {size_t(1), file.size()}) {
            Push p;
            EXPECT_FALSE(p.feed(file, piece));
            EXPECT_EQ(p.error(), "Decompression Error");
        }
    }
}

// ---- Memory -------------------------------------------------------------------

TEST(PushMemory, ChunksOverTheLimitAreSkippedWithoutBeingHeld) {
    // A chunk over the per-chunk limit (here 4 KiB) is skipped as its data
    // arrives: the kept bytes stay small whatever it declares.
    std::vector<unsigned char> head = encode_png(rgb(4, 4));
    head.resize(head.size() - 12);
    for (const char *type : {"tEXt", "iCCP", "huGe", "gAMA"}) {
        SCOPED_TRACE(type);
        std::vector<unsigned char> file = head;
        const std::vector<unsigned char> h = chunk_header(type, 0x7FFFFFFFu);
        file.insert(file.end(), h.begin(), h.end());
        file.resize(file.size() + (1u << 20), 'x');
        Push p;
        png_set_chunk_limits(p.ctx, 4096, 0, 0);
        png_set_keep_unknown_chunks(p.ctx, PNG_CHUNK_KEEP_ALWAYS, nullptr, 0);
        ASSERT_TRUE(p.feed(file, 4096)) << p.error();
        EXPECT_LT(p.ctx->save_buffer_capacity, size_t(64) << 10);
        EXPECT_EQ(p.end_calls, 0);
    }
}

TEST(PushMemory, AGatheredChunkIsAllocatedOnce) {
    // A 256 KiB chunk pushed a byte at a time is gathered into one buffer
    // of its length: a handful of allocations, not one per byte.
    std::vector<unsigned char> data(256u << 10, 'a');
    data[3] = 0;
    std::vector<unsigned char> file = insert_chunk(encode_png(rgb(2, 2)), "IDAT",
                                                    RawChunk{"tEXt", data}, false);
    Push p;
    const long before = p.alloc.calls;
    ASSERT_TRUE(p.feed(file, 1)) << p.error();
    EXPECT_EQ(p.end_calls, 1);
    EXPECT_LT(p.alloc.calls - before, 80);
}

TEST(PushMemory, LargeChunksCostWhatTheyCostTheSequentialReader) {
    // Whatever the piece size, a push decode holds at most 64 KiB more than
    // the sequential one: a chunk no handler reads (unknown and neither kept
    // nor called back, a known chunk the caller asked to skip) is skipped as
    // it arrives, a chunk a handler reads is held once, in the buffer the
    // handler then keeps.  Counted through the allocator hooks.
    struct Case {
        const char *name;
        const char *type;
        size_t bytes;
        HeapSetup setup;
    };
    HeapSetup keep, ignore;
    keep.keep_unknown = true;
    ignore.ignore = "tEXt";
    const Case cases[] = {
        {"unknown, skipped", "prVt", 8u << 20, {}},
        {"unknown, kept", "prVt", 1u << 20, keep},
        {"text, read", "tEXt", 1u << 20, {}},
        {"text the caller skips", "tEXt", 1u << 20, ignore},
    };
    for (const Case &c : cases) {
        std::vector<unsigned char> data(c.bytes, 'a');
        data[3] = 0;  // a keyword for the text
        const std::vector<unsigned char> file =
            insert_chunk(encode_png(rgb(2, 2)), "IDAT", RawChunk{c.type, data});
        const HeapPeak sequential = peak_heap_sequential(file, c.setup);
        ASSERT_TRUE(sequential.complete) << c.name;
        for (size_t piece : {size_t(1), size_t(7), size_t(4096)}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", pieces of " << piece);
            const HeapPeak pushed = peak_heap_pushed(file, c.setup, piece);
            EXPECT_TRUE(pushed.complete);
            EXPECT_LE(pushed.bytes, sequential.bytes + (64u << 10))
                << "sequential peak " << sequential.bytes;
        }
    }
}

// ---- Units ---------------------------------------------------------------------

TEST(PushUnits, AChunkIsHandledOnlyWithAllItsDataAndItsCrc) {
    // IHDR (13 data bytes) arriving a few bytes at a time: nothing is parsed
    // before its last data byte and its CRC are in.
    std::vector<unsigned char> file = encode_png(rgb(3, 2));
    Push p;
    size_t at = 0;
    auto push_to = [&](size_t end) {
        EXPECT_FALSE(raises(p.ctx, [&] { png_process_data(p.ctx, p.info, file.data() + at, end - at); }))
            << p.error();
        at = end;
    };
    const size_t ihdr_data = 8 + 8;
    for (size_t end : {ihdr_data + 12, ihdr_data + 13, ihdr_data + 13 + 3}) {
        push_to(end);
        EXPECT_EQ(png_get_image_width(p.ctx, p.info), 0u) << end;
    }
    push_to(ihdr_data + 13 + 4);
    EXPECT_EQ(png_get_image_width(p.ctx, p.info), 3u);
    push_to(file.size());
    EXPECT_EQ(p.end_calls, 1);
}

// ---- Rows -----------------------------------------------------------------------

TEST(PushRows, EveryRowOfEveryPassIsCalledBackOnce) {
    struct Case {
        uint32_t w, h;
        int interlace;
        bool handling;
        size_t calls;
    } cases[] = {
        {5, 4, 0, true, 4},
        {8, 8, 1, true, 56},     // seven passes of eight rows
        {1, 3, 1, true, 12},     // passes 1, 3 and 5 have no pixels
        {8, 1, 1, false, 4},     // pass rows only: passes 0, 1, 3 and 5
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " interlace " << c.interlace);
        ImageSpec s = rgb(c.w, c.h);
        s.interlace = c.interlace;
        Push p;
        p.handling = c.handling;
        ASSERT_TRUE(p.feed(encode_png(s), 3)) << p.error();
        EXPECT_EQ(p.info_calls, 1);
        EXPECT_EQ(p.end_calls, 1);
        ASSERT_EQ(p.rows.size(), c.calls);
        for (size_t i = 1; i < p.rows.size(); ++i) {
            // Row numbers run up within a pass; passes only move forward.
            if (p.rows[i].second == p.rows[i - 1].second) {
                EXPECT_EQ(p.rows[i].first, p.rows[i - 1].first + 1);
            } else {
                EXPECT_GT(p.rows[i].second, p.rows[i - 1].second);
                EXPECT_EQ(p.rows[i].first, 0u);
            }
        }
    }
}

TEST(PushRows, InterlacedRowsFillTheirBlockAndNullRowsTheRest) {
    // With interlace handling a pass's decoded row is delivered for its own
    // image row and the rows below it that its pixels fill on a display
    // (8, 8, 4, 4, 2, 2 and 1 rows for passes 0 to 6); the pass's other
    // rows get null rows, and passes without pixels get no calls.
    constexpr uint32_t kBlock[7] = {8, 8, 4, 4, 2, 2, 1};
    for (uint32_t w = 1; w <= 9; ++w) {
        for (uint32_t h = 1; h <= 9; ++h) {
            SCOPED_TRACE(::testing::Message() << w << "x" << h);
            ImageSpec s = rgb(w, h);
            s.interlace = 1;
            s.seed = w * 16 + h;
            Push p;
            ASSERT_TRUE(p.feed(encode_png(s), 5)) << p.error();
            std::vector<std::pair<uint32_t, int>> want_rows;
            std::vector<bool> want_null;
            std::vector<size_t> block_start;  // the call holding each call's decoded row
            for (int pass = 0; pass < 7; ++pass) {
                if (w <= uint32_t(png_pass_start[pass])) continue;
                const uint32_t y0 = uint32_t(png_pass_ystart[pass]);
                const uint32_t dy = uint32_t(png_pass_yinc[pass]);
                for (uint32_t y = 0; y < h; ++y) {
                    const bool filled = y >= y0 && (y - y0) % dy < kBlock[pass];
                    want_rows.emplace_back(y, pass);
                    want_null.push_back(!filled);
                    block_start.push_back(filled ? want_rows.size() - 1 - (y - y0) % dy : 0);
                }
            }
            ASSERT_EQ(p.rows, want_rows);
            ASSERT_EQ(p.null_rows, want_null);
            for (size_t i = 0; i < p.delivered.size(); ++i) {
                if (!want_null[i]) {
                    EXPECT_EQ(p.delivered[i], p.delivered[block_start[i]]) << i;
                }
            }
        }
    }
}

TEST(PushRows, RowsStartAfterAnInfoCallbackThatPreparedNone) {
    for (int interlace : {0, 1}) {
        SCOPED_TRACE(interlace);
        ImageSpec s = rgb(5, 3);
        s.interlace = interlace;
        const std::vector<unsigned char> file = encode_png(s);
        Push p;
        p.start_rows = false;
        p.handling = false;
        p.row_bytes = 15;
        ASSERT_TRUE(p.feed(file, 7)) << p.error();
        EXPECT_EQ(p.end_calls, 1);
        // Interlaced: the rows of the passes (pass 2 has none).
        EXPECT_EQ(p.rows.size(), interlace ? 7u : 3u);
        EXPECT_EQ(std::count(p.null_rows.begin(), p.null_rows.end(), true), 0);
    }
}

// ---- Callback contract and combining ------------------------------------------------

TEST(PushContract, ReadingInsideACallbackIsRefused) {
    const std::vector<unsigned char> file = encode_png(rgb(4, 3));
    const char *push_inside = "png_process_data called from a progressive reader callback";
    const char *read_inside = "Sequential read function called from a progressive reader callback";
    struct Case {
        int misbehave;
        const char *error;
    } cases[] = {{1, push_inside}, {2, read_inside}, {3, read_inside}, {4, read_inside},
                 {5, push_inside}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.misbehave);
        Push p;
        p.misbehave = c.misbehave;
        EXPECT_FALSE(p.feed(file, file.size()));
        EXPECT_EQ(p.error(), c.error);
    }
}

TEST(PushContract, SequentialReadsOfAPushContextFindNoData) {
    Push p;
    EXPECT_TRUE(raises(p.ctx, [&] { png_read_info(p.ctx, p.info); }));
    EXPECT_EQ(p.error(), "Read beyond the pushed data");
}

TEST(PushContract, CombineRowMergesOnlyTheDeliveredRowInsideTheRowCallback) {
    // Outside the row callback nothing is merged.
    {
        Push p;
        unsigned char old_row[8] = {1, 2, 3, 4, 5, 6, 7, 8}, fake[8] = {0};
        png_progressive_combine_row(p.ctx, old_row, fake);
        EXPECT_EQ(old_row[0], 1);
        EXPECT_EQ(p.cap.warnings.size(), 1u);
        png_progressive_combine_row(p.ctx, old_row, nullptr);
        png_progressive_combine_row(nullptr, old_row, fake);
        EXPECT_EQ(p.cap.warnings.size(), 1u);
    }
    // Without interlace handling a pass row is merged as it is, and the
    // bytes of the caller's row beyond it stay.
    struct Merge {
        static void row(png_struct *ctx, unsigned char *new_row, uint32_t, int pass) {
            auto *buf = static_cast<std::vector<unsigned char> *>(png_get_progressive_ptr(ctx));
            if (pass != 1 || new_row == nullptr) return;
            std::fill(buf->begin(), buf->end(), 0xEE);
            png_progressive_combine_row(ctx, buf->data(), new_row);
        }
    };
    ImageSpec s = rgb(8, 1);
    s.interlace = 1;
    const std::vector<unsigned char> file = encode_png(s);
    std::vector<unsigned char> buf(24);
    Capture cap;
    png_struct *ctx = new_context(&cap);
    png_info *info = png_create_info_struct(ctx);
    png_set_progressive_read_fn(ctx, &buf, nullptr, Merge::row, nullptr);
    ASSERT_FALSE(raises(ctx, [&] {
        png_process_data(ctx, info, const_cast<unsigned char *>(file.data()), file.size());
    })) << cap.errors.back();
    // Pass 1 of an 8-pixel row holds one pixel (3 bytes).
    const std::vector<uint16_t> px = image_samples(s);
    EXPECT_EQ(buf[0], px[4 * 3]);
    EXPECT_EQ(buf[2], px[4 * 3 + 2]);
    EXPECT_EQ(buf[3], 0xEE);
    png_destroy_read_struct(&ctx, &info, nullptr);
}

TEST(PushContract, PushingNeedsTheProgressiveCallbacks) {
    Capture cap;
    png_struct *ctx = new_context(&cap);
    png_info *info = png_create_info_struct(ctx);
    unsigned char sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    EXPECT_TRUE(raises(ctx, [&] { png_process_data(ctx, info, sig, sizeof sig); }));
    EXPECT_EQ(cap.errors.back(), "png_process_data without png_set_progressive_read_fn");
    png_destroy_read_struct(&ctx, &info, nullptr);
}

TEST(PushContract, NullArgumentsDoNothing) {
    Push p;
    unsigned char byte = 0x89;
    png_process_data(nullptr, p.info, &byte, 1);
    png_process_data(p.ctx, nullptr, &byte, 1);
    png_process_data(p.ctx, p.info, nullptr, 5);
    png_process_data(p.ctx, p.info, &byte, 0);
    EXPECT_EQ(png_get_progressive_ptr(nullptr), nullptr);
    EXPECT_EQ(png_get_progressive_ptr(p.ctx), &p);
    png_set_progressive_read_fn(nullptr, nullptr, nullptr, nullptr, nullptr);
    // The stream is still at its start.
    const std::vector<unsigned char> file = encode_png(rgb(2, 2));
    EXPECT_TRUE(p.feed(file, 4)) << p.error();
    EXPECT_EQ(p.end_calls, 1);
}

}  // namespace
