// cICP, mDCV, cLLI and eXIf in the one-call layer: which colour chunk
// governs (cICP, iCCP, sRGB, then gAMA/cHRM), the decoded forms in
// lumora_info and lumora_metadata, the Exif orientation read defensively,
// encode round trips and refusals, and the screen gamma refused for PQ and
// HLG images.
#include "tests/common/png_chunks.h"
#include "tests/image/image_support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace lumora_test;

namespace {

using Bytes = std::vector<unsigned char>;

// Big-endian, as PNG stores its integers. Each cast keeps the low eight bits of the shifted value:
// 45455 is 0x0000B18F and gives {0x00, 0x00, 0xB1, 0x8F}.
Bytes u32be(uint32_t v) {
    return {Bytes::value_type(v >> 24), Bytes::value_type(v >> 16), Bytes::value_type(v >> 8),
            Bytes::value_type(v)};
}

// A 3x2 16-bit RGB image with `chunks` before its image data.
Bytes file_with(const std::vector<RawChunk> &chunks, int depth = 16) {
    ImageSpec s;
    s.width = 3;
    s.height = 2;
    s.color_type = 2;
    s.bit_depth = depth;
    Bytes f = encode_png(s);
    // Each chunk is placed relative to IDAT because the PNG colour chunks must come before the
    // image data to count. The file is rebuilt for each insertion, so an empty list returns the
    // plain encoded image unchanged.
    for (const RawChunk &c : chunks) f = insert_chunk(f, "IDAT", c);
    return f;
}

// The four cICP bytes are colour primaries, transfer function, matrix coefficients and the full
// range flag. For RGB data the matrix must be 0, so the constants here differ only in the first
// two bytes. kUnspecified and kReservedPrimaries are well formed but do not describe a colour
// space; the precedence test uses them to check that a weaker chunk takes over.
const RawChunk kPq{"cICP", {9, 16, 0, 1}};
const RawChunk kHlg{"cICP", {9, 18, 0, 1}};
const RawChunk kP3{"cICP", {12, 13, 0, 1}};
const RawChunk kUnspecified{"cICP", {2, 2, 0, 1}};
const RawChunk kReservedPrimaries{"cICP", {3, 13, 0, 1}};
const RawChunk kSrgb{"sRGB", {0}};
// gAMA holds the gamma times 100000, so 45455 stands for 0.45455, about 1/2.2.
const RawChunk kGama{"gAMA", u32be(45455)};
const RawChunk kChrm{"cHRM", [] {
                         Bytes b;
                         // White point, red, green and blue as x,y pairs, each times 100000: 31270
                         // and 32900 are the white point 0.3127, 0.3290. Eight values of four
                         // bytes give the 32 bytes a cHRM chunk must have.
                         for (uint32_t v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u,
                                            15000u, 6000u}) {
                             Bytes e = u32be(v);
                             b.insert(b.end(), e.begin(), e.end());
                         }
                         return b;
                     }()};

// Builds an iCCP chunk by its PNG layout: the profile name "icc", its terminating zero, a zero for
// the compression method, then the zlib stream. The profile is a stub of eight bytes whose first
// four hold its own length, 8. It is enough for the precedence cases, which look at the governing
// source and not at any colour conversion.
RawChunk icc() {
    const Bytes profile = {0, 0, 0, 8, 'a', 'c', 's', 'p'};
    RawChunk c{"iCCP", {'i', 'c', 'c', 0, 0}};
    const Bytes z = zlib_compress(std::string(profile.begin(), profile.end()));
    c.data.insert(c.data.end(), z.begin(), z.end());
    return c;
}

lumora_info probe(const Bytes &file) {
    lumora_source src = lumora_source_memory(file.data(), file.size());
    lumora_info info;
    lumora_error err{};
    // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and so
    // compile only in functions returning void. A failed probe is therefore recorded and the
    // caller carries on.
    EXPECT_EQ(lumora_probe(&src, LUMORA_FORMAT_RGBA16, &info, &err), LUMORA_OK) << err.message;
    return info;
}

// lumora_decode at RGBA16 with the metadata; null after a test failure.
lumora_image *decode_file(const Bytes &file) {
    lumora_source src = lumora_source_memory(file.data(), file.size());
    lumora_decode_options o;
    lumora_decode_options_init(&o);
    o.format = LUMORA_FORMAT_RGBA16;
    // Starts null so that a failed decode, which EXPECT_EQ only records, hands null to the caller.
    // Callers must test the result before using it, and they own the image: each one ends with
    // lumora_image_free.
    lumora_image *img = nullptr;
    lumora_error err{};
    EXPECT_EQ(lumora_decode(&src, &o, &img, &err), LUMORA_OK) << err.message;
    return img;
}

// One row of the precedence table: the chunks in the order they are inserted, and the source that
// must govern.
struct Precedence {
    const char *what;
    std::vector<RawChunk> chunks;
    lumora_color_source want;
};

TEST(ColourPrecedence, TheHighestChunkUnderstoodGoverns) {
    // The winning chunk is often inserted last, as with cICP after iCCP, so a decoder that simply
    // took the first colour chunk would fail. cHRM without gAMA still counts as
    // LUMORA_COLOR_GAMMA, since the two share one source value. The rows with unusable cICP check
    // that it is passed over, down to LUMORA_COLOR_UNTAGGED when nothing else is there.
    const Precedence cases[] = {
        {"no colour chunk", {}, LUMORA_COLOR_UNTAGGED},
        {"gAMA", {kGama}, LUMORA_COLOR_GAMMA},
        {"cHRM alone", {kChrm}, LUMORA_COLOR_GAMMA},
        {"sRGB over gAMA and cHRM", {kGama, kChrm, kSrgb}, LUMORA_COLOR_SRGB},
        {"iCCP over gAMA", {kGama, icc()}, LUMORA_COLOR_ICC},
        {"cICP over iCCP", {icc(), kPq}, LUMORA_COLOR_CICP},
        {"cICP over sRGB and gAMA", {kSrgb, kGama, kP3}, LUMORA_COLOR_CICP},
        {"cICP alone", {kHlg}, LUMORA_COLOR_CICP},
        {"unspecified cICP gives way to sRGB", {kUnspecified, kSrgb}, LUMORA_COLOR_SRGB},
        {"reserved primaries give way to gAMA", {kReservedPrimaries, kGama}, LUMORA_COLOR_GAMMA},
        {"unspecified cICP alone", {kUnspecified}, LUMORA_COLOR_UNTAGGED},
    };
    for (const Precedence &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes f = file_with(c.chunks);
        // Probe and full decode are both asked, since a caller may pick its colour handling from
        // lumora_probe and then use the decoded metadata; the two must agree on every row.
        EXPECT_EQ(probe(f).color_source, c.want);
        lumora_image *img = decode_file(f);
        // Fatal, because the next line reads through the pointer.
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->metadata.color_source, c.want);
        lumora_image_free(img);
    }
    EXPECT_STREQ(lumora_color_source_name(LUMORA_COLOR_CICP), "cICP");
    EXPECT_STREQ(lumora_color_source_name(LUMORA_COLOR_GAMMA), "gAMA/cHRM");
    EXPECT_STREQ(lumora_color_source_name(LUMORA_COLOR_UNTAGGED), "none");
}

TEST(ColourPrecedence, GammaTransformsStillFollowGama) {
    // The png_* gamma handling is unchanged: with cICP sRGB and a gAMA of
    // 1.0, a screen gamma of 2.2 still applies the gAMA's correction.
    const Bytes plain = file_with({RawChunk{"gAMA", u32be(100000)}}, 8);
    // The two files differ only by the cICP chunk, with the same samples and the same gAMA, so
    // equal pixels show that cICP had no say in the gamma step. File gamma 1.0 times screen gamma
    // 2.2 is 2.2, far from 1, so a correction is really due and the comparison is not between two
    // untouched images.
    const Bytes tagged = file_with({RawChunk{"gAMA", u32be(100000)}, kP3}, 8);
    lumora_decode_options o;
    lumora_decode_options_init(&o);
    o.format = LUMORA_FORMAT_RGB8;
    o.screen_gamma = 2.2;
    Decoded1 a = decode_with(plain, &o), b = decode_with(tagged, &o);
    ASSERT_EQ(a.status, LUMORA_OK) << a.message;
    ASSERT_EQ(b.status, LUMORA_OK) << b.message;
    EXPECT_EQ(a.pixels, b.pixels);
}

TEST(ColourPrecedence, ScreenGammaIsRefusedForPqAndHlg) {
    // The third row pairs unspecified primaries with the PQ transfer. Such a chunk names no full
    // colour space, yet the refusal depends on the transfer value alone, so it must still come and
    // with the same message as for kPq.
    struct Case {
        RawChunk cicp;
        const char *message;
    } cases[] = {
        {kPq, "a screen gamma cannot be applied to a PQ image (cICP transfer 16)"},
        {kHlg, "a screen gamma cannot be applied to an HLG image (cICP transfer 18)"},
        {RawChunk{"cICP", {2, 16, 0, 1}},
         "a screen gamma cannot be applied to a PQ image (cICP transfer 16)"},
    };
    for (const Case &c : cases) {
        // kGama is present so that the decoder has a file gamma it could correct from. The refusal
        // must win over it and not fall back to gAMA.
        const Bytes f = file_with({kGama, c.cicp});
        lumora_decode_options o;
        lumora_decode_options_init(&o);
        o.format = LUMORA_FORMAT_RGBA16;
        o.screen_gamma = 2.2;
        Decoded1 d = decode_with(f, &o);
        EXPECT_EQ(d.status, LUMORA_UNSUPPORTED);
        EXPECT_EQ(d.message, c.message);
        // Without a screen gamma the image decodes, its samples untouched.
        o.screen_gamma = 0;
        Decoded1 plain = decode_with(f, &o);
        EXPECT_EQ(plain.status, LUMORA_OK) << plain.message;
    }
}

TEST(ColourVolume, DecodedFormsInInfoAndMetadata) {
    const Bytes mdcv = [] {
        Bytes b;
        // mDCV stores red, green, blue and white as x,y pairs of 16 bits in steps of 0.00002:
        // 35400 is 0.708 for red x and 16450 is 0.329 for white y. All eight values fit in 65535.
        for (uint16_t v : {35400, 14600, 8500, 39850, 6550, 2300, 15635, 16450}) {
            b.push_back(Bytes::value_type(v >> 8));
            b.push_back(Bytes::value_type(v));
        }
        // The luminances follow as 32-bit values in steps of 0.0001, maximum before minimum:
        // 10000000 is 1000 and 50 is 0.005. That completes the 24 bytes of the chunk.
        Bytes hi = u32be(10000000), lo = u32be(50);
        b.insert(b.end(), hi.begin(), hi.end());
        b.insert(b.end(), lo.begin(), lo.end());
        return b;
    }();
    // cLLI holds two 32-bit values in steps of 0.0001, the maximum content light level first:
    // 10000000 reads back as 1000 and 4000000 as 400. The variable `clli` carries both once `fall`
    // is appended.
    Bytes clli = u32be(10000000), fall = u32be(4000000);
    clli.insert(clli.end(), fall.begin(), fall.end());
    // A minimal little-endian TIFF block of 26 bytes: an 8-byte header whose offset points to byte
    // 8, an entry count of 1, one 12-byte entry and a zero for the next directory. The entry has
    // tag 0x0112 (orientation), type 3 (SHORT), count 1 and value 8.
    const Bytes exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
    const Bytes f = file_with({kPq, RawChunk{"mDCV", mdcv}, RawChunk{"cLLI", clli}, RawChunk{"eXIf", exif}});
    const lumora_info info = probe(f);
    ASSERT_TRUE(info.has_cicp);
    EXPECT_STREQ(lumora_cicp_name(&info.cicp), "BT.2100 PQ");
    ASSERT_TRUE(info.has_mdcv);
    EXPECT_DOUBLE_EQ(info.mdcv.red_x, 0.708);
    EXPECT_DOUBLE_EQ(info.mdcv.white_y, 0.329);
    EXPECT_DOUBLE_EQ(info.mdcv.max_luminance, 1000.0);
    EXPECT_DOUBLE_EQ(info.mdcv.min_luminance, 0.005);
    ASSERT_TRUE(info.has_clli);
    EXPECT_DOUBLE_EQ(info.clli.max_cll, 1000.0);
    EXPECT_DOUBLE_EQ(info.clli.max_fall, 400.0);
    EXPECT_TRUE(info.has_exif);
    EXPECT_EQ(info.exif_size, exif.size());
    EXPECT_EQ(info.exif_orientation, 8);

    lumora_image *img = decode_file(f);
    ASSERT_NE(img, nullptr);
    // A reference into img, not a copy. The encode below reads through it, Exif bytes included, so
    // img must not be freed before that call has returned.
    const lumora_metadata &m = img->metadata;
    EXPECT_TRUE(m.has_cicp && m.has_mdcv && m.has_clli);
    ASSERT_EQ(m.exif_size, exif.size());
    EXPECT_EQ(Bytes(m.exif, m.exif + m.exif_size), exif);
    EXPECT_EQ(m.exif_orientation, 8);

    // Encoded again from the metadata: the same chunks, byte for byte.
    lumora_pixels px = lumora_image_view(img);
    lumora_encode_options o;
    lumora_encode_options_init(&o);
    o.metadata = &m;
    unsigned char *png = nullptr;
    size_t size = 0;
    lumora_error err{};
    ASSERT_EQ(lumora_encode(&px, &o, &png, &size, &err), LUMORA_OK) << err.message;
    // The encoded bytes are copied into a Bytes before being split, so `out` does not depend on
    // `png` and the buffer can be released on the next line.
    const std::vector<RawChunk> in = split_chunks(f), out = split_chunks(Bytes(png, png + size));
    lumora_free(nullptr, png);
    for (const char *name : {"cICP", "mDCV", "cLLI", "eXIf"}) {
        const size_t a = find_chunk(in, name), b = find_chunk(out, name);
        // find_chunk answers the list's size for a chunk that is absent, so this check both
        // reports a lost chunk and guards the out[b] access below. The position before IDAT is
        // checked too, as a colour chunk after the image data would come too late.
        ASSERT_LT(b, out.size()) << name;
        EXPECT_EQ(in[a].data, out[b].data) << name;
        EXPECT_LT(b, find_chunk(out, "IDAT")) << name;
    }
    lumora_image_free(img);
}

TEST(ColourVolume, EncodeRefusesValuesTheChunksCannotCarry) {
    // A valid 3x2 RGB8 image: 18 bytes, rows of 9. With nothing wrong in the pixels, each refusal
    // below can only come from the metadata.
    std::vector<unsigned char> rgb(3 * 2 * 3, 7);
    lumora_pixels px{};
    px.data = rgb.data();
    px.width = 3;
    px.height = 2;
    px.stride = 9;
    px.format = LUMORA_FORMAT_RGB8;
    struct Case {
        const char *message;
        // A plain function pointer, so the setters must be lambdas without captures. Each one
        // starts from zeroed metadata and sets just what its case needs.
        void (*set)(lumora_metadata &);
    } cases[] = {
        {"Invalid cICP matrix coefficients (must be 0)",
         [](lumora_metadata &m) { m.has_cicp = 1, m.cicp = {9, 16, 1, 1}; }},
        {"Invalid cICP full range flag (must be 0 or 1)",
         [](lumora_metadata &m) { m.has_cicp = 1, m.cicp = {9, 16, 0, 3}; }},
        {"mDCV needs a cICP chunk",
         [](lumora_metadata &m) { m.has_mdcv = 1, m.mdcv = {0.7, 0.3, 0.2, 0.7, 0.1, 0.05, 0.3, 0.3, 100, 0}; }},
        {"Invalid mDCV green primary",
         [](lumora_metadata &m) {
             // The cICP chunk is filled in as well, because mDCV without it is refused for that
             // reason, as the case above shows, and the bad primary would never be reached. The
             // fault is the fourth mDCV number, green y, at 1.5.
             m.has_cicp = 1, m.cicp = {9, 16, 0, 1};
             m.has_mdcv = 1, m.mdcv = {0.7, 0.3, 0.2, 1.5, 0.1, 0.05, 0.3, 0.3, 100, 0};
         }},
        {"Invalid mDCV minimum luminance (above the maximum)",
         [](lumora_metadata &m) {
             m.has_cicp = 1, m.cicp = {9, 16, 0, 1};
             // The last two numbers are the maximum and minimum luminance, 100 and 200, each of
             // which could be stored; only their order is wrong.
             m.has_mdcv = 1, m.mdcv = {0.7, 0.3, 0.2, 0.7, 0.1, 0.05, 0.3, 0.3, 100, 200};
         }},
        {"Invalid cLLI maximum frame-average light level",
         [](lumora_metadata &m) { m.has_clli = 1, m.clli = {100, 300000}; }},
        {"Invalid eXIf byte order or header", [](lumora_metadata &m) {
             // Static, because the metadata keeps only the pointer and the encode runs after this
             // lambda has returned. "MM" promises big-endian, where the number 42 is written 0,
             // 42; the bytes here have it the other way round.
             static unsigned char bad[] = {'M', 'M', 42, 0};
             m.exif = bad, m.exif_size = 4;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        lumora_metadata m;
        std::memset(&m, 0, sizeof m);
        c.set(m);
        lumora_encode_options o;
        lumora_encode_options_init(&o);
        o.metadata = &m;
        unsigned char *png = nullptr;
        size_t size = 0;
        lumora_error err{};
        EXPECT_EQ(lumora_encode(&px, &o, &png, &size, &err), LUMORA_INVALID_ARGUMENT);
        EXPECT_STREQ(err.message, c.message);
        // A refused encode must leave the output pointer null, so there is nothing for the caller
        // to free.
        EXPECT_EQ(png, nullptr);
    }
}

TEST(ExifOrientation, ReadDefensively) {
    // A directory of `count` entries at `ifd`, the orientation entry last.
    auto tiff = [](bool little, uint32_t ifd, uint16_t count, uint16_t type, uint32_t n,
                   uint16_t value) {
        // Header or gap up to `ifd`, two bytes of count, 12 bytes an entry and four for the next
        // directory offset. With ifd 8 and one entry that is 8 + 2 + 12 + 4 = 26, the size written
        // out in the calls below. `count` must be at least 1, since the last entry is found from
        // count - 1.
        Bytes b(ifd + 2 + 12 * size_t(count) + 4, 0);
        // Puts the low byte first for "II" and second for "MM". p32 builds on it by swapping the
        // halves in the same way, so one description yields both byte orders.
        auto p16 = [&](size_t at, uint32_t v) {
            b[at + (little ? 0 : 1)] = Bytes::value_type(v);
            b[at + (little ? 1 : 0)] = Bytes::value_type(v >> 8);
        };
        auto p32 = [&](size_t at, uint32_t v) {
            p16(at + (little ? 0 : 2), v & 0xFFFF);
            p16(at + (little ? 2 : 0), v >> 16);
        };
        b[0] = b[1] = little ? 'I' : 'M';
        p16(2, 42);
        p32(4, ifd);
        p16(ifd, count);
        for (uint16_t i = 0; i < count; ++i) p16(ifd + 2 + 12 * i, 0x0100 + i);  // other tags
        // The last entry first gets a filler tag from the loop, then is overwritten with the
        // orientation tag. Earlier entries keep 0x0100, 0x0101 and so on, so a reader must step
        // over them to find it.
        const size_t e = ifd + 2 + 12 * size_t(count - 1);
        p16(e, 0x0112);
        p16(e + 2, type);
        p32(e + 4, n);
        p16(e + 8, value);
        return b;
    };
    EXPECT_EQ(lumora_exif_orientation(nullptr, 0), 0);
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        for (int v = 1; v <= 8; ++v) {
            const Bytes b = tiff(little, 8, 3, 3, 1, uint16_t(v));
            EXPECT_EQ(lumora_exif_orientation(b.data(), b.size()), v);
        }
        // The directory lies at byte 200, well past the 8-byte header, so a reader that assumed it
        // follows the header directly would find only zeros.
        const Bytes far = tiff(little, 200, 2, 3, 1, 6);
        EXPECT_EQ(lumora_exif_orientation(far.data(), far.size()), 6);
        // Orientation runs from 1 to 8, so 9 reads as 0, the answer for no usable orientation. The
        // temporary vector lives until the end of the whole expression, so its data() stays valid
        // during the call.
        EXPECT_EQ(lumora_exif_orientation(tiff(little, 8, 1, 3, 1, 9).data(), 26), 0);
        EXPECT_EQ(lumora_exif_orientation(tiff(little, 8, 1, 4, 1, 6).data(), 26), 0);  // LONG
        EXPECT_EQ(lumora_exif_orientation(tiff(little, 8, 1, 3, 2, 6).data(), 26), 0);  // count 2
        Bytes b = tiff(little, 8, 1, 3, 1, 6);
        // The entry fills bytes 10 to 21, so 22 bytes are needed and 21 is one short. On the next
        // line the two-byte count starts at byte 8 and needs 10 bytes, again one more than given.
        EXPECT_EQ(lumora_exif_orientation(b.data(), 21), 0);  // the entry cut short
        EXPECT_EQ(lumora_exif_orientation(b.data(), 9), 0);   // the count cut short
        // An IFD offset past the end, and one that wraps in 32 bits.
        Bytes out = b;
        // Changes the low byte of the offset at bytes 4 to 7, which comes first for "II" and last
        // for "MM", making the offset 240 in a block of 26 bytes.
        out[little ? 4 : 7] = 0xF0;
        EXPECT_EQ(lumora_exif_orientation(out.data(), out.size()), 0);
        // Offset 0xFFFFFFFF: adding the two bytes of the count in 32 bits gives 1, which looks
        // like it lies inside the data. The bounds check has to hold without that sum wrapping.
        std::memset(out.data() + 4, 0xFF, 4);
        EXPECT_EQ(lumora_exif_orientation(out.data(), out.size()), 0);
        // A count far beyond the data stops at the data's end.
        Bytes many = tiff(little, 8, 1, 3, 1, 6);
        // Both count bytes become 0xFF, so the directory claims 65535 entries. The orientation
        // entry is the first and lies wholly inside the data, so 6 is still found.
        many[little ? 8 : 9] = 0xFF;
        many[little ? 9 : 8] = 0xFF;
        EXPECT_EQ(lumora_exif_orientation(many.data(), many.size()), 6);
    }
    // One letter from each byte order mark: neither "II" nor "MM", so no number in the block can
    // be read.
    const Bytes mixed = {'I', 'M', 42, 0, 8, 0, 0, 0};
    EXPECT_EQ(lumora_exif_orientation(mixed.data(), mixed.size()), 0);
}

TEST(CodePoints, NamesFromTheStandardsExamples) {
    const struct {
        lumora_cicp c;
        const char *name;
    } cases[] = {{{9, 16, 0, 1}, "BT.2100 PQ"},
                 {{9, 18, 0, 1}, "BT.2100 HLG"},
                 {{1, 1, 0, 0}, "BT.709"},
                 {{12, 13, 0, 1}, "Display P3"},
                 {{1, 13, 0, 1}, "sRGB"}};
    for (const auto &c : cases) EXPECT_STREQ(lumora_cicp_name(&c.c), c.name);
    // Both code points have names of their own, but the pair has no common name, so the C function
    // answers null. Callers must test for that before printing.
    const lumora_cicp odd{22, 4, 0, 1};
    EXPECT_EQ(lumora_cicp_name(&odd), nullptr);
    EXPECT_STREQ(lumora_cicp_primaries_name(9), "BT.2020");
    EXPECT_STREQ(lumora_cicp_transfer_name(16), "PQ (SMPTE ST 2084)");
    EXPECT_STREQ(lumora_cicp_primaries_name(0), "reserved");
    EXPECT_STREQ(lumora_cicp_transfer_name(255), "reserved");
}

}  // namespace
