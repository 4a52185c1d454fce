// The writing driver: where unknown chunks go, what a write may change in
// the caller's record, the checks on the sequence of calls, and the chunk
// order of a complete datastream.
#include "tests/common/decode.h"
#include "tests/common/png_encode.h"
#include "tests/write_stream/write_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <functional>

using namespace write_test;

namespace {

// A small image and the record describing it; a test adds chunks to the
// record, then writes it one way or another.
struct Image {
    // pointers refers into rows, so a change of size, colour type or bit depth needs a new
    // make_rows() call, and a copied Image would still point at the rows of its source.
    uint32_t width = 4, height = 3;
    int color_type = PNG_COLOR_TYPE_PALETTE, bit_depth = 8, interlace = 0;
    std::vector<Bytes> rows;
    std::vector<unsigned char *> pointers;

    Image() { make_rows(); }
    void make_rows() {
        rows.assign(height, Bytes());
        pointers.clear();
        const uint32_t bytes = width * static_cast<uint32_t>(lumora_test::channels_of(color_type)) *
                               static_cast<uint32_t>(bit_depth) / 8;
        for (uint32_t y = 0; y < height; ++y) {
            // Values stay within 0 to 3, valid indices into the four-entry palette; row 1 begins 7
            // % 4 = 3, then 0, 1, 2. The row is filled before its address is taken, as push_back
            // can move the data.
            for (uint32_t i = 0; i < bytes; ++i) rows[y].push_back(static_cast<unsigned char>((y * 7 + i) % 4));
            pointers.push_back(rows[y].data());
        }
    }
};

// A write context and record with the image's header (and a palette for
// palette images).
struct Writer {
    // The context uses these three objects until it is destroyed. The destructor body releases it
    // while they still exist, since members are destroyed only after the body.
    lumora_test::Capture capture;
    lumora_test::AllocCounter alloc;
    Sink sink;
    png_struct *ctx = nullptr;
    png_info *info = nullptr;

    explicit Writer(const Image &im, bool palette = true) {
        ctx = new_writer(&capture, &sink, &alloc);
        info = png_create_info_struct(ctx);
        png_set_IHDR(ctx, info, im.width, im.height, im.bit_depth, im.color_type, im.interlace, 0,
                     0);
        if (palette && im.color_type == PNG_COLOR_TYPE_PALETTE) {
            png_palette_color pal[4] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
            png_set_PLTE(ctx, info, pal, 4);
        }
    }
    ~Writer() {
        png_destroy_write_struct(&ctx, &info);
        EXPECT_EQ(alloc.live, 0);
    }
    // Runs fn under the recovery point; the first error, or "" on success.
    std::string run(const std::function<void()> &fn) { return run_guarded(this, fn); }

  private:
    static std::string run_guarded(Writer *w, const std::function<void()> &fn) {
        // An error comes back here by longjmp, so the recovery point holds only while this
        // function runs. w and fn are not changed after setjmp and keep their values. The "?"
        // stands for a jump that left no message. Errors gather over the life of the Writer, so a
        // second run would report the first one's error.
        if (setjmp(png_jmpbuf(w->ctx))) return w->capture.errors.empty() ? "?" : w->capture.errors[0];
        fn();
        return "";
    }
};

void write_all(png_struct *ctx, png_info *info, Image &im) {
    // The info call puts out what precedes the image data and the end call what follows it, so
    // chunks added to the record between the two can still be written.
    png_write_info(ctx, info);
    png_write_image(ctx, im.pointers.data());
    png_write_end(ctx, info);
}

// Chunk names of the datastream with IDAT runs folded into one.
std::vector<std::string> layout_of(const Bytes &png) {
    std::vector<std::string> out;
    // Only neighbouring IDATs are folded. A run interrupted by another chunk shows up as two
    // entries and breaks the comparison.
    for (const std::string &n : names_of(png))
        if (out.empty() || n != "IDAT" || out.back() != "IDAT") out.push_back(n);
    return out;
}

using Names = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Unknown chunks: the location table.

struct LocationCase {
    // Bits for the stage of the file the chunk belongs to; the furthest stage wins. 0x01 alone
    // goes before PLTE, 0x03 between PLTE and IDAT, and 0x0F after the image data. No bits at all
    // count as before PLTE.
    int location;
    Names layout;
};

class UnknownLocation : public ::testing::TestWithParam<LocationCase> {};

TEST_P(UnknownLocation, WrittenOnceAtItsPlace) {
    Image im;
    Writer w(im);
    // The lower-case last letter marks the chunk as safe to copy in PNG, so it is written without
    // an entry in the keep list.
    png_unknown_record chunk{"prVt", const_cast<unsigned char *>((const unsigned char *)"data"), 4, 0};
    png_set_unknown_chunks(w.ctx, w.info, &chunk, 1);
    png_set_unknown_chunk_location(w.ctx, w.info, 0, GetParam().location);
    EXPECT_EQ(w.run([&] { write_all(w.ctx, w.info, im); }), "");
    EXPECT_EQ(layout_of(w.sink.bytes), GetParam().layout);
}

const Names kBefore{"IHDR", "prVt", "PLTE", "IDAT", "IEND"};
const Names kBetween{"IHDR", "PLTE", "prVt", "IDAT", "IEND"};
const Names kAfter{"IHDR", "PLTE", "IDAT", "prVt", "IEND"};

INSTANTIATE_TEST_SUITE_P(Locations, UnknownLocation,
                         ::testing::Values(LocationCase{0x00, kBefore}, LocationCase{0x01, kBefore},
                                           LocationCase{0x03, kBetween}, LocationCase{0x05, kAfter},
                                           LocationCase{0x08, kAfter}, LocationCase{0x0A, kAfter},
                                           LocationCase{0x0F, kAfter}),
                         [](const auto &info) { return "location_" + std::to_string(info.param.location); });

// Which unknown chunks are written: copy safety, the keep list, the name.
TEST(UnknownChunks, KeepRulesAndNames) {
    struct Case {
        const char *name;
        int keep;         // for this chunk in the keep list; -1 none
        bool keep_unsafe; // PNG_CHUNK_KEEP_ALWAYS as the default
        bool written;
        bool warned;
    };
    // By default only chunks safe to copy are written. A keep entry for the name overrides this in
    // both directions: ALWAYS lets prVT through and NEVER stops prVt. A name with a digit, or that
    // of a chunk the driver writes itself, is refused with a warning even when unknown chunks are
    // kept by default.
    const Case cases[] = {
        {"prVt", -1, false, true, false},
        {"prVT", -1, false, false, false},  // not safe to copy
        {"prVT", PNG_CHUNK_KEEP_ALWAYS, false, true, false},
        {"prVT", -1, true, true, false},
        {"prVt", PNG_CHUNK_KEEP_NEVER, false, false, false},
        {"pr1t", -1, true, false, true},
        {"IDAT", -1, true, false, true},
        {"IEND", -1, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Image im;
        Writer w(im);
        png_unknown_record chunk{"", const_cast<unsigned char *>((const unsigned char *)"x"), 1,
                                 PNG_MODE_IHDR};
        std::memcpy(chunk.name, c.name, 5);
        png_set_unknown_chunks(w.ctx, w.info, &chunk, 1);
        if (c.keep >= 0)
            png_set_keep_unknown_chunks(w.ctx, c.keep, reinterpret_cast<const unsigned char *>(c.name), 1);
        // A null list with a count of 0 sets the default for unknown chunks instead of an entry
        // for one name.
        if (c.keep_unsafe) png_set_keep_unknown_chunks(w.ctx, PNG_CHUNK_KEEP_ALWAYS, nullptr, 0);
        EXPECT_EQ(w.run([&] { write_all(w.ctx, w.info, im); }), "");
        const Names names = layout_of(w.sink.bytes);
        // The file has its own IDAT and IEND, so refusing an unknown chunk of that name must leave
        // a count of one. For IDAT this relies on a stray chunk not touching the real run, where
        // layout_of would fold it away.
        EXPECT_EQ(std::count(names.begin(), names.end(), c.name), (c.written ? 1 : 0) +
                  (std::string(c.name) == "IDAT" || std::string(c.name) == "IEND" ? 1 : 0));
        EXPECT_EQ(!w.capture.warnings.empty(), c.warned);
    }
}

// ---------------------------------------------------------------------------
// The caller's record is not changed by writing it.

TEST(CallersRecord, InvertedPaletteAlphaStaysTheCallers) {
    Image im;
    Bytes first;
    lumora_test::Capture capture;
    Sink s1, s2;
    png_struct *c1 = new_writer(&capture, &s1);
    // The record is created through c1 but written through both contexts, so it is released
    // together with c1, after c2 is gone.
    png_info *info = png_create_info_struct(c1);
    png_set_IHDR(c1, info, im.width, im.height, 8, 3, 0, 0, 0);
    png_palette_color pal[4] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    png_set_PLTE(c1, info, pal, 4);
    const unsigned char alpha[3] = {0, 128, 255};
    png_set_tRNS(c1, info, alpha, 3, nullptr);
    png_set_rows(c1, info, im.pointers.data());
    png_struct *c2 = new_writer(&capture, &s2);
    auto write_png = [&](png_struct *c) {
        ASSERT_EQ(setjmp(png_jmpbuf(c)), 0);
        png_write_png(c, info, PNG_TF_INVERT_ALPHA, nullptr);
    };
    write_png(c1);
    write_png(c2);
    // If the inversion were done in the record itself, the second write would turn the values back
    // and its tRNS would hold 0, 128, 255.
    EXPECT_TRUE(s1.bytes == s2.bytes);
    for (const Chunk &c : chunks_of(s1.bytes)) {
        if (c.name == "tRNS") {
            // Inverting means 255 - a, so 128 becomes 127.
            EXPECT_EQ(c.data, (Bytes{255, 127, 0}));
        }
    }
    EXPECT_EQ(Bytes(info->trans_alpha, info->trans_alpha + 3), (Bytes{0, 128, 255}));
    png_destroy_write_struct(&c2, nullptr);
    png_destroy_write_struct(&c1, &info);
}

TEST(CallersRecord, PaletteTransparencyWithoutAlphaValues) {
    Image im;
    Writer w(im);
    png_color_value colour{};
    // The record claims two transparent entries but holds no alpha values. The inversion must cope
    // with the missing array, and no tRNS may be written.
    png_set_tRNS(w.ctx, w.info, nullptr, 2, &colour);
    png_set_invert_alpha(w.ctx);
    EXPECT_EQ(w.run([&] { write_all(w.ctx, w.info, im); }), "");
    EXPECT_EQ(layout_of(w.sink.bytes), (Names{"IHDR", "PLTE", "IDAT", "IEND"}));
}

Bytes text_chunks(const Bytes &png) {
    Bytes all;
    for (const Chunk &c : chunks_of(png))
        if (c.name == "tEXt" || c.name == "zTXt") all.insert(all.end(), c.data.begin(), c.data.end());
    return all;
}

TEST(CallersRecord, TextIsWrittenByEveryWrite) {
    Image im;
    Writer first(im), second(im), copy(im);
    png_text_entry entries[2] = {{PNG_TEXT_PLAIN, const_cast<char *>("Title"), const_cast<char *>("t"), 1},
                                 {PNG_TEXT_DEFLATE, const_cast<char *>("Comment"), const_cast<char *>("c"), 1}};
    // Writing marks the entries in the record as written. The mark must not silence a different
    // write: the same record through another context, and entries stored with their mark in a new
    // record, still have to come out.
    png_set_text(first.ctx, first.info, entries, 2);
    EXPECT_EQ(first.run([&] { write_all(first.ctx, first.info, im); }), "");
    // The same record again, through another context.
    EXPECT_EQ(second.run([&] { write_all(second.ctx, first.info, im); }), "");
    // Entries read out of the written record and stored in another one.
    png_text_entry *got = nullptr;
    int count = 0;
    png_get_text(first.ctx, first.info, &got, &count);
    png_set_text(copy.ctx, copy.info, got, count);
    EXPECT_EQ(copy.run([&] { write_all(copy.ctx, copy.info, im); }), "");
    const Bytes want = text_chunks(first.sink.bytes);
    // Without this check, writes that had all lost their text would compare equal.
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(text_chunks(second.sink.bytes), want);
    EXPECT_EQ(text_chunks(copy.sink.bytes), want);
    EXPECT_EQ(first.sink.bytes, second.sink.bytes);
}

// Entries handled before the image data are not repeated after it; those
// added in between, and a tIME added in between, come after it.
TEST(Driver, TextAndTimeAfterTheImageData) {
    Image im;
    png_text_entry early{PNG_TEXT_PLAIN, const_cast<char *>("early"), const_cast<char *>("1"), 1};
    png_text_entry late{PNG_TEXT_DEFLATE, const_cast<char *>("late"), const_cast<char *>("2"), 1};
    Writer v(im);
    png_set_text(v.ctx, v.info, &early, 1);
    png_text_entry *stored = nullptr;
    EXPECT_EQ(v.run([&] {
                  // The early entry goes out with the info call. The late one and the time are
                  // added after it, so they are left to png_write_end, which has to pass over the
                  // early one.
                  png_write_info(v.ctx, v.info);
                  png_set_text(v.ctx, v.info, &late, 1);
                  png_time_stamp t{2006, 6, 27, 12, 0, 0};
                  png_set_tIME(v.ctx, v.info, &t);
                  png_write_image(v.ctx, im.pointers.data());
                  png_write_end(v.ctx, v.info);
              }), "");
    // Fetched after the run because storing the second entry may move the array.
    stored = v.info->text;
    EXPECT_EQ(layout_of(v.sink.bytes), (Names{"IHDR", "PLTE", "tEXt", "IDAT", "tIME", "zTXt", "IEND"}));
    EXPECT_EQ(stored[0].compression, PNG_TEXT_PLAIN_WRITTEN);
    EXPECT_EQ(stored[1].compression, PNG_TEXT_DEFLATE_WRITTEN);
}

// International text is never written: one warning per datastream and no
// chunk, however often the record is written (each write through a new
// context starts from the record's own codes).
TEST(Driver, InternationalTextWarnsOnceInEveryWrite) {
    Image im;
    Writer first(im), second(im), third(im);
    png_text_entry e{PNG_TEXT_PLAIN, const_cast<char *>("k"), const_cast<char *>("v"), 1};
    png_set_text(first.ctx, first.info, &e, 1);
    first.info->text[0].compression = 1;
    for (Writer *w : {&first, &second, &third}) {
        EXPECT_EQ(w->run([&] { write_all(w->ctx, first.info, im); }), "");
        EXPECT_EQ(w->capture.warnings, (std::vector<std::string>{"Unable to write international text"}));
        EXPECT_EQ(layout_of(w->sink.bytes), (Names{"IHDR", "PLTE", "IDAT", "IEND"}));
        // Marked as not to be written again, and never as written plain text.
        EXPECT_LT(first.info->text[0].compression, PNG_TEXT_PLAIN);
        EXPECT_NE(first.info->text[0].compression, PNG_TEXT_PLAIN_WRITTEN);
    }
}

// ---------------------------------------------------------------------------
// The sequence of calls.

TEST(Driver, SequenceErrors) {
    struct Case {
        const char *name;
        std::function<void(Writer &, Image &)> calls;
        const char *error;
    };
    const Case cases[] = {
        {"row_before_info", [](Writer &w, Image &im) { png_write_row(w.ctx, im.pointers[0]); },
         "png_write_info was never called before png_write_row."},
        {"end_without_rows",
         [](Writer &w, Image &) {
             png_write_info(w.ctx, w.info);
             png_write_end(w.ctx, w.info);
         },
         "No IDATs written into file"},
        {"end_after_some_rows",
         [](Writer &w, Image &im) {
             png_write_info(w.ctx, w.info);
             // Two of the three rows: image data has begun but is incomplete, which is a different
             // error from having no rows at all.
             png_write_rows(w.ctx, im.pointers.data(), 2);
             png_write_end(w.ctx, w.info);
         },
         "Not all image rows were written before png_write_end"},
        {"png_without_rows", [](Writer &w, Image &) { png_write_png(w.ctx, w.info, 0, nullptr); },
         "No IDATs written into file"},
        {"rows_without_palette",
         [](Writer &w, Image &im) {
             // png_write_info would itself stop on the missing palette, so only the part before
             // PLTE is written here and the check in the row call is reached.
             png_permit_empty_plte(w.ctx, 0);
             png_write_info_before_PLTE(w.ctx, w.info);
             png_write_row(w.ctx, im.pointers[0]);
         },
         "Valid palette required for paletted images"},
        {"widening_user_transform",
         [](Writer &w, Image &im) {
             // The callback changes the description and not the bytes: a row of 4 bytes is now
             // declared as 8, while 4 pixels of 8 bits in the header allow only 4.
             png_set_write_user_transform_fn(w.ctx, [](png_struct *, png_row_info *ri, unsigned char *) {
                 ri->pixel_depth = 16;
                 ri->bit_depth = 16;
                 ri->rowbytes *= 2;
             });
             png_set_user_transform_info(w.ctx, nullptr, 16, 1);
             write_all(w.ctx, w.info, im);
         },
         "Row does not match the image's layout for the pass"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Image im;
        // The name in the table selects the one case built without a palette, so renaming it
        // changes the setup.
        Writer w(im, std::string(c.name) != "rows_without_palette");
        EXPECT_EQ(w.run([&] { c.calls(w, im); }), c.error);
    }
}

TEST(Driver, PaletteImageWithoutPaletteFailsAfterTheHeader) {
    Image im;
    Writer w(im, false);
    // The header is already out when the palette check fails, so the sink holds a file that stops
    // after IHDR.
    EXPECT_EQ(w.run([&] { png_write_info(w.ctx, w.info); }),
              "Valid palette required for paletted images");
    EXPECT_EQ(layout_of(w.sink.bytes), (Names{"IHDR"}));
}

TEST(Driver, InfoTwiceWritesEverythingOnce) {
    Image im;
    Writer w(im);
    png_color_value bg{1, 0, 0, 0, 0};
    png_set_bKGD(w.ctx, w.info, &bg);
    EXPECT_EQ(w.run([&] {
                  // The three calls overlap: first the part before PLTE, then the whole twice.
                  // Each has to skip what an earlier one wrote, or IHDR, PLTE or bKGD would appear
                  // again.
                  png_write_info_before_PLTE(w.ctx, w.info);
                  png_write_info(w.ctx, w.info);
                  png_write_info(w.ctx, w.info);
                  png_write_image(w.ctx, im.pointers.data());
                  png_write_end(w.ctx, w.info);
              }), "");
    EXPECT_EQ(layout_of(w.sink.bytes), (Names{"IHDR", "PLTE", "bKGD", "IDAT", "IEND"}));
}

TEST(Driver, RowsAfterTheLastAreIgnored) {
    Image im;
    Writer w(im), plain(im);
    EXPECT_EQ(w.run([&] {
                  png_write_info(w.ctx, w.info);
                  png_write_image(w.ctx, im.pointers.data());
                  // A fourth row for an image of three. It costs a warning but must not add a
                  // byte, which the comparison with the plain writer shows.
                  png_write_row(w.ctx, im.pointers[0]);
                  png_write_end(w.ctx, w.info);
              }), "");
    EXPECT_EQ(w.capture.warnings.size(), 1u);
    EXPECT_EQ(plain.run([&] { write_all(plain.ctx, plain.info, im); }), "");
    EXPECT_EQ(w.sink.bytes, plain.sink.bytes);
}

TEST(Driver, EndTwiceEndsTheDatastreamOnce) {
    Image im;
    Writer w(im), plain(im);
    unsigned char x[1] = {'x'};
    // This chunk belongs after the image data, so a second end call could repeat it as well as
    // IEND. Both writers carry it because their outputs are compared byte for byte.
    png_unknown_record late{"laTe", x, 1, PNG_MODE_AFTER_IDAT};
    for (Writer *v : {&w, &plain}) {
        png_set_unknown_chunks(v->ctx, v->info, &late, 1);
        png_set_unknown_chunk_location(v->ctx, v->info, 0, PNG_MODE_AFTER_IDAT);
    }
    EXPECT_EQ(w.run([&] {
                  write_all(w.ctx, w.info, im);
                  png_write_end(w.ctx, w.info);
              }), "");
    EXPECT_EQ(w.capture.warnings.size(), 1u);
    EXPECT_EQ(plain.run([&] { write_all(plain.ctx, plain.info, im); }), "");
    EXPECT_EQ(w.sink.bytes, plain.sink.bytes);
}

TEST(Driver, HistogramOnlyAfterAPalette) {
    Image im;
    im.color_type = PNG_COLOR_TYPE_RGB;
    im.make_rows();
    Writer w(im);
    const uint16_t freq[4] = {1, 2, 3, 4};
    w.info->palette_entries = 4;  // as a record holding a palette count would
    png_set_hIST(w.ctx, w.info, freq);
    // The bit is set by hand so that the record claims a histogram whatever the setter did. The
    // driver must still leave it out, as no PLTE is written for this RGB image.
    w.info->valid |= PNG_VALID_hIST;
    EXPECT_EQ(w.run([&] { write_all(w.ctx, w.info, im); }), "");
    EXPECT_EQ(layout_of(w.sink.bytes), (Names{"IHDR", "IDAT", "IEND"}));
}

// gAMA and cHRM go out from their fixed-point values: exact, and with the
// reader's checks (ProPhoto's red sums to just above 1 in single precision).
TEST(Driver, ColourChunksFromFixedPoint) {
    Image im;
    Writer w(im);
    // 2147483 is 0x0020C49B, exactly the four big-endian bytes expected below; a detour through
    // floating point could change the last one.
    png_set_gAMA_fixed(w.ctx, w.info, 2147483);
    png_set_cHRM_fixed(w.ctx, w.info, 34570, 35850, 73470, 26530, 15960, 84040, 3660, 100);
    EXPECT_EQ(w.run([&] { write_all(w.ctx, w.info, im); }), "");
    EXPECT_TRUE(w.capture.warnings.empty());
    Bytes gama, chrm;
    for (const Chunk &c : chunks_of(w.sink.bytes)) {
        if (c.name == "gAMA") gama = c.data;
        if (c.name == "cHRM") chrm = c.data;
    }
    EXPECT_EQ(gama, (Bytes{0x00, 0x20, 0xC4, 0x9B}));
    ASSERT_EQ(chrm.size(), 32u);
    // The chunk holds eight values of four bytes, white point first, so red is at offsets 8 to 15:
    // 73470 is 0x00011EFE and 26530 is 0x000067A2. They add up to 100000, exactly 1 in fixed
    // point.
    EXPECT_EQ(Bytes(chrm.begin() + 8, chrm.begin() + 16), (Bytes{0, 1, 0x1E, 0xFE, 0, 0, 0x67, 0xA2}));
}

// The chunk order of a datastream holding every chunk the record can.
TEST(Driver, CompleteChunkOrder) {
    Image im;
    Writer w(im);
    png_set_gAMA_fixed(w.ctx, w.info, 45455);
    png_set_sRGB(w.ctx, w.info, 0);
    // A profile starts with its own size.
    const unsigned char profile[8] = {0, 0, 0, 8, 'a', 'c', 's', 'p'};
    png_set_iCCP(w.ctx, w.info, "icc", 0, profile, 8);
    png_sig_bits sbit{5, 5, 5, 0, 0};
    png_set_sBIT(w.ctx, w.info, &sbit);
    png_set_cHRM_fixed(w.ctx, w.info, 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000);
    const unsigned char alpha[1] = {9};
    png_set_tRNS(w.ctx, w.info, alpha, 1, nullptr);
    png_color_value bg{2, 0, 0, 0, 0};
    png_set_bKGD(w.ctx, w.info, &bg);
    const uint16_t freq[4] = {1, 2, 3, 4};
    png_set_hIST(w.ctx, w.info, freq);
    png_set_oFFs(w.ctx, w.info, 1, 2, 0);
    const char *params[2] = {"0", "1.5"};  // a linear mapping takes two
    png_set_pCAL(w.ctx, w.info, "p", 0, 1, 0, 2, "u", params);
    png_set_sCAL(w.ctx, w.info, 1, 2.0, 3.0);
    png_set_pHYs(w.ctx, w.info, 1, 1, 0);
    png_time_stamp t{2006, 6, 27, 1, 2, 3};
    png_set_tIME(w.ctx, w.info, &t);
    png_suggested_color e{1, 2, 3, 4, 5};
    png_suggested_palette sp{const_cast<char *>("s"), 8, &e, 1};
    png_set_sPLT(w.ctx, w.info, &sp, 1);
    png_text_entry text{PNG_TEXT_PLAIN, const_cast<char *>("k"), const_cast<char *>("v"), 1};
    png_set_text(w.ctx, w.info, &text, 1);
    unsigned char x[1] = {'x'};
    // Stored together but written apart: beFr goes before PLTE, btWn after the other chunks that
    // precede IDAT, and afTr after the image data.
    png_unknown_record u[3] = {{"beFr", x, 1, PNG_MODE_IHDR},
                               {"btWn", x, 1, PNG_MODE_IHDR | PNG_MODE_PLTE},
                               {"afTr", x, 1, PNG_MODE_AFTER_IDAT}};
    png_set_unknown_chunks(w.ctx, w.info, u, 3);
    for (int i = 0; i < 3; ++i) png_set_unknown_chunk_location(w.ctx, w.info, i, u[i].location);
    EXPECT_EQ(w.run([&] { write_all(w.ctx, w.info, im); }), "");
    EXPECT_EQ(layout_of(w.sink.bytes),
              (Names{"IHDR", "gAMA", "sRGB", "iCCP", "sBIT", "cHRM", "beFr", "PLTE", "tRNS",
                     "bKGD", "hIST", "oFFs", "pCAL", "sCAL", "pHYs", "tIME", "sPLT", "tEXt",
                     "btWn", "IDAT", "afTr", "IEND"}));
    // The streamed part is evaluated only when the check fails, so warnings[0] is not touched
    // while the list is empty.
    EXPECT_TRUE(w.capture.warnings.empty()) << w.capture.warnings[0];
    // Read back into a record and written again, the file comes out the
    // same byte for byte: every chunk's values survive both directions.
    png_struct *rctx = nullptr;
    png_info *record = nullptr;
    std::string error;
    EXPECT_TRUE(read_record(w.sink.bytes, &rctx, &record, &error)) << error;
    const Bytes again = write_record(record, &error);
    EXPECT_EQ(names_of(again), names_of(w.sink.bytes)) << error;
    EXPECT_TRUE(again == w.sink.bytes);
    png_destroy_read_struct(&rctx, &record, nullptr);
}

// Filter method 64 in a datastream embedded in MNG (no signature): rows
// are differenced after the pipeline and read back to the caller's pixels.
TEST(Driver, IntrapixelDifferencingInAnMngStream) {
    Image im;
    im.color_type = PNG_COLOR_TYPE_RGB;
    im.make_rows();
    lumora_test::Capture capture;
    Sink sink, plain_sink;
    // One lambda call per stream keeps the recovery point out of a loop
    // whose iterator a longjmp could clobber.
    auto write_stream = [&](Sink *s) {
        png_struct *ctx = new_writer(&capture, s);
        png_info *info = png_create_info_struct(ctx);
        // The address of the sink tells the two runs apart: only the first gets the MNG permission
        // and filter method 64.
        const bool differenced = s == &sink;
        if (differenced) png_permit_mng_features(ctx, PNG_MNG_FILTER_64);
        // Declares the eight signature bytes as already in place, so none are written and the
        // stream begins with IHDR.
        png_set_sig_bytes(ctx, 8);
        png_set_IHDR(ctx, info, im.width, im.height, 8, PNG_COLOR_TYPE_RGB, 0, 0,
                     differenced ? PNG_FILTER_METHOD_INTRAPIXEL : 0);
        if (setjmp(png_jmpbuf(ctx))) {
            png_destroy_write_struct(&ctx, &info);
            FAIL() << capture.errors[0];
        }
        png_write_info(ctx, info);
        // The rows are now taken as blue, green, red. Reading back with kBgr swaps them again, so
        // the result can be compared directly with im.rows.
        png_set_bgr(ctx);
        png_write_image(ctx, im.pointers.data());
        png_write_end(ctx, info);
        png_destroy_write_struct(&ctx, &info);
    };
    write_stream(&sink);
    write_stream(&plain_sink);
    EXPECT_TRUE(capture.warnings.empty());
    ASSERT_GT(sink.bytes.size(), 20u);
    // Without a signature, length and name take offsets 0 to 7 and width and height 8 to 15. Bit
    // depth, colour type and compression follow at 16, 17 and 18, then the filter method at 19.
    EXPECT_EQ(sink.bytes[19], PNG_FILTER_METHOD_INTRAPIXEL);  // IHDR's filter method
    ReadBack back = read_with(sink.bytes, kBgr, true);
    ASSERT_TRUE(back.ok) << back.error;
    for (uint32_t y = 0; y < im.height; ++y) EXPECT_EQ(back.rows[y], im.rows[y]);
    // The differenced image data is not the plain one.
    EXPECT_NE(sink.bytes, plain_sink.bytes);
}

// An interlaced image written with png_write_image: the status callback
// sees the rows of each pass only.
TEST(Driver, StatusCallbackOnlyForRowsOfThePass) {
    Image im;
    im.width = im.height = 3;
    im.interlace = 1;
    im.make_rows();
    Writer w(im);
    // The callback is a plain function pointer, so its lambda cannot capture, but it can reach a
    // static vector. That vector survives a repeated run of the test, hence the clear.
    static std::vector<std::pair<uint32_t, int>> calls;
    calls.clear();
    png_set_write_status_fn(w.ctx, [](png_struct *, uint32_t row, int pass) { calls.emplace_back(row, pass); });
    // A call for each of the 3 rows in all 7 passes would record 21 entries instead of 6.
    EXPECT_EQ(w.run([&] { write_all(w.ctx, w.info, im); }), "");
    // Rows of the passes of a 3x3 image: 1, 0 (width below 5), 0 (no row 4),
    // 1, 1, 2, 1.
    EXPECT_EQ(calls.size(), 6u);
    for (const auto &c : calls) EXPECT_LE(c.second, 7);
}

}  // namespace
