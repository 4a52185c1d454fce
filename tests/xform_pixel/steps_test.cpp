// Hand-checked rows for every pixel-format row step: the bytes and the row
// description afterwards, and no byte touched outside the widest row the
// step may produce.
#include "tests/xform_pixel/rows.h"

#include <algorithm>
#include <functional>

using namespace xform_pixel_test;

namespace {

using Step = std::function<void(png_row_info *, unsigned char *)>;

// One table entry: a layout with its bytes before the step, and the same pair after it. Both byte
// lists must hold exactly the rowbytes that make_info derives from their Desc, or run_cases stops
// there.
struct Case {
    const char *name;
    Desc in;
    Bytes in_bytes;
    Desc out;  // equal to `in` for rows the step leaves alone
    Bytes out_bytes;
};

// Runs the step in place on a guarded copy of each input, then compares the whole row description
// and the bytes. A failed ASSERT returns from this function only: the rest of the table is
// skipped, but the calling test goes on to its next table.
void run_cases(const Step &step, const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        png_row_info ri = make_info(c.in);
        ASSERT_EQ(ri.rowbytes, c.in_bytes.size()) << "input bytes disagree with the description";
        png_row_info want = make_info(c.out);
        ASSERT_EQ(want.rowbytes, c.out_bytes.size()) << "expected bytes disagree";
        // The larger of the two sizes gives a widening step exactly the room its output needs. Two
        // gray bytes that gain a filler get 4 bytes, and a fifth written byte would land in the
        // guard zone.
        GuardedRow row(c.in_bytes, std::max(c.in_bytes.size(), c.out_bytes.size()));
        step(&ri, row.data());
        EXPECT_EQ(ri.width, want.width);
        EXPECT_EQ(ri.rowbytes, want.rowbytes);
        EXPECT_EQ(ri.color_type, want.color_type);
        EXPECT_EQ(ri.bit_depth, want.bit_depth);
        EXPECT_EQ(ri.channels, want.channels);
        EXPECT_EQ(ri.pixel_depth, want.pixel_depth);
        // Compares the output length only; after a narrowing step the tail of the old row may hold
        // anything.
        EXPECT_EQ(row.first(c.out_bytes.size()), c.out_bytes);
        EXPECT_TRUE(row.guards_intact());
    }
}

// A case for a row the step must leave exactly as it is.
Case same(const char *name, Desc d, Bytes b) { return Case{name, d, b, d, b}; }

// Initialisers follow the field order of Desc: width, colour type, bit depth, channels. Nine 1-bit
// pixels take (9 + 7) / 8 = 2 bytes, so kGray1w9 covers a row that ends partway through a byte.
const Desc kGray1w3{3, 0, 1, 1}, kGray1w9{9, 0, 1, 1};
const Desc kGray8w2{2, 0, 8, 1}, kGray16w1{1, 0, 16, 1}, kGray16w2{2, 0, 16, 1};
const Desc kGA8w1{1, 4, 8, 2}, kGA8w2{2, 4, 8, 2}, kGA16w1{1, 4, 16, 2};
const Desc kRGB8w1{1, 2, 8, 3}, kRGB8w2{2, 2, 8, 3}, kRGB16w1{1, 2, 16, 3};
const Desc kRGBA8w1{1, 6, 8, 4}, kRGBA16w1{1, 6, 16, 4};
const Desc kPal8w3{3, 3, 8, 1};

// Gray samples are complemented and alpha is kept, so 10, 20 becomes 245, 20. At 16 bits both
// bytes of the gray sample change, 0x1234 to 0xEDCB.
TEST(Invert, GrayAndGrayAlphaRows) {
    run_cases(png_do_invert,
              {
                  // Padding bits of the last byte are inverted too.
                  {"1-bit gray", kGray1w3, {0xA0}, kGray1w3, {0x5F}},
                  {"8-bit gray", kGray8w2, {0x00, 0x7F}, kGray8w2, {0xFF, 0x80}},
                  {"8-bit gray alpha", kGA8w2, {10, 20, 30, 40}, kGA8w2, {245, 20, 225, 40}},
                  {"16-bit gray alpha", kGA16w1, {0x12, 0x34, 0xAB, 0xCD}, kGA16w1,
                   {0xED, 0xCB, 0xAB, 0xCD}},
                  same("RGB", kRGB8w1, {1, 2, 3}),
                  same("palette", kPal8w3, {1, 2, 3}),
              });
}

TEST(Swap, SixteenBitSamplesOnly) {
    run_cases(png_do_swap, {
                               {"16-bit RGB", kRGB16w1, {1, 2, 3, 4, 5, 6}, kRGB16w1, {2, 1, 4, 3, 6, 5}},
                               {"16-bit gray alpha", kGA16w1, {1, 2, 3, 4}, kGA16w1, {2, 1, 4, 3}},
                               same("8-bit RGB", kRGB8w2, {1, 2, 3, 4, 5, 6}),
                           });
}

// Reverses the pixels within each byte, not the bytes. 0x1B holds the fields 00 01 10 11 and
// becomes 11 10 01 00, which is 0xE4. Padding moves too: in the 9-pixel row the second byte, 0x01,
// has only a padding bit set and ends up as 0x80.
TEST(Packswap, FieldOrderPerDepth) {
    run_cases(png_do_packswap,
              {
                  {"1-bit", kGray1w9, {0x80, 0x01}, kGray1w9, {0x01, 0x80}},
                  {"2-bit pixels 0,1,2,3", Desc{4, 0, 2, 1}, {0x1B}, Desc{4, 0, 2, 1}, {0xE4}},
                  {"4-bit", Desc{2, 3, 4, 1}, {0x12}, Desc{2, 3, 4, 1}, {0x21}},
                  same("8-bit", kGray8w2, {0x12, 0x1B}),
              });
}

// The first and third samples change places and a fourth stays last. At 16 bits the two bytes of a
// sample move as a pair, with their order kept.
TEST(Bgr, RedAndBlueExchanged) {
    run_cases(png_do_bgr,
              {
                  {"8-bit RGB", kRGB8w2, {1, 2, 3, 4, 5, 6}, kRGB8w2, {3, 2, 1, 6, 5, 4}},
                  {"8-bit RGBA", kRGBA8w1, {1, 2, 3, 4}, kRGBA8w1, {3, 2, 1, 4}},
                  {"16-bit RGB", kRGB16w1, {1, 2, 3, 4, 5, 6}, kRGB16w1, {5, 6, 3, 4, 1, 2}},
                  {"16-bit RGBA", kRGBA16w1, {1, 2, 3, 4, 5, 6, 7, 8}, kRGBA16w1,
                   {5, 6, 3, 4, 1, 2, 7, 8}},
                  same("gray alpha", kGA8w2, {1, 2, 3, 4}),
                  same("palette", kPal8w3, {1, 2, 3}),
              });
}

TEST(StripFiller, DropsFillerOrAlpha) {
    auto strip = [](uint32_t flags) {
        return [flags](png_row_info *ri, unsigned char *row) { png_do_strip_filler(ri, row, flags); };
    };
    const uint32_t kAfter = PNG_CTX_FILLER_AFTER;
    const uint32_t kAlpha = PNG_CTX_STRIP_ALPHA | PNG_CTX_FILLER_AFTER;
    // Colour type 2 with four channels, or 0 with two, marks the extra sample as filler. Rows with
    // real alpha have type 6 or 4 and need the strip-alpha flag before they lose it.
    const Desc kRGBX8w2{2, 2, 8, 4}, kRGBX16w1{1, 2, 16, 4}, kGX16w1{1, 0, 16, 2};
    run_cases(strip(0), {
                            {"8-bit XRGB", kRGBX8w2, {9, 1, 2, 3, 9, 4, 5, 6}, kRGB8w2, {1, 2, 3, 4, 5, 6}},
                            {"16-bit XG", kGX16w1, {9, 9, 1, 2}, kGray16w1, {1, 2}},
                            same("RGBA without strip-alpha", kRGBA8w1, {1, 2, 3, 4}),
                            same("3-channel RGB", kRGB8w2, {1, 2, 3, 4, 5, 6}),
                        });
    run_cases(strip(kAfter), {
                                 {"8-bit RGBX", kRGBX8w2, {1, 2, 3, 9, 4, 5, 6, 9}, kRGB8w2, {1, 2, 3, 4, 5, 6}},
                                 {"16-bit RGBX", kRGBX16w1, {1, 2, 3, 4, 5, 6, 9, 9}, kRGB16w1,
                                  {1, 2, 3, 4, 5, 6}},
                                 same("gray alpha without strip-alpha", kGA8w2, {7, 200, 8, 100}),
                             });
    // Dropping real alpha must also change the colour type, 6 to 2 and 4 to 0, because the old
    // type would still promise an alpha sample.
    run_cases(strip(kAlpha), {
                                 {"8-bit RGBA", kRGBA8w1, {1, 2, 3, 200}, kRGB8w1, {1, 2, 3}},
                                 {"8-bit gray alpha", kGA8w2, {7, 200, 8, 100}, kGray8w2, {7, 8}},
                                 {"16-bit gray alpha", kGA16w1, {1, 2, 3, 4}, kGray16w1, {1, 2}},
                             });
}

// The low byte is cut off without rounding: 0x12FF gives 0x12, not 0x13.
TEST(Chop, KeepsMostSignificantByte) {
    run_cases(png_do_chop,
              {
                  {"16-bit gray", kGray16w2, {0x12, 0xFF, 0x34, 0x00}, kGray8w2, {0x12, 0x34}},
                  {"16-bit RGBA", kRGBA16w1, {1, 2, 3, 4, 5, 6, 7, 8}, kRGBA8w1, {1, 3, 5, 7}},
                  same("8-bit gray", kGray8w2, {0x12, 0xFF}),
              });
}

TEST(Unshift, SignificantBitsPerChannel) {
    auto unshift = [](png_sig_bits sb) {
        // The lambda holds its own copy of the bit counts, so the pointer given to the step stays
        // valid as long as the Step exists.
        return [sb](png_row_info *ri, unsigned char *row) { png_do_unshift(ri, row, &sb); };
    };
    // The counts stand for red, green, blue, gray and alpha, in that order. Each sample moves
    // right by depth minus count: 0xF8 >> 3 = 0x1F for red, 0xFC >> 2 = 0x3F for green.
    run_cases(unshift({5, 6, 5, 0, 0}), {
                                            {"RGB 5-6-5", kRGB8w1, {0xF8, 0xFC, 0xF8}, kRGB8w1, {0x1F, 0x3F, 0x1F}},
                                            same("palette", kPal8w3, {0xF8, 0xFC, 0xF8}),
                                        });
    run_cases(unshift({8, 8, 8, 8, 8}), {same("bits equal to the depth", kRGB8w1, {0xF8, 0xFC, 0xF8})});
    // Packed pixels shift field by field. 0xCF is 11 00 11 11, and one place right inside each
    // field gives 01 00 01 01, or 0x45.
    run_cases(unshift({0, 0, 0, 1, 0}),
              {
                  {"2-bit gray, 1 bit", Desc{4, 0, 2, 1}, {0xCF}, Desc{4, 0, 2, 1}, {0x45}},
                  same("1-bit gray", kGray1w9, {0xA5, 0x80}),
              });
    // Each nibble shifts alone, 15 >> 1 = 7; shifting the whole byte would give 0x7F.
    run_cases(unshift({0, 0, 0, 3, 0}),
              {{"4-bit gray, 3 bits", Desc{2, 0, 4, 1}, {0xFF}, Desc{2, 0, 4, 1}, {0x77}}});
    // The sample shifts as one big-endian number, 0xFFFF >> 4 = 0x0FFF, so bits cross from the
    // high byte into the low one.
    run_cases(unshift({0, 0, 0, 12, 0}),
              {{"16-bit gray, 12 bits", kGray16w1, {0xFF, 0xFF}, kGray16w1, {0x0F, 0xFF}}});
    run_cases(unshift({0, 0, 0, 4, 8}),
              {{"gray alpha 4 + 8", kGA8w1, {0xF0, 0xF0}, kGA8w1, {0x0F, 0xF0}}});
    // A zero value (invalid, unchecked in files) means the full depth: the
    // 2-bit case would otherwise always shift by one.
    run_cases(unshift({0, 0, 0, 0, 0}), {
                                            same("2-bit gray, sBIT 0", Desc{4, 0, 2, 1}, {0xCF}),
                                            same("8-bit RGB, sBIT 0", kRGB8w1, {0xF8, 0xFC, 0xF8}),
                                        });
    run_cases(unshift({0, 6, 0, 0, 0}),
              {{"RGB, only green given", kRGB8w1, {0xF8, 0xFC, 0xF8}, kRGB8w1, {0xF8, 0x3F, 0xF8}}});
}

// Values are not scaled: a set 1-bit pixel becomes 1, not 255. The row grows in place, from 2
// bytes to 9 in the first case. In the 3-pixel row the last field of 0x1B is padding, so its value
// 3 does not appear.
TEST(Unpack, OneSamplePerByte) {
    run_cases(png_do_unpack,
              {
                  {"1-bit, 9 pixels", kGray1w9, {0xA5, 0x80}, Desc{9, 0, 8, 1}, {1, 0, 1, 0, 0, 1, 0, 1, 1}},
                  {"2-bit palette, 3 pixels", Desc{3, 3, 2, 1}, {0x1B}, Desc{3, 3, 8, 1}, {0, 1, 2}},
                  {"4-bit gray, 3 pixels", Desc{3, 0, 4, 1}, {0x12, 0x30}, Desc{3, 0, 8, 1}, {1, 2, 3}},
                  same("8-bit", kGray8w2, {0x12, 0x30}),
              });
}

TEST(ReadFiller, AddsFillerSample) {
    auto fill = [](uint32_t filler, uint32_t flags) {
        return [=](png_row_info *ri, unsigned char *row) { png_do_read_filler(ri, row, filler, flags); };
    };
    const uint32_t kAfter = PNG_CTX_FILLER_AFTER;
    const Desc kGX8w2{2, 0, 8, 2}, kGX16w1{1, 0, 16, 2}, kRGBX8w1{1, 2, 8, 4}, kRGBX16w1{1, 2, 16, 4};
    // The channel count and the sizes grow but the colour type stays, so the new sample is not
    // described as alpha. Rows with alpha, palette rows and gray below 8 bits come back unchanged.
    run_cases(fill(0xff, kAfter), {
                                      {"8-bit gray", kGray8w2, {1, 2}, kGX8w2, {1, 0xFF, 2, 0xFF}},
                                      // Fillers up to 0xff give (f, 0) on 16-bit rows, as before.
                                      {"16-bit gray", kGray16w1, {0xAB, 0xCD}, kGX16w1, {0xAB, 0xCD, 0xFF, 0x00}},
                                      same("gray alpha", kGA8w2, {1, 2, 3, 4}),
                                      same("palette", kPal8w3, {1, 2, 3}),
                                      same("4-bit gray", Desc{2, 0, 4, 1}, {0x12}),
                                  });
    run_cases(fill(0xff, 0), {{"8-bit gray leading", kGray8w2, {1, 2}, kGX8w2, {0xFF, 1, 0xFF, 2}}});
    // f is the low byte, h the next one: 0x1234 gives 0x34, 0x12.
    run_cases(fill(0x1234, kAfter),
              {
                  {"16-bit gray 0x1234", kGray16w1, {0xAB, 0xCD}, kGX16w1, {0xAB, 0xCD, 0x34, 0x12}},
                  {"8-bit RGB takes the low byte", kRGB8w1, {1, 2, 3}, kRGBX8w1, {1, 2, 3, 0x34}},
              });
    // A full 16-bit alpha is opaque on 16-bit rows.
    run_cases(fill(0xffff, kAfter), {{"16-bit RGB opaque", kRGB16w1, {1, 2, 3, 4, 5, 6}, kRGBX16w1,
                                      {1, 2, 3, 4, 5, 6, 0xFF, 0xFF}}});
    run_cases(fill(0xffff, 0), {{"16-bit RGB leading", kRGB16w1, {1, 2, 3, 4, 5, 6}, kRGBX16w1,
                                 {0xFF, 0xFF, 1, 2, 3, 4, 5, 6}}});
}

TEST(AlphaSteps, InvertAndMove) {
    run_cases(png_do_read_invert_alpha,
              {
                  {"8-bit RGBA", kRGBA8w1, {1, 2, 3, 0x10}, kRGBA8w1, {1, 2, 3, 0xEF}},
                  {"16-bit gray alpha", kGA16w1, {1, 2, 0x00, 0x01}, kGA16w1, {1, 2, 0xFF, 0xFE}},
                  same("RGB", kRGB8w1, {1, 2, 3}),
              });
    run_cases(png_do_write_invert_alpha,
              {
                  {"16-bit RGBA", kRGBA16w1, {1, 2, 3, 4, 5, 6, 0, 0}, kRGBA16w1, {1, 2, 3, 4, 5, 6, 0xFF, 0xFF}},
                  {"8-bit gray alpha", kGA8w1, {1, 0}, kGA8w1, {1, 0xFF}},
                  same("gray", kGray8w2, {1, 2}),
              });
    // Alpha moves from last to first in each pixel, both bytes together at 16 bits, and the colour
    // samples keep their order. The write step below does the reverse.
    run_cases(png_do_read_swap_alpha,
              {
                  {"8-bit RGBA", kRGBA8w1, {1, 2, 3, 4}, kRGBA8w1, {4, 1, 2, 3}},
                  {"8-bit gray alpha", kGA8w2, {1, 2, 3, 4}, kGA8w2, {2, 1, 4, 3}},
                  {"16-bit RGBA", kRGBA16w1, {1, 2, 3, 4, 5, 6, 7, 8}, kRGBA16w1, {7, 8, 1, 2, 3, 4, 5, 6}},
                  {"16-bit gray alpha", kGA16w1, {1, 2, 3, 4}, kGA16w1, {3, 4, 1, 2}},
                  same("RGB", kRGB8w1, {1, 2, 3}),
              });
    run_cases(png_do_write_swap_alpha,
              {
                  {"8-bit ARGB", kRGBA8w1, {4, 1, 2, 3}, kRGBA8w1, {1, 2, 3, 4}},
                  {"16-bit AG", kGA16w1, {3, 4, 1, 2}, kGA16w1, {1, 2, 3, 4}},
                  same("palette", kPal8w3, {1, 2, 3}),
              });
    // The writer's order: alpha moved last, then inverted.
    png_row_info ri = make_info(kRGBA8w1);
    unsigned char px[4] = {0x10, 1, 2, 3};
    png_do_write_swap_alpha(&ri, px);
    // Inversion acts on the last sample, so the move has to come first. The other way round it
    // would hit the 3, and the move would then give 1, 2, 0xFC, 0x10.
    png_do_write_invert_alpha(&ri, px);
    EXPECT_EQ(Bytes(px, px + 4), (Bytes{1, 2, 3, 0xEF}));
}

TEST(Intrapixel, GreenAddedAndRemoved) {
    // Green is added to red and blue modulo the sample range: 206 + 100 = 306 wraps to 50, and at
    // 16 bits 0xFFFF + 2 wraps to 1.
    run_cases(png_do_read_intrapixel,
              {
                  {"8-bit RGB", kRGB8w1, {100, 100, 206}, kRGB8w1, {200, 100, 50}},
                  {"16-bit RGBA", kRGBA16w1, {0xFF, 0xFF, 0, 2, 0, 1, 9, 9}, kRGBA16w1,
                   {0, 1, 0, 2, 0, 3, 9, 9}},
                  same("gray alpha", kGA8w1, {1, 2}),
              });
    // Subtracting green undoes the read step: 50 - 100 = -50 wraps to 206.
    run_cases(png_do_write_intrapixel,
              {
                  {"8-bit RGB", kRGB8w1, {200, 100, 50}, kRGB8w1, {100, 100, 206}},
                  {"8-bit RGBA", kRGBA8w1, {1, 2, 3, 4}, kRGBA8w1, {255, 2, 1, 4}},
                  same("16-bit gray", kGray16w1, {1, 2}),
              });
}

TEST(Pack, PacksOnePixelPerByteRows) {
    auto pack = [](int depth) {
        return [depth](png_row_info *ri, unsigned char *row) { png_do_pack(ri, row, depth); };
    };
    // Pixels fill a byte from the top bit down: 0 1 0 1 0 0 0 1 gives 0x51, and the ninth pixel
    // opens a second byte, 0x80, with zero padding. Rows with two channels or 16-bit samples are
    // left alone.
    run_cases(pack(1), {{"any non-zero byte is a set bit", Desc{9, 0, 8, 1}, {0, 5, 0, 1, 0, 0, 0, 1, 1},
                         kGray1w9, {0x51, 0x80}},
                        same("two channels", kGA8w1, {1, 0}),
                        same("16-bit", kGray16w1, {1, 0})});
    run_cases(pack(2), {{"2-bit", Desc{4, 3, 8, 1}, {1, 2, 3, 0}, Desc{4, 3, 2, 1}, {0x6C}},
                        {"a 7 contributes 3", Desc{1, 0, 8, 1}, {7}, Desc{1, 0, 2, 1}, {0xC0}}});
    run_cases(pack(4), {{"4-bit", Desc{3, 0, 8, 1}, {1, 2, 3}, Desc{3, 0, 4, 1}, {0x12, 0x30}}});
    run_cases(pack(8), {same("depth 8 target", Desc{3, 0, 8, 1}, {1, 2, 3})});
}

TEST(Shift, ScalesToTheFullDepth) {
    auto shift = [](png_sig_bits sb) {
        return [sb](png_row_info *ri, unsigned char *row) { png_do_shift(ri, row, &sb); };
    };
    // Samples are scaled by repeating their own bits, so the largest value reaches full scale. 31
    // is 11111 and becomes 11111 111 = 255; 16 is 10000 and becomes 10000 100 = 132, where a plain
    // shift would give 128.
    run_cases(shift({0, 0, 0, 5, 0}), {{"8-bit gray, 5 bits", kGray8w2, {31, 16}, kGray8w2, {255, 132}},
                                       same("palette", kPal8w3, {31, 16, 1})});
    run_cases(shift({0, 0, 0, 12, 0}),
              {{"16-bit gray, 12 bits", kGray16w1, {0x0F, 0xFF}, kGray16w1, {0xFF, 0xFF}}});
    run_cases(shift({0, 0, 0, 1, 0}),
              {{"2-bit gray, 1 bit", Desc{4, 0, 2, 1}, {0x45}, Desc{4, 0, 2, 1}, {0xCF}}});
    // Within each nibble the three bits are followed by their top bit: 7 = 111 gives 1111 = F, and
    // 5 = 101 gives 1011 = B.
    run_cases(shift({0, 0, 0, 3, 0}),
              {{"4-bit gray, 3 bits", Desc{2, 0, 4, 1}, {0x75}, Desc{2, 0, 4, 1}, {0xFB}}});
    // Green has 6 bits and repeats only its top two: 32 = 100000 gives 100000 10 = 130.
    run_cases(shift({5, 6, 5, 0, 0}),
              {{"RGB 5-6-5", kRGB8w1, {16, 32, 16}, kRGB8w1, {132, 130, 132}}});
    // 0 and values above the depth are taken as the full depth.
    run_cases(shift({0, 0, 0, 0, 0}), {same("gray, 0 bits", kGray8w2, {31, 16})});
    run_cases(shift({0, 0, 0, 9, 0}), {same("gray, 9 bits", kGray8w2, {31, 16})});
}

}  // namespace
