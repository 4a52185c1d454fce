// lumora info on animations: frames, plays and duration as text and in the
// JSON "animation" object (every frame's record with -v), absent for a
// still image; a broken animation names its rule among the warnings.
#include "tests/common/apng_build.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

using namespace lumora_tool_test;
using lumora_test::AnimationSpec;
using lumora_test::FrameSpec;

namespace {

// Builds a two-frame animated PNG in memory and checks how lumora info describes it, first intact
// and then with one sequence number changed. Both tests start from this one description, so the
// sizes, delays and play count set here are the numbers expected in the text and JSON below.
AnimationSpec two_frames() {
    AnimationSpec a;
    a.image.width = 12;
    a.image.height = 9;
    a.image.color_type = 6;
    a.image.seed = 3;
    // A 5x4 region at 3,2 with dispose code 2 (previous) and blend code 1 (over). It has to lie
    // inside the 12x9 image: 3 + 5 is 8 and 2 + 4 is 6.
    FrameSpec part = lumora_test::region_frame(5, 4, 3, 2, 2, 1, 2);
    part.delay_num = 3;
    // APNG reads a denominator of 0 as 100, so 3/0 lasts 30 ms. The expected total of 130 ms
    // leaves 100 ms for frame 0.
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
    EXPECT_NE(r.out.find("  animation 2 frames, plays 2 times, 0.130 s, the static image is frame 0\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  frame 1: 5x4 at 3,2, delay 3/0 (30 ms), dispose previous, blend over\n"),
              std::string::npos) << r.out;

    r = run_lumora({"info", "-v", "--json", dir / "a.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    JsonValue v;
    ASSERT_TRUE(parse_json(r.out, v)) << r.out;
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
        // The number sits in the first four bytes of fcTL. The first fcTL has 0 and the second 1,
        // so changing 1 to 7 breaks the sequence only after frame 0.
        if (c.type == "fcTL" && lumora_test::get32(c, 0) == 1) lumora_test::set32(c, 0, 7);
    }
    write_file(dir / "b.png", lumora_test::join_chunks(chunks));
    RunResult r = run_lumora({"info", "--json", dir / "b.png"});
    // A broken animation alone does not fail the file: the status stays 0 and the fault shows up
    // as a warning.
    ASSERT_EQ(r.status, 0) << r.err;
    JsonValue v;
    ASSERT_TRUE(parse_json(r.out, v)) << r.out;
    EXPECT_TRUE(v["animation"]["broken"].b);
    // Only frames before the break are counted, so one of the two remains.
    EXPECT_EQ(v["animation"]["frames"].n, 1);
    ASSERT_EQ(v["warnings"].items.size(), 1u);
    EXPECT_EQ(v["warnings"][0].s, "fcTL sequence number 7, expected 1");
    r = run_lumora({"info", dir / "b.png"});
    EXPECT_NE(r.out.find("  animation broken: 1 frame before the break, the static image is frame 0\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  warning: fcTL sequence number 7, expected 1\n"), std::string::npos);
}

}  // namespace
