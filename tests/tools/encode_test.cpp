// lumora encode: decode then encode gives the same pixels for every
// layout and every encoder option; the chunk options land in the file.
#include "tests/common/decode.h"
#include "tests/common/fixture.h"
#include "tests/tools/corpus_tool_test.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

using namespace lumora_tool_test;
using lumora_test::Decoded;
using lumora_test::Mode;

namespace {

// Round trips corpus PNGs and small hand-made PAM and Netpbm inputs through the lumora tool, then
// decodes what it wrote with the test decoder, or reads it back through the tool itself, and
// compares pixels, depth and metadata. Expected samples come from the source file or are written
// out in the test. Loops reuse the same scratch names, so each case has to be checked before the
// next one overwrites its files.
class Encode : public CorpusToolTest {
protected:
    // Checks only that the output parses, not the exit status. EXPECT is used because ASSERT
    // returns without a value, which a function returning JsonValue cannot do; after a parse
    // failure the caller goes on with whatever v holds.
    JsonValue info(const std::string &png) {
        RunResult r = run_lumora({"info", "--json", png});
        JsonValue v;
        EXPECT_TRUE(parse_json(r.out, v)) << r.out;
        return v;
    }
    // GoogleTest builds a new fixture object for each TEST_F, so no test sees files left by
    // another. BadInputLeavesNoOutput relies on this when it lists the whole directory.
    ScratchDir dir;
};

// Every layout through PAM and back: files without palette or transparency
// keep their own samples; the others go through RGBA (16 bits where the
// file has them).
TEST_F(Encode, DecodeThenEncodeKeepsThePixelsOfEveryLayout) {
    struct Case {
        const char *name;
        // True compares raw samples, depth and colour type; false compares only colours and alpha,
        // because a palette or colour key is not kept on the way through RGBA.
        bool native;
    } cases[] = {
        {"basn0g01", true},  {"basn0g02", true},  {"basn0g04", true},  {"basn0g08", true},
        {"basn0g16", true},  {"basn2c08", true},  {"basn2c16", true},  {"basn4a08", true},
        {"basn4a16", true},  {"basn6a08", true},  {"basn6a16", true},  {"basi0g04", true},
        {"basn3p01", false}, {"basn3p08", false}, {"tbrn2c08", false}, {"tbbn0g04", false},
        {"tbwn3p08", false}, {"s01n3p01", false},
    };
    for (const Case &c : cases) {
        std::string in = corpus(std::string("pngsuite/") + c.name + ".png");
        std::vector<unsigned char> original = read_file(in);
        Decoded raw = lumora_test::decode_png(original, Mode::Raw);
        // Stops on an unreadable corpus file, since everything below is measured against raw.
        ASSERT_TRUE(raw.ok) << c.name;
        std::vector<std::string> layout = c.native ? std::vector<std::string>{"--native"}
                                                   : std::vector<std::string>{"--rgba8", "--16"};
        std::vector<std::string> args = {"decode", in, "-o", dir / "x.pam"};
        args.insert(args.end(), layout.begin(), layout.end());
        run_ok(args);
        // No layout option is given here, so encode has to find depth and colour type from the PAM
        // alone.
        run_ok({"encode", dir / "x.pam", "-o", dir / "x.png"});
        std::vector<unsigned char> again = read_file(dir / "x.png");
        if (c.native) {
            Decoded back = lumora_test::decode_png(again, Mode::Raw);
            ASSERT_TRUE(back.ok) << c.name << ": " << back.error;
            EXPECT_EQ(back.bit_depth, raw.bit_depth) << c.name;
            EXPECT_EQ(back.color_type, raw.color_type) << c.name;
            // Compared with 0 and not with raw.interlace: basi0g04 is stored interlaced, but
            // encode is not asked for --interlace.
            EXPECT_EQ(back.interlace, 0) << c.name;
            EXPECT_EQ(back.pixels, raw.pixels) << c.name;
        } else {
            // Both sides are expanded to RGBA8, so a palette source and its true-colour result are
            // equal when each pixel has the same colour and alpha.
            Decoded a = lumora_test::decode_png(original, Mode::Rgba8);
            Decoded b = lumora_test::decode_png(again, Mode::Rgba8);
            ASSERT_TRUE(b.ok) << c.name << ": " << b.error;
            EXPECT_EQ(b.pixels, a.pixels) << c.name;
        }
    }
}

// Every filter, strategy, level and interlacing gives the same pixels;
// PPM and PGM inputs too.
TEST_F(Encode, EveryEncoderOptionKeepsThePixels) {
    std::string rgb = corpus("pngsuite/basn2c16.png");
    Decoded ref = lumora_test::decode_png(read_file(rgb), Mode::Raw);
    // One PAM serves every option below, so a difference between two runs can only come from the
    // encoder's options.
    run_ok({"decode", "--native", rgb, "-o", dir / "x.pam"});
    // Each entry needs at least two strings, because the failure message reads opt[1]; --interlace
    // takes no value and gets --level 9 beside it.
    std::vector<std::vector<std::string>> options = {
        {"--filter", "none"}, {"--filter", "sub"},  {"--filter", "up"},
        {"--filter", "avg"},  {"--filter", "paeth"}, {"--filter", "all", "--level", "0"},
        {"--strategy", "filtered"}, {"--strategy", "huffman"}, {"--strategy", "rle"},
        {"--interlace", "--level", "9"}, {"--threads", "1"}, {"--threads", "3"},
    };
    for (const auto &opt : options) {
        std::vector<std::string> args = {"encode", dir / "x.pam", "-o", dir / "x.png"};
        args.insert(args.end(), opt.begin(), opt.end());
        run_ok(args);
        Decoded back = lumora_test::decode_png(read_file(dir / "x.png"), Mode::Raw);
        EXPECT_EQ(back.pixels, ref.pixels) << opt[0] << " " << opt[1];
        // Only opt[0] is looked at, so --interlace has to stay first in its entry.
        EXPECT_EQ(back.interlace, opt[0] == "--interlace" ? 1 : 0);
    }
    for (const char *kind : {"ppm", "pgm"}) {
        // The second letter tells the kinds apart: 'p' in "ppm" picks the RGB source, 'g' in "pgm"
        // the gray one, as PPM holds three samples a pixel and PGM one.
        std::string src = corpus(std::string("pngsuite/") + (kind[1] == 'p' ? "basn2c08" : "basn0g08") + ".png");
        run_ok({"decode", src, "-o", dir / (std::string("y.") + kind)});
        run_ok({"encode", dir / (std::string("y.") + kind), "-o", dir / "y.png"});
        EXPECT_EQ(lumora_test::decode_png(read_file(dir / "y.png"), Mode::Raw).pixels,
                  lumora_test::decode_png(read_file(src), Mode::Raw).pixels)
            << kind;
    }
}

TEST_F(Encode, TextGammaAndSrgbLandInTheFile) {
    // No option asks for compression. The test expects encode to choose it for 3000 equal
    // characters and to leave the nine of "short one" plain.
    std::string long_value(3000, 'z');
    write_file(dir / "g.pam", make_pam(2, 2, 1, 255, {0, 64, 128, 255}));
    run_ok({"encode", dir / "g.pam", "-o", dir / "t.png", "--text", "Title=short one",
            "--text", "Comment=" + long_value, "--gamma", "0.45455"});
    JsonValue v = info(dir / "t.png");
    ASSERT_EQ(v["text"].items.size(), 2u);
    EXPECT_EQ(v["text"][0]["key"].s, "Title");
    EXPECT_EQ(v["text"][0]["text"].s, "short one");
    EXPECT_FALSE(v["text"][0]["compressed"].b);
    EXPECT_EQ(v["text"][1]["text"].s, long_value);
    EXPECT_TRUE(v["text"][1]["compressed"].b);
    // gAMA stores the value times 100000, so 0.45455 is held as 45455 and comes back without loss.
    EXPECT_DOUBLE_EQ(v["gamma"].n, 0.45455);
    EXPECT_EQ(v["srgb_intent"].kind, JsonValue::Null);

    // Only --srgb is given, yet gamma and white point are expected as numbers. Since info gives
    // null for values merely derived from sRGB, gAMA and cHRM must really be in the file.
    run_ok({"encode", dir / "g.pam", "-o", dir / "s.png", "--srgb"});
    v = info(dir / "s.png");
    EXPECT_EQ(v["srgb_intent"].n, 0);
    EXPECT_DOUBLE_EQ(v["gamma"].n, 0.45455);
    EXPECT_DOUBLE_EQ(v["chromaticities"]["white_x"].n, 0.3127);
}

TEST_F(Encode, StandardInputToStandardOutput) {
    write_file(dir / "g.pam", make_pam(3, 1, 3, 255, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    RunResult r = run_lumora({"encode", "-", "-o", "-"}, dir / "g.pam");
    ASSERT_EQ(r.status, 0) << r.err;
    // The PNG arrives in a std::string; copying by iterators keeps its zero bytes.
    Decoded back = lumora_test::decode_png(std::vector<unsigned char>(r.out.begin(), r.out.end()), Mode::Raw);
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.pixels, (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(Encode, BadInputLeavesNoOutput) {
    std::vector<unsigned char> cut = make_pam(4, 4, 3, 255, std::vector<unsigned char>(40, 7));
    write_file(dir / "cut.pam", cut);  // 48 sample bytes announced, 40 given
    write_file(dir / "odd.pam", make_pam(1, 1, 3, 3, {0, 1, 9}));  // 9 above maxval 3
    struct Case {
        const char *file, *message;
    } cases[] = {{"cut.pam", "the image data ends early"}, {"odd.pam", "sample above maxval"}};
    for (const Case &c : cases) {
        RunResult r = run_lumora({"encode", dir / c.file, "-o", dir / "out.png"});
        EXPECT_EQ(r.status, 1) << c.file;
        // rfind from position 0 can match only at the start, so 0 means that the message opens
        // with the tool's name and the path.
        EXPECT_EQ(r.err.rfind("lumora: " + (dir / c.file) + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // After both failures only the two inputs may remain: no out.png and no leftover temporary
    // file.
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"cut.pam", "odd.pam"}));
}

// Every Netpbm form: PBM into 1-bit gray, plain forms, and maxvals
// rescaled exactly to the smallest PNG depth holding them.
TEST_F(Encode, NetpbmFormsAndMaxvals) {
    struct Case {
        const char *name;
        // A std::string because a binary raster may hold zero bytes; the P5 one starts with such a
        // byte, where a plain C string would end.
        std::string file;
        // PNG allows gray at 1, 2, 4, 8 or 16 bits but RGB only at 8 or 16, so a PPM with maxval 1
        // still becomes 8 bits deep.
        int bit_depth;
        // Values are rounded to the nearest: 500 of 1000 is 32767.5 in 16 bits and gives 32768, 1
        // of 100 is 2.55 in 8 bits and gives 3. PBM bits are inverted, because 1 is black there
        // and 0 is black in PNG gray: 1 0 1 0 becomes 0 1 0 1.
        std::vector<unsigned> samples;  // as decoded --native --16
    } cases[] = {
        {"plain pbm", "P1\n# comment\n4 2\n1 0 1 0\n0101\n", 1, {0, 1, 0, 1, 1, 0, 1, 0}},
        {"binary pbm", std::string("P4\n10 1\n\xa5\x80", 11), 1, {0, 1, 0, 1, 1, 0, 1, 0, 0, 1}},
        {"plain pgm maxval 3", "P2 3 1 3\n0 2 3\n", 2, {0, 2, 3}},
        {"plain pgm maxval 1000", "P2\n3 1\n1000\n0 500 1000\n", 16, {0, 32768, 65535}},
        {"plain pgm maxval 100", "P2\n3 1\n100\n0 1 100\n", 8, {0, 3, 255}},
        {"plain ppm maxval 1", "P3\n1 1\n1\n1 0 1\n", 8, {255, 0, 255}},
        {"binary pgm maxval 7", std::string("P5\n2 1\n7\n\x00\x07", 12), 4, {0, 15}},
    };
    for (const Case &c : cases) {
        write_file(dir / "in.pnm", std::vector<unsigned char>(c.file.begin(), c.file.end()));
        RunResult r = run_lumora({"encode", dir / "in.pnm", "-o", dir / "out.png"});
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(info(dir / "out.png")["bit_depth"].n, c.bit_depth) << c.name;
        r = run_lumora({"decode", "--native", "--16", dir / "out.png", "-o", dir / "back.pam"});
        ASSERT_EQ(r.status, 0) << r.err;
        Pam back;
        ASSERT_TRUE(parse_pam(read_file(dir / "back.pam"), back)) << c.name;
        std::vector<unsigned> got;
        // PAM samples take two bytes, high byte first, once maxval exceeds 255. Bytes 0x80 0x00
        // then give 32768, and i moves by 2.
        for (size_t i = 0; i < back.samples.size(); i += back.maxval > 255 ? 2 : 1)
            got.push_back(back.maxval > 255 ? back.samples[i] << 8 | back.samples[i + 1] : back.samples[i]);
        EXPECT_EQ(got, c.samples) << c.name;
    }
}

// Rescaling keeps every maxval's values distinct (nothing is lost).
TEST_F(Encode, RescaledMaxvalsStayLossless) {
    // 256 is the first maxval too large for 8 bits. At 40000 the 16-bit range leaves only about
    // 1.6 steps per value; as long as that factor is at least 1, rounding cannot merge two
    // neighbours.
    for (unsigned maxval : {5u, 200u, 256u, 40000u}) {
        // One row of maxval + 1 pixels, so each value from 0 to maxval occurs once, in rising
        // order.
        std::string text = "P2\n" + std::to_string(maxval + 1) + " 1\n" + std::to_string(maxval) + "\n";
        for (unsigned v = 0; v <= maxval; ++v) text += std::to_string(v) + " ";
        write_file(dir / "ramp.pgm", std::vector<unsigned char>(text.begin(), text.end()));
        run_ok({"encode", dir / "ramp.pgm", "-o", dir / "ramp.png"});
        run_ok({"decode", "--native", "--16", dir / "ramp.png", "-o", dir / "ramp.pam"});
        Pam back;
        ASSERT_TRUE(parse_pam(read_file(dir / "ramp.pam"), back));
        unsigned step = back.maxval > 255 ? 2 : 1, previous = 0;
        for (size_t i = 0; i < back.samples.size(); i += step) {
            unsigned v = step == 2 ? back.samples[i] << 8 | back.samples[i + 1] : back.samples[i];
            if (i > 0) {
                // Strictly greater: two equal neighbours would mean that two source values had
                // become one.
                ASSERT_GT(v, previous) << "maxval " << maxval << " sample " << i / step;
            }
            previous = v;
        }
        // The last source value is maxval itself and has to reach the top of the new range.
        // Without any samples previous stays 0 and this fails too.
        EXPECT_EQ(previous, back.maxval) << maxval;
    }
}

}  // namespace
