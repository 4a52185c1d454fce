// Chunk handlers driven by png_read_info over small hand-built files: for
// each case the exact warnings (in order), the error if any, and what ended
// up in the information record.
#include "tests/read/stream.h"

#include <cctype>
#include <cstring>
#include <functional>

using namespace lumora_test;

namespace {

using Chunks = std::vector<std::pair<const char *, Bytes>>;
using Check = std::function<void(Session &)>;
using Setup = std::function<void(png_struct *)>;

// Entry i holds 10i, 10i+1 and 10i+2, so a value read back shows both its entry and its channel:
// entry 2 is 20, 21, 22. Values stay distinct up to entry 25 (250, 251, 252); from entry 26 on the
// cast wraps, 260 becoming 4.
Bytes palette(int entries) {
    Bytes b;
    for (int i = 0; i < entries; ++i) {
        b.push_back(static_cast<unsigned char>(10 * i));
        b.push_back(static_cast<unsigned char>(10 * i + 1));
        b.push_back(static_cast<unsigned char>(10 * i + 2));
    }
    return b;
}

// Joins the values as consecutive 32-bit fields; eight of them make a full cHRM body, in the order
// white, red, green, blue, x before y. The type is unsigned so that a case can pass 0xFFFFFFFF:
// with y = 2 that sums to 1 in 32 bits, which must still be rejected although the wrapped sum
// looks small.
Bytes chrm(std::initializer_list<uint32_t> v) {
    Bytes b;
    for (uint32_t x : v) {
        Bytes e = be32(x);
        b.insert(b.end(), e.begin(), e.end());
    }
    return b;
}

// Coordinates are scaled by 100000, so 64000 means 0.64. This must stay above kCases: both are
// initialised at run time in order of definition, and the table copies these bytes.
const Bytes kSrgbChrm = chrm({31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000});

// Body of an iCCP chunk: the name "icc" with its NUL, the method byte, then the compressed
// profile. The explicit length 4 is needed because a std::string built from the bare literal would
// stop before the NUL. The data is deflated whatever the method byte says, so a case can vary that
// byte alone.
Bytes iccp(const Bytes &profile, unsigned char method = 0) {
    return cat({bytes_of(std::string("icc\0", 4)), {method}, zlib_compress(profile)});
}

// The payload goes in as given, not compressed here, so that cases can pass cut, corrupt or empty
// data. The 0 ahead of the method byte ends the keyword.
Bytes ztxt(const std::string &key, const Bytes &payload, unsigned char method = 0) {
    return cat({bytes_of(key), {0, method}, payload});
}

// Works on its own copy and cuts bytes off the end. The caller must keep drop no larger than the
// size, since the unsigned subtraction would otherwise wrap to a huge length.
Bytes truncated(Bytes b, size_t drop) {
    b.resize(b.size() - drop);
    return b;
}

// One row of the table, filled by position, so a field that is moved or inserted shifts the
// meaning of every row. Only the last field has a default and may be left out.
struct Case {
    // Also the source of the test's name, so it has to differ from row to row.
    const char *what;
    // The image's colour type; the chunks follow IHDR (a type written with
    // a trailing '!' gets a wrong CRC), then IDAT and IEND.
    int color_type;
    Chunks chunks;
    // Compared as a whole list: an extra, missing or reordered warning fails the case, and an
    // empty list demands silence. It applies to reads that end in an error too.
    std::vector<std::string> warnings;
    // Matched in full, including any chunk name in front. A character that is no letter appears
    // there as bracketed hex, so the type pr_t is reported as pr[5F]t.
    const char *error;  // null when png_read_info must succeed
    // Runs only after a successful read, so rows that expect an error pass null.
    Check check;
    Setup setup = nullptr;  // run on the context before reading
};

// The chunk callback is a plain function and its user pointer is passed as null, so it reports
// what it saw through these two globals.
int g_callback_calls;
std::string g_callback_data;
// The positive return value tells the reader that the chunk has been dealt with, which is why the
// matching case expects nothing in the unknown chunk list. The bytes are copied by size during the
// call, so nothing depends on the chunk's memory afterwards or on a terminator.
int keep_it(png_struct *, png_unknown_record *chunk) {
    ++g_callback_calls;
    g_callback_data.assign(reinterpret_cast<char *>(chunk->data), chunk->size);
    return 1;
}

// A chunk list has five bytes per entry, four letters and a NUL. The count passed along with it is
// in entries, hence 1 and not 5.
const unsigned char kIdatList[] = {'I', 'D', 'A', 'T', 0};
const unsigned char kCritList[] = {'X', 'Y', 'Z', 'W', 0};

// Colour types are those of the PNG format: 0 gray, 2 RGB, 3 palette, 4 gray with alpha. Limits
// are probed just past the edge: a white x of 80001 against 80000, a red sum of 64000 + 36001 =
// 100001 against 100000. Most rejected ancillary chunks cost only a warning and leave their valid
// flag clear, while the read goes on.
const Case kCases[] = {
    // gAMA
    {"gAMA after PLTE is stored with a warning", 3, {{"PLTE", palette(2)}, {"gAMA", be32(45455)}},
     {"Out of place gAMA chunk"}, nullptr,
     [](Session &s) {
         // The warning about the position does not stop the value from being taken, in the record
         // and in the context alike.
         EXPECT_TRUE(s.info->valid & PNG_VALID_gAMA);
         EXPECT_EQ(s.info->gamma_fixed, 45455);
         // The fixed form is scaled by 100000, so 45455 becomes 0.45455.
         EXPECT_FLOAT_EQ(s.ctx->file_gamma, 0.45455f);
         EXPECT_EQ(s.ctx->file_gamma_fixed, 45455);
     }},
    {"gAMA of 0 is ignored", 2, {{"gAMA", be32(0)}}, {"Ignoring gAMA chunk with gamma=0"}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_gAMA); }},
    {"gAMA with the top bit set is ignored, not taken as negative", 2,
     {{"gAMA", be32(0x80000000u)}}, {"Ignoring gAMA chunk with negative gamma"}, nullptr,
     [](Session &s) {
         EXPECT_FALSE(s.info->valid & PNG_VALID_gAMA);
         // The context must stay untouched as well: 0x80000000 would be negative if read as a
         // signed number.
         EXPECT_EQ(s.ctx->file_gamma, 0.0f);
     }},
    {"gAMA after sRGB within range is silent", 2, {{"sRGB", {0}}, {"gAMA", be32(45455)}}, {},
     nullptr, [](Session &s) { EXPECT_EQ(s.info->gamma_fixed, 45455); }},
    {"gAMA after sRGB out of range is dropped", 2, {{"sRGB", {0}}, {"gAMA", be32(100000)}},
     {"Ignoring incorrect gAMA value when sRGB is also present"}, nullptr,
     [](Session &s) { EXPECT_EQ(s.info->gamma_fixed, 45455); }},
    {"second gAMA is a duplicate", 2, {{"gAMA", be32(50000)}, {"gAMA", be32(60000)}},
     {"Duplicate gAMA chunk"}, nullptr,
     [](Session &s) { EXPECT_EQ(s.info->gamma_fixed, 50000); }},
    {"gAMA of 3 bytes", 2, {{"gAMA", {0, 0, 1}}}, {"Incorrect gAMA chunk length"}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_gAMA); }},
    {"gAMA with a wrong CRC is discarded", 2, {{"gAMA!", be32(50000)}}, {"gAMA: CRC error"}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_gAMA); }},

    // sBIT
    {"sBIT of a palette image", 3, {{"sBIT", {5, 6, 7}}, {"PLTE", palette(2)}}, {}, nullptr,
     [](Session &s) {
         const png_sig_bits &b = s.info->significant_bits;
         // Three bytes for red, green and blue, although each pixel is a single index; they
         // describe the palette's colours. No alpha byte is sent, so alpha stays 0.
         EXPECT_EQ(b.red, 5);
         EXPECT_EQ(b.green, 6);
         EXPECT_EQ(b.blue, 7);
         EXPECT_EQ(b.alpha, 0);
     }},
    {"sBIT of a gray image fills every colour member", 0, {{"sBIT", {4}}}, {}, nullptr,
     [](Session &s) {
         const png_sig_bits &b = s.info->significant_bits;
         // The one byte is copied to the colour members, so code that looks only at red, green or
         // blue still finds 4.
         EXPECT_EQ(b.gray, 4);
         EXPECT_EQ(b.red, 4);
         EXPECT_EQ(b.blue, 4);
     }},
    {"sBIT of 4 bytes in an RGB image", 2, {{"sBIT", {1, 2, 3, 4}}}, {"Incorrect sBIT chunk length"},
     nullptr, [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_sBIT); }},

    // cHRM
    {"cHRM is stored in both forms", 2, {{"cHRM", kSrgbChrm}}, {}, nullptr,
     [](Session &s) {
         // First and last of the eight values, so a shift anywhere in between would show.
         EXPECT_EQ(s.info->white_x_fixed, 31270);
         EXPECT_EQ(s.info->blue_y_fixed, 6000);
         // The floating form is 64000 / 100000; 0.64 has no exact binary value, hence the
         // tolerance.
         EXPECT_NEAR(s.info->red_x, 0.64, 1e-6);
     }},
    {"cHRM white x above 80000", 2, {{"cHRM", chrm({80001, 10000, 1, 1, 1, 1, 1, 1})}},
     {"Invalid cHRM white point"}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_cHRM); }},
    {"cHRM red point summing above 100000", 2,
     {{"cHRM", chrm({31270, 32900, 64000, 36001, 1, 1, 1, 1})}}, {"Invalid cHRM red point"},
     nullptr, [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_cHRM); }},
    {"cHRM blue point with a wrapping 32-bit sum", 2,
     {{"cHRM", chrm({31270, 32900, 64000, 33000, 30000, 60000, 0xFFFFFFFFu, 2})}},
     {"Invalid cHRM blue point"}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_cHRM); }},
    {"cHRM near sRGB with sRGB present is never stored", 2,
     {{"sRGB", {0}}, {"cHRM", chrm({31000, 32900, 64000, 33000, 30000, 60000, 15000, 6000})}}, {},
     nullptr, [](Session &s) { EXPECT_EQ(s.info->white_x_fixed, 31270); }},
    {"cHRM far from sRGB with sRGB present", 2,
     {{"sRGB", {0}}, {"cHRM", chrm({20000, 32900, 64000, 33000, 30000, 60000, 15000, 6000})}},
     {"Ignoring incorrect cHRM value when sRGB is also present"}, nullptr,
     [](Session &s) { EXPECT_EQ(s.info->white_x_fixed, 31270); }},

    // sRGB
    {"sRGB intent 3", 2, {{"sRGB", {3}}}, {}, nullptr,
     [](Session &s) {
         // 3 is the highest intent accepted; the next case shows 4 being refused.
         EXPECT_EQ(s.info->srgb_intent, 3);
         // The chunk itself carries only the intent. The handler fills in the matching gamma and
         // chromaticities, so both are present without a gAMA or cHRM chunk.
         EXPECT_EQ(s.info->gamma_fixed, 45455);
         EXPECT_TRUE(s.info->valid & PNG_VALID_cHRM);
     }},
    {"sRGB intent 4", 2, {{"sRGB", {4}}}, {"Unknown sRGB intent"}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_sRGB); }},
    {"sRGB after a far gAMA and cHRM warns and still overrides them", 2,
     {{"gAMA", be32(100000)}, {"cHRM", chrm({20000, 32900, 64000, 33000, 30000, 60000, 15000, 6000})},
      {"sRGB", {1}}},
     {"Ignoring incorrect gAMA value when sRGB is also present",
      "Ignoring incorrect cHRM value when sRGB is also present"},
     nullptr,
     [](Session &s) {
         // The earlier chunks had already stored 100000 and 20000. sRGB replaces them, so the
         // result is the same whichever side comes first.
         EXPECT_EQ(s.info->gamma_fixed, 45455);
         EXPECT_EQ(s.info->white_x_fixed, 31270);
     }},
    {"sRGB twice", 2, {{"sRGB", {0}}, {"sRGB", {1}}}, {"Duplicate sRGB chunk"}, nullptr,
     [](Session &s) { EXPECT_EQ(s.info->srgb_intent, 0); }},

    // iCCP
    {"iCCP profile of its declared size", 2, {{"iCCP", iccp(cat({be32(8), bytes_of("abcd")}))}}, {},
     nullptr,
     [](Session &s) {
         // Asserted, not just expected, because the lines below follow pointers that are set only
         // when a profile was stored.
         ASSERT_TRUE(s.info->valid & PNG_VALID_iCCP);
         EXPECT_STREQ(s.info->iccp_name, "icc");
         // The profile's first four bytes declare its total size, themselves included: 4 + the 4
         // letters = 8. Declaring 6 for the same data keeps 6 bytes, and declaring 20 drops the
         // profile.
         EXPECT_EQ(s.info->iccp_profile_length, 8u);
         // Offset 4 skips the size field.
         EXPECT_EQ(std::memcmp(s.info->iccp_profile + 4, "abcd", 4), 0);
     }},
    {"iCCP longer than declared keeps the declared size", 2,
     {{"iCCP", iccp(cat({be32(6), bytes_of("abcd")}))}}, {}, nullptr,
     [](Session &s) { EXPECT_EQ(s.info->iccp_profile_length, 6u); }},
    {"iCCP shorter than declared", 2, {{"iCCP", iccp(cat({be32(20), bytes_of("abcd")}))}},
     {"Ignoring truncated iCCP profile."}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_iCCP); }},
    {"iCCP without a name terminator", 2, {{"iCCP", bytes_of("nameonly")}},
     {"Malformed iCCP chunk"}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_iCCP); }},
    {"iCCP with a 2-byte profile", 2, {{"iCCP", iccp({1, 2})}},
     {"Profile size field missing from iCCP chunk"}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_iCCP); }},
    {"iCCP with method 1 is inflated all the same", 2,
     {{"iCCP", iccp(cat({be32(4)}), 1)}}, {"Ignoring nonzero compression type in iCCP chunk"},
     nullptr, [](Session &s) { EXPECT_EQ(s.info->iccp_profile_length, 4u); }},

    // tRNS
    {"tRNS of a gray image", 0, {{"tRNS", be16(0x1234)}}, {}, nullptr,
     [](Session &s) {
         // The two bytes differ, so a swap would show. The image has 4-bit samples, yet the value
         // is stored whole, without being cut to that depth.
         EXPECT_EQ(s.info->trans_color.gray, 0x1234);
         // A gray image has one transparent colour and no alpha list, and this counts as 1.
         EXPECT_EQ(s.info->transparency_count, 1);
         EXPECT_EQ(s.ctx->transparency_count, 1);
     }},
    {"tRNS of an RGB image", 2, {{"tRNS", cat({be16(1), be16(2), be16(3)})}}, {}, nullptr,
     [](Session &s) {
         // Six bytes, two for each channel, with different values so that a mix-up of channels is
         // caught.
         EXPECT_EQ(s.info->trans_color.red, 1);
         EXPECT_EQ(s.info->trans_color.green, 2);
         EXPECT_EQ(s.info->trans_color.blue, 3);
     }},
    {"tRNS of a palette image", 3, {{"PLTE", palette(3)}, {"tRNS", {9, 8}}}, {}, nullptr,
     [](Session &s) {
         // Fewer alphas than palette entries is allowed: two here for a palette of three. Only a
         // longer list is refused, as the next case shows with three for two.
         EXPECT_EQ(s.info->transparency_count, 2);
         EXPECT_EQ(s.info->trans_alpha[0], 9);
         EXPECT_EQ(s.info->trans_alpha[1], 8);
     }},
    {"tRNS longer than the palette", 3, {{"PLTE", palette(2)}, {"tRNS", {9, 8, 7}}},
     {"Incorrect tRNS chunk length"}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_tRNS); }},
    {"tRNS of length 0", 3, {{"PLTE", palette(2)}, {"tRNS", {}}}, {"Zero length tRNS chunk"},
     nullptr, [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_tRNS); }},
    {"tRNS before PLTE", 3, {{"tRNS", {1}}, {"PLTE", palette(2)}},
     {"Missing PLTE before tRNS", "Incorrect tRNS chunk length"}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_tRNS); }},
    {"tRNS with an alpha channel", 4, {{"tRNS", be16(0)}}, {"tRNS chunk not allowed with alpha channel"},
     nullptr, [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_tRNS); }},
    {"tRNS of 3 bytes in a gray image", 0, {{"tRNS", {0, 0, 0}}}, {"Incorrect tRNS chunk length"},
     nullptr, [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_tRNS); }},

    // bKGD
    {"bKGD index equal to the palette size", 3, {{"PLTE", palette(2)}, {"bKGD", {2}}},
     {"Incorrect bKGD chunk index value"}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_bKGD); }},
    {"bKGD index takes its colour from the palette", 3, {{"PLTE", palette(2)}, {"bKGD", {1}}}, {},
     nullptr,
     [](Session &s) {
         // Index 1 is the last valid one for two entries; index 2 is refused in the case above.
         EXPECT_EQ(s.info->background.index, 1);
         // Entry 1 of the test palette is 10, 11, 12, so the colour must have been looked up when
         // the chunk was read. This is why bKGD needs PLTE ahead of it in a palette image.
         EXPECT_EQ(s.info->background.red, 10);
         EXPECT_EQ(s.info->background.blue, 12);
     }},
    {"bKGD before PLTE in a palette image", 3, {{"bKGD", {0}}, {"PLTE", palette(2)}},
     {"Missing PLTE before bKGD"}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_bKGD); }},
    {"bKGD of a gray image", 0, {{"bKGD", be16(77)}}, {}, nullptr,
     [](Session &s) {
         // The gray level is also copied to the colour members, as with sBIT.
         EXPECT_EQ(s.info->background.gray, 77);
         EXPECT_EQ(s.info->background.green, 77);
     }},
    {"bKGD of an RGB image", 2, {{"bKGD", cat({be16(1), be16(2), be16(3)})}}, {}, nullptr,
     [](Session &s) { EXPECT_EQ(s.info->background.blue, 3); }},
    {"bKGD of 2 bytes in an RGB image", 2, {{"bKGD", be16(1)}}, {"Incorrect bKGD chunk length"},
     nullptr, [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_bKGD); }},

    // hIST
    {"hIST of the palette's size", 3, {{"PLTE", palette(2)}, {"hIST", cat({be16(5), be16(6)})}},
     {}, nullptr,
     [](Session &s) {
         // Guards the array access below, since the histogram exists only when the flag is set.
         ASSERT_TRUE(s.info->valid & PNG_VALID_hIST);
         // Two entries need exactly 4 bytes, two for each; the second entry proves the step
         // between them.
         EXPECT_EQ(s.info->histogram[1], 6);
     }},
    {"hIST of odd length", 3, {{"PLTE", palette(2)}, {"hIST", {0, 5, 0}}},
     {"Incorrect hIST chunk length"}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_hIST); }},
    {"hIST before PLTE", 3, {{"hIST", be16(1)}, {"PLTE", palette(1)}}, {"Missing PLTE before hIST"},
     nullptr, [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_hIST); }},

    // PLTE, IHDR, IEND, IDAT position
    {"PLTE of 769 bytes in an RGB image", 2, {{"PLTE", Bytes(769, 0)}}, {"Invalid palette chunk"},
     nullptr, [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_PLTE); }},
    {"PLTE of 769 bytes in a palette image", 3, {{"PLTE", Bytes(769, 0)}}, {},
     "Invalid palette chunk", nullptr},
    {"PLTE in a gray image is ignored yet seen", 0, {{"PLTE", palette(2)}},
     {"Ignoring PLTE chunk in grayscale PNG"}, nullptr,
     [](Session &s) {
         // Two separate facts: the valid flag says a palette was stored, the mode flag that the
         // chunk was met.
         EXPECT_FALSE(s.info->valid & PNG_VALID_PLTE);
         EXPECT_TRUE(s.ctx->mode & PNG_MODE_PLTE);
     }},
    {"PLTE stored in context and record", 3, {{"PLTE", palette(3)}}, {}, nullptr,
     [](Session &s) {
         // The count is kept twice, in the record and in the context, and the two have to agree.
         EXPECT_EQ(s.info->palette_entries, 3);
         EXPECT_EQ(s.ctx->palette_entries, 3);
         // Entry 2 is 20, 21, 22, so green is 21.
         EXPECT_EQ(s.info->palette[2].green, 21);
     }},
    {"second PLTE", 3, {{"PLTE", palette(2)}, {"PLTE", palette(2)}}, {}, "Duplicate PLTE chunk",
     nullptr},
    {"IEND before any image data", 2, {{"IEND", {}}}, {}, "No image in file", nullptr},
    {"second IHDR", 2, {{"IHDR", Bytes(13, 0)}}, {}, "Out of place IHDR", nullptr},
    {"palette image without PLTE", 3, {}, {}, "Missing PLTE before IDAT", nullptr},

    // pHYs, oFFs, tIME
    {"pHYs values", 2, {{"pHYs", cat({be32(2835), be32(5670), {1}})}}, {}, nullptr,
     [](Session &s) {
         // The two densities differ so that swapped axes would be noticed; the ninth byte is the
         // unit.
         EXPECT_EQ(s.info->x_pixels_per_unit, 2835u);
         EXPECT_EQ(s.info->y_pixels_per_unit, 5670u);
         EXPECT_EQ(s.info->phys_unit, 1);
     }},
    {"pHYs of 8 bytes", 2, {{"pHYs", Bytes(8, 0)}}, {"Incorrect pHYs chunk length"}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_pHYs); }},
    {"second pHYs", 2, {{"pHYs", Bytes(9, 0)}, {"pHYs", Bytes(9, 1)}}, {"Duplicate pHYs chunk"},
     nullptr, [](Session &s) { EXPECT_EQ(s.info->phys_unit, 0); }},
    {"oFFs takes signed offsets", 2, {{"oFFs", cat({be32(0xFFFFFFFBu), be32(7), {1}})}}, {},
     nullptr,
     [](Session &s) {
         // 0xFFFFFFFB is 2^32 - 5, which is -5 as a signed 32-bit number.
         EXPECT_EQ(s.info->x_offset, -5);
         EXPECT_EQ(s.info->y_offset, 7);
         EXPECT_EQ(s.info->offset_unit, 1);
     }},
    {"tIME values", 2, {{"tIME", cat({be16(2006), {6, 27, 14, 5, 9}})}}, {}, nullptr,
     [](Session &s) {
         // The year takes two bytes, then month, day, hour, minute and second take one each, 7 in
         // total. Checking the first and last fields catches a shift between them.
         EXPECT_EQ(s.info->modification_time.year, 2006);
         EXPECT_EQ(s.info->modification_time.second, 9);
     }},
    {"second tIME", 2, {{"tIME", Bytes(7, 1)}, {"tIME", Bytes(7, 2)}}, {"Duplicate tIME chunk"},
     nullptr, [](Session &s) { EXPECT_EQ(s.info->modification_time.month, 1); }},
    {"tIME of 6 bytes", 2, {{"tIME", Bytes(6, 1)}}, {"Incorrect tIME chunk length"}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_tIME); }},

    // pCAL
    {"pCAL of type 0 with its 2 parameters", 2,
     {{"pCAL", cat({bytes_of(std::string("temp\0", 5)), be32(0xFFFFFFFFu), be32(100), {0, 2},
                    bytes_of(std::string("K\0" "1.5\0" "-2", 9))})}},
     {}, nullptr,
     [](Session &s) {
         // The strings below are reached through pointers, so the test must stop here if the chunk
         // was rejected.
         ASSERT_TRUE(s.info->valid & PNG_VALID_pCAL);
         EXPECT_STREQ(s.info->pcal_purpose, "temp");
         // The end points are signed: 0xFFFFFFFF reads as -1.
         EXPECT_EQ(s.info->pcal_x0, -1);
         EXPECT_EQ(s.info->pcal_x1, 100);
         EXPECT_STREQ(s.info->pcal_units, "K");
         // The bytes {0, 2} are the equation type and the parameter count. The length 9 takes in
         // the literal's own closing NUL, so the last parameter arrives terminated. The literals
         // are split because a digit right after \0 would be read as part of the octal escape.
         EXPECT_STREQ(s.info->pcal_params[0], "1.5");
         EXPECT_STREQ(s.info->pcal_params[1], "-2");
     }},
    {"pCAL of type 0 with 3 parameters", 2,
     {{"pCAL", cat({bytes_of(std::string("p\0", 2)), be32(0), be32(1), {0, 3},
                    bytes_of(std::string("u\0" "1\0" "2\0" "3", 8))})}},
     {"Invalid pCAL parameters for equation type"}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_pCAL); }},
    {"pCAL of type 7 with 1 parameter", 2,
     {{"pCAL", cat({bytes_of(std::string("p\0", 2)), be32(0), be32(1), {7, 1},
                    bytes_of(std::string("u\0" "9", 3))})}},
     {"Unrecognized equation type for pCAL chunk"}, nullptr,
     [](Session &s) {
         // An unknown equation type only warns and the chunk is still stored, whereas a wrong
         // parameter count for type 0 discards it.
         ASSERT_TRUE(s.info->valid & PNG_VALID_pCAL);
         // Here the chunk ends right after the 9, with no NUL, so the string compared has to be
         // terminated by the handler.
         EXPECT_STREQ(s.info->pcal_params[0], "9");
     }},
    {"pCAL too short after its purpose", 2, {{"pCAL", bytes_of(std::string("p\0abcdefghij", 12))}},
     {"Invalid pCAL data"}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_pCAL); }},
    {"pCAL with fewer parameter strings than its count", 2,
     {{"pCAL", cat({bytes_of(std::string("p\0", 2)), be32(0), be32(1), {0, 2},
                    bytes_of(std::string("units", 5))})}},
     {"Invalid pCAL data"}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_pCAL); }},
    {"pCAL of type 0 and no parameters claimed", 2,
     {{"pCAL", cat({bytes_of(std::string("p\0", 2)), be32(0), be32(1), {9, 0},
                    bytes_of(std::string("u\0", 2))})}},
     {"Unrecognized equation type for pCAL chunk", "No memory for pCAL params."}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_pCAL); }},

    // sCAL
    {"sCAL numbers", 2, {{"sCAL", bytes_of(std::string("\x01" "1.5\0" "2e-3", 9))}}, {}, nullptr,
     [](Session &s) {
         // The unit is one raw byte, followed by two numbers in text form. The literal is split
         // after \x01 because a hex escape would swallow the digits that follow.
         EXPECT_EQ(s.info->scal_unit, 1);
         EXPECT_DOUBLE_EQ(s.info->scal_width, 1.5);
         // Exponents are accepted, 2e-3 being 0.002. The height runs to the end of the chunk,
         // which has no closing NUL: 1 + 4 + 4 = 9 bytes.
         EXPECT_DOUBLE_EQ(s.info->scal_height, 0.002);
     }},
    {"sCAL width with a trailing letter", 2, {{"sCAL", bytes_of(std::string("\x01" "1.5x\0" "2", 7))}},
     {"malformed width string in sCAL chunk"}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_sCAL); }},
    {"sCAL height with a trailing letter", 2,
     {{"sCAL", bytes_of(std::string("\x01" "1.5\0" "2q", 7))}},
     {"malformed height string in sCAL chunk"}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_sCAL); }},
    {"sCAL width of 0", 2, {{"sCAL", bytes_of(std::string("\x01" "0\0" "2", 4))}},
     {"Invalid sCAL data"}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_sCAL); }},
    {"sCAL without a separator", 2, {{"sCAL", bytes_of("\x01" "1.5")}}, {"Invalid sCAL data"},
     nullptr, [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_sCAL); }},
    {"sCAL of no bytes", 2, {{"sCAL", {}}}, {"Invalid sCAL data"}, nullptr,
     [](Session &s) { EXPECT_FALSE(s.info->valid & PNG_VALID_sCAL); }},

    // tEXt, zTXt
    {"tEXt keyword and text", 2, {{"tEXt", bytes_of(std::string("Title\0Hello", 11))}}, {}, nullptr,
     [](Session &s) {
         // Stops the test before element 0 is read from an empty list; the text cases below do the
         // same.
         ASSERT_EQ(s.info->text_count, 1);
         EXPECT_STREQ(s.info->text[0].key, "Title");
         // The text has no NUL in the chunk (5 + 1 + 5 = 11 bytes), yet it must come back as a C
         // string.
         EXPECT_STREQ(s.info->text[0].text, "Hello");
         EXPECT_EQ(s.info->text[0].compression, PNG_TEXT_PLAIN);
     }},
    {"tEXt without a NUL is all keyword", 2, {{"tEXt", bytes_of("abc")}}, {}, nullptr,
     [](Session &s) {
         ASSERT_EQ(s.info->text_count, 1);
         EXPECT_STREQ(s.info->text[0].key, "abc");
         // An empty string and not a null pointer, which this comparison would tell apart.
         EXPECT_STREQ(s.info->text[0].text, "");
     }},
    {"zTXt inflated", 2, {{"zTXt", ztxt("Comment", zlib_compress(bytes_of("hello world")))}}, {},
     nullptr,
     [](Session &s) {
         ASSERT_EQ(s.info->text_count, 1);
         EXPECT_STREQ(s.info->text[0].key, "Comment");
         EXPECT_STREQ(s.info->text[0].text, "hello world");
         // Records how the text was stored in the file; the text itself is already inflated.
         EXPECT_EQ(s.info->text[0].compression, PNG_TEXT_DEFLATE);
     }},
    {"zTXt without a NUL", 2, {{"zTXt", bytes_of("key")}},
     {"Zero length zTXt chunk", "Unknown zTXt compression type -1"}, nullptr,
     [](Session &s) {
         // The entry is kept in spite of both warnings: the whole chunk becomes the keyword and
         // the text is empty.
         ASSERT_EQ(s.info->text_count, 1);
         EXPECT_STREQ(s.info->text[0].key, "key");
         EXPECT_STREQ(s.info->text[0].text, "");
     }},
    {"zTXt of method 1 is inflated as method 0", 2,
     {{"zTXt", ztxt("k", zlib_compress(bytes_of("abc")), 1)}},
     {"Unknown compression type in zTXt chunk"}, nullptr,
     [](Session &s) {
         ASSERT_EQ(s.info->text_count, 1);
         // The unknown method costs a warning, but the data is still treated as deflate.
         EXPECT_STREQ(s.info->text[0].text, "abc");
     }},
    {"zTXt truncated payload", 2, {{"zTXt", ztxt("k", truncated(zlib_compress(Bytes(5000, 'a')), 8))}},
     {"Incomplete compressed datastream in zTXt chunk"}, nullptr,
     [](Session &s) {
         ASSERT_EQ(s.info->text_count, 1);
         // Nothing inflated before the cut is handed over. The keyword survives with an empty
         // text, so a reader still learns that the entry was there.
         EXPECT_STREQ(s.info->text[0].text, "");
     }},
    {"zTXt corrupt payload", 2, {{"zTXt", ztxt("k", {0x78, 0x9c, 0xff, 0xff, 0xff, 0xff})}},
     {"invalid block type", "Data error in compressed datastream in zTXt chunk"}, nullptr,
     [](Session &s) {
         ASSERT_EQ(s.info->text_count, 1);
         // Corrupt data ends like truncated data, with an empty text. Its two warnings come in
         // order, zlib's own message first and the handler's after it.
         EXPECT_STREQ(s.info->text[0].text, "");
     }},
    {"zTXt with an empty payload", 2, {{"zTXt", ztxt("k", {})}},
     {"Incomplete compressed datastream in zTXt chunk"}, nullptr,
     [](Session &s) { ASSERT_EQ(s.info->text_count, 1); }},
    {"zTXt whose keyword ends the data", 2, {{"zTXt", bytes_of(std::string("k\0", 2))}},
     {"Incomplete compressed datastream in zTXt chunk"}, nullptr,
     [](Session &s) {
         ASSERT_EQ(s.info->text_count, 1);
         // Neither method byte nor data follows the NUL, which is treated like an empty payload:
         // one warning, and the entry stays.
         EXPECT_STREQ(s.info->text[0].key, "k");
     }},

    // sPLT
    {"sPLT of depth 8", 2,
     {{"sPLT", cat({bytes_of(std::string("six\0", 4)), {8}, {1, 2, 3, 4}, be16(500), {5, 6, 7, 8},
                    be16(600)})}},
     {}, nullptr,
     [](Session &s) {
         // At depth 8 an entry has four 1-byte samples and a 2-byte frequency, 6 bytes in all, so
         // the 12 bytes give two entries. The 13 bytes in a later case do not divide by 6 and are
         // refused.
         ASSERT_EQ(s.info->splt_palette_count, 1u);
         const png_suggested_palette &p = s.info->splt_palettes[0];
         EXPECT_STREQ(p.name, "six");
         EXPECT_EQ(p.depth, 8);
         ASSERT_EQ(p.entry_count, 2);
         // The second entry is checked because it is right only if the first one was stepped over
         // by exactly 6 bytes.
         EXPECT_EQ(p.entries[1].red, 5);
         EXPECT_EQ(p.entries[1].alpha, 8);
         EXPECT_EQ(p.entries[1].frequency, 600);
     }},
    {"sPLT of depth 16", 2,
     {{"sPLT", cat({bytes_of(std::string("w\0", 2)), {16}, be16(1000), be16(2000), be16(3000),
                    be16(4000), be16(7)})}},
     {}, nullptr,
     [](Session &s) {
         ASSERT_EQ(s.info->splt_palette_count, 1u);
         // At depth 16 the samples take 2 bytes each, so an entry is 4 * 2 + 2 = 10 bytes and this
         // chunk holds one. Blue is the third sample.
         EXPECT_EQ(s.info->splt_palettes[0].entries[0].blue, 3000);
         EXPECT_EQ(s.info->splt_palettes[0].entries[0].frequency, 7);
     }},
    {"sPLT of depth 8 with 13 bytes of entries", 2,
     {{"sPLT", cat({bytes_of(std::string("p\0", 2)), {8}, Bytes(13, 1)})}},
     {"sPLT chunk has bad length"}, nullptr,
     [](Session &s) { EXPECT_EQ(s.info->splt_palette_count, 0u); }},
    {"sPLT without its depth byte", 2, {{"sPLT", bytes_of(std::string("p\0", 2))}},
     {"malformed sPLT chunk"}, nullptr, [](Session &s) { EXPECT_EQ(s.info->splt_palette_count, 0u); }},
    {"sPLT without entries", 2, {{"sPLT", bytes_of(std::string("p\0\x08", 3))}},
     {"sPLT chunk requires too much memory"}, nullptr,
     [](Session &s) { EXPECT_EQ(s.info->splt_palette_count, 0u); }},

    // Unknown chunks
    {"unknown ancillary chunk is skipped silently", 2, {{"prVt", bytes_of("xyz")}}, {}, nullptr,
     [](Session &s) { EXPECT_EQ(s.info->unknown_chunk_count, 0u); }},
    {"unknown ancillary chunk kept by default", 2, {{"prVt", bytes_of("xyz")}}, {}, nullptr,
     [](Session &s) {
         // The setup passes a null list and a count of 0, which sets the default for chunks that
         // are not listed. Without it the same chunk is skipped, as in the case above.
         ASSERT_EQ(s.info->unknown_chunk_count, 1u);
         EXPECT_STREQ(s.info->unknown_chunks[0].name, "prVt");
         EXPECT_EQ(s.info->unknown_chunks[0].size, 3u);
         // Compared by size, as chunk data is raw bytes and need not end in a NUL.
         EXPECT_EQ(std::memcmp(s.info->unknown_chunks[0].data, "xyz", 3), 0);
     },
     [](png_struct *ctx) { png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_IF_SAFE, nullptr, 0); }},
    {"unknown chunk handled by the callback is not stored", 2, {{"prVt", bytes_of("xyz")}}, {},
     nullptr,
     [](Session &s) {
         // The callback returned 1, so the reader does not store the chunk a second time.
         EXPECT_EQ(s.info->unknown_chunk_count, 0u);
         EXPECT_EQ(g_callback_calls, 1);
         EXPECT_EQ(g_callback_data, "xyz");
     },
     [](png_struct *ctx) {
         // Reset here so that the count is right when tests are repeated in one process. The data
         // string needs no reset, as each call overwrites it.
         g_callback_calls = 0;
         png_set_read_user_chunk_fn(ctx, nullptr, keep_it);
     }},
    {"unknown critical chunk", 2, {{"XYZW", {}}}, {}, "XYZW: unknown critical chunk", nullptr},
    {"chunk type with an underscore", 2, {{"pr_t", {}}}, {}, "pr[5F]t: invalid chunk type",
     nullptr},
    {"chunk type with a digit", 2, {{"pr1t", {}}}, {}, "pr[31]t: invalid chunk type", nullptr},
    {"unknown critical chunk kept always is stored with the keep flag", 2, {{"XYZW", {7}}}, {},
     nullptr, [](Session &s) { EXPECT_EQ(s.info->unknown_chunk_count, 1u); },
     [](png_struct *ctx) {
         // Both calls are needed. The first marks XYZW as always kept, which stops the error for
         // an unknown critical chunk; the second sets the default that turns storing on. With the
         // first alone, the next case reads without error but stores nothing.
         png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_ALWAYS, kCritList, 1);
         png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_IF_SAFE, nullptr, 0);
     }},
    {"unknown critical chunk kept always is skipped without the keep flag", 2, {{"XYZW", {7}}}, {},
     nullptr, [](Session &s) { EXPECT_EQ(s.info->unknown_chunk_count, 0u); },
     [](png_struct *ctx) { png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_ALWAYS, kCritList, 1); }},
    {"IDAT listed as always kept is stored and ends png_read_info", 2, {}, {}, nullptr,
     [](Session &s) {
         // The row lists no chunks, so this is the IDAT that the test body adds to every file.
         ASSERT_EQ(s.info->unknown_chunk_count, 1u);
         EXPECT_STREQ(s.info->unknown_chunks[0].name, "IDAT");
         // The chunk still counts as image data met, although it was stored as unknown.
         EXPECT_TRUE(s.ctx->mode & PNG_MODE_IDAT);
         // The data went into the unknown list, so none is left for row reading.
         EXPECT_EQ(s.ctx->idat_remaining, 0u);
     },
     [](png_struct *ctx) {
         png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_ALWAYS, kIdatList, 1);
         png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_IF_SAFE, nullptr, 0);
     }},
    // A critical chunk is kept only when listed as always kept (or when a
    // chunk callback takes it); if-safe does not cover it.
    {"IDAT listed as kept if safe is an unknown critical chunk", 2, {}, {},
     "IDAT: unknown critical chunk", nullptr,
     [](png_struct *ctx) {
         // Differs from the case above only in the listed mode; the default is the same, so the
         // error comes from the mode alone.
         png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_IF_SAFE, kIdatList, 1);
         png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_IF_SAFE, nullptr, 0);
     }},
    {"PLTE listed as unknown still counts as seen", 3, {{"PLTE", palette(2)}}, {}, nullptr,
     [](Session &s) {
         // The seen flag matters: a palette image that reaches IDAT without it ends in the error
         // "Missing PLTE before IDAT".
         EXPECT_TRUE(s.ctx->mode & PNG_MODE_PLTE);
         EXPECT_FALSE(s.info->valid & PNG_VALID_PLTE);
     },
     [](png_struct *ctx) {
         // Static storage keeps the list valid after this lambda returns, while the file is still
         // to be read.
         static const unsigned char plte[] = {'P', 'L', 'T', 'E', 0};
         png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_ALWAYS, plte, 1);
     }},
};

// Has no state of its own; it only ties the parameter type to the test.
class Handlers : public ::testing::TestWithParam<Case> {};

// Builds a small file from the row, reads its header part and compares warnings, error and stored
// data. Each run has its own stream and session, so only the callback globals are shared between
// cases.
TEST_P(Handlers, WarningsErrorAndStoredData) {
    const Case &c = GetParam();
    Stream s;
    // Gray and palette images get 4-bit samples and the others 8, as PNG does not allow 4 bits for
    // RGB or for gray with alpha.
    s.signature().ihdr(4, 4, c.color_type == 3 || c.color_type == 0 ? 4 : 8, c.color_type);
    for (const auto &ch : c.chunks) s.chunk_marked(ch.first, ch.second);
    // Added to every file, even when the row brings its own IEND; in that case the read fails at
    // the earlier one.
    s.idat().iend();

    Session session(s.bytes());
    // Has to come between creating the session and reading, since the settings act on chunks as
    // they are met.
    if (c.setup) c.setup(session.ctx);
    // Everything a handler has to say goes to the callbacks; nothing to
    // standard error.
    testing::internal::CaptureStderr();
    // Nothing between starting and ending the capture may leave the test early, or standard error
    // would stay redirected; the result is held in ok and judged later.
    bool ok = session.read_info();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Adds the session's messages to each failure reported below, which helps when a read stops
    // unexpectedly.
    SCOPED_TRACE(session.messages());
    // Checked ahead of the branch, so it covers failed reads as well.
    EXPECT_EQ(session.cap.warnings, c.warnings);
    if (c.error != nullptr) {
        EXPECT_FALSE(ok);
        // Exactly one error is allowed, and the assertion also protects the access to element 0.
        ASSERT_EQ(session.cap.errors.size(), 1u);
        EXPECT_EQ(session.cap.errors[0], c.error);
    } else {
        ASSERT_TRUE(ok);
        // png_read_info stops at the first IDAT, so this flag shows that every chunk before it was
        // passed.
        EXPECT_TRUE(session.ctx->mode & PNG_MODE_IDAT);
        if (c.check) c.check(session);
    }
}

// GoogleTest allows only letters, digits and underscores in these names and requires them to be
// unique, so the free text of a row is converted first. Two descriptions that differ only in
// punctuation may collide.
std::string case_name(const ::testing::TestParamInfo<Case> &info) {
    return case_name_of(info.param.what);
}

// Must follow kCases, whose rows are copied while static objects are being initialised. The tests
// appear as Chunks/Handlers.WarningsErrorAndStoredData/ plus the row's name, which can be used to
// filter for one case.
INSTANTIATE_TEST_SUITE_P(Chunks, Handlers, ::testing::ValuesIn(kCases), case_name);

}  // namespace
