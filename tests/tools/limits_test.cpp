// Files whose headers or chunks promise far more than they hold: no
// command aborts, each file's failure gets its own line and the batch goes
// on; the memory limits are checked against the header before anything is
// allocated for the image, and name the option that raises them.
#include "tests/common/png_chunks.h"
#include "tests/tools/crafted.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

using namespace lumora_tool_test;
using lumora_test::RawChunk;

namespace {

// Builds small PNGs whose headers or compressed chunks announce far more data than the file holds,
// and checks the statuses and messages of the commands that read them. The helpers wrap zlib
// streams of zeros in chunks, and bombs() gathers the results in a table that the first test runs
// file by file and then as one batch. The second test keeps the images small and moves the limits
// instead, to both sides of what is needed.
std::string zlib_of(const std::string &s) {
    std::vector<unsigned char> z = lumora_test::zlib_compress(s);
    return std::string(z.begin(), z.end());
}

// A header with a few bytes of image data after it.
std::vector<unsigned char> huge_image(uint32_t width, uint32_t height, int depth, int color, int interlace = 0) {
    // 4096 zero bytes are far less than such an image needs: a single RGBA row 100000 pixels wide
    // takes 400001 bytes with its filter byte.
    return lumora_test::join_chunks({ihdr_chunk(width, height, depth, color, interlace),
                                     raw_chunk("IDAT", zlib_of(std::string(4096, '\0'))), raw_chunk("IEND", "")});
}

// A small valid image with `extra` before its image data.
std::vector<unsigned char> small_image_with(const RawChunk &extra) {
    // 20 bytes are exactly four rows of one filter byte and four gray samples, so the image itself
    // is complete and only extra can cause trouble.
    return lumora_test::join_chunks({ihdr_chunk(4, 4, 8, 0), extra,
                                     raw_chunk("IDAT", zlib_of(std::string(20, '\0'))), raw_chunk("IEND", "")});
}

// The name serves as file name and as label in failure messages, so it has to be unique within the
// table.
struct Bomb {
    const char *name;
    std::vector<unsigned char> png;
    bool over_limits;  // refused by the default limits
};

std::vector<Bomb> bombs() {
    std::string zeros = zlib_of(std::string(64u << 20, '\0'));  // 64 MiB in about 64 KiB
    std::vector<unsigned char> long_chunk = small_image_with(raw_chunk("tEXt", "a"));
    // The length 0x7ffffff0 is just below PNG's maximum of 2^31 - 1, so the number itself is
    // legal, but the data it announces runs past the end of the file.
    std::vector<unsigned char> header = lumora_test::chunk_header("tEXt", 0x7ffffff0u);
    // An empty IEND chunk takes 12 bytes, so the header lands directly in front of it.
    long_chunk.insert(long_chunk.end() - 12, header.begin(), header.end());
    // The limit counts pixels, not bytes, so the 1-bit image is refused like the RGBA one. In the
    // zTXt and iCCP entries the counts 9 and 5 keep the two zeros after the keyword, its
    // terminator and the compression method.
    return {
        {"rgba-100000", huge_image(100000, 100000, 8, 6), true},
        {"rgba-1000000", huge_image(1000000, 1000000, 8, 6), true},
        {"gray1-100000", huge_image(100000, 100000, 1, 0), true},
        {"rgb-60000-interlaced", huge_image(60000, 60000, 8, 2, 1), true},
        {"ztxt-bomb", small_image_with(raw_chunk("zTXt", std::string("Comment\0\0", 9) + zeros)), false},
        {"iccp-bomb", small_image_with(raw_chunk("iCCP", std::string("icc\0\0", 5) + zeros)), false},
        {"long-chunk", long_chunk, false},
    };
}

TEST(Bombs, EveryCommandReportsEachFileAndGoesOn) {
    ScratchDir dir;
    std::vector<std::string> paths;
    for (const Bomb &b : bombs()) {
        paths.push_back(dir / (std::string(b.name) + ".png"));
        write_file(paths.back(), b.png);
    }
    for (const Bomb &b : bombs()) {
        std::string path = dir / (std::string(b.name) + ".png");
        for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
                 {"info", path}, {"check", path}, {"decode", path, "-o", dir / "out.pam"},
                 {"recompress", path, "-o", dir / "out.png"}}) {
            RunResult r = run_lumora(args);
            // check tells a failed file by status 2.
            int failed = args[0] == "check" ? 2 : 1;
            // For files within the limits this range is the whole check: accepting the file and
            // reporting it as failed both pass, any other status does not.
            EXPECT_TRUE(r.status >= 0 && r.status <= failed) << b.name << " " << args[0] << ": " << r.status << r.err;
            if (b.over_limits && args[0] != "info") {
                EXPECT_EQ(r.status, failed) << b.name << " " << args[0];
                // 268435456 is 2^28, or 16384 x 16384 pixels. Both streams are joined so that the
                // message may appear on either.
                EXPECT_NE((r.out + r.err).find("over the limit of 268435456 pixels (--max-pixels)"), std::string::npos)
                    << b.name << " " << args[0] << ": " << r.out << r.err;
            }
        }
    }
    // A batch: one line per file, and the good file is still rewritten.
    std::string good = dir / "good.png";
    write_file(good, lumora_test::join_chunks({ihdr_chunk(64, 64, 8, 2), raw_chunk("IDAT", zlib_of(std::string(65 * 64 * 3, '\0'))),
                                               raw_chunk("IEND", "")}));
    // The batch comes after the single runs because --in-place may rewrite its inputs. The good
    // file is last in the list, behind all the others.
    std::vector<std::string> args = {"recompress", "-j", "4", "--in-place"};
    args.insert(args.end(), paths.begin(), paths.end());
    args.push_back(good);
    RunResult r = run_lumora(args);
    // One failed file is enough for status 1, even though the good one is handled.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find(good + ": "), std::string::npos) << r.out;
    for (const std::string &p : paths)
        EXPECT_NE((r.out + r.err).find(p + ": "), std::string::npos) << p << "\n" << r.out << r.err;
}

TEST(Limits, AHeaderOverALimitIsRefusedUnlessTheOptionRaisesIt) {
    ScratchDir dir;
    std::string png = dir / "a.png", pam = dir / "a.pam";
    // 65 * 64 is 64 rows of one filter byte and 64 samples, a complete image, so a refusal can
    // only come from the limit.
    write_file(png, lumora_test::join_chunks({ihdr_chunk(64, 64, 8, 0), raw_chunk("IDAT", zlib_of(std::string(65 * 64, '\0'))),
                                              raw_chunk("IEND", "")}));
    write_file(pam, make_pam(64, 64, 1, 255, std::vector<unsigned char>(64 * 64, 7)));
    // The image has 64 x 64 = 4096 pixels: a limit of 4095 refuses it and 4096 accepts it, so the
    // limit itself is allowed. For decode, 4K of memory would hold just the samples and is still
    // too little, while 64K is enough.
    struct Case {
        std::vector<std::string> args;
        const char *message;  // empty: accepted
    } cases[] = {
        {{"check", "--max-pixels", "4095", png}, "64x64 is 4096 pixels, over the limit of 4095 pixels (--max-pixels)"},
        {{"check", "--max-pixels", "4096", png}, ""},
        {{"check", "--max-memory", "1K", png}, "over the memory limit of 1 KiB (--max-memory)"},
        {{"decode", "--max-memory", "4K", png, "-o", dir / "x.pam"}, "(--max-memory)"},
        {{"decode", "--max-memory", "64K", png, "-o", dir / "x.pam"}, ""},
        {{"encode", "--max-pixels", "100", pam, "-o", dir / "x.png"}, "(--max-pixels)"},
        {{"encode", pam, "-o", dir / "x.png"}, ""},
        {{"recompress", "--max-memory", "10K", png, "-o", dir / "y.png"}, "(--max-memory)"},
        {{"recompress", "--max-memory", "1M", png, "-o", dir / "y.png"}, ""},
    };
    for (const Case &c : cases) {
        RunResult r = run_lumora(c.args);
        // An empty message marks a case that must succeed; otherwise the text must appear on one
        // of the two streams.
        if (*c.message == 0) {
            EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
        } else {
            EXPECT_EQ(r.status, c.args[0] == "check" ? 2 : 1) << c.args[0] << ": " << r.err;
            EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << c.args[0] << ": " << r.out << r.err;
        }
    }
    RunResult bad = run_lumora({"check", "--max-memory", "lots", png});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--max-memory takes a size"), std::string::npos) << bad.err;
}

}  // namespace
