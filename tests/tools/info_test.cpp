// lumora info: the chunk walk, the decoded metadata and the warnings, as
// text and as JSON read back.
#include "tests/common/fixture.h"
#include "tests/tools/crafted.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

using namespace lumora_tool_test;

namespace {

class Info : public ::testing::Test {
protected:
    void SetUp() override {
        if (!lumora_test::corpus_available()) GTEST_SKIP() << "corpus not found";
    }
    // Runs info on one file and returns its JSON object. A damaged file still prints one, so the
    // tests for such files pass the status they expect, and the output is parsed in either case.
    JsonValue info_json(const std::string &path, int expect_status = 0) {
        RunResult r = run_lumora({"info", "--json", path});
        EXPECT_EQ(r.status, expect_status) << r.err;
        JsonValue v;
        EXPECT_TRUE(parse_json(r.out, v)) << r.out;
        return v;
    }
};

// Each metadata field read back from a file that carries it.
TEST_F(Info, JsonCarriesTheMetadataOfEachChunkKind) {
    JsonValue v = info_json(corpus("pngsuite/ccwn2c08.png"));
    EXPECT_DOUBLE_EQ(v["chromaticities"]["white_x"].n, 0.3127);
    EXPECT_DOUBLE_EQ(v["chromaticities"]["blue_y"].n, 0.06);
    EXPECT_DOUBLE_EQ(v["gamma"].n, 1.0);
    // The gamma and the primaries were given by their own chunks here, so no rendering intent is
    // reported.
    EXPECT_EQ(v["srgb_intent"].kind, JsonValue::Null);

    v = info_json(corpus("pngsuite/cm0n0g04.png"));
    EXPECT_EQ(v["time"].s, "2000-01-01T12:34:56Z");

    v = info_json(corpus("pngsuite/cdfn2c08.png"));
    EXPECT_EQ(v["physical"]["x"].n, 1);
    EXPECT_EQ(v["physical"]["y"].n, 4);
    EXPECT_EQ(v["significant_bits"]["red"].kind, JsonValue::Number);

    v = info_json(corpus("pngsuite/ctzn0g04.png"));
    // Six entries are needed before indexing. Entry 0 is stored plain and entry 2 compressed, so
    // both kinds of text chunk are read from one file.
    ASSERT_EQ(v["text"].items.size(), 6u);
    EXPECT_EQ(v["text"][0]["key"].s, "Title");
    EXPECT_FALSE(v["text"][0]["compressed"].b);
    EXPECT_TRUE(v["text"][2]["compressed"].b);
    // The text of a compressed entry has to arrive unpacked and not be left out.
    EXPECT_FALSE(v["text"][2]["text"].s.empty());

    v = info_json(corpus("pngsuite/tbrn2c08.png"));
    // Transparency and background depend on the colour type: an RGB file names a colour by its
    // components, while the palette file below gives a count of alpha entries and a palette index.
    EXPECT_EQ(v["transparency"]["red"].kind, JsonValue::Number);
    EXPECT_EQ(v["background"]["red"].n, 255);

    v = info_json(corpus("pngsuite/tbbn3p08.png"));
    EXPECT_GT(v["transparency"]["entries"].n, 0);
    EXPECT_EQ(v["background"]["index"].kind, JsonValue::Number);

    v = info_json(corpus("pngsuite/ch1n3p04.png"));
    // PNG wants one histogram entry for each palette entry, so the two counts have to agree.
    EXPECT_EQ(v["histogram_entries"].n, 15);
    EXPECT_EQ(v["palette_entries"].n, 15);

    v = info_json(corpus("pngsuite/ps1n0g08.png"));
    ASSERT_EQ(v["suggested_palettes"].items.size(), 1u);
    EXPECT_EQ(v["suggested_palettes"][0]["entries"].n, 216);
}

TEST_F(Info, JsonListsTheHeaderAndEveryChunkWithItsPlace) {
    JsonValue v = info_json(corpus("pngsuite/basn3p04.png"));
    EXPECT_TRUE(v["ok"].b);
    EXPECT_EQ(v["error"].kind, JsonValue::Null);
    EXPECT_EQ(v["width"].n, 32);
    EXPECT_EQ(v["bit_depth"].n, 4);
    EXPECT_EQ(v["color"].s, "palette");
    EXPECT_FALSE(v["interlaced"].b);
    const char *types[] = {"IHDR", "gAMA", "sBIT", "PLTE", "IDAT", "IEND"};
    ASSERT_EQ(v["chunks"].items.size(), 6u);
    // The first chunk follows the 8-byte PNG signature.
    double expected_offset = 8;
    for (size_t i = 0; i < 6; ++i) {
        const JsonValue &c = v["chunks"][i];
        EXPECT_EQ(c["type"].s, types[i]);
        EXPECT_EQ(c["offset"].n, expected_offset);
        EXPECT_TRUE(c["crc_ok"].b);
        // A chunk takes 12 bytes besides its data: 4 for the length, 4 for the type and 4 for the
        // CRC. IHDR starts at 8 and holds 13 bytes, so the next chunk starts at 8 + 12 + 13 = 33.
        expected_offset += 12 + c["length"].n;
    }
    // After IEND the running offset has to equal the file size, so the chunk list covers the file
    // without gaps or trailing bytes.
    EXPECT_EQ(v["file_size"].n, expected_offset);
    EXPECT_EQ(v["warnings"].items.size(), 0u);
}

TEST_F(Info, DamagedFilesShowTheBadCrcAndTheLibrarysMessage) {
    ScratchDir dir;
    write_file(dir / "warn.png", bad_ancillary_crc_png());
    write_file(dir / "fail.png", bad_idat_crc_png());

    // A bad CRC in an ancillary chunk is a warning: the status stays 0 and ok stays true, though
    // the chunk itself is marked.
    JsonValue v = info_json(dir / "warn.png");
    EXPECT_TRUE(v["ok"].b);
    // Index 1 is the chunk right after IHDR, which is where the crafted file has its sBIT.
    EXPECT_FALSE(v["chunks"][1]["crc_ok"].b);
    EXPECT_EQ(v["chunks"][1]["type"].s, "sBIT");
    ASSERT_EQ(v["warnings"].items.size(), 1u);
    EXPECT_EQ(v["warnings"][0].s, "sBIT: CRC error");

    // A bad CRC in the image data makes decoding fail. info returns 1 for it, where lumora check
    // returns 2 for the same file.
    v = info_json(dir / "fail.png", 1);
    EXPECT_FALSE(v["ok"].b);
    EXPECT_EQ(v["error"].s, "IDAT: CRC error");

    RunResult r = run_lumora({"info", dir / "fail.png"});
    EXPECT_EQ(r.status, 1);
    // The chunk list goes to standard output even though decoding failed, and the reason goes to
    // standard error.
    EXPECT_NE(r.out.find("chunk IDAT"), std::string::npos);
    EXPECT_NE(r.out.find("CRC BAD"), std::string::npos);
    EXPECT_EQ(r.err, "lumora: " + (dir / "fail.png") + ": IDAT: CRC error\n");
}

TEST_F(Info, TextOutputNamesEachMetadataItem) {
    // Two files in one run: the header line and the title are looked for from the first, the time
    // from the second, so the output must go on past the first file.
    RunResult r = run_lumora({"info", corpus("pngsuite/ct1n0g04.png"), corpus("pngsuite/cm0n0g04.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char *s : {"ct1n0g04.png: 32x32, 4-bit gray, not interlaced", "text Title: PngSuite",
                          "gamma 1.00000", "time 2000-01-01T12:34:56Z", "decoded ok"})
        EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
}

TEST_F(Info, ReadsStandardInputAndKeepsGoingPastAMissingFile) {
    ScratchDir dir;
    // The missing file comes first, so the run has to continue to reach standard input, which is
    // fed from the corpus file.
    RunResult r = run_lumora({"info", "--json", dir / "absent.png", "-"}, corpus("pngsuite/basn0g08.png"));
    // One failed input decides the status, although the other one decoded well.
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines = lines_of(r.out);
    // Even the file that could not be opened gets its own line, which keeps the output lines
    // matched to the arguments.
    ASSERT_EQ(lines.size(), 2u) << r.out;
    JsonValue missing, in;
    ASSERT_TRUE(parse_json(lines[0], missing));
    ASSERT_TRUE(parse_json(lines[1], in));
    // For a file that cannot be opened the error is the system's own message.
    EXPECT_EQ(missing["error"].s, "No such file or directory");
    // Standard input is reported under the name it was given on the command line.
    EXPECT_EQ(in["file"].s, "-");
    EXPECT_TRUE(in["ok"].b);
    EXPECT_EQ(in["bit_depth"].n, 8);
}

}  // namespace
