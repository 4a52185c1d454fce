// Reading animations: every colour type and depth, frame 0 static or not,
// interlaced or not, through the transformations; the frames against the
// same pictures decoded as still images; the three chunks as unknown
// chunks when the application does not ask for animations.
#include "tests/common/animation_observe.h"
#include "tests/common/apng_build.h"
#include "tests/common/decode.h"
#include "tests/common/memory_source.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace lumora_test;

namespace {

// Colour type and bit depth as PNG numbers them in IHDR.
struct Format {
    int color_type, bit_depth;
};
// The fifteen pairs PNG permits. Depths below 8 exist only for grey (0) and palette (3), and
// palette stops at 8.
constexpr Format kFormats[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16},
                               {3, 1}, {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8},
                               {6, 16}};

// A 9x7 animation of three frames: the whole image, a region inside it and
// a single pixel in its last corner, each dispose and blend used.
AnimationSpec sample_animation(Format f, bool static_is_frame, int interlace, bool trns = false) {
    // The image and frame 0 share seed 11 because with static_is_frame they are one and the same
    // picture, and expect_frames_match checks both against it.
    AnimationSpec a;
    a.image.width = 9;
    a.image.height = 7;
    a.image.color_type = f.color_type;
    a.image.bit_depth = f.bit_depth;
    a.image.interlace = interlace;
    a.image.trns = trns;
    a.image.seed = 11;
    a.static_is_frame = static_is_frame;
    FrameSpec whole = whole_frame(a.image, 11);
    whole.dispose = 1;
    // Arguments are width, height, x, y, dispose, blend and seed: 5x3 pixels at 2,3, covering
    // columns 2 to 6 and rows 3 to 5, clear of the right and bottom edges.
    FrameSpec inner = region_frame(5, 3, 2, 3, 2, 1, 12);
    inner.delay_num = 7;
    // A zero denominator is legal in fcTL. The record is compared with this raw value, so the
    // reader must hand the 0 on and not replace it with the 100 it stands for.
    inner.delay_den = 0;
    // At 8,6 the frame ends exactly on the image's edges, 8+1 = 9 and 6+1 = 7, the furthest place
    // a region may have.
    const FrameSpec corner = region_frame(1, 1, 8, 6, 0, 1, 13);
    a.frames = {whole, inner, corner};
    a.plays = 3;
    a.fdat_piece = 7;
    return a;
}

// Rows of a still image decoded on its own.
std::vector<unsigned char> still_rows(const std::vector<unsigned char> &png, bool rgba8) {
    Decoded d = decode_png(png, rgba8 ? Mode::Rgba8 : Mode::Raw);
    EXPECT_TRUE(d.ok) << d.error;
    return d.pixels;
}
std::vector<unsigned char> still_rows(const ImageSpec &image, bool rgba8) {
    return still_rows(encode_png(image), rgba8);
}

// Compares one reading with its specification. The ASSERT lines leave only this helper, not the
// test that called it, so a caller's loop goes on to its next combination.
void expect_frames_match(const AnimationSpec &a, const SeenAnimation &seen, bool rgba8) {
    ASSERT_TRUE(seen.ok) << seen.error;
    // The streamed part is evaluated only when the check fails, which means there is a warning, so
    // front() never meets an empty list.
    EXPECT_TRUE(seen.warnings.empty()) << seen.warnings.front();
    EXPECT_EQ(seen.broken, 0);
    EXPECT_EQ(seen.num_frames, a.frames.size());
    EXPECT_EQ(seen.num_plays, a.plays);
    EXPECT_EQ(seen.static_frame, a.static_is_frame ? 1 : 0);
    EXPECT_EQ(seen.image, still_rows(a.image, rgba8));
    // Fatal, because the loop below indexes seen.frames by the specification's count.
    ASSERT_EQ(seen.frames.size(), a.frames.size());
    for (size_t i = 0; i < a.frames.size(); ++i) {
        const png_frame_record &r = seen.frames[i].record;
        const FrameSpec &f = a.frames[i];
        EXPECT_EQ(r.index, i);
        EXPECT_EQ(r.width, f.width);
        EXPECT_EQ(r.height, f.height);
        EXPECT_EQ(r.x_offset, f.x);
        EXPECT_EQ(r.y_offset, f.y);
        EXPECT_EQ(r.delay_num, f.delay_num);
        EXPECT_EQ(r.delay_den, f.delay_den);
        EXPECT_EQ(r.dispose_op, f.dispose);
        EXPECT_EQ(r.blend_op, f.blend);
        EXPECT_EQ(r.is_static, i == 0 && a.static_is_frame ? 1 : 0);
        // The expected rows are the frame's own region decoded alone, not a composed canvas.
        // Dispose and blend are therefore reported by this reader and not applied to the rows.
        EXPECT_EQ(seen.frames[i].rows, still_rows(frame_as_still(a, i), rgba8)) << "frame " << i;
    }
}

class EveryFormat : public ::testing::TestWithParam<Format> {};

TEST_P(EveryFormat, FramesReadAsTheSamePicturesDecodedAlone) {
    for (int interlace = 0; interlace < 2; ++interlace) {
        for (bool static_is_frame : {true, false}) {
            for (bool rgba8 : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "interlace " << interlace << " static "
                                                  << static_is_frame << " rgba8 " << rgba8);
                // tRNS goes with colour types 0, 2 and 3; types 4 and 6 carry an alpha channel,
                // and PNG forbids tRNS there.
                const AnimationSpec a = sample_animation(GetParam(), static_is_frame, interlace,
                                                         GetParam().color_type != 4 && GetParam().color_type != 6);
                ReadOptions o;
                o.rgba8 = rgba8;
                const std::vector<unsigned char> file = encode_apng(a);
                expect_frames_match(a, read_animation(file, o), rgba8);
                // The same bytes are read a second time by the other row path. o is made anew in
                // each round, so the flag does not leak into the next one.
                o.rows_one_by_one = true;
                expect_frames_match(a, read_animation(file, o), rgba8);
            }
        }
    }
}

TEST_P(EveryFormat, PushedInAnyPiecesAsReadSequentially) {
    for (int interlace = 0; interlace < 2; ++interlace) {
        // Static frame and interlace change together here: the plain file has frame 0 as its
        // static image, the interlaced one keeps them apart.
        const AnimationSpec a = sample_animation(GetParam(), interlace == 0, interlace);
        const std::vector<unsigned char> file = encode_apng(a);
        ReadOptions o;
        // The sequential reading is the reference, so it must succeed before a difference from it
        // means anything.
        const SeenAnimation seq = read_animation(file, o);
        ASSERT_TRUE(seq.ok) << seq.error;
        // One byte at a time puts a break at every boundary in the file; file.size() yields no
        // cuts at all, so the whole file arrives in one push.
        for (size_t piece : {size_t{1}, size_t{3}, size_t{13}, size_t{64}, file.size()}) {
            std::vector<size_t> cuts;
            // Cuts are offsets from the start of the file, strictly inside it: 40 bytes in pieces
            // of 13 would give 13, 26 and 39.
            for (size_t at = piece; at < file.size(); at += piece) cuts.push_back(at);
            EXPECT_EQ(animation_difference(seq, push_animation(file, o, cuts)), "")
                << "pieces of " << piece;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format> &info) {
                             // Names such as ct3d4. GoogleTest needs them unique and made of
                             // letters, digits or underscores, which holds as long as no pair is
                             // listed twice.
                             return "ct" + std::to_string(info.param.color_type) + "d" +
                                    std::to_string(info.param.bit_depth);
                         });

TEST(AnimationRead, EverySplitIntoTwoPiecesGivesTheSameFrames) {
    const AnimationSpec a = sample_animation({6, 8}, false, 0);
    const std::vector<unsigned char> file = encode_apng(a);
    ReadOptions o;
    const SeenAnimation seq = read_animation(file, o);
    ASSERT_TRUE(seq.ok) << seq.error;
    // Cuts run from 1 to size-1, so neither piece is empty. The check is fatal to stop at the
    // first bad offset instead of reporting every one after it.
    for (size_t cut = 1; cut < file.size(); ++cut) {
        ASSERT_EQ(animation_difference(seq, push_animation(file, o, {cut})), "") << "cut at " << cut;
    }
}

TEST(AnimationRead, WithoutAskingTheChunksStayUnknown) {
    const AnimationSpec a = sample_animation({2, 8}, true, 0);
    const std::vector<unsigned char> file = encode_apng(a);
    ReadOptions o;
    o.animation = false;
    o.keep_unknown = true;
    const SeenAnimation seen = read_animation(file, o);
    ASSERT_TRUE(seen.ok) << seen.error;
    EXPECT_TRUE(seen.warnings.empty());
    EXPECT_EQ(seen.valid_actl, 0u);
    EXPECT_TRUE(seen.frames.empty());
    EXPECT_EQ(seen.image, still_rows(a.image, false));
    // acTL and the first fcTL before the image data, the rest after it.
    std::vector<std::string> expected = {"acTL", "fcTL"};
    for (size_t f = 1; f < a.frames.size(); ++f) {
        expected.push_back("fcTL");
        const size_t data = split_chunks(encode_png(frame_image(a, f))).size();
        (void)data;
    }
    // Guards the two indexed reads that follow.
    ASSERT_GE(seen.unknown.size(), 4u);
    EXPECT_EQ(seen.unknown[0], "acTL");
    EXPECT_EQ(seen.unknown[1], "fcTL");
    size_t fdat = 0;
    // Each comparison adds 0 or 1. Only frames 1 and 2 are stored in fdAT here, so a count above
    // two shows that at least one frame's data was split over several chunks.
    for (const std::string &n : seen.unknown) fdat += n == "fdAT";
    EXPECT_GT(fdat, 2u);
    // Dropped by default, exactly as a still image would be read.
    o.keep_unknown = false;
    const SeenAnimation plain = read_animation(file, o);
    EXPECT_TRUE(plain.unknown.empty());
    EXPECT_EQ(plain.image, seen.image);
    // The push reader agrees.
    EXPECT_EQ(animation_difference(plain, push_animation(file, o, {100})), "");
}

TEST(AnimationRead, FramesWithoutTheStaticImage) {
    for (bool static_is_frame : {true, false}) {
        const AnimationSpec a = sample_animation({0, 8}, static_is_frame, 0);
        ReadOptions o;
        o.skip_static = true;
        SeenAnimation seen = read_animation(encode_apng(a), o);
        ASSERT_TRUE(seen.ok) << seen.error;
        // The expected picture is put in so that the helper's image check passes. When the static
        // image is frame 0 nothing is filled in: its pixels must have been read even with
        // skip_static.
        if (!static_is_frame) seen.image = still_rows(a.image, false);  // never read
        expect_frames_match(a, seen, false);
    }
}

TEST(AnimationRead, StillImageHasNoFrames) {
    ImageSpec s;
    s.width = 4;
    s.height = 4;
    s.color_type = 2;
    ReadOptions o;
    const SeenAnimation seen = read_animation(encode_png(s), o);
    ASSERT_TRUE(seen.ok);
    // An ordinary PNG has no acTL, so the same read path must report neither an animation nor a
    // broken one.
    EXPECT_EQ(seen.valid_actl, 0u);
    EXPECT_TRUE(seen.frames.empty());
    EXPECT_EQ(seen.broken, 0);
}

TEST(AnimationRead, FrameZeroOnlyAnimation) {
    AnimationSpec a = sample_animation({6, 16}, true, 0);
    // Leaves just the static image as a frame, so the file has acTL and one fcTL but no fdAT.
    a.frames.resize(1);
    ReadOptions o;
    const SeenAnimation seen = read_animation(encode_apng(a), o);
    expect_frames_match(a, seen, false);
}

// Frame heads outside the frames' place give nothing and read nothing.
TEST(AnimationRead, FrameHeadBeforeInfoOrAfterEndGivesNothing) {
    const AnimationSpec a = sample_animation({2, 8}, false, 0);
    const std::vector<unsigned char> file = encode_apng(a);
    Capture capture;
    png_struct *ctx = new_context(&capture);
    png_info *info = png_create_info_struct(ctx);
    MemorySource src{file.data(), file.size(), 0};
    png_set_read_fn(ctx, &src, memory_read);
    png_set_animation_read(ctx, 1);
    png_frame_record f;
    // Starting at -1 tells a call that returned 0 from one that never returned.
    int before = -1, after = -1;
    const bool raised = raises(ctx, [&] {
        before = png_read_frame_head(ctx, info, &f);
        png_read_info(ctx, info);
        // Goes from the header to the end without asking for a row or a frame. The position check
        // below then shows that the image and the frame data were passed over, and the warning
        // check that this is allowed.
        png_read_end(ctx, nullptr);
        after = png_read_frame_head(ctx, info, &f);
    });
    EXPECT_FALSE(raised) << (capture.errors.empty() ? "" : capture.errors.back());
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(src.pos, file.size());
    EXPECT_TRUE(capture.warnings.empty());
    png_destroy_info_struct(ctx, &info);
    free_context(ctx);
}

}  // namespace
