// Every image chunk emitter: valid values to the exact chunk written,
// invalid ones to the warning and nothing written (or the chunk written
// all the same, where the value only earns a warning).
#include "tests/write/writer.h"

#include <clocale>
#include <cmath>
#include <functional>
#include <limits>

using namespace lumora_test;

namespace {

using Bytes = std::vector<unsigned char>;

// The header the emitter is checked against.
struct Image {
    // The test copies these members straight into the context's fields in place of writing an IHDR
    // chunk. The defaults describe 8-bit RGB without a palette, enough for rows whose chunk does
    // not depend on the header.
    int color_type = PNG_COLOR_TYPE_RGB;
    int bit_depth = 8;
    // Takes the place of an earlier PLTE chunk. With 4 entries, the rows expect bKGD index 3 to be
    // written and index 4 to be refused.
    int palette_entries = 0;
    uint32_t mng = 0;
};

// One call to an emitter and what it should leave behind. chunk and warning are independent: sRGB
// intent 4 sets both, because the byte is written although the value is unknown, while gamma 0
// sets only the warning.
struct EmitCase {
    const char *what;
    Image image;
    std::function<void(png_struct *)> emit;
    const char *chunk;        // null: nothing written
    // The payload alone, without length, name and checksum. It is compared only when chunk is set,
    // so rows that write nothing leave it empty.
    Bytes data;
    const char *warning;      // null: none
};

// The sCAL rows pass a std::string built with an explicit length, because the zero byte between
// width and height would end a plain C string. 38 is one unit byte, 18 characters, the zero byte
// and 18 more; with three-digit exponents it becomes 1 + 19 + 1 + 19 = 40.
Bytes text_bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Every ordered comparison with NaN is false, so a check written as x < low || x > high lets it
// through; the NaN rows make sure the emitters refuse it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Takes plain int so that rows can pass literals; the casts are needed because braces reject a
// narrowing conversion. Channels the colour type lacks are passed as 0.
png_sig_bits bits(int r, int g, int b, int gray, int a) {
    return png_sig_bits{uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(gray), uint8_t(a)};
}
png_color_value color(int index, int r, int g, int b, int gray) {
    return png_color_value{uint8_t(index), uint16_t(r), uint16_t(g), uint16_t(b), uint16_t(gray)};
}
// The values are not checked here, so rows can build impossible times such as hour 24 or month 0.
// The year takes two bytes in the chunk, 2006 being 0x07D6, and second 60 is valid as a leap
// second while 61 is not.
png_time_stamp when(int y, int mo, int d, int h, int mi, int s) {
    return png_time_stamp{uint16_t(y), uint8_t(mo), uint8_t(d), uint8_t(h), uint8_t(mi), uint8_t(s)};
}

const Image kRgb8{};
const Image kRgb16{PNG_COLOR_TYPE_RGB, 16};
const Image kRgba8{PNG_COLOR_TYPE_RGB_ALPHA, 8};
// At depth 2 the largest gray sample is 3, so the rows use 3 as the last valid value and 4 as the
// first invalid one.
const Image kGray2{PNG_COLOR_TYPE_GRAY, 2};
const Image kGray16{PNG_COLOR_TYPE_GRAY, 16};
const Image kGrayAlpha8{PNG_COLOR_TYPE_GRAY_ALPHA, 8};
// Has 4 entries, fewer than the 16 that depth 4 allows, so the limit in the rows is the palette's
// size. Its sBIT row still allows 8, as palette colours have 8 bits whatever the index depth.
const Image kPalette4{PNG_COLOR_TYPE_PALETTE, 4, 4};
const Image kPaletteEmpty{PNG_COLOR_TYPE_PALETTE, 8, 0, PNG_MNG_EMPTY_PLTE};

// Rows are grouped by chunk. Numbers in the expected bytes are big-endian, as PNG stores them:
// pHYs 2835 is 0x0B13, and oFFs -5 is the two's complement 0xFFFFFFFB, so 255, 255, 255, 251.
std::vector<EmitCase> cases() {
    // Captured by value in the rows, since the lambdas run after this function has returned. The
    // count 5 is more than the palette and this array hold, so the emitter has to refuse it before
    // reading past the end.
    const uint16_t hist[3] = {1, 0x1234, 0xFFFF};
    const unsigned char alpha[4] = {0, 128, 255, 7};
    // Fixed-point gamma and chromaticity values are the real ones times 100000. 0.45455 becomes
    // 45455, or 0xB18F, and 1.0 becomes 100000, or 0x000186A0. 30000.0 would become 3000000000,
    // above the largest signed 32-bit value 2147483647, and 1e-6 becomes 0.1, which rounds to 0
    // and is refused like 0 itself.
    return {
        {"IEND", kRgb8, [](png_struct *c) { png_write_IEND(c); }, "IEND", {}, nullptr},
        // gAMA
        {"gamma", kRgb8, [](png_struct *c) { png_write_gAMA(c, 0.45455); }, "gAMA",
         {0, 0, 0xB1, 0x8F}, nullptr},
        {"gamma fixed", kRgb8, [](png_struct *c) { png_write_gAMA_fixed(c, 100000); }, "gAMA",
         {0, 1, 0x86, 0xA0}, nullptr},
        {"gamma 0", kRgb8, [](png_struct *c) { png_write_gAMA(c, 0.0); }, nullptr, {},
         "Invalid gamma value specified for gAMA chunk"},
        {"gamma negative", kRgb8, [](png_struct *c) { png_write_gAMA(c, -1.0); }, nullptr, {},
         "Invalid gamma value specified for gAMA chunk"},
        {"gamma NaN", kRgb8, [](png_struct *c) { png_write_gAMA(c, kNaN); }, nullptr, {},
         "Invalid gamma value specified for gAMA chunk"},
        {"gamma beyond the fixed range", kRgb8, [](png_struct *c) { png_write_gAMA(c, 30000.0); },
         nullptr, {}, "Invalid gamma value specified for gAMA chunk"},
        {"gamma rounding to 0", kRgb8, [](png_struct *c) { png_write_gAMA(c, 1e-6); }, nullptr,
         {}, "Invalid gamma value specified for gAMA chunk"},
        {"gamma fixed 0", kRgb8, [](png_struct *c) { png_write_gAMA_fixed(c, 0); }, nullptr, {},
         "Invalid gamma value specified for gAMA chunk"},
        // cHRM
        {"chromaticities", kRgb8,
         [](png_struct *c) { png_write_cHRM(c, 0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06); },
         "cHRM",
         {0, 0, 0x7A, 0x26, 0, 0, 0x80, 0x84, 0, 0, 0xFA, 0, 0, 0, 0x80, 0xE8,
          0, 0, 0x75, 0x30, 0, 0, 0xEA, 0x60, 0, 0, 0x3A, 0x98, 0, 0, 0x17, 0x70},
         nullptr},
        {"white point out of range", kRgb8,
         [](png_struct *c) { png_write_cHRM(c, 0.9, 0.1, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06); },
         nullptr, {}, "Invalid cHRM white point specified"},
        {"NaN white point", kRgb8,
         [](png_struct *c) { png_write_cHRM(c, kNaN, 0.3, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06); },
         nullptr, {}, "Invalid cHRM white point specified"},
        {"NaN red point", kRgb8,
         [](png_struct *c) { png_write_cHRM(c, 0.3, 0.3, kNaN, 0.33, 0.3, 0.6, 0.15, 0.06); },
         nullptr, {}, "Invalid cHRM red point specified"},
        {"green sum above 1", kRgb8,
         [](png_struct *c) { png_write_cHRM(c, 0.3, 0.3, 0.64, 0.33, 0.5, 0.6, 0.15, 0.06); },
         nullptr, {}, "Invalid cHRM green point specified"},
        {"negative blue", kRgb8,
         [](png_struct *c) { png_write_cHRM(c, 0.3, 0.3, 0.64, 0.33, 0.3, 0.6, -0.1, 0.06); },
         nullptr, {}, "Invalid cHRM blue point specified"},
        {"fixed chromaticities", kRgb8,
         [](png_struct *c) {
             // The same chromaticities as in the floating-point row, times 100000, so both calls
             // must give the same 32 bytes: white x 31270 is 0x7A26. The order is white, red,
             // green, blue, with x before y.
             png_write_cHRM_fixed(c, 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000);
         },
         "cHRM",
         {0, 0, 0x7A, 0x26, 0, 0, 0x80, 0x84, 0, 0, 0xFA, 0, 0, 0, 0x80, 0xE8,
          0, 0, 0x75, 0x30, 0, 0, 0xEA, 0x60, 0, 0, 0x3A, 0x98, 0, 0, 0x17, 0x70},
         nullptr},
        {"fixed white beyond 0.8", kRgb8,
         [](png_struct *c) { png_write_cHRM_fixed(c, 80001, 100, 1, 1, 1, 1, 1, 1); }, nullptr,
         {}, "Invalid fixed cHRM white point specified"},
        {"fixed negative red", kRgb8,
         [](png_struct *c) { png_write_cHRM_fixed(c, 31270, 32900, -5, 33000, 1, 1, 1, 1); },
         nullptr, {}, "Invalid cHRM fixed red point specified"},
        // 2e9 + 2e9 wraps to a negative sum in 32 bits.
        {"fixed green sum wrapping", kRgb8,
         [](png_struct *c) {
             // Wrapped, the sum is 4000000000 - 4294967296 = -294967296, which would pass a plain
             // comparison with the limit of 100000 although the point lies far outside.
             png_write_cHRM_fixed(c, 31270, 32900, 1, 1, 2000000000, 2000000000, 1, 1);
         },
         nullptr, {}, "Invalid fixed cHRM green point specified"},
        {"fixed blue sum above 1", kRgb8,
         [](png_struct *c) { png_write_cHRM_fixed(c, 31270, 32900, 1, 1, 1, 1, 60000, 40001); },
         nullptr, {}, "Invalid fixed cHRM blue point specified"},
        // sRGB
        {"sRGB", kRgb8, [](png_struct *c) { png_write_sRGB(c, 3); }, "sRGB", {3}, nullptr},
        {"sRGB unknown intent", kRgb8, [](png_struct *c) { png_write_sRGB(c, 4); }, "sRGB", {4},
         "Invalid sRGB rendering intent specified"},
        // sBIT
        {"sBIT RGB", kRgb8,
         [](png_struct *c) { auto b = bits(8, 7, 6, 0, 0); png_write_sBIT(c, &b, 2); }, "sBIT",
         {8, 7, 6}, nullptr},
        {"sBIT RGBA", kRgba8,
         [](png_struct *c) { auto b = bits(5, 6, 5, 0, 1); png_write_sBIT(c, &b, 6); }, "sBIT",
         {5, 6, 5, 1}, nullptr},
        {"sBIT palette up to 8", kPalette4,
         [](png_struct *c) { auto b = bits(8, 8, 8, 0, 0); png_write_sBIT(c, &b, 3); }, "sBIT",
         {8, 8, 8}, nullptr},
        {"sBIT gray 16", kGray16,
         [](png_struct *c) { auto b = bits(0, 0, 0, 12, 0); png_write_sBIT(c, &b, 0); }, "sBIT",
         {12}, nullptr},
        {"sBIT above the depth", kRgb8,
         [](png_struct *c) { auto b = bits(9, 8, 8, 0, 0); png_write_sBIT(c, &b, 2); }, nullptr,
         {}, "Invalid sBIT depth specified"},
        {"sBIT alpha 0", kGrayAlpha8,
         [](png_struct *c) { auto b = bits(0, 0, 0, 8, 0); png_write_sBIT(c, &b, 4); }, nullptr,
         {}, "Invalid sBIT depth specified"},
        // tRNS
        {"tRNS palette", kPalette4,
         [alpha](png_struct *c) { png_write_tRNS(c, alpha, nullptr, 3, 3); }, "tRNS",
         {0, 128, 255}, nullptr},
        {"tRNS more entries than the palette", kPalette4,
         [alpha](png_struct *c) { png_write_tRNS(c, alpha, nullptr, 5, 3); }, nullptr, {},
         "Invalid number of transparent colors specified"},
        {"tRNS no entries", kPalette4,
         [alpha](png_struct *c) { png_write_tRNS(c, alpha, nullptr, 0, 3); }, nullptr, {},
         "Invalid number of transparent colors specified"},
        {"tRNS gray", kGray2,
         [](png_struct *c) { auto v = color(0, 0, 0, 0, 3); png_write_tRNS(c, nullptr, &v, 1, 0); },
         "tRNS", {0, 3}, nullptr},
        {"tRNS gray beyond the depth", kGray2,
         [](png_struct *c) { auto v = color(0, 0, 0, 0, 4); png_write_tRNS(c, nullptr, &v, 1, 0); },
         nullptr, {}, "Ignoring attempt to write tRNS chunk out-of-range for bit_depth"},
        {"tRNS RGB 16", kRgb16,
         [](png_struct *c) {
             // At depth 16 the full range up to 0xFFFF is valid. 0x100 and 2 would show a swapped
             // byte order: 0x100 must come out as 1, 0.
             auto v = color(0, 0x100, 2, 0xFFFF, 0);
             png_write_tRNS(c, nullptr, &v, 1, 2);
         },
         "tRNS", {1, 0, 0, 2, 0xFF, 0xFF}, nullptr},
        {"tRNS RGB 16-bit value at depth 8", kRgb8,
         [](png_struct *c) {
             // Depth 8 holds samples up to 255 and red is 256, one too many; green and blue fit,
             // so a single channel is enough to drop the chunk.
             auto v = color(0, 0x100, 2, 3, 0);
             png_write_tRNS(c, nullptr, &v, 1, 2);
         },
         nullptr, {}, "Ignoring attempt to write 16-bit tRNS chunk when bit_depth is 8"},
        {"tRNS with alpha", kGrayAlpha8,
         [](png_struct *c) { auto v = color(0, 0, 0, 0, 1); png_write_tRNS(c, nullptr, &v, 1, 4); },
         nullptr, {}, "Can't write tRNS with an alpha channel"},
        // bKGD
        {"bKGD palette", kPalette4,
         [](png_struct *c) { auto v = color(3, 0, 0, 0, 0); png_write_bKGD(c, &v, 3); }, "bKGD",
         {3}, nullptr},
        {"bKGD index past the palette", kPalette4,
         [](png_struct *c) { auto v = color(4, 0, 0, 0, 0); png_write_bKGD(c, &v, 3); }, nullptr,
         {}, "Invalid background palette index"},
        {"bKGD with an empty palette allowed", kPaletteEmpty,
         [](png_struct *c) { auto v = color(9, 0, 0, 0, 0); png_write_bKGD(c, &v, 3); }, "bKGD",
         {9}, nullptr},
        {"bKGD RGB", kRgb8,
         [](png_struct *c) { auto v = color(0, 1, 2, 3, 0); png_write_bKGD(c, &v, 2); }, "bKGD",
         {0, 1, 0, 2, 0, 3}, nullptr},
        {"bKGD RGB 16-bit value at depth 8", kRgb8,
         [](png_struct *c) { auto v = color(0, 1, 0x200, 3, 0); png_write_bKGD(c, &v, 2); },
         nullptr, {}, "Ignoring attempt to write 16-bit bKGD chunk when bit_depth is 8"},
        {"bKGD gray", kGray16,
         [](png_struct *c) { auto v = color(0, 0, 0, 0, 0xABCD); png_write_bKGD(c, &v, 0); },
         "bKGD", {0xAB, 0xCD}, nullptr},
        {"bKGD gray beyond the depth", kGray2,
         [](png_struct *c) { auto v = color(0, 0, 0, 0, 4); png_write_bKGD(c, &v, 0); }, nullptr,
         {}, "Ignoring attempt to write bKGD chunk out-of-range for bit_depth"},
        // hIST
        {"hIST", kPalette4, [hist](png_struct *c) { png_write_hIST(c, hist, 3); }, "hIST",
         {0, 1, 0x12, 0x34, 0xFF, 0xFF}, nullptr},
        {"hIST past the palette", kPalette4, [hist](png_struct *c) { png_write_hIST(c, hist, 5); },
         nullptr, {}, "Invalid number of histogram entries specified"},
        {"hIST of no entries", kPalette4, [hist](png_struct *c) { png_write_hIST(c, hist, 0); },
         nullptr, {}, "Invalid number of histogram entries specified"},
        {"hIST negative count", kPalette4, [hist](png_struct *c) { png_write_hIST(c, hist, -1); },
         nullptr, {}, "Invalid number of histogram entries specified"},
        // oFFs, pHYs
        {"oFFs", kRgb8, [](png_struct *c) { png_write_oFFs(c, -5, 7, 1); }, "oFFs",
         {255, 255, 255, 251, 0, 0, 0, 7, 1}, nullptr},
        {"oFFs unknown unit", kRgb8, [](png_struct *c) { png_write_oFFs(c, 1, 2, 2); }, "oFFs",
         {0, 0, 0, 1, 0, 0, 0, 2, 2}, "Unrecognized unit type for oFFs chunk"},
        {"pHYs", kRgb8, [](png_struct *c) { png_write_pHYs(c, 2835, 2835, 1); }, "pHYs",
         {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}, nullptr},
        {"pHYs unknown unit", kRgb8, [](png_struct *c) { png_write_pHYs(c, 1, 1, 5); }, "pHYs",
         {0, 0, 0, 1, 0, 0, 0, 1, 5}, "Unrecognized unit type for pHYs chunk"},
        // sCAL
        {"sCAL", kRgb8, [](png_struct *c) { png_write_sCAL(c, 1, 1.5, 2.0); }, "sCAL",
         text_bytes(std::string("\x01" "1.500000000000e+00\0" "2.000000000000e+00", 38)), nullptr},
        {"sCAL huge values", kRgb8, [](png_struct *c) { png_write_sCAL(c, 2, 1e300, 1e-300); },
         "sCAL",
         text_bytes(std::string("\x02" "1.000000000000e+300\0" "1.000000000000e-300", 40)),
         nullptr},
        {"sCAL unknown unit", kRgb8, [](png_struct *c) { png_write_sCAL(c, 3, 1.0, 1.0); },
         nullptr, {}, "Invalid sCAL data"},
        {"sCAL unit 0", kRgb8, [](png_struct *c) { png_write_sCAL(c, 0, 1.0, 1.0); }, nullptr, {},
         "Invalid sCAL data"},
        {"sCAL zero width", kRgb8, [](png_struct *c) { png_write_sCAL(c, 1, 0.0, 1.0); },
         nullptr, {}, "Invalid sCAL data"},
        {"sCAL negative height", kRgb8, [](png_struct *c) { png_write_sCAL(c, 1, 1.0, -1.0); },
         nullptr, {}, "Invalid sCAL data"},
        {"sCAL NaN", kRgb8, [](png_struct *c) { png_write_sCAL(c, 1, kNaN, 1.0); }, nullptr, {},
         "Invalid sCAL data"},
        {"sCAL infinite", kRgb8, [](png_struct *c) { png_write_sCAL(c, 1, 1.0, kInf); }, nullptr,
         {}, "Invalid sCAL data"},
        // tIME
        {"tIME", kRgb8,
         [](png_struct *c) { auto t = when(2006, 6, 27, 14, 5, 60); png_write_tIME(c, &t); },
         "tIME", {0x07, 0xD6, 6, 27, 14, 5, 60}, nullptr},
        {"tIME minute 75", kRgb8,
         [](png_struct *c) { auto t = when(2006, 6, 27, 14, 75, 9); png_write_tIME(c, &t); },
         nullptr, {}, "Invalid time specified for tIME chunk"},
        {"tIME second 61", kRgb8,
         [](png_struct *c) { auto t = when(2006, 6, 27, 14, 5, 61); png_write_tIME(c, &t); },
         nullptr, {}, "Invalid time specified for tIME chunk"},
        {"tIME month 0", kRgb8,
         [](png_struct *c) { auto t = when(2006, 0, 27, 14, 5, 9); png_write_tIME(c, &t); },
         nullptr, {}, "Invalid time specified for tIME chunk"},
        {"tIME day 32", kRgb8,
         [](png_struct *c) { auto t = when(2006, 1, 32, 14, 5, 9); png_write_tIME(c, &t); },
         nullptr, {}, "Invalid time specified for tIME chunk"},
        {"tIME hour 24", kRgb8,
         [](png_struct *c) { auto t = when(2006, 1, 3, 24, 5, 9); png_write_tIME(c, &t); },
         nullptr, {}, "Invalid time specified for tIME chunk"},
        // PLTE (the fatal cases are below)
        {"PLTE", kPalette4,
         [](png_struct *c) {
             const png_palette_color p[2] = {{1, 2, 3}, {4, 5, 6}};
             png_write_PLTE(c, p, 2);
         },
         "PLTE", {1, 2, 3, 4, 5, 6}, nullptr},
        {"PLTE of no entries for RGB", kRgb8, [](png_struct *c) { png_write_PLTE(c, nullptr, 0); },
         nullptr, {}, "Invalid number of colors in palette"},
        {"PLTE for gray", kGray2,
         [](png_struct *c) {
             const png_palette_color p[1] = {{1, 2, 3}};
             png_write_PLTE(c, p, 1);
         },
         nullptr, {}, "Ignoring request to write a PLTE chunk in grayscale PNG"},
    };
}

// Each row gets its own context, sink and capture, so mode flags, output or warnings from one row
// cannot reach the next.
TEST(Emitters, ExactChunkOrWarningAndNothing) {
    for (const EmitCase &c : cases()) {
        SCOPED_TRACE(c.what);
        Capture cap;
        Sink sink;
        png_struct *ctx = new_writer(&cap, &sink);
        // Set by hand because png_write_IHDR would put a chunk of its own into the sink, and the
        // checks below expect the emitter's bytes alone.
        ctx->color_type = uint8_t(c.image.color_type);
        ctx->bit_depth = uint8_t(c.image.bit_depth);
        ctx->app_bit_depth = uint8_t(c.image.bit_depth);
        ctx->palette_entries = uint16_t(c.image.palette_entries);
        ctx->mng_features = c.image.mng;
        testing::internal::CaptureStderr();
        const bool raised = raises(ctx, [&] { c.emit(ctx); });
        testing::internal::GetCapturedStderr();
        // Bad values in the table may warn but must not raise an error; fatal palette counts have
        // a test of their own.
        EXPECT_FALSE(raised);
        // Compares the whole list, so a second warning, or one where none is expected, fails as
        // well.
        EXPECT_EQ(cap.warnings, c.warning ? std::vector<std::string>{c.warning}
                                          : std::vector<std::string>{});
        auto chunks = parse_chunks(sink.bytes);
        if (c.chunk == nullptr) {
            // Looks at the raw bytes, not the parsed chunks, so that a chunk begun and abandoned
            // also counts as written.
            EXPECT_TRUE(sink.bytes.empty());
        } else {
            ASSERT_EQ(chunks.size(), 1u);
            EXPECT_EQ(chunks[0].name, c.chunk);
            EXPECT_EQ(chunks[0].data, c.data);
            EXPECT_TRUE(chunks[0].crc_ok);
        }
        png_destroy_write_struct(&ctx, nullptr);
    }
}

// For a palette image a bad count is an error, where the RGB row of the table gets a warning with
// the same text. The calls share one context, so their order matters: the refused ones come first
// and must leave the sink empty.
TEST(Emitters, PaletteStateAndFatalPaletteCounts) {
    Capture cap;
    Sink sink;
    png_struct *ctx = new_writer(&cap, &sink);
    ctx->color_type = PNG_COLOR_TYPE_PALETTE;
    // 257 entries, so that the pointer covers even the count that is too large.
    std::vector<png_palette_color> p(257, png_palette_color{9, 9, 9});
    EXPECT_TRUE(raises(ctx, [&] { png_write_PLTE(ctx, p.data(), 0); }));
    EXPECT_TRUE(raises(ctx, [&] { png_write_PLTE(ctx, p.data(), 257); }));
    EXPECT_EQ(cap.errors, std::vector<std::string>(2, "Invalid number of colors in palette"));
    EXPECT_TRUE(sink.bytes.empty());
    ASSERT_FALSE(raises(ctx, [&] { png_write_PLTE(ctx, p.data(), 256); }));
    // The highest valid count is one more than a byte holds, so this also shows that the field
    // keeps 256 rather than 0.
    EXPECT_EQ(ctx->palette_entries, 256);
    EXPECT_TRUE(ctx->mode & PNG_MODE_PLTE);
    // The flag makes a count of 0 valid for a palette image, the same count that raised above;
    // there is no entry to read, so null will do.
    ctx->mng_features = PNG_MNG_EMPTY_PLTE;
    // Drops the 256-entry chunk, so index 0 below is the empty PLTE.
    sink.bytes.clear();
    ASSERT_FALSE(raises(ctx, [&] { png_write_PLTE(ctx, nullptr, 0); }));
    EXPECT_EQ(parse_chunks(sink.bytes).at(0).data.size(), 0u);
    png_write_IEND(ctx);
    EXPECT_TRUE(ctx->mode & PNG_MODE_IEND);
    png_destroy_write_struct(&ctx, nullptr);
}

// A library in a server says what is wrong through the warning callback
// only: the white point warnings print nothing beside it.
TEST(Emitters, WhitePointWarningsPrintNothing) {
    Capture cap;
    Sink sink;
    png_struct *ctx = new_writer(&cap, &sink);
    // Capturing starts after the context exists, so only the two calls below can add to the text.
    testing::internal::CaptureStderr();
    // 0.9 + 0.1 stays within the sum limit of 1, so x above 0.8 is what is wrong, here and in the
    // fixed call with 90000.
    png_write_cHRM(ctx, 0.9, 0.1, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06);
    png_write_cHRM_fixed(ctx, 90000, 10000, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(cap.warnings, (std::vector<std::string>{"Invalid cHRM white point specified",
                                                      "Invalid fixed cHRM white point specified"}));
    png_destroy_write_struct(&ctx, nullptr);
}

TEST(Emitters, ScaleNumbersUseAFullStopInEveryLocale) {
    const std::string saved = switch_to_decimal_comma_locale();
    if (saved.empty()) GTEST_SKIP() << "no locale with a decimal comma installed";
    Capture cap;
    Sink sink;
    png_struct *ctx = new_writer(&cap, &sink);
    png_write_sCAL(ctx, 1, 1.5, 0.25);
    // Put back before the checks: the locale belongs to the whole process, and a failed ASSERT
    // leaves the test at once, which would carry the decimal comma into later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    auto chunks = parse_chunks(sink.bytes);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].data,
              text_bytes(std::string("\x01" "1.500000000000e+00\0" "2.500000000000e-01", 38)));
    png_destroy_write_struct(&ctx, nullptr);
}

}  // namespace
