// lumora recompress: the pixels never change, the layout shrinks where the
// pixels allow, chunks stay in their places, nothing is replaced by a
// larger file or by one that failed its check, and no temporary file is
// left behind.
#include "tests/common/fixture.h"
#include "tests/common/png_chunks.h"
#include "tests/tools/crafted.h"
#include "tests/tools/corpus_tool_test.h"
#include "tests/tools/tool_runner.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace lumora_tool_test;

namespace {

class Recompress : public CorpusToolTest {
protected:
    // The pixels as RGBA at the file's precision, through the tool's decoder.
    std::vector<unsigned char> pixels(const std::string &png) {
        RunResult r = run_lumora({"decode", "--rgba8", "--16", png, "-o", "-"});
        EXPECT_EQ(r.status, 0) << png << ": " << r.err;
        Pam pam;
        EXPECT_TRUE(parse_pam(std::vector<unsigned char>(r.out.begin(), r.out.end()), pam));
        // 8-bit results widened to 16, so that both precisions compare.
        if (pam.maxval > 255) return pam.samples;
        std::vector<unsigned char> wide;
        for (unsigned char v : pam.samples) wide.insert(wide.end(), {v, v});
        return wide;
    }
    JsonValue info(const std::string &png) {
        RunResult r = run_lumora({"info", "--json", png});
        JsonValue v;
        EXPECT_TRUE(parse_json(r.out, v)) << r.out;
        return v;
    }
    // The chunk types of a file, one IDAT for the image data; the writer
    // has a fixed order, so those before the image data are sorted (IHDR
    // stays first) and those after it kept in order.
    std::vector<std::string> chunk_types(const std::string &png) {
        std::vector<std::string> types;
        JsonValue v = info(png);
        for (const auto &c : v["chunks"].items)
            if (types.empty() || c["type"].s != "IDAT" || types.back() != "IDAT") types.push_back(c["type"].s);
        auto idat = std::find(types.begin(), types.end(), "IDAT");
        if (idat != types.end() && types.begin() != idat) std::sort(types.begin() + 1, idat);
        return types;
    }
    ScratchDir dir;
};

// Paths below the corpus folder. The copies share one scratch folder under their last name parts,
// so those must differ from each other.
const char *const kCopies[] = {
    "pngsuite/basn0g16.png", "pngsuite/basn2c08.png", "pngsuite/basn3p04.png",
    "pngsuite/basn4a16.png", "pngsuite/basi6a08.png", "pngsuite/tbrn2c08.png",
    "pngsuite/ctzn0g04.png", "pngsuite/cm0n0g04.png", "pngsuite/ch1n3p04.png",
    "pngsuite/ps1n0g08.png", "pngsuite/ccwn2c08.png", "pngsuite/z00n2c08.png",
    "realworld/tuxpaint-worldmap-canada.png", "realworld/debian-moonlight-background.png",
};

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is returned.
std::string base_name(const std::string &path) { return path.substr(path.rfind('/') + 1); }

TEST_F(Recompress, InPlaceKeepsEveryPixelAndLeavesNothingBehind) {
    std::vector<std::string> names, before_sizes;
    std::vector<std::vector<unsigned char>> before;
    // Next to --in-place, -o is given a number here and not an output path; ArgumentErrors shows a
    // path in this place being refused. Four jobs let several files be replaced at the same time.
    std::vector<std::string> args = {"recompress", "--in-place", "-o", "2", "-j", "4"};
    for (const char *rel : kCopies) {
        std::string path = dir / base_name(rel);
        write_file(path, read_file(corpus(rel)));
        names.push_back(base_name(rel));
        // Taken before the run, because the files are overwritten in place and cannot be decoded
        // in their old form later.
        before.push_back(pixels(path));
        args.push_back(path);
    }
    RunResult r = run_lumora(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(list_dir(dir.path()), sorted);  // no temporary file
    long long total_before = 0, total_after = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string path = dir / names[i];
        EXPECT_EQ(pixels(path), before[i]) << names[i];
        // The old size has to come from the corpus, as the copy may already have been replaced.
        size_t old_size = read_file(corpus(kCopies[i])).size(), new_size = read_file(path).size();
        // Equal is allowed: a file that cannot be made smaller is left as it is.
        EXPECT_LE(new_size, old_size) << names[i];
        total_before += (long long)old_size;
        total_after += (long long)new_size;
    }
    // Single files may stay the same, but the set as a whole must shrink, or a run that did
    // nothing would pass.
    EXPECT_LT(total_after, total_before);
    std::vector<std::string> lines = lines_of(r.out);
    // One line for each file and one for the totals.
    ASSERT_EQ(lines.size(), names.size() + 1);
    // With the 14 names above, the last line has to begin "14 files, ".
    EXPECT_EQ(lines.back().rfind(std::to_string(names.size()) + " files, ", 0), 0u) << lines.back();
    // The totals are summed here from the real file sizes, so the tool has to count the files it
    // kept as well as those it replaced.
    EXPECT_NE(lines.back().find(std::to_string(total_before) + " -> " + std::to_string(total_after) + " bytes"),
              std::string::npos)
        << lines.back();
}

// Every effort keeps the pixels and never makes a file larger; -o 4, the
// writer's maximum effort, is one of them.
TEST_F(Recompress, EveryEffortKeepsThePixels) {
    for (const char *effort : {"1", "2", "3", "4"}) {
        SCOPED_TRACE(effort);
        for (const char *rel : {"pngsuite/basn2c08.png", "pngsuite/basn3p04.png", "pngsuite/basi6a08.png"}) {
            const std::string in = corpus(rel), out = dir / (std::string("o") + effort + base_name(rel));
            RunResult r = run_lumora({"recompress", "-o", effort, in, "-o", out});
            ASSERT_EQ(r.status, 0) << rel << ": " << r.err;
            EXPECT_EQ(pixels(out), pixels(in)) << rel;
            EXPECT_LE(read_file(out).size(), read_file(in).size()) << rel;
        }
    }
}

// The image data of a datastream: its IDAT chunks joined.
std::vector<unsigned char> image_data(const std::vector<unsigned char> &png) {
    std::vector<unsigned char> out;
    for (const lumora_test::RawChunk &c : lumora_test::split_chunks(png))
        if (c.type == "IDAT") out.insert(out.end(), c.data.begin(), c.data.end());
    return out;
}

// The efforts do different work: -o 1 deflates at a fast level (its zlib
// header says so: level field 1, as libdeflate 3 and zlib 3 to 5 write),
// -o 4 with the writer's maximum effort (level field 3, and image data
// smaller than every lower effort's on these flat images, where its
// optimal parser wins, and on the moonlight image its palette in another
// order); --level still sets -o 1's level.  Written with --force, so that
// every result is the effort's own.
TEST_F(Recompress, TheEffortsDoDifferentWork) {
    for (const char *rel : {"realworld/tuxpaint-worldmap-canada.png", "pngsuite/basn3p04.png",
                            "realworld/debian-moonlight-background.png"}) {
        SCOPED_TRACE(rel);
        std::vector<size_t> sizes;
        std::vector<int> level_fields;
        for (const char *effort : {"1", "2", "3", "4"}) {
            const std::string out = dir / (std::string("e") + effort + ".png");
            RunResult r = run_lumora({"recompress", "--force", "-o", effort, corpus(rel), "-o", out});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(pixels(out), pixels(corpus(rel)));
            const std::vector<unsigned char> z = image_data(read_file(out));
            ASSERT_GE(z.size(), 2u);
            sizes.push_back(z.size());
            level_fields.push_back(z[1] >> 6);
        }
        EXPECT_EQ(level_fields, (std::vector<int>{1, 3, 3, 3}));
        for (size_t i = 0; i < 3; ++i) EXPECT_LT(sizes[3], sizes[i]) << "-o " << i + 1;
        const std::string out = dir / "level1.png";
        RunResult r = run_lumora({"recompress", "--force", "-o", "1", "--level", "1", corpus(rel), "-o", out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(image_data(read_file(out))[1] >> 6, 0);
        // -o 4's trials on one thread and side by side on three: the same
        // file (on the smallest image: each run takes a while).
        if (std::string(rel) != "pngsuite/basn3p04.png") continue;
        const std::string one = dir / "t1.png", three = dir / "t3.png";
        ASSERT_EQ(run_lumora({"recompress", "--force", "-o", "4", "--threads", "1", corpus(rel), "-o", one}).status, 0);
        ASSERT_EQ(run_lumora({"recompress", "--force", "-o", "4", "--threads", "3", corpus(rel), "-o", three}).status, 0);
        EXPECT_EQ(read_file(one), read_file(three));
    }
}

// --no-interlace writes an interlaced input without interlacing (same
// pixels); without it an interlaced input stays interlaced; with
// --interlace too it is a usage error.
TEST_F(Recompress, NoInterlaceWritesWithoutInterlacing) {
    const std::string in = corpus("pngsuite/basi6a08.png");
    ASSERT_TRUE(info(in)["interlaced"].b);
    const std::string plain = dir / "plain.png", kept = dir / "kept.png";
    RunResult r = run_lumora({"recompress", "--force", "--no-interlace", in, "-o", plain});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(info(plain)["interlaced"].b);
    EXPECT_EQ(pixels(plain), pixels(in));
    r = run_lumora({"recompress", "--force", in, "-o", kept});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(info(kept)["interlaced"].b);
    r = run_lumora({"recompress", "--interlace", "--no-interlace", in, "-o", plain});
    EXPECT_EQ(r.status, 2);
}

// Images made to allow one reduction each, through PAM and encode.
TEST_F(Recompress, ReducesTheLayoutWherePixelsAllow) {
    std::vector<unsigned char> opaque_rgba, gray_rgb, few_rgb, two_rgba, wide16, bilevel, quarters;
    // 512 pixels fill the 32x16 images written below.
    for (unsigned i = 0; i < 512; ++i) {
        // All 512 colours differ: red and green repeat after 256 steps, but by then blue has moved
        // on by 128. That is too many for a palette, so dropping the constant alpha of 255 is the
        // reduction left.
        opaque_rgba.insert(opaque_rgba.end(), {(unsigned char)i, (unsigned char)(i * 7), (unsigned char)(i / 2), 255});
        // Equal components in all 256 levels, so the result is gray but needs the full 8 bits.
        gray_rgb.insert(gray_rgb.end(), {(unsigned char)i, (unsigned char)i, (unsigned char)i});
        // Red takes the values 0, 100 and 200, which makes three colours. Two palette bits hold up
        // to four entries, one bit only two.
        few_rgb.insert(few_rgb.end(), {(unsigned char)(i % 3 * 100), 20, 30});
        // One colour with alpha 0 or 255 counts as two palette entries, so 1 bit is enough. The
        // alpha has to survive in the palette's transparency.
        two_rgba.insert(two_rgba.end(), {9, 9, 9, (unsigned char)(i % 2 ? 255 : 0)});
        // High and low byte are the same, so each sample is i * 257 and loses nothing when cut to
        // 8 bits.
        wide16.insert(wide16.end(), {(unsigned char)i, (unsigned char)i});
        // Black and white only, the two values that 1-bit gray can express.
        bilevel.push_back(i % 5 ? 255 : 0);
        // 0, 85, 170 and 255 are the four levels of 2-bit gray, since 255 / 3 = 85.
        quarters.push_back((unsigned char)(i % 4 * 85));
    }
    struct Case {
        const char *name;
        unsigned depth, maxval;
        std::vector<unsigned char> samples;
        // The colour type and bit depth that info has to report after the reduction.
        const char *color;
        int bit_depth;
    } cases[] = {
        {"opaque-rgba", 4, 255, opaque_rgba, "RGB", 8},
        {"gray-rgb", 3, 255, gray_rgb, "gray", 8},
        {"few-rgb", 3, 255, few_rgb, "palette", 2},
        {"two-rgba", 4, 255, two_rgba, "palette", 1},
        {"equal-bytes-16", 1, 65535, wide16, "gray", 8},
        {"bilevel", 1, 255, bilevel, "gray", 1},
        {"quarters", 1, 255, quarters, "gray", 2},
    };
    for (const Case &c : cases) {
        std::string pam = dir / (std::string(c.name) + ".pam"), png = dir / (std::string(c.name) + ".png");
        write_file(pam, make_pam(32, 16, c.depth, c.maxval, c.samples));
        ASSERT_EQ(run_lumora({"encode", pam, "-o", png}).status, 0) << c.name;
        // Taken from the encoded PNG, not from the PAM, so that both sides of the comparison pass
        // through the same decoder.
        std::vector<unsigned char> before = pixels(png);
        std::string out = dir / (std::string(c.name) + "-small.png");
        RunResult r = run_lumora({"recompress", "--force", png, "-o", out});  // tiny: overheads may win
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        JsonValue v = info(out);
        EXPECT_EQ(v["color"].s, c.color) << c.name;
        EXPECT_EQ(v["bit_depth"].n, c.bit_depth) << c.name;
        // Colour is compared under alpha 0 too, so the invisible pixels of two-rgba may not be
        // altered either.
        EXPECT_EQ(pixels(out), before) << c.name;

        // The counter-check: with --no-reduce the same input keeps its layout, which shows that
        // the change above came from the reduction. It writes over the reduced file, so the checks
        // of that one have to come first.
        RunResult kept = run_lumora({"recompress", "--no-reduce", "--force", png, "-o", out});
        ASSERT_EQ(kept.status, 0) << kept.err;
        JsonValue same = info(out);
        EXPECT_EQ(same["color"].s, info(png)["color"].s) << c.name;
        EXPECT_EQ(same["bit_depth"].n, info(png)["bit_depth"].n) << c.name;
    }
}

// A file with a private chunk before and after the image data.
std::vector<unsigned char> with_private_chunks(const std::vector<unsigned char> &png) {
    std::vector<lumora_test::RawChunk> chunks = lumora_test::split_chunks(png);
    auto raw = [](const char *type, const std::string &data) {
        lumora_test::RawChunk c;
        c.type = type;
        c.data.assign(data.begin(), data.end());
        return c;
    };
    // The letter case matters in PNG: a small first letter makes the chunk ancillary, a small
    // second one private, and a small last one allowed to be copied when the image data changes.
    // This one goes directly before IEND.
    chunks.insert(chunks.begin() + (long)lumora_test::find_chunk(chunks, "IEND"), raw("prVb", "after"));
    // The position is searched again after the first insertion, so an index from the old list is
    // never used.
    chunks.insert(chunks.begin() + (long)lumora_test::find_chunk(chunks, "IDAT"), raw("prVa", "before"));
    return lumora_test::join_chunks(chunks);
}

TEST_F(Recompress, KeepsEveryChunkInItsPlaceUnlessStripped) {
    write_file(dir / "text.png", read_file(corpus("pngsuite/ctzn0g04.png")));
    write_file(dir / "private.png", with_private_chunks(read_file(corpus("pngsuite/cm0n0g04.png"))));
    for (const char *name : {"text.png", "private.png"}) {
        // Both sides pass through chunk_types(), so a change of order among the chunks before the
        // image data is accepted, while one that moves across the image data is not.
        std::vector<std::string> types = chunk_types(dir / name);
        // --force has the output written even if it is no smaller than the input.
        ASSERT_EQ(run_lumora({"recompress", "--force", dir / name, "-o", dir / "out.png"}).status, 0);
        EXPECT_EQ(chunk_types(dir / "out.png"), types) << name;
        JsonValue a = info(dir / name), b = info(dir / "out.png");
        // Needed before the loop, which indexes both lists with the count of the first.
        ASSERT_EQ(a["text"].items.size(), b["text"].items.size());
        for (size_t i = 0; i < a["text"].items.size(); ++i) {
            EXPECT_EQ(b["text"][i]["key"].s, a["text"][i]["key"].s);
            EXPECT_EQ(b["text"][i]["text"].s, a["text"][i]["text"].s);
            // The choice of plain or compressed text is kept too, not just the content.
            EXPECT_EQ(b["text"][i]["compressed"].b, a["text"][i]["compressed"].b);
        }
        EXPECT_EQ(b["time"].s, a["time"].s);
    }
    // Two groups in one comma-separated list: text goes, and "unknown" takes both private chunks,
    // the one before and the one after the image data. gAMA and tIME belong to neither and stay.
    ASSERT_EQ(run_lumora({"recompress", "--strip", "text,unknown", dir / "private.png", "-o", dir / "s.png"}).status, 0);
    EXPECT_EQ(chunk_types(dir / "s.png"), (std::vector<std::string>{"IHDR", "gAMA", "tIME", "IDAT", "IEND"}));
    // With "all" just the chunks needed to decode this gray image remain.
    ASSERT_EQ(run_lumora({"recompress", "--strip", "all", dir / "text.png", "-o", dir / "s.png"}).status, 0);
    EXPECT_EQ(chunk_types(dir / "s.png"), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

// The chunk types in file order, one IDAT for the image data.
std::vector<std::string> types_in_order(const std::vector<unsigned char> &png) {
    std::vector<std::string> types;
    for (const lumora_test::RawChunk &c : lumora_test::split_chunks(png))
        if (types.empty() || c.type != "IDAT" || types.back() != "IDAT") types.push_back(c.type);
    return types;
}

TEST_F(Recompress, StripIsHonouredWhenTheImageDataIsKept) {
    std::vector<unsigned char> original = read_file(corpus("realworld/tuxpaint-worldmap-canada.png"));
    // It holds tIME and pHYs, and a second tIME that the reader rejects:
    // stripped, it is no reason to keep the file.
    std::vector<unsigned char> tagged = lumora_test::insert_chunk(
        original, "IDAT", raw_chunk("tIME", std::string("\x07\xe6\x01\x02\x03\x04\x05", 7)));
    std::vector<std::string> stripped;
    for (const std::string &t : types_in_order(original))
        if (t != "tIME" && t != "pHYs") stripped.push_back(t);
    std::string path = dir / "a.png";
    write_file(path, tagged);
    RunResult r = run_lumora({"recompress", "--strip", "time,pHYs", "--in-place", path});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<unsigned char> result = read_file(path);
    EXPECT_EQ(result.size(), original.size() - 40) << r.out;  // 12 + 7 and 12 + 9 bytes
    EXPECT_EQ(types_in_order(result), stripped);
    EXPECT_EQ(image_data(result), image_data(original));  // copied, not re-encoded
    EXPECT_NE(r.out.find(" -> " + std::to_string(original.size() - 40) + " bytes"), std::string::npos) << r.out;

    // Nothing to strip and no smaller encoding: kept, with the best trial's size.
    write_file(path, original);
    RunResult kept = run_lumora({"recompress", "--in-place", path});
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(read_file(path), original);
    EXPECT_NE(kept.out.find(std::to_string(original.size()) + " bytes, kept (no smaller result; best trial "),
              std::string::npos)
        << kept.out;
}

// sBIT before sRGB, pHYs, tIME after the image data: each stays in place,
// whether the layout changes (RGB with equal samples becomes gray, and sBIT
// is rewritten for it) or not.
TEST_F(Recompress, KeepsTheFilesChunkOrder) {
    std::string rows;
    for (int y = 0; y < 32; ++y) {
        rows += '\0';
        for (int x = 0; x < 32 * 3; ++x) rows += (char)((x / 3 * 5 + y) & 255);
    }
    std::vector<unsigned char> z = lumora_test::zlib_compress(rows);
    std::vector<unsigned char> png = lumora_test::join_chunks(
        {ihdr_chunk(32, 32, 8, 2), raw_chunk("sBIT", "\x07\x07\x07"), raw_chunk("sRGB", std::string(1, '\0')),
         raw_chunk("pHYs", be32(1) + be32(1) + std::string(1, '\0')), raw_chunk("IDAT", std::string(z.begin(), z.end())),
         raw_chunk("tIME", std::string("\x07\xe6\x01\x02\x03\x04\x05", 7)), raw_chunk("IEND", "")});
    write_file(dir / "a.png", png);
    const std::vector<std::string> order = {"IHDR", "sBIT", "sRGB", "pHYs", "IDAT", "tIME", "IEND"};
    for (const char *reduce : {"--force", "--no-reduce"}) {
        RunResult r = run_lumora({"recompress", "--force", reduce, dir / "a.png", "-o", dir / "b.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<unsigned char> out = read_file(dir / "b.png");
        EXPECT_EQ(types_in_order(out), order) << reduce;
        EXPECT_EQ(info(dir / "b.png")["color"].s, std::string(reduce) == "--force" ? "gray" : "RGB");
        EXPECT_EQ(pixels(dir / "b.png"), pixels(dir / "a.png")) << reduce;
    }
}

TEST_F(Recompress, AFailedCheckOrALargerResultLeavesTheFileUntouched) {
    std::string path = dir / "a.png";
    std::vector<unsigned char> original = read_file(corpus("pngsuite/z00n2c08.png"));  // stored, level 0
    write_file(path, original);

    // The option makes the check of the new file fail on demand, so the path that gives up the
    // result can be tested without damaging anything.
    RunResult failed = run_lumora({"recompress", "--in-place", "--verify-fail-for-testing", path});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find(path + ": verification failed"), std::string::npos) << failed.err;
    // Compared byte for byte: the original may be replaced only after the new file has passed its
    // check.
    EXPECT_EQ(read_file(path), original);
    // The rejected result must not stay behind under a temporary name.
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"a.png"});

    // Level 0 cannot beat the stored file's size: kept, unless forced.
    RunResult kept = run_lumora({"recompress", "--in-place", "--level", "0", "--filter", "paeth", path});
    // Keeping the old file is a normal outcome with status 0, told apart only by "kept" in the
    // report.
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(kept.out.find("kept"), std::string::npos) << kept.out;
    EXPECT_EQ(read_file(path), original);
    RunResult forced = run_lumora({"recompress", "--in-place", "--level", "0", "--filter", "paeth", "--force", path});
    EXPECT_EQ(forced.status, 0) << forced.err;
    // The bytes have to differ, which shows that --force really replaced the file that the same
    // settings had kept before.
    EXPECT_NE(read_file(path), original);
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"a.png"});
}

TEST_F(Recompress, ABadFileInABatchDoesNotStopIt) {
    write_file(dir / "bad.png", bad_idat_crc_png());
    write_file(dir / "good.png", read_file(corpus("pngsuite/z00n2c08.png")));
    // The bad file comes first, so a run that stopped at the first failure would leave good.png at
    // its old size.
    RunResult r = run_lumora({"recompress", "--in-place", dir / "bad.png", dir / "good.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lumora: " + (dir / "bad.png") + ": IDAT: CRC error\n");
    // The source is stored without compression, so there is certain room to shrink it.
    EXPECT_LT(read_file(dir / "good.png").size(), read_file(corpus("pngsuite/z00n2c08.png")).size());
    // The crafted file is built again for the comparison, which works because its builder takes no
    // varying input.
    EXPECT_EQ(read_file(dir / "bad.png"), bad_idat_crc_png());
}

// Some cases combine --in-place with the corpus file itself, so a case added here has to be one
// that is refused while the arguments are read. An accepted one would rewrite the corpus.
TEST_F(Recompress, ArgumentErrors) {
    std::string png = corpus("pngsuite/basn0g08.png");
    // The message is the part of standard error that tells the cases apart; the loop checks the
    // usage line and status 2 for all of them. The tRNS case is there because that chunk carries
    // transparency, and dropping it would change the pixels.
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"recompress", png}, "either -o OUT.png or --in-place"},
        {{"recompress", png, "--in-place", "-o", dir / "x.png"}, "either -o OUT.png or --in-place"},
        {{"recompress", png, png, "-o", dir / "x.png"}, "takes one input"},
        {{"recompress", "--in-place"}, "no input named"},
        {{"recompress", "--in-place", "-"}, "standard input cannot be replaced"},
        {{"recompress", "--strip", "tRNS", "--in-place", png}, "tRNS"},
        {{"recompress", "--level", "11", "--in-place", png}, "--level takes 0 to 9"},
        {{"encode", "--filter", "best", png, "-o", dir / "x.png"}, "--filter takes"},
    };
    for (const Case &c : cases) {
        RunResult r = run_lumora(c.args);
        EXPECT_EQ(r.status, 2) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage: lumora"), std::string::npos) << r.err;
    }
}

}  // namespace
