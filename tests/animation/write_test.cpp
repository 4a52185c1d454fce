// Writing animations: frames of every colour type and depth written through
// the usual row calls read back exactly, by the codec's reader and, frame
// by frame, as still images rebuilt from the fdAT data (the still-image
// path, independent of the animation reader); sequence numbers, the
// static-frame choice, every compression setting; what the writer refuses.
#include "tests/common/animation_observe.h"
#include "tests/common/apng_build.h"
#include "tests/common/decode.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace lumora_test;

namespace {

// Compression choices handed to the writer. They may change the compressed bytes but must not
// change a pixel that is read back.
struct Settings {
    int level = 6;
    int threads = 1;
    int filters = -1;       // png_set_filter's set, -1: default
    bool whole_deflate = true;
};

// Everything the writer touches after the recovery point.
struct WriteState {
    // capture is the error pointer given to the writer, and out collects the file. Both sit in one
    // object so that a jump out of the codec leaves them reachable through a single pointer.
    Capture capture;
    std::vector<unsigned char> out;
    png_struct *ctx = nullptr;
    png_info *info = nullptr;
};

// The io pointer is the WriteState passed to png_set_write_fn. Data is appended as it comes, so
// after an error out still holds what was written up to then.
void sink_write(png_struct *ctx, const unsigned char *data, size_t length) {
    auto *st = static_cast<WriteState *>(png_get_io_ptr(ctx));
    st->out.insert(st->out.end(), data, data + length);
}
// sink_write holds nothing back, so there is nothing to flush.
void sink_flush(png_struct *) {}

// The rows of an image: the still decode's rows (raw samples).
std::vector<unsigned char> raw_rows(const std::vector<unsigned char> &png, uint32_t *rowbytes) {
    // Raw mode keeps the colour type and bit depth of the file, so the rows can go straight back
    // into a writer whose IHDR states the same ones. rowbytes must not be null.
    Decoded d = decode_png(png, Mode::Raw);
    EXPECT_TRUE(d.ok) << d.error;
    *rowbytes = d.rowbytes;
    return d.pixels;
}

// file is filled on failure too, with the part written before the error; ok tells the two apart.
struct WriteResult {
    bool ok = false;
    std::string error;
    std::vector<unsigned char> file;
};

// Writes `a` (its static image and frames as the test builder makes them)
// with the codec's writer.  `frames_written` frames are written (-1: all),
// `declared` frames declared (0: as many as `a` has).
WriteResult write_animation(const AnimationSpec &a, const Settings &s, int frames_written = -1,
                            uint32_t declared = 0) {
    const ImageSpec &im = a.image;
    // On the heap because the code below may leave by longjmp. Locals changed after setjmp have no
    // definite value then, but st itself is not changed, and what it points to keeps its contents.
    WriteState *st = new WriteState;
    WriteResult r;
    // Rows of every picture, made before the recovery point.
    std::vector<std::vector<unsigned char>> pictures;
    std::vector<uint32_t> strides;
    uint32_t stride = 0;
    // Slot 0 is the static image and frame i sits in slot i+1. With static_is_frame, slot 1 is
    // prepared but not written, since slot 0 is the same frame.
    pictures.push_back(raw_rows(encode_png(im), &stride));
    strides.push_back(stride);
    for (size_t i = 0; i < a.frames.size(); ++i) {
        // A frame the writer must refuse for its size has no picture.
        const bool empty = a.frames[i].width == 0 || a.frames[i].height == 0;
        // The empty entry keeps the numbering aligned. Its rows are never used: the writer raises
        // at that frame's head, before write_picture is called.
        pictures.push_back(empty ? std::vector<unsigned char>() : raw_rows(frame_as_still(a, i), &stride));
        strides.push_back(stride);
    }
    // Sized for the full image; a frame that passes the region check is no taller, so one array
    // serves every picture.
    std::vector<unsigned char *> rows(im.height);
    const std::vector<unsigned char> still = encode_png(im);
    const Decoded header = decode_png(still, Mode::Raw);
    st->ctx = png_create_write_struct(PNG_LUMORA_VER_STRING, &st->capture, capture_error,
                                      capture_warning);
    // setjmp returns 0 on the first pass. An error raised by the writer comes back here with
    // another value and continues in the else branch.
    if (setjmp(png_jmpbuf(st->ctx)) == 0) {
        png_struct *ctx = st->ctx;
        st->info = png_create_info_struct(ctx);
        png_set_write_fn(ctx, st, sink_write, sink_flush);
        png_set_IHDR(ctx, st->info, im.width, im.height, im.bit_depth, im.color_type,
                     im.interlace, 0, 0);
        // The palette and tRNS of the static image, read back from it.
        png_struct *rd = png_create_read_struct(PNG_LUMORA_VER_STRING, nullptr, nullptr, nullptr);
        png_info *ri = png_create_info_struct(rd);
        MemorySource src{still.data(), still.size(), 0};
        // A second codec context reads the still only as far as its header, which is enough for
        // PLTE and tRNS.
        png_set_read_fn(rd, &src, memory_read);
        png_read_info(rd, ri);
        png_palette_color *palette;
        int count;
        // The getter returns 0 for an image without a palette, and the outputs are then left
        // alone.
        if (png_get_PLTE(rd, ri, &palette, &count)) png_set_PLTE(ctx, st->info, palette, count);
        unsigned char *trans;
        int ntrans;
        png_color_value *key;
        if (png_get_tRNS(rd, ri, &trans, &ntrans, &key)) png_set_tRNS(ctx, st->info, trans, ntrans, key);
        // palette, trans and key came from rd, so it is destroyed only after both setters have
        // been called.
        png_destroy_read_struct(&rd, &ri, nullptr);

        // declared lets a test announce a different number of frames from the one it writes; 0
        // stands for the true count.
        png_set_acTL(ctx, st->info, declared != 0 ? declared : uint32_t(a.frames.size()), a.plays);
        png_set_compression_level(ctx, s.level);
        png_set_compression_threads(ctx, s.threads);
        png_set_whole_image_deflate(ctx, s.whole_deflate ? 1 : 0);
        if (s.filters >= 0) png_set_filter(ctx, 0, s.filters);
        // Everything set above has to be in place here: this call writes the chunks that come
        // before the image data.
        png_write_info(ctx, st->info);
        const size_t count_frames = frames_written < 0 ? a.frames.size() : size_t(frames_written);
        // Points rows at the lines of picture p and writes them all in one call. size_t(y) keeps
        // the offset from being computed in 32 bits.
        auto write_picture = [&](size_t p, uint32_t height) {
            for (uint32_t y = 0; y < height; ++y) rows[y] = pictures[p].data() + size_t(y) * strides[p];
            png_write_image(ctx, rows.data());
        };
        size_t first = 0;
        // The head of a static frame goes out between the header chunks and the image data, which
        // is how the format marks the static image as frame 0.
        if (a.static_is_frame && count_frames > 0) {
            // Offsets stay 0 from the empty braces, as frame 0 must cover the whole image when it
            // is the static one.
            png_frame_record f{};
            f.width = im.width;
            f.height = im.height;
            f.delay_num = a.frames[0].delay_num;
            f.delay_den = a.frames[0].delay_den;
            f.dispose_op = a.frames[0].dispose;
            f.blend_op = a.frames[0].blend;
            png_write_frame_head(ctx, st->info, &f);
            // The loop below then starts at frame 1, since frame 0's pixels are the static image
            // written next.
            first = 1;
        }
        // Written in either case: a PNG needs its static image even if the animation does not use
        // it.
        write_picture(0, im.height);
        for (size_t i = first; i < count_frames; ++i) {
            const FrameSpec &fs = a.frames[i];
            png_frame_record f{};
            f.width = fs.width;
            f.height = fs.height;
            f.x_offset = fs.x;
            f.y_offset = fs.y;
            f.delay_num = fs.delay_num;
            f.delay_den = fs.delay_den;
            f.dispose_op = fs.dispose;
            f.blend_op = fs.blend;
            png_write_frame_head(ctx, st->info, &f);
            // i+1 because slot 0 holds the static image.
            write_picture(i + 1, fs.height);
        }
        // A frame count short of the declared one can only be noticed here, when no further frame
        // can follow.
        png_write_end(ctx, st->info);
        // Reached only if no call above jumped away.
        r.ok = true;
    } else {
        // The last message captured is the one the refusal tests compare.
        r.error = st->capture.errors.empty() ? "unknown" : st->capture.errors.back();
    }
    (void)header;
    r.file = st->out;
    // Runs on both paths, after the output has been copied out of st.
    png_destroy_write_struct(&st->ctx, &st->info);
    delete st;
    return r;
}

// Every frame's fdAT data as a still image (the static image's chunks with
// the frame's size), and the sequence numbers in file order.
std::vector<std::vector<unsigned char>> frames_as_stills(const std::vector<unsigned char> &file,
                                                         std::vector<uint32_t> *sequence) {
    // Walks the chunks twice: first for the header chunks that each still needs, such as PLTE and
    // tRNS, then for the frames themselves.
    const std::vector<RawChunk> chunks = split_chunks(file);
    std::vector<RawChunk> head;
    for (const RawChunk &c : chunks) {
        // Stops at the first IDAT, so head holds IHDR first and then whatever the still decoder
        // needs before image data.
        if (c.type == "IDAT") break;
        if (c.type != "acTL" && c.type != "fcTL") head.push_back(c);
    }
    std::vector<std::vector<unsigned char>> out;
    RawChunk ihdr = head[0];
    std::vector<unsigned char> data;
    bool in_frame = false;
    // Finishes the open frame as IHDR, the shared header chunks, one IDAT and IEND. It does
    // nothing when no frame is open, so the first fcTL and a file without fdAT frames need no
    // special case.
    auto close = [&]() {
        if (!in_frame) return;
        std::vector<RawChunk> still = head;
        still[0] = ihdr;
        RawChunk idat;
        idat.type = "IDAT";
        idat.data = data;
        still.push_back(idat);
        RawChunk iend;
        iend.type = "IEND";
        still.push_back(iend);
        out.push_back(join_chunks(still));
        data.clear();
        in_frame = false;
    };
    bool after_image = false;
    for (const RawChunk &c : chunks) {
        if (c.type == "IDAT") after_image = true;
        // Both chunk types start with a 4-byte sequence number and share one count, so they go
        // into one list.
        if (c.type == "fcTL" || c.type == "fdAT") sequence->push_back(get32(c, 0));
        // An fcTL ahead of the image data describes the static image. Its number is counted above,
        // but it opens no frame here.
        if (c.type == "fcTL" && after_image) {
            // Must come before ihdr is changed, because it closes the previous frame with that
            // frame's own size.
            close();
            // In fcTL, width is at byte 4 and height at byte 8, after the sequence number; in IHDR
            // they are at 0 and 4.
            set32(ihdr, 0, get32(c, 4));
            set32(ihdr, 4, get32(c, 8));
            in_frame = true;
        }
        // Without its first four bytes, fdAT data is what IDAT would hold. Pieces of one frame are
        // joined in file order into a single stream.
        if (c.type == "fdAT") data.insert(data.end(), c.data.begin() + 4, c.data.end());
        // The last frame has no fcTL after it to close it.
        if (c.type == "IEND") close();
    }
    return out;
}

struct Format {
    int color_type, bit_depth;
};
constexpr Format kFormats[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16},
                               {3, 1}, {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8},
                               {6, 16}};

AnimationSpec animation_of(Format f, bool static_is_frame, int interlace, uint32_t w = 10,
                           uint32_t h = 6) {
    AnimationSpec a;
    a.image.width = w;
    a.image.height = h;
    a.image.color_type = f.color_type;
    a.image.bit_depth = f.bit_depth;
    a.image.interlace = interlace;
    // Only types without an alpha channel may carry tRNS.
    a.image.trns = f.color_type == 0 || f.color_type == 2 || f.color_type == 3;
    a.image.seed = 21;
    a.static_is_frame = static_is_frame;
    // Seed 21 matches the image when that is frame 0. Otherwise 22 gives a different picture, so a
    // static image returned in place of frame 0 is caught.
    FrameSpec first = whole_frame(a.image, static_is_frame ? 21 : 22);
    first.dispose = 2;
    // Its right and bottom edges meet the image's for any size: 10x6 gives 5x5 at 5,1, and 420x400
    // gives 210x399 at 210,1.
    FrameSpec part = region_frame(w / 2, h - 1, w - w / 2, 1, 1, 1, 23);
    part.delay_num = 3;
    part.delay_den = 50;
    const FrameSpec dot = region_frame(1, 1, w - 1, h - 1, 0, 0, 24);
    a.frames = {first, part, dot};
    a.plays = 2;
    return a;
}

// Checks a written file by two separate paths, the animation reader and stills rebuilt from the
// chunks, so that a mistake shared by writer and reader does not hide itself.
void expect_written_matches(const AnimationSpec &a, const WriteResult &w) {
    ASSERT_TRUE(w.ok) << w.error;
    // The codec's reader gives back every frame exactly.
    const SeenAnimation seen = read_animation(w.file, ReadOptions{});
    ASSERT_TRUE(seen.ok) << seen.error;
    EXPECT_TRUE(seen.warnings.empty()) << seen.warnings.front();
    EXPECT_EQ(seen.num_frames, a.frames.size());
    EXPECT_EQ(seen.num_plays, a.plays);
    EXPECT_EQ(seen.static_frame, a.static_is_frame ? 1 : 0);
    // Only receives what raw_rows has to return; its value is not checked.
    uint32_t stride;
    EXPECT_EQ(seen.image, raw_rows(encode_png(a.image), &stride));
    ASSERT_EQ(seen.frames.size(), a.frames.size());
    for (size_t i = 0; i < a.frames.size(); ++i) {
        const png_frame_record &r = seen.frames[i].record;
        EXPECT_EQ(r.x_offset, a.frames[i].x);
        EXPECT_EQ(r.y_offset, a.frames[i].y);
        EXPECT_EQ(r.width, a.frames[i].width);
        EXPECT_EQ(r.dispose_op, a.frames[i].dispose);
        EXPECT_EQ(r.blend_op, a.frames[i].blend);
        EXPECT_EQ(r.delay_num, a.frames[i].delay_num);
        EXPECT_EQ(r.delay_den, a.frames[i].delay_den);
        EXPECT_EQ(seen.frames[i].rows, raw_rows(frame_as_still(a, i), &stride)) << "frame " << i;
    }
    // Each fdAT frame, rebuilt as a still image, decodes to its picture;
    // sequence numbers count from 0 without a gap.
    std::vector<uint32_t> sequence;
    const auto stills = frames_as_stills(w.file, &sequence);
    const size_t first = a.static_is_frame ? 1 : 0;
    // A static frame 0 has no fdAT, so there is one still fewer and still k belongs to frame
    // k+first.
    ASSERT_EQ(stills.size(), a.frames.size() - first);
    for (size_t k = 0; k < stills.size(); ++k) {
        // Pixels are compared, not chunk bytes, because the test builder and the writer may
        // compress the same picture differently.
        EXPECT_EQ(raw_rows(stills[k], &stride), raw_rows(frame_as_still(a, k + first), &stride));
    }
    // With three frames, the first static and one fdAT for each of the others, the numbers would
    // be fcTL 0, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
    for (size_t k = 0; k < sequence.size(); ++k) EXPECT_EQ(sequence[k], k);
    // The push reader agrees.
    EXPECT_EQ(animation_difference(seen, push_animation(w.file, ReadOptions{}, {50, 51, 200})), "");
}

class WriteEveryFormat : public ::testing::TestWithParam<Format> {};

TEST_P(WriteEveryFormat, FramesReadBackExactly) {
    for (int interlace = 0; interlace < 2; ++interlace) {
        for (bool static_is_frame : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "interlace " << interlace << " static " << static_is_frame);
            const AnimationSpec a = animation_of(GetParam(), static_is_frame, interlace);
            // Default settings only; the compression choices are varied on a single format in a
            // test of their own.
            expect_written_matches(a, write_animation(a, Settings{}));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, WriteEveryFormat, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format> &info) {
                             return "ct" + std::to_string(info.param.color_type) + "d" +
                                    std::to_string(info.param.bit_depth);
                         });

TEST(AnimationWrite, EveryCompressionSettingOfAStillImage) {
    // Big enough for several compression threads to split the frames.
    const AnimationSpec a = animation_of({6, 8}, false, 0, 420, 400);
    // Columns are level, threads, filters and whole_deflate. Level, engine, thread count and
    // filter each depart from the defaults in at least one row.
    const Settings settings[] = {
        {1, 1, -1, true},  {2, 1, -1, true}, {6, 1, -1, true}, {9, 1, -1, true},
        {6, 1, -1, false}, {6, 4, -1, true}, {9, 4, -1, true}, {6, 1, PNG_ROWFILTER_PAETH, true},
        {0, 1, -1, true},
    };
    for (const Settings &s : settings) {
        SCOPED_TRACE(::testing::Message() << "level " << s.level << " threads " << s.threads
                                          << " filters " << s.filters << " engine " << s.whole_deflate);
        expect_written_matches(a, write_animation(a, s));
    }
}

TEST(AnimationWrite, RefusesWhatTheFormatForbids) {
    const AnimationSpec a = animation_of({2, 8}, true, 0);
    // Three declared and two written: each frame is valid, and the error comes at the end of the
    // file.
    EXPECT_EQ(write_animation(a, Settings{}, 2).error, "acTL declares 3 frames, 2 were written");
    // Three written and two declared: frames 0 and 1 are accepted, and the head of frame 2 is
    // refused.
    EXPECT_EQ(write_animation(a, Settings{}, 3, 2).error, "fcTL frame 2 beyond the acTL frame count 2");
    AnimationSpec outside = a;
    // The region is 5 wide and fits at 5; at 6 it would end at 11 in an image 10 wide.
    outside.frames[1].x = 6;
    EXPECT_EQ(write_animation(outside, Settings{}).error,
              "fcTL frame 1 region 5x5 at 6,1 outside the 10x6 image");
    AnimationSpec wraps = a;
    // The largest signed 32-bit value: adding the width 5 in signed arithmetic would wrap to a
    // negative number, which a plain comparison with 10 would let through.
    wraps.frames[1].x = 0x7FFFFFFF;
    EXPECT_EQ(write_animation(wraps, Settings{}).error,
              "fcTL frame 1 region 5x5 at 2147483647,1 outside the 10x6 image");
    AnimationSpec dispose = a;
    // Dispose values are 0 to 2, so 3 is the first unknown one.
    dispose.frames[2].dispose = 3;
    EXPECT_EQ(write_animation(dispose, Settings{}).error, "fcTL frame 2 dispose_op 3 unknown");
    AnimationSpec blend = a;
    // Blend has only 0 and 1.
    blend.frames[2].blend = 2;
    EXPECT_EQ(write_animation(blend, Settings{}).error, "fcTL frame 2 blend_op 2 unknown");
    AnimationSpec zero = a;
    // The width stays 1, so a zero in one dimension is enough for the refusal.
    zero.frames[2].height = 0;
    EXPECT_EQ(write_animation(zero, Settings{}).error, "fcTL frame 2 has zero width or height");
}

}  // namespace
