// lumora recompress on files that read with problems: without --fix such a
// file is left as it is and reported as kept with the reason; with --fix it
// is rewritten and each chunk dropped or repair made is listed.  Large but
// valid chunks, which the reader's own limits skip, are carried whole.
#include "tests/common/png_chunks.h"
#include "tests/tools/crafted.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

using namespace lumora_tool_test;
using lumora_test::RawChunk;

namespace {

RawChunk chunk(const std::string &type, const std::string &data, bool bad_crc = false) {
    return raw_chunk(type, data, bad_crc);
}

// A 64x64 8-bit image, gray or RGB with equal samples (which recompress
// reduces to gray); `first_filter` is the filter byte of row 0.
std::vector<RawChunk> image_chunks(bool rgb = false, char first_filter = 0) {
    const int w = 64, h = 64, channels = rgb ? 3 : 1;
    std::string rows;
    for (int y = 0; y < h; ++y) {
        rows += y == 0 ? first_filter : '\0';
        for (int x = 0; x < w * channels; ++x) rows += (char)(((x / channels + y) * 2) & 255);
    }
    std::vector<unsigned char> z = lumora_test::zlib_compress(rows);
    return {ihdr_chunk(w, h, 8, rgb ? 2 : 0),
            chunk("IDAT", std::string(z.begin(), z.end())), chunk("IEND", "")};
}

// The chunks with `extra` inserted before the chunk of type `at`.
std::vector<unsigned char> with_chunks(std::vector<RawChunk> chunks, const std::string &at,
                                       const std::vector<RawChunk> &extra) {
    chunks.insert(chunks.begin() + (long)lumora_test::find_chunk(chunks, at), extra.begin(), extra.end());
    return lumora_test::join_chunks(chunks);
}

// The ancillary chunks of a file, type and data.
ChunkList ancillary_chunks(const std::string &path) { return ancillary_of(read_file(path)); }

struct Damaged {
    const char *name;
    std::vector<unsigned char> png;
    const char *reason;  // in the kept line, and in the one line --fix prints
    const char *fix;     // "dropped: " or "repaired: "
};

std::vector<Damaged> damaged_files() {
    std::string profile = be32(5000) + std::string(128, '\0');  // declares more than it holds
    std::vector<unsigned char> zprofile = lumora_test::zlib_compress(profile);
    std::vector<unsigned char> after_iend = lumora_test::join_chunks(image_chunks());
    after_iend.insert(after_iend.end(), {'t', 'r', 'a', 'i', 'l', 'e', 'r'});
    return {
        {"bad-filter", lumora_test::join_chunks(image_chunks(false, 5)), "Ignoring bad row-filter type",
         "repaired: "},
        {"damaged-ztxt",
         with_chunks(image_chunks(), "IDAT", {chunk("tEXt", std::string("A\0b", 3)),
                                             chunk("zTXt", std::string("Comment\0\0not zlib", 17))}),
         "zTXt chunk at byte 48: ", "dropped: "},
        {"after-iend", after_iend, "7 bytes after IEND", "dropped: "},
        {"unsafe-unknown",
         with_chunks(image_chunks(true), "IDAT", {chunk("prVA", "depends on the layout"), chunk("prva", "safe")}),
         "prVA chunk at byte 33: not safe to copy", "dropped: "},
        {"misplaced-gama", with_chunks(image_chunks(), "IEND", {chunk("gAMA", be32(45455))}),
         "Invalid gAMA after IDAT", "dropped: "},
        {"bad-crc", with_chunks(image_chunks(), "IDAT", {chunk("tEXt", std::string("Title\0x", 7), true)}),
         "tEXt chunk at byte 33: CRC error", "dropped: "},
        {"short-profile",
         with_chunks(image_chunks(), "IDAT", {chunk("iCCP", std::string("p\0\0", 3) +
                                                                std::string(zprofile.begin(), zprofile.end()))}),
         "iCCP chunk at byte 33: ", "dropped: "},
    };
}

TEST(RecompressDamaged, KeptWithTheReasonUnlessFixListsWhatItChanges) {
    ScratchDir dir;
    for (const Damaged &c : damaged_files()) {
        std::string path = dir / (std::string(c.name) + ".png");
        write_file(path, c.png);
        RunResult kept = run_lumora({"recompress", "--in-place", "-o", "3", path});
        EXPECT_EQ(kept.status, 0) << c.name << ": " << kept.err;
        EXPECT_EQ(read_file(path), c.png) << c.name;
        EXPECT_NE(kept.out.find(path + ": kept: "), std::string::npos) << c.name << ": " << kept.out;
        EXPECT_NE(kept.out.find(c.reason), std::string::npos) << c.name << ": " << kept.out;

        RunResult fixed = run_lumora({"recompress", "--in-place", "--fix", path});
        EXPECT_EQ(fixed.status, 0) << c.name << ": " << fixed.err;
        std::vector<std::string> lines = lines_of(fixed.out);
        ASSERT_EQ(lines.size(), 3u) << c.name << ": " << fixed.out;  // the change, the file, the total
        EXPECT_EQ(lines[0].rfind(path + ": " + c.fix, 0), 0u) << c.name << ": " << lines[0];
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << c.name << ": " << lines[0];
        EXPECT_NE(read_file(path), c.png) << c.name;
        RunResult check = run_lumora({"check", path});
        EXPECT_EQ(check.status, 0) << c.name << ": " << check.out << check.err;
        EXPECT_NE(check.out.find(path + ": ok"), std::string::npos) << c.name << ": " << check.out;
    }
    // The valid chunks beside a dropped one stay.
    std::string path = dir / "damaged-ztxt.png";
    EXPECT_EQ(ancillary_chunks(path), (ChunkList{{"tEXt", {'A', 0, 'b'}}}));
    ChunkList unsafe = ancillary_chunks(dir / "unsafe-unknown.png");
    ASSERT_EQ(unsafe.size(), 1u);
    EXPECT_EQ(unsafe[0].first, "prva");
}

// Chunks over the reader's limits on one chunk (8 MiB) and on the number
// of text chunks (1000) are copied whole.
std::vector<std::pair<std::string, std::vector<unsigned char>>> large_files() {
    const uint32_t cap = 8u << 20;
    std::vector<RawChunk> many;
    for (int i = 0; i < 1005; ++i) many.push_back(chunk("tEXt", "Key" + std::string(1, '\0') + std::to_string(i)));
    std::string big = "Comment" + std::string(1, '\0');
    return {
        {"at-cap", with_chunks(image_chunks(), "IDAT", {chunk("tEXt", big + std::string(cap - big.size(), 'a'))})},
        {"over-cap", with_chunks(image_chunks(), "IDAT", {chunk("tEXt", big + std::string(cap + 1 - big.size(), 'b'))})},
        {"many-texts", with_chunks(image_chunks(), "IEND", many)},
    };
}

TEST(RecompressDamaged, ChunksOverTheReadersLimitsAreCarriedWhole) {
    ScratchDir dir;
    for (const auto &f : large_files()) {
        std::string path = dir / (f.first + ".png"), out = dir / (f.first + "-out.png");
        write_file(path, f.second);
        RunResult r = run_lumora({"recompress", "--force", path, "-o", out});
        EXPECT_EQ(r.status, 0) << f.first << ": " << r.err;
        EXPECT_EQ(r.out.find(": kept"), std::string::npos) << f.first << ": " << r.out;
        EXPECT_EQ(ancillary_chunks(out), ancillary_chunks(path)) << f.first;
        EXPECT_LE(lines_of(r.err).size(), 1u) << f.first << ": " << r.err;  // one warning line at most
    }
    // Chunks the rewrite carries are read without a warning that they were
    // skipped.
    RunResult all = run_lumora({"recompress", "-v", "--force", dir / "many-texts.png", "-o", dir / "x.png"});
    EXPECT_EQ(all.err, "");
}

// What the tool's memory budget cannot hold beside the image's work is no
// longer carried: the file is kept, and the reason names the budget's
// option, not the reader's caps.
TEST(RecompressDamaged, AChunkBeyondTheMemoryBudgetKeepsTheFile) {
    ScratchDir dir;
    for (const auto &f : large_files()) {
        if (f.first != "over-cap") continue;
        std::string path = dir / "big.png";
        write_file(path, f.second);
        RunResult fits = run_lumora({"recompress", "--force", path, "-o", dir / "fits.png"});
        EXPECT_EQ(fits.status, 0) << fits.err;
        EXPECT_EQ(fits.err.find("skipped"), std::string::npos) << fits.err;
        EXPECT_EQ(ancillary_chunks(dir / "fits.png"), ancillary_of(f.second));

        RunResult kept = run_lumora({"recompress", "--max-memory", "20M", "--in-place", path});
        EXPECT_EQ(kept.status, 0) << kept.err;
        EXPECT_NE(kept.out.find(path + ": kept: tEXt chunk at byte 33: "), std::string::npos) << kept.out;
        EXPECT_NE(kept.out.find("memory limit of 20 MiB"), std::string::npos) << kept.out;
        EXPECT_NE(kept.out.find("(--max-memory)"), std::string::npos) << kept.out;
        EXPECT_EQ(read_file(path), f.second);
    }
}

// The whole set in one batch of four jobs: nothing with a problem changes.
TEST(RecompressDamaged, ABatchChangesNoDamagedFile) {
    ScratchDir dir;
    std::vector<std::string> args = {"recompress", "-o", "1", "-j", "4", "--in-place"};
    std::vector<Damaged> damaged = damaged_files();
    for (const Damaged &c : damaged) {
        write_file(dir / c.name, c.png);
        args.push_back(dir / c.name);
    }
    for (const auto &f : large_files()) {
        write_file(dir / f.first, f.second);
        args.push_back(dir / f.first);
    }
    RunResult r = run_lumora(args);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const Damaged &c : damaged) EXPECT_EQ(read_file(dir / c.name), c.png) << c.name;
    for (const auto &f : large_files()) EXPECT_EQ(ancillary_chunks(dir / f.first), ancillary_of(f.second)) << f.first;
    EXPECT_NE(r.out.find(std::to_string(damaged.size()) + " kept for problems"), std::string::npos) << r.out;
}

}  // namespace
