// lumora recompress on an animation: encoded again whole, it composes to
// the same canvases with the same timing, smaller, in a layout reduced
// across all frames unless --no-reduce.
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lumora_tool_test;

namespace {

std::vector<unsigned char> pam_rgba(uint32_t w, uint32_t h, int shift) {
    const std::string head = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                             "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    std::vector<unsigned char> out(head.begin(), head.end());
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const bool box = x > 4u + shift && x < 14u + shift && y > 3 && y < 12;
            out.insert(out.end(), {static_cast<unsigned char>(box ? 220 : 15), 40,
                                   static_cast<unsigned char>(box ? 10 : 90), 255});
        }
    return out;
}

// The composed frames of two files, through the tool, are the same.
void expect_same_frames(const std::string &a, const std::string &b, int frames) {
    for (int i = 0; i < frames; ++i) {
        const std::string n = std::to_string(i);
        const RunResult x = run_lumora({"decode", "--frame", n, a, "-o", "-"});
        const RunResult y = run_lumora({"decode", "--frame", n, b, "-o", "-"});
        ASSERT_EQ(x.status, 0) << x.err;
        ASSERT_EQ(y.status, 0) << y.err;
        EXPECT_EQ(x.out, y.out) << "frame " << i;
    }
    const RunResult more = run_lumora({"decode", "--frame", std::to_string(frames), b, "-o", "-"});
    EXPECT_NE(more.status, 0);
}

// The delays and plays of a file, from info -v.
std::string timing(const std::string &png) {
    const RunResult r = run_lumora({"info", "-v", png});
    std::string lines;
    for (size_t at = r.out.find("delay "); at != std::string::npos; at = r.out.find("delay ", at + 1))
        lines += r.out.substr(at, r.out.find(')', at) - at) + "\n";
    const size_t anim = r.out.find("animation ");
    if (anim != std::string::npos) lines += r.out.substr(anim, r.out.find('\n', anim) - anim);
    return lines;
}

class RecompressAnimation : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> args = {"encode", "--level", "0", "--delay", "40,70,90", "--plays", "2"};
        for (int i = 0; i < 3; ++i) {
            const std::string p = dir.path() + "/f" + std::to_string(i) + ".pam";
            write_file(p, pam_rgba(24, 16, 3 * i));
            args.push_back(p);
        }
        png = dir.path() + "/a.png";
        args.insert(args.end(), {"-o", png});
        const RunResult r = run_lumora(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    ScratchDir dir;
    std::string png;
};

// Encoded again whole: smaller (the input is stored uncompressed), the
// layout reduced across all frames (opaque RGBA of few colours), the same
// canvases, delays and plays.
TEST_F(RecompressAnimation, EncodesTheAnimationAgainWhole) {
    const std::string out = dir.path() + "/b.png";
    const RunResult r = run_lumora({"recompress", png, "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(read_file(out).size(), read_file(png).size() / 2) << r.out;
    EXPECT_EQ(r.out.find("kept"), std::string::npos) << r.out;
    EXPECT_EQ(run_lumora({"info", png}).out.find("8-bit RGBA") != std::string::npos, true);
    EXPECT_EQ(run_lumora({"info", out}).out.find("RGBA"), std::string::npos);
    EXPECT_NE(timing(png).find("animation 3 frames"), std::string::npos) << timing(png);
    EXPECT_EQ(timing(out), timing(png));
    expect_same_frames(png, out, 3);
    const RunResult check = run_lumora({"check", out});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    // Once more: nothing smaller to find, the file stays.
    const std::string again = dir.path() + "/c.png";
    ASSERT_EQ(run_lumora({"recompress", out, "-o", again}).status, 0);
    EXPECT_LE(read_file(again).size(), read_file(out).size());
    expect_same_frames(out, again, 3);
}

// Without reduction the layout stays, in place too.
TEST_F(RecompressAnimation, KeepsTheLayoutWithoutReduction) {
    const std::string copy = dir.path() + "/b.png";
    write_file(copy, read_file(png));
    const RunResult r = run_lumora({"recompress", "--no-reduce", "--in-place", copy});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(read_file(copy).size(), read_file(png).size()) << r.out;
    EXPECT_NE(run_lumora({"info", copy}).out.find("8-bit RGBA"), std::string::npos);
    EXPECT_EQ(timing(copy), timing(png));
    expect_same_frames(png, copy, 3);
}

// A failed check leaves the file as it was and is an error.
TEST_F(RecompressAnimation, AFailedCheckLeavesTheFile) {
    const std::string copy = dir.path() + "/b.png";
    write_file(copy, read_file(png));
    const RunResult r = run_lumora({"recompress", "--verify-fail-for-testing", "--in-place", copy});
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.out + r.err).find("verification failed"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(read_file(copy), read_file(png));
}

}  // namespace
