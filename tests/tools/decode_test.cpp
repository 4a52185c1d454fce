// lumora decode: every output format and read request, compared with the
// library's own decode of the same file.
#include "tests/common/decode.h"
#include "tests/common/fixture.h"
#include "tests/tools/corpus_tool_test.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

using namespace lumora_tool_test;
using lumora_test::Decoded;
using lumora_test::Mode;

namespace {

// Googletest builds a new fixture object for each test, so each one starts with an empty directory
// and may reuse names such as out.pam.
class Decode : public CorpusToolTest {
protected:
    // Runs one decode and hands back the parsed output. No format is passed: the extension of
    // out_name selects it. Failures are reported with EXPECT, so the caller goes on with whatever
    // was parsed, and tests that index into the samples check their number first where it matters.
    Pam decode_to(const std::string &in, const std::string &out_name,
                  const std::vector<std::string> &options) {
        std::vector<std::string> args = {"decode", in, "-o", dir / out_name};
        args.insert(args.end(), options.begin(), options.end());
        RunResult r = run_lumora(args);
        EXPECT_EQ(r.status, 0) << r.err;
        Pam pam;
        EXPECT_TRUE(parse_pam(read_file(dir / out_name), pam)) << out_name;
        return pam;
    }
    ScratchDir dir;
};

// Default layouts: PAM gives what the library's RGBA read gives, PPM and PGM
// the matching layouts, for files of every colour type.
TEST_F(Decode, PamIsTheLibrarysRgbaDecode) {
    for (const char *name : {"basn0g01", "basn0g16", "basn2c16", "basn3p02", "basi4a08",
                             "basn6a16", "tbrn2c08", "tbbn3p08"}) {
        std::string in = corpus(std::string("pngsuite/") + name + ".png");
        Decoded ref = lumora_test::decode_png(read_file(in), Mode::Rgba8);
        ASSERT_TRUE(ref.ok) << name;
        Pam pam = decode_to(in, "out.pam", {});
        EXPECT_EQ(pam.magic, "P7") << name;
        EXPECT_EQ(pam.tupltype, "RGB_ALPHA") << name;
        EXPECT_EQ(pam.width, ref.width);
        // Gray, palette and RGB files get four samples per pixel as well, and 16-bit files come
        // down to 8 bits, hence one set of expectations for the whole list.
        EXPECT_EQ(pam.depth, 4u);
        EXPECT_EQ(pam.maxval, 255u);
        EXPECT_EQ(pam.samples, ref.pixels) << name;
    }
}

TEST_F(Decode, NativeKeepsTheFilesSamples) {
    struct Case {
        const char *name;
        // maxval is 2^bits - 1: 3 for two bits, 15 for four. For the palette file this is the
        // range of the index, not of a colour.
        unsigned depth, maxval;
    } cases[] = {{"basn0g02", 1, 3}, {"basn0g16", 1, 65535}, {"basn4a16", 2, 65535},
                 {"basi2c08", 3, 255}, {"basn3p04", 1, 15}};
    for (const Case &c : cases) {
        std::string in = corpus(std::string("pngsuite/") + c.name + ".png");
        Decoded raw = lumora_test::decode_png(read_file(in), Mode::Raw);
        Pam pam = decode_to(in, "out.pam", {"--native"});
        EXPECT_EQ(pam.depth, c.depth) << c.name;
        EXPECT_EQ(pam.maxval, c.maxval) << c.name;
        if (raw.bit_depth >= 8) {
            // From 8 bits up, both sides hold whole bytes, two per 16-bit sample with the high one
            // first, and compare directly.
            EXPECT_EQ(pam.samples, raw.pixels) << c.name;
        } else {  // one byte per sample here, packed in the library's rows
            // The loop runs over the tool's samples, so their number has to be right first: a
            // short output would pass with fewer comparisons, and a long one would read past the
            // library's rows.
            ASSERT_EQ(pam.samples.size(), (size_t)raw.width * raw.height);
            int d = raw.bit_depth;
            for (size_t i = 0; i < pam.samples.size(); ++i) {
                size_t x = i % raw.width, y = i / raw.width;
                unsigned byte = raw.pixels[y * raw.rowbytes + x * d / 8];
                // The leftmost sample sits in the highest bits. With d = 2 and x = 5 the byte is 5
                // * 2 / 8 = 1 in its row, the shift is 8 - 2 - 2 = 4 and the mask is 3. Rows start
                // on a whole byte, which is why y is multiplied by rowbytes.
                unsigned v = byte >> (8 - d - (x * d) % 8) & ((1u << d) - 1);
                ASSERT_EQ(pam.samples[i], v) << c.name << " sample " << i;
            }
        }
    }
    // Raw output keeps the rows as stored.
    std::string in = corpus("pngsuite/basn0g02.png");
    RunResult r = run_lumora({"decode", in, "-o", dir / "out.raw"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Here the 2-bit samples stay packed, four to a byte, so the file equals the library's rows
    // without unpacking.
    EXPECT_EQ(read_file(dir / "out.raw"), lumora_test::decode_png(read_file(in), Mode::Raw).pixels);
}

TEST_F(Decode, PpmAndPgmTakeTheLayoutsThatFit) {
    std::string rgb = corpus("pngsuite/basn2c08.png");
    Decoded ref = lumora_test::decode_png(read_file(rgb), Mode::Raw);
    Pam ppm = decode_to(rgb, "out.ppm", {});
    EXPECT_EQ(ppm.magic, "P6");
    EXPECT_EQ(ppm.samples, ref.pixels);

    std::string gray = corpus("pngsuite/basn0g08.png");
    Pam pgm = decode_to(gray, "out.pgm", {});
    EXPECT_EQ(pgm.magic, "P5");
    EXPECT_EQ(pgm.samples, lumora_test::decode_png(read_file(gray), Mode::Raw).pixels);

    // Colour to gray: every gray sample lies between its pixel's smallest
    // and largest component.
    Pam from_rgb = decode_to(rgb, "gray.pgm", {});
    // Three bytes of colour become one of gray. The loop below relies on this when it reads at 3 *
    // i + 2.
    ASSERT_EQ(from_rgb.samples.size(), ref.pixels.size() / 3);
    for (size_t i = 0; i < from_rgb.samples.size(); ++i) {
        unsigned r = ref.pixels[3 * i], g = ref.pixels[3 * i + 1], b = ref.pixels[3 * i + 2];
        // A weighted mean cannot leave the range of its parts, so these bounds hold without fixing
        // the weights used.
        EXPECT_GE(from_rgb.samples[i], std::min({r, g, b}));
        EXPECT_LE(from_rgb.samples[i], std::max({r, g, b}));
    }

    RunResult r = run_lumora({"decode", "--rgba8", rgb, "-o", dir / "x.ppm"});
    // PPM has no place for an alpha sample, so asking for RGBA there counts as a usage error.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("does not fit PPM"), std::string::npos) << r.err;
    // x.ppm is not in the list: the refused request left no file behind.
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"gray.pgm", "out.pgm", "out.ppm"}));
}

TEST_F(Decode, RequestsChangeTheSamples) {
    std::string alpha16 = corpus("pngsuite/basn6a16.png");
    Decoded raw = lumora_test::decode_png(read_file(alpha16), Mode::Raw);

    Pam keep = decode_to(alpha16, "k.pam", {"--16"});
    EXPECT_EQ(keep.maxval, 65535u);
    EXPECT_EQ(keep.samples, raw.pixels);

    Pam stripped = decode_to(alpha16, "s.pam", {"--strip-alpha", "--16"});
    EXPECT_EQ(stripped.depth, 3u);
    EXPECT_EQ(stripped.tupltype, "RGB");
    // A pixel shrinks from four 16-bit samples, 8 bytes, to three, 6 bytes.
    ASSERT_EQ(stripped.samples.size(), raw.pixels.size() / 4 * 3);
    // Pixel p starts at 6 * p in the output and at 8 * p in the source. Bytes 6 and 7 of the
    // source are its alpha and are passed over.
    for (size_t p = 0; p < stripped.samples.size() / 6; ++p)
        for (size_t b = 0; b < 6; ++b) ASSERT_EQ(stripped.samples[6 * p + b], raw.pixels[8 * p + b]) << p;

    // Composed onto pure red: fully transparent pixels become red, opaque
    // ones keep their colour.
    std::string keyed = corpus("pngsuite/tbrn2c08.png");
    Pam composed = decode_to(keyed, "c.ppm", {"--background", "ff0000"});
    // The RGBA decode supplies the alpha that the composed PPM no longer has, and so tells which
    // pixels to expect in red.
    Decoded rgba8 = lumora_test::decode_png(read_file(keyed), Mode::Rgba8);
    size_t transparent = 0, opaque = 0;
    for (size_t p = 0; p < composed.samples.size() / 3; ++p) {
        const unsigned char *src = &rgba8.pixels[4 * p];
        const unsigned char *out = &composed.samples[3 * p];
        if (src[3] == 0) {
            ++transparent;
            EXPECT_EQ(out[0], 255);
            EXPECT_EQ(out[1], 0);
            EXPECT_EQ(out[2], 0);
        } else if (src[3] == 255) {
            ++opaque;
            EXPECT_EQ(out[0], src[0]);
        }
    }
    // Without these counts the test would also pass on an image that has no pixel of either kind.
    EXPECT_GT(transparent, 0u);
    EXPECT_GT(opaque, 0u);

    // A screen gamma of 1.0 on a file of gamma 1.0 changes nothing; 2.2
    // brightens mid grays.
    std::string gray = corpus("pngsuite/basn0g08.png");  // gAMA 1.0
    Pam same = decode_to(gray, "g1.pgm", {"--gamma", "1.0"});
    Pam bright = decode_to(gray, "g22.pgm", {"--gamma", "2.2"});
    Decoded g = lumora_test::decode_png(read_file(gray), Mode::Raw);
    EXPECT_EQ(same.samples, g.pixels);
    // 0 and 255 are left out because a gamma curve maps both ends onto themselves. In between, the
    // exponent 1 / 2.2 raises the values: 64 becomes about 136.
    for (size_t i = 0; i < g.pixels.size(); ++i)
        if (g.pixels[i] > 0 && g.pixels[i] < 255) {
            EXPECT_LT(g.pixels[i], bright.samples[i]);
        }
}

TEST_F(Decode, StandardInputToStandardOutput) {
    std::string in = corpus("pngsuite/basn2c08.png");
    // The file's path is the second argument and is fed to standard input. There is no output name
    // to take a format from, and the result is the same RGBA PAM as for a .pam file.
    RunResult r = run_lumora({"decode", "-", "-o", "-"}, in);
    ASSERT_EQ(r.status, 0) << r.err;
    Pam pam;
    ASSERT_TRUE(parse_pam(std::vector<unsigned char>(r.out.begin(), r.out.end()), pam));
    EXPECT_EQ(pam.samples, lumora_test::decode_png(read_file(in), Mode::Rgba8).pixels);
}

TEST_F(Decode, ABadFileLeavesNoOutput) {
    std::string in = corpus("pngsuite/xcsn0g01.png");
    RunResult r = run_lumora({"decode", in, "-o", dir / "out.pam"});
    EXPECT_EQ(r.status, 1);
    // The whole text is compared, so nothing else may be printed, and the name has to appear as it
    // was given.
    EXPECT_EQ(r.err, "lumora: " + in + ": IDAT: CRC error\n");
    // Neither out.pam nor a temporary file may remain after the failure.
    EXPECT_TRUE(list_dir(dir.path()).empty());
}

// A coloured background on gray images with alpha read as RGB gives the
// colour itself where the image is transparent (not the colour's gray);
// read as gray, the background's gray value.
TEST_F(Decode, ColouredBackgroundOnGrayImages) {
    struct Case {
        const char *name;
        std::vector<std::string> options;
        // These two give the byte offsets used below. basn4a16 without --16 comes out with one
        // byte per sample.
        unsigned depth, bytes;  // samples per pixel, bytes per sample
    } cases[] = {{"basn4a08", {}, 4, 1},         {"basn4a16", {}, 4, 1},
                 {"basi4a16", {"--16"}, 4, 2},   {"basn4a08", {"--rgb8"}, 3, 1}};
    for (const Case &c : cases) {
        std::string in = corpus(std::string("pngsuite/") + c.name + ".png");
        Decoded ref = lumora_test::decode_png(read_file(in), Mode::Rgba8);
        ASSERT_TRUE(ref.ok) << c.name;
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--background", "00ff00"});
        Pam pam = decode_to(in, "bg.pam", options);
        ASSERT_EQ(pam.depth, c.depth) << c.name;
        size_t transparent = 0;
        for (size_t p = 0; p < (size_t)ref.width * ref.height; ++p) {
            // Where alpha is above 0 the image's own gray is mixed in, so just the fully
            // transparent pixels show the pure background.
            if (ref.pixels[4 * p + 3] != 0) continue;
            ++transparent;
            // With --16 a pixel takes 4 * 2 = 8 bytes and green starts at px[2]. The high byte
            // comes first, so 255 is expected there too.
            const unsigned char *px = &pam.samples[p * c.depth * c.bytes];
            ASSERT_EQ(px[0], 0) << c.name << " pixel " << p;           // red
            ASSERT_EQ(px[c.bytes], 255) << c.name << " pixel " << p;   // green
            ASSERT_EQ(px[2 * c.bytes], 0) << c.name << " pixel " << p; // blue
        }
        EXPECT_GT(transparent, 0u) << c.name;
    }
    // Read as gray, the background is the colour's gray value.
    std::string in = corpus("pngsuite/basn4a08.png");
    Decoded ref = lumora_test::decode_png(read_file(in), Mode::Rgba8);
    Pam gray = decode_to(in, "bg.pgm", {"--background", "00ff00"});
    for (size_t p = 0; p < (size_t)ref.width * ref.height; ++p)
        if (ref.pixels[4 * p + 3] == 0) {
            // Green carries about 0.7152 of the luminance in the BT.709 weights, and 255 * 0.7152
            // is 182.4.
            ASSERT_EQ(gray.samples[p], 182) << p;
        }
}

// Palette indices are labelled as such, not as gray levels.
TEST_F(Decode, NativePaletteIndicesHaveTheirOwnTupleType) {
    // Both files have one 4-bit sample per pixel, so depth 1 and maxval 15 are the same for the
    // two, and the tuple type is what tells an index from a gray level.
    Pam pam = decode_to(corpus("pngsuite/basn3p04.png"), "p.pam", {"--native"});
    EXPECT_EQ(pam.tupltype, "PALETTE_INDEX");
    Pam gray = decode_to(corpus("pngsuite/basn0g04.png"), "g.pam", {"--native"});
    EXPECT_EQ(gray.tupltype, "GRAYSCALE");
}

}  // namespace
