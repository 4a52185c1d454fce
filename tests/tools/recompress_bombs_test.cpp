// lumora recompress over files whose compressed text and profiles inflate
// far beyond their size: a batch stays within --max-memory (the peak
// resident size of the program, as the system counts it), every such chunk
// is checked and carried as stored, and one that does not inflate keeps
// its file.
#include "tests/common/png_chunks.h"
#include "tests/tools/crafted.h"
#include "tests/tools/tool_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumora_tool_test;
using lumora_test::RawChunk;

namespace {

// A 4x4 gray image with `extra` before its image data.
std::vector<unsigned char> small_image_with(const std::vector<RawChunk> &extra) {
    std::vector<unsigned char> z = lumora_test::zlib_compress(std::string(20, '\0'));
    std::vector<RawChunk> chunks = {ihdr_chunk(4, 4, 8, 0)};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    chunks.push_back(raw_chunk("IDAT", std::string(z.begin(), z.end())));
    chunks.push_back(raw_chunk("IEND", ""));
    return lumora_test::join_chunks(chunks);
}


struct Measured {
    int status = -1;
    long peak_kib = 0;  // the child's largest resident size
    std::string out, err;
};

Measured run_measured(const ScratchDir &dir, const std::vector<std::string> &args) {
    std::string out_path = dir / "stdout.txt", err_path = dir / "stderr.txt";
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = start_lumora(args, in, out, err);
    close(in);
    close(out);
    close(err);
    Measured m;
    int wstatus = 0;
    struct rusage ru {};
    if (wait4(pid, &wstatus, 0, &ru) == pid && WIFEXITED(wstatus)) m.status = WEXITSTATUS(wstatus);
    m.peak_kib = ru.ru_maxrss;
    std::vector<unsigned char> o = read_file(out_path), e = read_file(err_path);
    m.out.assign(o.begin(), o.end());
    m.err.assign(e.begin(), e.end());
    return m;
}

TEST(RecompressBombs, ABatchStaysWithinItsMemoryAndCarriesEveryChunk) {
    ScratchDir dir;
    const std::string big = lumora_test::zlib_zeros(256), part = lumora_test::zlib_zeros(32);
    const std::string nul(1, '\0');
    // An iTXt chunk: keyword, compressed, method 0, no language, no translation.
    const std::string itxt = std::string("Comment") + nul + '\1' + nul + nul + nul;
    std::vector<RawChunk> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.push_back(raw_chunk("zTXt", "Part" + std::to_string(i) + nul + nul + part));
    std::string truncated = big.substr(0, big.size() - 10);
    struct File {
        const char *name;
        std::vector<unsigned char> png;
        bool damaged;
    } files[] = {
        {"ztxt-1.png", small_image_with({raw_chunk("zTXt", "Comment" + nul + nul + big)}), false},
        {"ztxt-2.png", small_image_with({raw_chunk("zTXt", "Title" + nul + nul + big)}), false},
        {"ztxt-3.png", small_image_with({raw_chunk("tEXt", "A" + nul + "b"), raw_chunk("zTXt", "Comment" + nul + nul + big)}),
         false},
        {"sixteen.png", small_image_with(sixteen), false},
        {"iccp.png", small_image_with({raw_chunk("iCCP", "icc" + nul + nul + big)}), false},
        {"itxt.png", small_image_with({raw_chunk("iTXt", itxt + big)}), false},
        {"truncated.png", small_image_with({raw_chunk("zTXt", "Comment" + nul + nul + truncated)}), true},
        // Plain iTXt text longer than the check reads ahead, and damaged
        // compressed iTXt, which the rewrite copies as it always did.
        {"itxt-plain.png",
         small_image_with({raw_chunk("iTXt", "Comment" + nul + nul + nul + nul + nul + std::string(100000, 'x'))}), false},
        {"itxt-damaged.png", small_image_with({raw_chunk("iTXt", itxt + truncated)}), false},
    };
    std::vector<std::string> args = {"recompress", "-j", "4", "--in-place", "--max-memory", "96M"};
    for (const File &f : files) {
        write_file(dir / f.name, f.png);
        args.push_back(dir / f.name);
    }
    Measured m = run_measured(dir, args);
    EXPECT_EQ(m.status, 0) << m.out << m.err;
    EXPECT_LT(m.peak_kib, 96 * 1024) << "peak resident size over --max-memory";
    // Only the damaged one is kept for its problem; the others keep every
    // chunk as stored.
    EXPECT_NE(m.out.find("1 kept for problems"), std::string::npos) << m.out;
    for (const File &f : files) {
        std::string path = dir / f.name;
        EXPECT_EQ(ancillary_of(read_file(path)), ancillary_of(f.png)) << f.name;
        if (f.damaged) {
            EXPECT_EQ(read_file(path), f.png);
            EXPECT_NE(m.out.find(path + ": kept: zTXt chunk at byte 33: its compressed text does not inflate"),
                      std::string::npos)
                << m.out;
        } else {
            EXPECT_EQ(m.out.find(path + ": kept:"), std::string::npos) << m.out;
        }
    }
}

}  // namespace
