// What the tool says when a file or an output goes wrong: image data that
// ends early or runs on, empty and foreign files, full disks, partial
// output on a pipe, and the one rule for exit statuses.
#include "tests/common/png_encode.h"
#include "tests/tools/crafted.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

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

// An image whose data stops after 10 of its 100 rows: every command keeps
// the codec's message and says how far the data went.
TEST(Messages, ShortImageDataSaysHowManyRows) {
    ScratchDir dir;
    write_file(dir / "short.png", gray_png(90, {}));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"info", dir / "short.png"},
          std::vector<std::string>{"check", dir / "short.png"},
          std::vector<std::string>{"decode", dir / "short.png", "-o", dir / "out.pam"}}) {
        RunResult r = run_lumora(args);
        EXPECT_EQ(r.status, args[0] == "check" ? 2 : 1) << args[0];
        EXPECT_TRUE(contains(r.out + r.err, "the image data ended after 10 of 100 rows"))
            << args[0] << ": " << r.out << r.err;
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

}  // namespace
