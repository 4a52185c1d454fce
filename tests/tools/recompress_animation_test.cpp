// lumora recompress on an animation: the frames are copied as stored and
// the static image keeps the file's layout, even where its pixels would
// reduce (opaque RGBA here), so the file stays the same animation.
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

TEST(RecompressAnimation, KeepsTheFramesAndTheLayout) {
    ScratchDir dir;
    std::vector<std::string> args = {"encode", "--level", "0", "--delay", "40,70,90"};
    for (int i = 0; i < 3; ++i) {
        const std::string p = dir.path() + "/f" + std::to_string(i) + ".pam";
        write_file(p, pam_rgba(24, 16, 3 * i));
        args.push_back(p);
    }
    const std::string png = dir.path() + "/a.png", out = dir.path() + "/b.png";
    args.insert(args.end(), {"-o", png});
    RunResult r = run_lumora(args);
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_lumora({"recompress", png, "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    // Stored without compression, the static image shrinks.
    EXPECT_LT(read_file(out).size(), read_file(png).size()) << r.out;
    EXPECT_EQ(r.out.find("kept"), std::string::npos) << r.out;
    // The same frames with the same records, composed to the same canvases.
    const RunResult before = run_lumora({"info", "-v", png}), after = run_lumora({"info", "-v", out});
    auto frame_lines = [](const std::string &text) {
        std::string lines;
        for (size_t at = text.find("  frame "); at != std::string::npos; at = text.find("  frame ", at + 1))
            lines += text.substr(at, text.find('\n', at) - at) + "\n";
        return lines;
    };
    EXPECT_NE(frame_lines(before.out).find("frame 2:"), std::string::npos) << before.out;
    EXPECT_EQ(frame_lines(after.out), frame_lines(before.out));
    EXPECT_NE(after.out.find("8-bit RGBA"), std::string::npos) << after.out;
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        const RunResult x = run_lumora({"decode", "--frame", n, png, "-o", "-"});
        const RunResult y = run_lumora({"decode", "--frame", n, out, "-o", "-"});
        ASSERT_EQ(x.status, 0) << x.err;
        ASSERT_EQ(y.status, 0) << y.err;
        EXPECT_EQ(x.out, y.out) << "frame " << i;
    }
    r = run_lumora({"check", out});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
