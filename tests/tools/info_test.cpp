// lumora info: the chunk walk, the decoded metadata and the warnings, as
// text and as JSON read back.
#include "tests/common/fixture.h"
#include "tests/common/png_chunks.h"
#include "tests/common/png_encode.h"
#include "tests/tools/crafted.h"
#include "tests/tools/corpus_tool_test.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

using namespace lumora_tool_test;

namespace {

// Runs lumora info on corpus files and on PNGs built or damaged in the tests, and checks its JSON,
// text and exit status. Most tests take the parsed tree from info_json and look up single values,
// where the kind Null means that the file does not carry the item. Tests that need several files,
// standard input or the text form call run_lumora directly; with several files the JSON comes as
// one document per line.
class Info : public CorpusToolTest {
protected:
    // Takes a single path, because the whole output is parsed as one JSON value. A file that fails
    // to decode still has to give valid JSON, so with an expected status of 1 the output is parsed
    // all the same.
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
    // cHRM holds its values times 100000, so 0.3127 is stored as 31270 and returns exactly.
    EXPECT_DOUBLE_EQ(v["chromaticities"]["white_x"].n, 0.3127);
    EXPECT_DOUBLE_EQ(v["chromaticities"]["blue_y"].n, 0.06);
    EXPECT_DOUBLE_EQ(v["gamma"].n, 1.0);
    EXPECT_EQ(v["srgb_intent"].kind, JsonValue::Null);

    v = info_json(corpus("pngsuite/cm0n0g04.png"));
    EXPECT_EQ(v["time"].s, "2000-01-01T12:34:56Z");

    v = info_json(corpus("pngsuite/cdfn2c08.png"));
    EXPECT_EQ(v["physical"]["x"].n, 1);
    EXPECT_EQ(v["physical"]["y"].n, 4);
    // Only the kind is tested, which shows that sBIT was found without fixing its value.
    EXPECT_EQ(v["significant_bits"]["red"].kind, JsonValue::Number);

    v = info_json(corpus("pngsuite/ctzn0g04.png"));
    // The size is asserted first because entries 0 and 2 are read below. They stand for one plain
    // and one compressed text, and the compressed one must come back with its content.
    ASSERT_EQ(v["text"].items.size(), 6u);
    EXPECT_EQ(v["text"][0]["key"].s, "Title");
    EXPECT_FALSE(v["text"][0]["compressed"].b);
    EXPECT_TRUE(v["text"][2]["compressed"].b);
    EXPECT_FALSE(v["text"][2]["text"].s.empty());

    // The colour type decides the shape of both items: an RGB file has a transparent colour and a
    // background colour, while the palette file after it has a list of alpha entries and a
    // background index.
    v = info_json(corpus("pngsuite/tbrn2c08.png"));
    EXPECT_EQ(v["transparency"]["red"].kind, JsonValue::Number);
    EXPECT_EQ(v["background"]["red"].n, 255);

    v = info_json(corpus("pngsuite/tbbn3p08.png"));
    EXPECT_GT(v["transparency"]["entries"].n, 0);
    EXPECT_EQ(v["background"]["index"].kind, JsonValue::Number);

    v = info_json(corpus("pngsuite/ch1n3p04.png"));
    // PNG requires hIST to have exactly one entry per palette entry, hence the same count twice.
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
    // The first chunk follows the 8-byte signature. Each chunk adds 12 bytes to its data for
    // length, type and CRC, so IHDR with 13 data bytes puts the next one at 8 + 25 = 33.
    double expected_offset = 8;
    for (size_t i = 0; i < 6; ++i) {
        const JsonValue &c = v["chunks"][i];
        EXPECT_EQ(c["type"].s, types[i]);
        EXPECT_EQ(c["offset"].n, expected_offset);
        EXPECT_TRUE(c["crc_ok"].b);
        expected_offset += 12 + c["length"].n;
    }
    // After the loop the running offset is the end of IEND, which equals the file size only if
    // nothing follows it.
    EXPECT_EQ(v["file_size"].n, expected_offset);
    EXPECT_EQ(v["warnings"].items.size(), 0u);
}

TEST_F(Info, DamagedFilesShowTheBadCrcAndTheLibrarysMessage) {
    ScratchDir dir;
    write_file(dir / "warn.png", bad_ancillary_crc_png());
    write_file(dir / "fail.png", bad_idat_crc_png());

    // A bad CRC in an ancillary chunk costs only a warning, and the status stays 0; in IDAT,
    // below, it fails the file with status 1.
    JsonValue v = info_json(dir / "warn.png");
    EXPECT_TRUE(v["ok"].b);
    EXPECT_FALSE(v["chunks"][1]["crc_ok"].b);
    EXPECT_EQ(v["chunks"][1]["type"].s, "sBIT");
    ASSERT_EQ(v["warnings"].items.size(), 1u);
    EXPECT_EQ(v["warnings"][0].s, "sBIT: CRC error");

    v = info_json(dir / "fail.png", 1);
    EXPECT_FALSE(v["ok"].b);
    EXPECT_EQ(v["error"].s, "IDAT: CRC error");

    // The chunk list still goes to standard output when decoding fails. Standard error is compared
    // whole, so it may hold nothing but the one error line.
    RunResult r = run_lumora({"info", dir / "fail.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("chunk IDAT"), std::string::npos);
    EXPECT_NE(r.out.find("CRC BAD"), std::string::npos);
    EXPECT_EQ(r.err, "lumora: " + (dir / "fail.png") + ": IDAT: CRC error\n");
}

TEST_F(Info, TextOutputNamesEachMetadataItem) {
    RunResult r = run_lumora({"info", corpus("pngsuite/ct1n0g04.png"), corpus("pngsuite/cm0n0g04.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    // The output of both files is searched as one text, so a match does not tell which file
    // printed it.
    for (const char *s : {"ct1n0g04.png: 32x32, 4-bit gray, not interlaced", "text Title: PngSuite",
                          "gamma 1.00000", "time 2000-01-01T12:34:56Z", "decoded ok"})
        EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
}

TEST_F(Info, ReadsStandardInputAndKeepsGoingPastAMissingFile) {
    ScratchDir dir;
    // The missing file comes first, so the second line shows that the run went on after it. The
    // status remains 1 although standard input decodes well.
    RunResult r = run_lumora({"info", "--json", dir / "absent.png", "-"}, corpus("pngsuite/basn0g08.png"));
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    JsonValue missing, in;
    ASSERT_TRUE(parse_json(lines[0], missing));
    ASSERT_TRUE(parse_json(lines[1], in));
    EXPECT_EQ(missing["error"].s, "No such file or directory");
    EXPECT_EQ(in["file"].s, "-");
    EXPECT_TRUE(in["ok"].b);
    EXPECT_EQ(in["bit_depth"].n, 8);
}

// Values the decoder derives (gamma and chromaticities from sRGB) are not
// passed off as the file's own.
TEST_F(Info, DerivedColourValuesAreMarked) {
    ScratchDir dir;
    lumora_test::RawChunk srgb;
    srgb.type = "sRGB";
    srgb.data = {0};
    write_file(dir / "s.png", lumora_test::insert_chunk(clean_png(), "IDAT", srgb));
    JsonValue v = info_json(dir / "s.png");
    EXPECT_EQ(v["srgb_intent"].n, 0);
    // In the JSON a derived value is null; the text form may print it, but then with the note
    // looked for below.
    EXPECT_EQ(v["gamma"].kind, JsonValue::Null);
    EXPECT_EQ(v["chromaticities"].kind, JsonValue::Null);
    RunResult r = run_lumora({"info", dir / "s.png"});
    for (const auto &line : lines_of(r.out))
        if (line.rfind("  gamma", 0) == 0 || line.rfind("  chromaticities", 0) == 0) {
            EXPECT_NE(line.find("(derived, not in the file)"), std::string::npos) << line;
        }
    // A file's own gAMA is shown as it is.
    v = info_json(corpus("pngsuite/g04n0g16.png"));
    EXPECT_DOUBLE_EQ(v["gamma"].n, 0.45);
}

TEST_F(Info, CountsTakeTheirNoun) {
    ScratchDir dir;
    lumora_test::ImageSpec spec;
    spec.width = spec.height = 4;
    spec.color_type = 3;
    spec.bit_depth = 8;
    std::vector<lumora_test::RawChunk> chunks = lumora_test::split_chunks(lumora_test::encode_png(spec));
    size_t plte = lumora_test::find_chunk(chunks, "PLTE");
    // The insertion below needs a real PLTE position: begin() + plte + 1 would point past the end
    // if none were found. tRNS has to come after PLTE and before IDAT.
    ASSERT_LT(plte, chunks.size());
    lumora_test::RawChunk trns;
    trns.type = "tRNS";
    // One alpha byte covers palette entry 0 only, which gives the count of 1 that needs the
    // singular noun.
    trns.data = {0};
    chunks.insert(chunks.begin() + (long)plte + 1, trns);
    write_file(dir / "p.png", lumora_test::join_chunks(chunks));
    RunResult r = run_lumora({"info", dir / "p.png"});
    EXPECT_NE(r.out.find("  transparency for 1 palette entry\n"), std::string::npos) << r.out;
}

// -v: the image data as stored, read straight from the IDAT chunks.
TEST_F(Info, VerboseShowsTheImageData) {
    ScratchDir dir;
    lumora_test::RawChunk exif;
    exif.type = "eXIf";
    exif.data = {'M', 'M', 0, 42, 0, 0, 0, 8};
    write_file(dir / "e.png", lumora_test::insert_chunk(clean_png(), "IDAT", exif));
    RunResult r = run_lumora({"info", "-v", "--json", dir / "e.png", corpus("pngsuite/basi3p02.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u);
    JsonValue e, p;
    ASSERT_TRUE(parse_json(lines[0], e));
    ASSERT_TRUE(parse_json(lines[1], p));
    // A file may split its image data over several IDAT chunks, so the reported compressed size is
    // compared with the sum of their lengths.
    double idat = 0;
    for (const auto &c : e["chunks"].items)
        if (c["type"].s == "IDAT") idat += c["length"].n;
    const JsonValue &data = e["image_data"];
    EXPECT_EQ(data["compressed"].n, idat);
    EXPECT_EQ(data["filtered"].n, 8 * (1 + 8 * 3));  // 8 rows of 8 RGB pixels and a filter byte
    EXPECT_EQ(data["zlib_window"].n, 32768);
    double rows = 0;
    for (const char *f : {"none", "sub", "up", "average", "paeth"}) rows += data["row_filters"][f].n;
    // Without interlacing each of the 8 rows has one filter byte, so the five counts add up to the
    // height.
    EXPECT_EQ(rows, 8);
    EXPECT_EQ(e["exif"]["size"].n, 8);
    // Interlaced palette file: every pass row counted, every entry listed.
    rows = 0;
    for (const char *f : {"none", "sub", "up", "average", "paeth"}) rows += p["image_data"]["row_filters"][f].n;
    // Adam7 passes 1 to 3 take every eighth row, 4 and 5 every fourth, 6 and 7 every second. Each
    // pass row has its own filter byte, which makes 60 in all.
    EXPECT_EQ(rows, 4 + 4 + 4 + 8 + 8 + 16 + 16);  // the seven passes of 32 rows
    ASSERT_EQ(p["palette"].items.size(), 4u);
    // Index 1 is the green part of entry 0, the same colour that the text form prints as #00ff00.
    EXPECT_EQ(p["palette"][0][1].n, 255);
    EXPECT_EQ(p["exif"].kind, JsonValue::Null);

    RunResult text = run_lumora({"info", "-v", corpus("pngsuite/basi3p02.png")});
    EXPECT_NE(text.out.find("  zlib header: window 32768 bytes, level hint"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  row filters: none "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  palette   0: #00ff00 #ff0000 #ffff00 #0000ff\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  eXIf: none\n"), std::string::npos) << text.out;
}

}  // namespace
