// The tool on animations: info's frames, plays and duration as text and in
// the JSON "animation" object (every frame's record with -v), absent for a
// still image, a broken animation naming its rule among the warnings; and
// decode --frames / --frame N writing the composed canvases as PAM files.
#include "tests/common/apng_build.h"
#include "image/lumora/image.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using namespace lumora_tool_test;
using lumora_test::AnimationSpec;
using lumora_test::FrameSpec;

namespace {

// Input shared by the tests below: a 12x9 RGBA canvas (color type 6) whose frame 0 covers it all
// and whose frame 1 updates only 5x4 pixels at 3,2, with dispose 2 (previous) and blend 1 (over).
// The expected strings and numbers in the tests repeat these values, so a change here has to be
// carried into them.
AnimationSpec two_frames() {
    AnimationSpec a;
    a.image.width = 12;
    a.image.height = 9;
    a.image.color_type = 6;
    a.image.seed = 3;
    FrameSpec part = lumora_test::region_frame(5, 4, 3, 2, 2, 1, 2);
    part.delay_num = 3;
    // APNG reads a zero denominator as 100, so 3/0 means 3/100 s = 30 ms. With the 100 ms of frame
    // 0 this gives the 130 ms total the tests expect.
    part.delay_den = 0;
    a.frames = {lumora_test::whole_frame(a.image, 3), part};
    a.plays = 2;
    return a;
}

TEST(InfoAnimation, TextAndJsonShowTheAnimation) {
    ScratchDir dir;
    write_file(dir / "a.png", lumora_test::encode_apng(two_frames()));
    RunResult r = run_lumora({"info", "-v", dir / "a.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The text form gives the total in seconds (0.130 s), while the JSON below gives the same
    // total as 130 in duration_ms.
    EXPECT_NE(r.out.find("  animation 2 frames, plays 2 times, 0.130 s, the static image is frame 0\n"),
              std::string::npos) << r.out;
    // The delay is printed both as stored (3/0) and as resolved (30 ms), so the zero denominator
    // stays visible.
    EXPECT_NE(r.out.find("  frame 1: 5x4 at 3,2, delay 3/0 (30 ms), dispose previous, blend over\n"),
              std::string::npos) << r.out;

    r = run_lumora({"info", "-v", "--json", dir / "a.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    JsonValue v;
    ASSERT_TRUE(parse_json(r.out, v)) << r.out;
    // A reference into v, which therefore has to stay alive and unchanged while the checks below
    // use it.
    const JsonValue &a = v["animation"];
    EXPECT_EQ(a["frames"].n, 2);
    EXPECT_EQ(a["plays"].n, 2);
    EXPECT_EQ(a["duration_ms"].n, 130);
    EXPECT_TRUE(a["static_frame"].b);
    EXPECT_FALSE(a["broken"].b);
    ASSERT_EQ(a["frame_records"].items.size(), 2u);
    EXPECT_EQ(a["frame_records"][1]["x"].n, 3);
    EXPECT_EQ(a["frame_records"][1]["dispose"].s, "previous");
    EXPECT_EQ(a["frame_records"][1]["blend"].s, "over");
    EXPECT_TRUE(v["warnings"].items.empty());

    // A still image has no animation object.
    write_file(dir / "still.png", lumora_test::encode_png(two_frames().image));
    r = run_lumora({"info", "--json", dir / "still.png"});
    JsonValue still;
    ASSERT_TRUE(parse_json(r.out, still)) << r.out;
    EXPECT_FALSE(still.has("animation"));
}

TEST(InfoAnimation, BrokenAnimationIsAWarningThatNamesTheRule) {
    ScratchDir dir;
    std::vector<lumora_test::RawChunk> chunks = lumora_test::apng_chunks(two_frames());
    for (auto &c : chunks) {
        // The sequence counter is the first field of fcTL. Frame 0's fcTL carries 0 and frame 1's
        // carries 1, so only the second is changed, to 7, and the sequence breaks after one good
        // frame.
        if (c.type == "fcTL" && lumora_test::get32(c, 0) == 1) lumora_test::set32(c, 0, 7);
    }
    write_file(dir / "b.png", lumora_test::join_chunks(chunks));
    RunResult r = run_lumora({"info", "--json", dir / "b.png"});
    // A broken animation does not make info fail: the status stays 0 and the break shows only in
    // the report. The check command, tested further down, returns 1 for a broken rule.
    ASSERT_EQ(r.status, 0) << r.err;
    JsonValue v;
    ASSERT_TRUE(parse_json(r.out, v)) << r.out;
    EXPECT_TRUE(v["animation"]["broken"].b);
    // Only frame 0 comes before the bad fcTL, so one frame is counted although the file was built
    // with two.
    EXPECT_EQ(v["animation"]["frames"].n, 1);
    ASSERT_EQ(v["warnings"].items.size(), 1u);
    EXPECT_EQ(v["warnings"][0].s, "fcTL sequence number 7, expected 1");
    r = run_lumora({"info", dir / "b.png"});
    EXPECT_NE(r.out.find("  animation broken: 1 frame before the break, the static image is frame 0\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  warning: fcTL sequence number 7, expected 1\n"), std::string::npos);
}

// The canvases lumora_decode_animation composes, as PAM samples.
std::vector<std::vector<unsigned char>> canvases(const std::vector<unsigned char> &file, bool sixteen) {
    lumora_animation_options o;
    lumora_animation_options_init(&o);
    o.decode.format = sixteen ? LUMORA_FORMAT_RGBA16 : LUMORA_FORMAT_RGBA8;
    const lumora_source src = lumora_source_memory(file.data(), file.size());
    lumora_animation *a = nullptr;
    std::vector<std::vector<unsigned char>> out;
    // A failed decode gives an empty list, which the caller's size check turns into a test
    // failure.
    if (lumora_decode_animation(&src, &o, &a, nullptr) != LUMORA_OK) return out;
    for (size_t i = 0; i < a->frame_count; ++i) {
        const lumora_image &img = a->images[i];
        std::vector<unsigned char> big;
        // size counts bytes, so a 16-bit sample advances k by 2 and an 8-bit one by 1.
        for (size_t k = 0; k < img.size; k += sixteen ? 2 : 1) {
            if (!sixteen) {
                big.push_back(img.pixels[k]);
                continue;
            }
            // The decoder's 16-bit samples are in host byte order, while PAM stores the high byte
            // first. Loading the value and splitting it by shifts gives 0x1234 as 0x12, 0x34 on
            // any host; memcpy avoids a misaligned read.
            uint16_t v;
            std::memcpy(&v, img.pixels + k, 2);
            big.push_back(static_cast<unsigned char>(v >> 8));
            big.push_back(static_cast<unsigned char>(v));
        }
        out.push_back(big);
    }
    // The samples were copied into out, so the animation can be released before returning.
    lumora_animation_free(a);
    return out;
}

TEST(DecodeFrames, EveryComposedCanvasAsItsOwnPam) {
    ScratchDir dir;
    const std::vector<unsigned char> file = lumora_test::encode_apng(two_frames());
    write_file(dir / "a.png", file);
    for (bool sixteen : {false, true}) {
        std::vector<std::string> args = {"decode", "--frames", dir / "a.png", "-o", dir / "f-%03d.pam"};
        if (sixteen) args.push_back("--16");
        RunResult r = run_lumora(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The listing is compared whole, so a stray or missing output file fails too. %03d pads
        // the frame index, which starts at 0, to f-000 and f-001.
        EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"a.png", "f-000.pam", "f-001.pam"}));
        const auto want = canvases(file, sixteen);
        ASSERT_EQ(want.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            Pam pam;
            ASSERT_TRUE(parse_pam(read_file(dir / ("f-00" + std::to_string(i) + ".pam")), pam));
            EXPECT_EQ(pam.width, 12u);
            EXPECT_EQ(pam.depth, 4u);
            EXPECT_EQ(pam.maxval, sixteen ? 65535u : 255u);
            EXPECT_EQ(pam.samples, want[i]) << "frame " << i;
        }
        // One frame.
        r = run_lumora({"decode", "--frame", "1", dir / "a.png", "-o", dir / "one.pam"});
        ASSERT_EQ(r.status, 0) << r.err;
        Pam one;
        ASSERT_TRUE(parse_pam(read_file(dir / "one.pam"), one));
        // This run never gets --16, so its output is compared with the 8-bit canvas in both passes
        // of the loop.
        EXPECT_EQ(one.samples, canvases(file, false)[1]);
        // Removing the outputs lets the next pass, and the check after the loop, start from a
        // directory holding only a.png.
        std::remove((dir / "one.pam").c_str());
        std::remove((dir / "f-000.pam").c_str());
        std::remove((dir / "f-001.pam").c_str());
    }
    // A frame the file does not have, and a name without its number.
    RunResult r = run_lumora({"decode", "--frame", "2", dir / "a.png", "-o", dir / "two.pam"});
    // Frames count from 0, so 2 is the first index past the end. It depends on the file's content
    // and gives status 1, whereas the unusable name patterns below give status 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the animation has no frame 2"), std::string::npos) << r.err;
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"a.png"});
    r = run_lumora({"decode", "--frames", dir / "a.png", "-o", dir / "frame.pam"});
    EXPECT_EQ(r.status, 2);
    // Having a number is not enough: a pattern with another conversion such as %s is refused as
    // well.
    r = run_lumora({"decode", "--frames", dir / "a.png", "-o", dir / "f%s%d.pam"});
    EXPECT_EQ(r.status, 2);
}

TEST(CheckAnimation, EveryBrokenRuleIsAWarning) {
    ScratchDir dir;
    write_file(dir / "good.png", lumora_test::encode_apng(two_frames()));
    std::vector<lumora_test::RawChunk> chunks = lumora_test::apng_chunks(two_frames());
    for (auto &c : chunks) {
        // Byte 25 is the last of fcTL's 26: five 4-byte fields, two 2-byte delay fields, dispose
        // at 24, then blend. Blend is defined only for 0 and 1, so 4 breaks the rule while the
        // sequence numbers stay valid.
        if (c.type == "fcTL" && lumora_test::get32(c, 0) == 1) c.data[25] = 4;
    }
    write_file(dir / "bad.png", lumora_test::join_chunks(chunks));
    RunResult r = run_lumora({"check", dir / "good.png"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = run_lumora({"check", dir / "bad.png"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("warning: fcTL frame 1 blend_op 4 unknown"), std::string::npos) << r.out;
}

TEST(EncodeAnimation, FramesRoundTripThroughDecodeFrames) {
    ScratchDir dir;
    const std::vector<unsigned char> file = lumora_test::encode_apng(two_frames());
    write_file(dir / "a.png", file);
    RunResult r = run_lumora({"decode", "--frames", dir / "a.png", "-o", dir / "f-%d.pam"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_lumora({"encode", "--delay", "100,30", "--plays", "2", dir / "f-0.pam", dir / "f-1.pam", "-o",
                    dir / "b.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_lumora({"info", "-v", "--json", dir / "b.png"});
    JsonValue v;
    ASSERT_TRUE(parse_json(r.out, v)) << r.out;
    EXPECT_EQ(v["animation"]["frames"].n, 2);
    EXPECT_EQ(v["animation"]["plays"].n, 2);
    EXPECT_EQ(v["animation"]["duration_ms"].n, 130);
    // Both inputs are full 12x9 canvases, yet frame 1 is stored 5 wide: the encoder keeps just the
    // area that differs from the frame before.
    EXPECT_EQ(v["animation"]["frame_records"][1]["width"].n, 5);
    r = run_lumora({"decode", "--frames", dir / "b.png", "-o", dir / "g-%d.pam"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Comparing the decoded canvases rather than the PNG files leaves the encoder free to store
    // the frames differently from a.png.
    EXPECT_EQ(read_file(dir / "g-0.pam"), read_file(dir / "f-0.pam"));
    EXPECT_EQ(read_file(dir / "g-1.pam"), read_file(dir / "f-1.pam"));
    // Delays that do not match the inputs, inputs that do not match each other.
    r = run_lumora({"encode", "--delay", "1,2,3", dir / "f-0.pam", dir / "f-1.pam", "-o", dir / "c.png"});
    EXPECT_EQ(r.status, 2);
    // 2x2 pixels of 4 one-byte samples make the 16 bytes given here.
    write_file(dir / "small.pam", make_pam(2, 2, 4, 255, std::vector<unsigned char>(16, 7)));
    r = run_lumora({"encode", dir / "f-0.pam", dir / "small.pam", "-o", dir / "c.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("every input must have the first one's size"), std::string::npos) << r.err;
    // c.png is absent, so neither refused encode left an output file behind.
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"a.png", "b.png", "f-0.pam", "f-1.pam", "g-0.pam", "g-1.pam", "small.pam"}));
}

}  // namespace
