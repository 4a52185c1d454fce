// Broken animations: each rule broken on its own reads as the static image
// with one warning that names the rule, the frames before the break given,
// none after it, the same sequentially and pushed; limits stop the
// animation the same way.  Allocation failures and read errors at every
// point of a frame read leave nothing behind.
#include "tests/common/animation_observe.h"
#include "tests/common/apng_build.h"
#include "tests/common/decode.h"

#include <gtest/gtest.h>

#include <functional>

using namespace lumora_test;

namespace {

// Frames: 0 the static image (9x7 RGB), 1 a 5x3 region at 2,3, 2 one pixel
// at 8,6.  Chunks: IHDR acTL fcTL(0) IDAT fcTL(1) fdAT(2) fcTL(3) fdAT(4) IEND.
AnimationSpec base_animation() {
    AnimationSpec a;
    a.image.width = 9;
    a.image.height = 7;
    a.image.color_type = 2;
    a.image.seed = 5;
    const FrameSpec inner = region_frame(5, 3, 2, 3, 0, 0, 6);
    // The corner pixel at 8,6 ends exactly on the right and bottom edges (8 + 1 = 9, 6 + 1 = 7),
    // so the undamaged animation also covers the largest legal offsets.
    const FrameSpec corner = region_frame(1, 1, 8, 6, 0, 0, 7);
    a.frames = {whole_frame(a.image, 5), inner, corner};
    return a;
}

using Chunks = std::vector<RawChunk>;

// The n-th chunk of `type`.
RawChunk &nth(Chunks &c, const std::string &type, size_t n) {
    // n counts from 0, and at() throws when the index lies outside the list. The returned
    // reference dies with the next insert or erase, which is why the edits that move or repeat a
    // chunk copy it first.
    size_t at = find_chunk(c, type);
    for (size_t k = 0; k < n; ++k) at = find_chunk(c, type, at + 1);
    return c.at(at);
}
size_t index_of(Chunks &c, const std::string &type, size_t n) {
    return static_cast<size_t>(&nth(c, type, n) - c.data());
}

// One way to damage the base animation and the exact outcome expected. edit works on a fresh chunk
// list; warnings must match in number, order and text.
struct BrokenCase {
    const char *name;
    std::function<void(Chunks &)> edit;
    std::vector<std::string> warnings;
    size_t frames;   // frames given before the animation stopped
    // Expected value of SeenAnimation::broken. It is 0 only for the acTL that comes after the
    // image data, where no animation had begun and the file reads as a still image.
    int broken;
    ReadOptions options = {};
};

std::vector<BrokenCase> broken_cases() {
    ReadOptions few_frames;
    // The limit is below the acTL count of 3, so the animation is refused at acTL and not even
    // frame 0 is given.
    few_frames.frames_max = 2;
    ReadOptions few_pixels;
    // Room for exactly the first two frames, 9 * 7 = 63 and 5 * 3 = 15 pixels. The single pixel of
    // frame 2 makes 79, one over the limit of 78, so two frames are given.
    few_pixels.pixels_max = 63 + 15;
    // Numbers passed to set32 are byte offsets into the chunk data. In fcTL the sequence number is
    // at 0, width at 4, height at 8, x at 12, dispose_op at 24 and blend_op at 25; acTL starts
    // with the frame count. A count that is too high shows only at the end of the file, so that
    // case still gives all three frames, while a count of 2 is exceeded at the third fcTL.
    return {
        {"fcTL sequence", [](Chunks &c) { set32(nth(c, "fcTL", 2), 0, 5); },
         {"fcTL sequence number 5, expected 3"}, 2, 1},
        {"fdAT sequence", [](Chunks &c) { set32(nth(c, "fdAT", 0), 0, 9); },
         {"fdAT sequence number 9, expected 2"}, 1, 1},
        {"no frames", [](Chunks &c) { set32(nth(c, "acTL", 0), 0, 0); },
         {"acTL frame count 0"}, 0, 1},
        {"count too high", [](Chunks &c) { set32(nth(c, "acTL", 0), 0, 4); },
         {"acTL frame count 4, found 3 frames"}, 3, 1},
        {"count too low", [](Chunks &c) { set32(nth(c, "acTL", 0), 0, 2); },
         {"fcTL frame 2 beyond the acTL frame count 2"}, 2, 1},
        {"region outside", [](Chunks &c) { set32(nth(c, "fcTL", 1), 12, 5); },
         {"fcTL frame 1 region 5x3 at 5,3 outside the 9x7 image"}, 1, 1},
        {"region wraps 32 bits", [](Chunks &c) { set32(nth(c, "fcTL", 1), 12, 0x7FFFFFFFu); },
         {"fcTL frame 1 region 5x3 at 2147483647,3 outside the 9x7 image"}, 1, 1},
        {"value out of range", [](Chunks &c) { set32(nth(c, "fcTL", 1), 4, 0x80000005u); },
         {"fcTL frame 1 value out of range"}, 1, 1},
        {"zero height", [](Chunks &c) { set32(nth(c, "fcTL", 1), 8, 0); },
         {"fcTL frame 1 has zero width or height"}, 1, 1},
        {"static frame not whole", [](Chunks &c) { set32(nth(c, "fcTL", 0), 4, 8); },
         {"fcTL frame 0 before IDAT must cover the whole image"}, 0, 1},
        {"dispose unknown", [](Chunks &c) { nth(c, "fcTL", 1).data[24] = 3; },
         {"fcTL frame 1 dispose_op 3 unknown"}, 1, 1},
        {"blend unknown", [](Chunks &c) { nth(c, "fcTL", 2).data[25] = 2; },
         {"fcTL frame 2 blend_op 2 unknown"}, 2, 1},
        {"frame without data",
         [](Chunks &c) {
             // Dropping the chunk with sequence number 2 leaves a gap, so the two later chunks are
             // renumbered to 2 and 3. Otherwise the sequence rule would be reported instead of the
             // missing data. After the erase, fdAT 0 is the chunk that belongs to frame 2.
             c.erase(c.begin() + index_of(c, "fdAT", 0));
             set32(nth(c, "fcTL", 2), 0, 2);
             set32(nth(c, "fdAT", 0), 0, 3);
         },
         {"fcTL frame 1 without fdAT"}, 1, 1},
        {"last frame without data",
         [](Chunks &c) { c.erase(c.begin() + index_of(c, "fdAT", 1)); },
         {"fcTL frame 2 without fdAT"}, 2, 1},
        {"frame data before the image data",
         [](Chunks &c) {
             // The moved chunk keeps its number 2 although 1 is due at that point; the expected
             // warning names the position, so placement has to be judged before the sequence.
             RawChunk moved = nth(c, "fdAT", 0);
             c.erase(c.begin() + index_of(c, "fdAT", 0));
             c.insert(c.begin() + index_of(c, "IDAT", 0), moved);
         },
         {"fdAT before IDAT"}, 0, 1},
        {"frame data without control",
         [](Chunks &c) { c.erase(c.begin() + index_of(c, "fcTL", 1)); },
         {"fdAT without fcTL"}, 1, 1},
        {"second control before the image data",
         [](Chunks &c) {
             RawChunk extra = nth(c, "fcTL", 0);
             // Number 1 is the one due after fcTL 0, so only the position of the extra chunk is
             // wrong.
             set32(extra, 0, 1);
             c.insert(c.begin() + index_of(c, "IDAT", 0), extra);
         },
         {"fcTL frame 1 before IDAT"}, 0, 1},
        {"control length", [](Chunks &c) { nth(c, "fcTL", 1).data.push_back(0); },
         {"Incorrect fcTL chunk length"}, 1, 1},
        {"frame data length", [](Chunks &c) { nth(c, "fdAT", 0).data.resize(2); },
         {"Incorrect fdAT chunk length"}, 1, 1},
        {"second acTL",
         [](Chunks &c) {
             RawChunk again = nth(c, "acTL", 0);
             c.insert(c.begin() + index_of(c, "acTL", 0), again);
         },
         {"Duplicate acTL chunk"}, 0, 1},
        {"acTL after the image data: a still image",
         [](Chunks &c) {
             // Once the acTL is erased, IDAT is looked up again and the copy goes directly behind
             // it.
             RawChunk moved = nth(c, "acTL", 0);
             c.erase(c.begin() + index_of(c, "acTL", 0));
             c.insert(c.begin() + index_of(c, "IDAT", 0) + 1, moved);
         },
         {"Invalid acTL after IDAT"}, 0, 0},
        {"frame data ends early",
         [](Chunks &c) { nth(c, "fdAT", 0).data.resize(nth(c, "fdAT", 0).data.size() - 6); },
         {"frame 1 data: ends early"}, 1, 1},
        {"frame data CRC", [](Chunks &c) { nth(c, "fdAT", 1).bad_crc = true; },
         {"fdAT: CRC error"}, 2, 1},
        {"frame data beyond the frame",
         [](Chunks &c) {
             // The extra chunk follows the complete data of frame 1 and carries the next number,
             // 3, so neither a gap nor missing data can be blamed. The fcTL behind it also has
             // number 3, but the animation has stopped by then and no second warning is expected.
             RawChunk more = nth(c, "fdAT", 0);
             more.data.assign(3000, 0);
             c.insert(c.begin() + index_of(c, "fdAT", 0) + 1, more);
             set32(c[index_of(c, "fdAT", 1)], 0, 3);
         },
         {"fdAT data beyond what frame 1 can hold"}, 1, 1},
        {"frame limit", [](Chunks &) {}, {"acTL frame count 3 beyond the limit of 2"}, 0, 1,
         few_frames},
        {"pixel limit", [](Chunks &) {}, {"fcTL frame 2 beyond the limit of 78 frame pixels"}, 2,
         1, few_pixels},
    };
}

TEST(BrokenAnimation, EachRuleStopsTheAnimationAndKeepsTheStaticImage) {
    const AnimationSpec a = base_animation();
    // The undamaged animation is the reference: each broken variant must give the same static
    // image and, up to the break, the same frames.
    const SeenAnimation whole = read_animation(encode_apng(a), ReadOptions{});
    ASSERT_TRUE(whole.ok) << whole.error;
    ASSERT_EQ(whole.frames.size(), 3u);
    for (const BrokenCase &bc : broken_cases()) {
        SCOPED_TRACE(bc.name);
        Chunks chunks = apng_chunks(a);
        bc.edit(chunks);
        const std::vector<unsigned char> file = join_chunks(chunks);
        const SeenAnimation seen = read_animation(file, bc.options);
        ASSERT_TRUE(seen.ok) << seen.error;
        EXPECT_EQ(seen.warnings, bc.warnings);
        EXPECT_EQ(seen.broken, bc.broken);
        EXPECT_EQ(seen.image, whole.image);
        // This has to be fatal, because the loop below indexes seen.frames up to bc.frames.
        ASSERT_EQ(seen.frames.size(), bc.frames);
        for (size_t i = 0; i < bc.frames; ++i) {
            EXPECT_EQ(seen.frames[i].rows, whole.frames[i].rows) << "frame " << i;
        }
        // Cuts are offsets into the file: a piece of 17 gives 17, 34, 51 and so on. With a piece
        // as long as the file there are no cuts, and everything is pushed at once.
        for (size_t piece : {size_t{1}, size_t{17}, file.size()}) {
            std::vector<size_t> cuts;
            for (size_t at = piece; at < file.size(); at += piece) cuts.push_back(at);
            EXPECT_EQ(animation_difference(seen, push_animation(file, bc.options, cuts)), "")
                << "pushed in pieces of " << piece;
        }
        // Frames only, the static image left unread: the same frames.
        ReadOptions skip = bc.options;
        skip.skip_static = true;
        const SeenAnimation frames_only = read_animation(file, skip);
        ASSERT_TRUE(frames_only.ok) << frames_only.error;
        EXPECT_EQ(frames_only.frames.size(), bc.frames);
    }
}

TEST(BrokenAnimation, CorruptFrameDataNamesTheFrameAndZlibsReason) {
    const AnimationSpec a = base_animation();
    Chunks chunks = apng_chunks(a);
    RawChunk &data = nth(chunks, "fdAT", 0);
    // Starts at byte 6 to spare the four bytes of the sequence number and the two bytes of the
    // zlib header. The chunk order stays valid and the damage is met only while inflating.
    for (size_t k = 6; k < data.data.size(); ++k) data.data[k] ^= 0x5A;
    const SeenAnimation seen = read_animation(join_chunks(chunks), ReadOptions{});
    ASSERT_TRUE(seen.ok) << seen.error;
    ASSERT_EQ(seen.warnings.size(), 1u);
    // rfind with position 0 tests for a prefix; the rest of the message is zlib's reason and is
    // not pinned down.
    EXPECT_EQ(seen.warnings[0].rfind("frame 1 data: ", 0), 0u) << seen.warnings[0];
    EXPECT_EQ(seen.frames.size(), 1u);
    EXPECT_EQ(seen.broken, 1);
}

TEST(BrokenAnimation, AllocationFailureAnywhereLeavesNothingBehind) {
    AnimationSpec a = base_animation();
    a.fdat_piece = 5;
    const std::vector<unsigned char> file = encode_apng(a);
    const SeenAnimation whole = read_animation(file, ReadOptions{});
    for (bool pushed : {false, true}) {
        // The first run injects no failure and only counts the allocation calls. The loop then
        // repeats the same read and fails call 0, 1, 2 and so on in turn. Both runs must use the
        // same cuts, or the call numbers would not correspond.
        AllocCounter probe;
        if (pushed) {
            push_animation(file, ReadOptions{}, {40, 90}, &probe);
        } else {
            read_animation(file, ReadOptions{}, &probe);
        }
        ASSERT_GT(probe.calls, 0);
        for (long fail = 0; fail < probe.calls; ++fail) {
            SCOPED_TRACE(::testing::Message() << "pushed " << pushed << " failing call " << fail);
            AllocCounter alloc;
            alloc.fail_at = fail;
            alloc.fail_once = true;
            const SeenAnimation seen = pushed ? push_animation(file, ReadOptions{}, {40, 90}, &alloc)
                                              : read_animation(file, ReadOptions{}, &alloc);
            // Checked before looking at seen.ok, since memory must be released after a failed read
            // as well as after a completed one.
            EXPECT_EQ(alloc.live, 0);
            if (!seen.ok) continue;
            // What was given is right; a frame lost to memory stops the rest.
            EXPECT_EQ(seen.image, whole.image);
            ASSERT_LE(seen.frames.size(), whole.frames.size());
            for (size_t i = 0; i < seen.frames.size(); ++i) {
                EXPECT_EQ(seen.frames[i].rows, whole.frames[i].rows);
            }
            // Losing frames is acceptable only when the reader also reports the animation as
            // broken.
            if (seen.frames.size() < whole.frames.size()) {
                EXPECT_EQ(seen.broken, 1);
            }
        }
    }
}

TEST(BrokenAnimation, ReadErrorAnywhereIsAnErrorAndLeavesNothingBehind) {
    AnimationSpec a = base_animation();
    a.fdat_piece = 5;
    const std::vector<unsigned char> file = encode_apng(a);
    // Covers each proper prefix, from the empty file to one that lacks just the last byte of IEND;
    // the complete file is left out because it would read successfully.
    for (size_t cut = 0; cut < file.size(); ++cut) {
        SCOPED_TRACE(::testing::Message() << "file cut at " << cut);
        const std::vector<unsigned char> part(file.begin(), file.begin() + cut);
        AllocCounter alloc;
        const SeenAnimation seen = read_animation(part, ReadOptions{}, &alloc);
        EXPECT_FALSE(seen.ok);
        EXPECT_EQ(alloc.live, 0);
        AllocCounter push_alloc;
        // The push reader gets the same prefix in two parts; for a cut of 0 or 1 the split is at
        // offset 0, so the first part is empty.
        const SeenAnimation pushed = push_animation(part, ReadOptions{}, {cut / 2}, &push_alloc);
        EXPECT_FALSE(pushed.ok);
        EXPECT_EQ(push_alloc.live, 0);
    }
}

}  // namespace

namespace {

// Animations of every kind with one to three random edits of their chunks
// (a byte changed, a chunk repeated, dropped, moved or cut short; CRCs
// made right): nothing crashes or leaks, and whatever the sequential
// reader reads whole, the push reader reads the same in pieces.
TEST(BrokenAnimation, EditedAnimationsReadTheSameSequentiallyAndPushed) {
    // A fixed start value makes each run produce the same edits, so the round number in a failure
    // is enough to repeat it.
    uint32_t state = 12345;
    auto next = [&state](uint32_t n) {
        // Unsigned arithmetic wraps modulo 2^32 by definition. The low 8 bits are dropped because
        // they repeat after short periods in this kind of generator. n must not be 0.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    std::vector<Chunks> seeds;
    // Three colour types, interlacing off and on, and the static image inside or outside the
    // animation give 3 * 2 * 2 = 12 starting files.
    for (int ct : {0, 3, 6}) {
        for (int interlace = 0; interlace < 2; ++interlace) {
            for (bool static_is_frame : {true, false}) {
                AnimationSpec a = base_animation();
                a.image.color_type = ct;
                a.image.bit_depth = ct == 3 ? 4 : 8;
                a.image.interlace = interlace;
                // Colour type 6 has a full alpha channel, and PNG does not allow tRNS with it.
                a.image.trns = ct != 6;
                a.static_is_frame = static_is_frame;
                // When the static image is not a frame, frame 0 gets another seed so that mixing
                // up the two pictures would show.
                if (!static_is_frame) a.frames[0].seed = 9;
                a.fdat_piece = 11;
                seeds.push_back(apng_chunks(a));
            }
        }
    }
    size_t complete = 0;
    for (int round = 0; round < 600; ++round) {
        Chunks c = seeds[next(uint32_t(seeds.size()))];
        const int edits = 1 + int(next(3));
        for (int e = 0; e < edits; ++e) {
            // Picks an index from 1 to size - 2, so IHDR stays first and IEND last. At most three
            // chunks are dropped per round, which keeps size - 2 above 0 for these seeds.
            const size_t at = 1 + next(uint32_t(c.size() - 2));
            switch (next(5)) {
            case 0:
                // An edit can have cut this chunk to nothing, and next(0) would divide by zero.
                if (!c[at].data.empty()) {
                    c[at].data[next(uint32_t(c[at].data.size()))] = static_cast<unsigned char>(next(256));
                }
                break;
            // vector::insert copes with an argument that refers to one of its own elements.
            case 1: c.insert(c.begin() + at, c[at]); break;
            case 2: c.erase(c.begin() + at); break;
            case 3: std::swap(c[at], c[1 + next(uint32_t(c.size() - 2))]); break;
            // The new length runs from 0 to the present size, so a chunk may be emptied or left as
            // it was.
            default: c[at].data.resize(next(uint32_t(c[at].data.size() + 1))); break;
            }
        }
        const std::vector<unsigned char> file = join_chunks(c);
        AllocCounter alloc;
        const SeenAnimation seq = read_animation(file, ReadOptions{}, &alloc);
        ASSERT_EQ(alloc.live, 0) << "round " << round;
        std::vector<size_t> cuts;
        // Pieces are 1 to 40 bytes long and vary, so the breaks fall at changing places inside
        // chunk headers, data and CRCs.
        for (size_t p = 1 + next(40); p < file.size(); p += 1 + next(40)) cuts.push_back(p);
        AllocCounter push_alloc;
        const SeenAnimation pushed = push_animation(file, ReadOptions{}, cuts, &push_alloc);
        ASSERT_EQ(push_alloc.live, 0) << "round " << round;
        // Files the sequential reader rejects skip the comparison, but both leak checks have
        // already run for them.
        if (!seq.ok) continue;
        ++complete;
        EXPECT_EQ(animation_difference(seq, pushed), "") << "round " << round;
    }
    // Guards against an empty result: if nearly all edited files were rejected, the comparison
    // above would hardly ever run.
    EXPECT_GT(complete, 100u);
}

}  // namespace
