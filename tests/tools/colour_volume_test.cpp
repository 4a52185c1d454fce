// The tool and cICP, mDCV, cLLI and eXIf: info shows them decoded (text
// and JSON), encode --cicp writes one, check names damaged and misplaced
// ones, decode keeps 16 bits for PQ and HLG images unless --8, recompress
// keeps them in place (also under --strip all) and --fix writes the
// draft-era names under their final ones.
#include "tests/common/png_chunks.h"
#include "tests/common/png_encode.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace lumora_tool_test;
using lumora_test::RawChunk;

namespace {

using Bytes = std::vector<unsigned char>;

// The low n bytes of v, most significant first: be(35400, 2) is 0x8A48 and gives 8A 48. Higher
// bits are dropped, and n may be at most 4, because shifting a 32-bit value by 32 is undefined.
Bytes be(uint32_t v, int n) {
    Bytes b;
    for (int i = n - 1; i >= 0; --i) b.push_back((unsigned char)(v >> (8 * i)));
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Primaries 9 (BT.2020), transfer 16 (PQ), matrix 0, full range 1. Most tests below build on this
// chunk.
const RawChunk kPq{"cICP", {9, 16, 0, 1}};
// Eight chromaticities of two bytes in steps of 0.00002, x before y, for red, green, blue and
// white: 35400 stands for 0.708. Then the largest and the smallest luminance in four bytes each,
// in steps of 0.0001 cd/m2: 10000000 is 1000 and 50 is 0.005. That makes 24 bytes.
const RawChunk kMdcv{"mDCV", cat({be(35400, 2), be(14600, 2), be(8500, 2), be(39850, 2), be(6550, 2),
                                  be(2300, 2), be(15635, 2), be(16450, 2), be(10000000, 4), be(50, 4)})};
// MaxCLL, then MaxFALL, in the same steps of 0.0001 cd/m2: 1000 and 400.
const RawChunk kClli{"cLLI", cat({be(10000000, 4), be(4000000, 4)})};
// Big-endian Exif, one directory entry: orientation 6.
const RawChunk kExif{"eXIf", {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 1, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0,
                              0, 0, 0, 0}};

// A 16-bit RGB image (or 8-bit palette) with `chunks` inserted before `at`.
Bytes image_with(std::vector<RawChunk> chunks, const char *at = "IDAT", int color_type = 2,
                 int depth = 16) {
    lumora_test::ImageSpec s;
    s.width = 5;
    s.height = 3;
    s.color_type = color_type;
    s.bit_depth = depth;
    Bytes f = lumora_test::encode_png(s);
    // Each chunk goes directly before `at`, thus behind the ones inserted earlier, and the list
    // order is kept: {kPq, kMdcv} gives cICP, mDCV, IDAT. With "IEND" the chunks land after the
    // image data.
    for (const RawChunk &c : chunks) f = lumora_test::insert_chunk(f, at, c);
    return f;
}

// Repeated types stay in the result, so image data split over several chunks shows up as several
// IDAT entries. Callers that compare whole lists fold those first.
std::vector<std::string> types(const Bytes &png) {
    std::vector<std::string> out;
    for (const RawChunk &c : lumora_test::split_chunks(png)) out.push_back(c.type);
    return out;
}

TEST(ToolColourVolume, InfoShowsThemDecoded) {
    ScratchDir dir;
    // All four chunks sit in one file, so the expected figures below can be traced back to the
    // constants above.
    write_file(dir / "hdr.png", image_with({kPq, kMdcv, kClli, kExif}));
    RunResult t = run_lumora({"info", dir / "hdr.png"});
    ASSERT_EQ(t.status, 0) << t.err;
    for (const char *line :
         {"  cICP: BT.2100 PQ (primaries 9 BT.2020, transfer 16 PQ (SMPTE ST 2084), matrix 0, full range)\n",
          "  mDCV: red 0.70800,0.29200 green 0.17000,0.79700 blue 0.13100,0.04600 white 0.31270,0.32900, "
          "luminance 0.0050 to 1000.0000 cd/m2\n",
          "  cLLI: MaxCLL 1000.0000 cd/m2, MaxFALL 400.0000 cd/m2\n",
          "  eXIf: 26 bytes, orientation 6 (rotated 90 clockwise)\n", "  colour from cICP\n"})
        EXPECT_NE(t.out.find(line), std::string::npos) << line << t.out;

    RunResult j = run_lumora({"info", "--json", dir / "hdr.png"});
    JsonValue v;
    ASSERT_TRUE(parse_json(j.out, v)) << j.out;
    EXPECT_EQ(v["cicp"]["primaries"].n, 9);
    EXPECT_EQ(v["cicp"]["transfer"].n, 16);
    EXPECT_EQ(v["cicp"]["matrix"].n, 0);
    // The flag is a JSON number, not true or false, and so it is read through n.
    EXPECT_EQ(v["cicp"]["full_range"].n, 1);
    EXPECT_EQ(v["cicp"]["name"].s, "BT.2100 PQ");
    // The stored integers become fractions, 35400 * 0.00002 here, so the comparison has to allow
    // for rounding in the last digits of a double.
    EXPECT_DOUBLE_EQ(v["mdcv"]["red_x"].n, 0.708);
    EXPECT_DOUBLE_EQ(v["mdcv"]["white_y"].n, 0.329);
    EXPECT_DOUBLE_EQ(v["mdcv"]["max_luminance"].n, 1000);
    EXPECT_DOUBLE_EQ(v["mdcv"]["min_luminance"].n, 0.005);
    EXPECT_DOUBLE_EQ(v["clli"]["max_cll"].n, 1000);
    EXPECT_DOUBLE_EQ(v["clli"]["max_fall"].n, 400);
    EXPECT_EQ(v["exif"]["size"].n, 26);
    EXPECT_EQ(v["exif"]["orientation"].n, 6);
    // The source named is cICP, the one chunk of the four that states the image's own colour
    // space.
    EXPECT_EQ(v["color_source"].s, "cICP");

    // Without them: nulls; Exif without an orientation: a null orientation.
    write_file(dir / "plain.png", image_with({RawChunk{"eXIf", {'I', 'I', 42, 0, 8, 0, 0, 0}}}));
    ASSERT_TRUE(parse_json(run_lumora({"info", "--json", dir / "plain.png"}).out, v));
    EXPECT_EQ(v["cicp"].kind, JsonValue::Null);
    EXPECT_EQ(v["mdcv"].kind, JsonValue::Null);
    EXPECT_EQ(v["clli"].kind, JsonValue::Null);
    // These eight bytes are a little-endian header whose directory offset, 8, points just past the
    // end. There is no entry to read, so the size is known while the orientation is null.
    EXPECT_EQ(v["exif"]["size"].n, 8);
    EXPECT_EQ(v["exif"]["orientation"].kind, JsonValue::Null);
    EXPECT_EQ(v["color_source"].kind, JsonValue::Null);
}

TEST(ToolColourVolume, EncodeTakesCicp) {
    ScratchDir dir;
    // Two pixels of three 16-bit samples: 2 * 1 * 3 * 2 = 12 bytes.
    write_file(dir / "in.ppm", make_pam(2, 1, 3, 65535, Bytes(12, 0x40)));
    RunResult r = run_lumora({"encode", "--cicp", "9,18,0,1", dir / "in.ppm", "-o", dir / "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<RawChunk> c = lumora_test::split_chunks(read_file(dir / "out.png"));
    // Index 0 is IHDR, so the new chunk has to follow it directly. This must be an ASSERT, as the
    // data of the same entry is compared next.
    ASSERT_EQ(c[1].type, "cICP");
    EXPECT_EQ(c[1].data, (Bytes{9, 18, 0, 1}));
    // Among the refused values are a matrix other than 0, a range flag above 1, three or five
    // numbers in place of four, a number that does not fit a byte, and letters.
    for (const char *bad : {"9,16,1,1", "9,16,0,2", "9,16,0", "9,16,0,1,0", "300,1,0,1", "a,b,c,d", ""}) {
        RunResult e = run_lumora({"encode", "--cicp", bad, dir / "in.ppm", "-o", dir / "bad.png"});
        EXPECT_EQ(e.status, 2) << bad;
        EXPECT_NE(e.err.find("--cicp"), std::string::npos) << e.err;
    }
}

TEST(ToolColourVolume, CheckNamesDamagedAndMisplacedOnes) {
    ScratchDir dir;
    RawChunk bad_crc = kClli;
    bad_crc.bad_crc = true;
    write_file(dir / "a.png", image_with({kPq, bad_crc}));
    // Inserted before IEND, the chunk comes after the image data, where cICP is not allowed.
    write_file(dir / "b.png", image_with({kPq}, "IEND"));
    write_file(dir / "c.png", image_with({RawChunk{"cICP", {9, 16, 1, 1}}}));
    write_file(dir / "e.png", image_with({kMdcv}));
    const std::pair<const char *, const char *> cases[] = {
        {"a.png", "cLLI: CRC error"}, {"b.png", "Invalid cICP after IDAT"},
        {"c.png", "Invalid cICP matrix coefficients (must be 0)"}, {"e.png", "mDCV chunk without cICP"}};
    for (const auto &c : cases) {
        RunResult r = run_lumora({"check", dir / c.first});
        // Status 1 stands for warnings: the damaged chunk is named, but the image itself is still
        // readable.
        EXPECT_EQ(r.status, 1) << c.first;
        // Both streams are joined, so the test does not depend on which of them carries the
        // message.
        EXPECT_NE((r.out + r.err).find(c.second), std::string::npos) << c.first << ": " << r.out << r.err;
    }
    // info lists the same warning.
    RunResult alone = run_lumora({"info", dir / "e.png"});
    EXPECT_NE(alone.out.find("  warning: mDCV chunk without cICP\n"), std::string::npos) << alone.out;
    write_file(dir / "d.png", image_with({kPq, kMdcv, kClli, kExif}));
    // The counterpart to the cases above: with cICP present and the order right, the same chunk
    // types pass without a warning.
    EXPECT_EQ(run_lumora({"check", dir / "d.png"}).status, 0);
}

TEST(ToolColourVolume, DecodeKeepsSixteenBitsForPqAndHlg) {
    ScratchDir dir;
    write_file(dir / "pq.png", image_with({kPq}));
    // Primaries 1 and transfer 13 are BT.709 and sRGB, so this 16-bit file has a cICP chunk but is
    // neither PQ nor HLG.
    write_file(dir / "srgb.png", image_with({RawChunk{"cICP", {1, 13, 0, 1}}}));
    Pam p;
    RunResult r = run_lumora({"decode", dir / "pq.png", "-o", dir / "pq.pam"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The user is told why the output is deeper than usual. With --8 the choice was explicit, and
    // standard error stays empty.
    EXPECT_NE(r.err.find("16-bit samples kept (--8 for 8 bits)"), std::string::npos) << r.err;
    ASSERT_TRUE(parse_pam(read_file(dir / "pq.pam"), p));
    EXPECT_EQ(p.maxval, 65535u);
    r = run_lumora({"decode", "--8", dir / "pq.png", "-o", dir / "pq8.pam"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(parse_pam(read_file(dir / "pq8.pam"), p));
    EXPECT_EQ(p.maxval, 255u);
    // Other code points decode as any 16-bit file does.
    r = run_lumora({"decode", dir / "srgb.png", "-o", dir / "s.pam"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(parse_pam(read_file(dir / "s.pam"), p));
    EXPECT_EQ(p.maxval, 255u);
    // A screen gamma is refused with the layer's reason.
    r = run_lumora({"decode", "--gamma", "2.2", dir / "pq.png", "-o", dir / "g.pam"});
    // Status 1, not 2: the command line is well formed, and the refusal depends on what the file
    // holds. --8 with --16 below contradicts itself whatever the file, hence 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("a screen gamma cannot be applied to a PQ image"), std::string::npos) << r.err;
    EXPECT_EQ(run_lumora({"decode", "--8", "--16", dir / "pq.png", "-o", dir / "x.pam"}).status, 2);
}

TEST(ToolColourVolume, RecompressKeepsThemInPlace) {
    ScratchDir dir;
    // The text chunk is the one that --strip may take: keyword k, a NUL, then the text v.
    const Bytes in = image_with({kPq, kMdcv, kClli, kExif, RawChunk{"tEXt", {'k', 0, 'v'}}});
    write_file(dir / "in.png", in);
    for (const char *strip : {"", "all", "text,unknown"}) {
        SCOPED_TRACE(strip);
        std::vector<std::string> args = {"recompress", "--force", dir / "in.png", "-o", dir / "out.png"};
        // Index 1 is right behind the command name, so the option and its value come before
        // --force.
        if (*strip) args.insert(args.begin() + 1, {"--strip", strip});
        RunResult r = run_lumora(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> want = {"IHDR", "cICP", "mDCV", "cLLI", "eXIf", "tEXt", "IDAT", "IEND"};
        // Entry 5 is tEXt. Both strip lists remove it and leave the four chunks in front of it
        // alone.
        if (*strip) want.erase(want.begin() + 5);
        std::vector<std::string> got = types(read_file(dir / "out.png"));
        // Neighbouring equal types are folded into one, so the comparison does not depend on how
        // many IDAT chunks the new data was split into.
        got.erase(std::unique(got.begin(), got.end()), got.end());
        EXPECT_EQ(got, want);
    }
    // Named, they go.
    ASSERT_EQ(run_lumora({"recompress", "--force", "--strip", "all,eXIf,cLLI", dir / "in.png", "-o",
                          dir / "out.png"})
                  .status,
              0);
    std::vector<std::string> got = types(read_file(dir / "out.png"));
    got.erase(std::unique(got.begin(), got.end()), got.end());
    // "all" alone spares these chunks, but a chunk given by name goes: eXIf and cLLI are missing,
    // while cICP and mDCV, which were not named, stay.
    EXPECT_EQ(got, (std::vector<std::string>{"IHDR", "cICP", "mDCV", "IDAT", "IEND"}));
}

TEST(ToolColourVolume, RecompressWritesDraftNamesUnderTheFinalOnes) {
    ScratchDir dir;
    RawChunk draft = kClli;
    // The draft name differs in the case of its last letter alone; the payload is that of kClli.
    draft.type = "cLLi";
    write_file(dir / "in.png", image_with({kPq, draft}));
    RunResult kept = run_lumora({"recompress", dir / "in.png", "-o", dir / "out.png"});
    // Without --fix the chunk is left under its old name and the run says so. The second run then
    // writes to the same out.png.
    EXPECT_NE(kept.out.find("kept: cLLi chunk at byte"), std::string::npos) << kept.out;
    RunResult fixed = run_lumora({"recompress", "--fix", dir / "in.png", "-o", dir / "out.png"});
    ASSERT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_NE(fixed.out.find("repaired: cLLi chunk at byte"), std::string::npos) << fixed.out;
    const std::vector<RawChunk> c = lumora_test::split_chunks(read_file(dir / "out.png"));
    const size_t at = lumora_test::find_chunk(c, "cLLI");
    // An index equal to the size means that no such chunk was found, so this guards the access
    // below.
    ASSERT_LT(at, c.size());
    EXPECT_EQ(c[at].data, kClli.data);
    // A chunk's CRC covers its type as well as its data, so the rename needs a new CRC. A clean
    // check shows that it was written.
    EXPECT_EQ(run_lumora({"check", dir / "out.png"}).status, 0);
}

}  // namespace
