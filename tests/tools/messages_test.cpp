// What the tool says when a file or an output goes wrong: image data that
// ends early or runs on, empty and foreign files, full disks, partial
// output on a pipe, and the one rule for exit statuses.
#include "tests/common/png_encode.h"
#include "tests/tools/crafted.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace lumora_tool_test;

namespace {

std::vector<unsigned char> gray_png(uint32_t rows_missing, std::vector<unsigned char> extra) {
    lumora_test::ImageSpec spec;
    spec.width = 16;
    spec.height = 100;
    spec.rows_missing = rows_missing;
    spec.extra_data = extra;
    return lumora_test::encode_png(spec);
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// An image whose data stops after 10 of its 100 rows: every command,
// recompress too, leads with what happened and how far the data went, and
// says it once (the codec's "Extra compressed data" is the png_* text).
TEST(Messages, ShortImageDataSaysHowManyRows) {
    ScratchDir dir;
    write_file(dir / "short.png", gray_png(90, {}));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"info", dir / "short.png"},
          std::vector<std::string>{"check", dir / "short.png"},
          std::vector<std::string>{"decode", dir / "short.png", "-o", dir / "out.pam"},
          std::vector<std::string>{"recompress", dir / "short.png", "-o", dir / "out.png"}}) {
        RunResult r = run_lumora(args);
        EXPECT_EQ(r.status, args[0] == "check" ? 2 : 1) << args[0];
        const std::string said = r.out + r.err;
        const std::string what = "the image data ends after 10 of 100 rows";
        EXPECT_TRUE(contains(said, what)) << args[0] << ": " << said;
        size_t line_start = 0;
        while (line_start < said.size()) {  // once on any line
            size_t end = said.find('\n', line_start);
            if (end == std::string::npos) end = said.size();
            const std::string line = said.substr(line_start, end - line_start);
            EXPECT_EQ(line.find(what), line.rfind(what)) << args[0] << ": " << line;
            line_start = end + 1;
        }
        EXPECT_FALSE(contains(said, "Extra compressed data")) << args[0] << ": " << said;
        EXPECT_FALSE(contains(said, "ended after")) << args[0] << ": " << said;
    }
}

// Surplus image data: the codec's warnings stay and one line explains them.
TEST(Messages, SurplusImageDataIsExplainedOnce) {
    ScratchDir dir;
    write_file(dir / "long.png", gray_png(0, std::vector<unsigned char>(500, 7)));
    RunResult r = run_lumora({"check", dir / "long.png"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string note = "the file holds more image data than the image needs";
    size_t at = r.out.find(note);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(note, at + 1), std::string::npos) << r.out;
}

// Files too short for a signature are named for what they are, in every
// command, instead of a bare read error.
TEST(Messages, EmptyAndTruncatedSignature) {
    ScratchDir dir;
    write_file(dir / "empty.png", {});
    write_file(dir / "short.png", {'G', 'I', 'F'});
    write_file(dir / "cut.png", {137, 'P', 'N', 'G'});
    struct Case {
        const char *file, *message;
    } cases[] = {{"empty.png", "empty file"},
                 {"short.png", "not a PNG file (signature)"},
                 {"cut.png", "the file ends inside the PNG signature"}};
    for (const Case &c : cases) {
        for (const char *command : {"info", "check", "decode"}) {
            std::vector<std::string> args = {command, dir / c.file};
            if (std::string(command) == "decode") args.insert(args.end(), {"-o", dir / "x.pam"});
            RunResult r = run_lumora(args);
            EXPECT_TRUE(contains(r.out + r.err, c.message)) << command << " " << c.file << ": " << r.out << r.err;
            EXPECT_FALSE(contains(r.out + r.err, "Read Error")) << command << ": " << r.out << r.err;
        }
    }
}

// One rule for every command: a file that cannot be processed (missing
// input, output folder that cannot be written) is status 1 without a usage
// line; check keeps 2 for a failed file.
TEST(Messages, OneExitStatusRuleForFiles) {
    ScratchDir dir;
    std::string png = dir / "in.png", pam = dir / "in.pam";
    write_file(png, clean_png());
    write_file(pam, make_pam(1, 1, 1, 255, {7}));
    std::string missing = dir / "missing.png", nowhere = dir / "no/such/folder/x";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *message;
    } cases[] = {
        {{"decode", missing, "-o", dir / "x.pam"}, 1, "cannot open"},
        {{"decode", png, "-o", nowhere + ".pam"}, 1, "cannot write into"},
        {{"encode", dir / "missing.pam", "-o", dir / "x.png"}, 1, "cannot open"},
        {{"encode", pam, "-o", nowhere + ".png"}, 1, "cannot write into"},
        {{"recompress", png, "-o", nowhere + ".png"}, 1, "cannot write into"},
        {{"recompress", "--in-place", missing}, 1, "No such file"},
        {{"info", missing}, 1, "No such file"},
        {{"check", missing}, 2, "No such file"},
    };
    for (const Case &c : cases) {
        RunResult r = run_lumora(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
        EXPECT_TRUE(contains(r.out + r.err, c.message)) << c.args[0] << ": " << r.out << r.err;
        EXPECT_FALSE(contains(r.err, "usage:")) << c.args[0] << ": " << r.err;
    }
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"in.pam", "in.png"}));
}

// A full disk is named with the system's reason, for every writer, both
// when a write fails on the way and when the last flush does.
TEST(Messages, FullDiskGivesTheSystemsReason) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    ScratchDir dir;
    lumora_test::ImageSpec spec;
    spec.width = spec.height = 128;
    spec.color_type = 2;  // random samples: 48 KiB that do not compress
    write_file(dir / "big.png", lumora_test::encode_png(spec));
    write_file(dir / "small.png", clean_png());
    std::vector<unsigned char> noise(128 * 128 * 3);
    uint32_t x = 1;
    for (auto &b : noise) b = (unsigned char)((x = x * 1103515245u + 12345u) >> 24);
    write_file(dir / "big.pam", make_pam(128, 128, 3, 255, noise));
    write_file(dir / "small.pam", make_pam(2, 2, 1, 255, {1, 2, 3, 4}));
    for (const char *size : {"big", "small"}) {
        std::string png = dir / (std::string(size) + ".png"), pam = dir / (std::string(size) + ".pam");
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"decode", png, "-o", "-"},
              std::vector<std::string>{"encode", pam, "-o", "-"},
              std::vector<std::string>{"recompress", "--force", png, "-o", "-"}}) {
            RunResult r = run_lumora_to(args, "/dev/full");
            EXPECT_EQ(r.status, 1) << args[0] << " " << size;
            EXPECT_TRUE(contains(r.err, "No space left on device")) << args[0] << " " << size << ": " << r.err;
        }
    }
}

// Standard output cannot take back a partial image: the status and the
// message say it is incomplete.
TEST(Messages, PartialImageOnStandardOutputIsCalledIncomplete) {
    ScratchDir dir;
    write_file(dir / "short.png", gray_png(90, {}));
    RunResult r = run_lumora({"decode", dir / "short.png", "-o", "-"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "the output on standard output is incomplete (10 of 100 rows written)")) << r.err;
}

// Summaries count with the right noun and add no sizes when nothing was
// handled.
TEST(Messages, SummariesWhenEveryFileFailed) {
    ScratchDir dir;
    RunResult one = run_lumora({"recompress", "--in-place", dir / "a.png"});
    EXPECT_EQ(lines_of(one.out).back(), "1 file, 0 rewritten, 1 failed") << one.out;
    RunResult two = run_lumora({"recompress", "--in-place", dir / "a.png", dir / "b.png"});
    EXPECT_EQ(lines_of(two.out).back(), "2 files, 0 rewritten, 2 failed") << two.out;
    RunResult check = run_lumora({"check", dir / "a.png"});
    EXPECT_EQ(lines_of(check.out).back(), "1 file: 0 ok, 0 with warnings, 1 failed") << check.out;
}

}  // namespace
