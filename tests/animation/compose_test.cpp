// The one-call layer's animations against a plain reference compositor
// written here from the format's definition (canvas cleared to transparent
// black, SOURCE and OVER with unassociated alpha rounded to nearest, NONE,
// BACKGROUND and PREVIOUS disposal, PREVIOUS on the first frame as
// BACKGROUND), on the frames' own samples: every dispose and blend, 8 and
// 16 bits, frame 0 static or not; the callback form, raw frames, formats
// without alpha and premultiplied, probe, still images and broken files.
#include "tests/common/apng_build.h"

#include "image/lumora/image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace lumora_test;

namespace {

// ---- the reference -----------------------------------------------------------

using Canvas = std::vector<uint32_t>;  // samples, `channels` per pixel, row-major

// Holds the expected result of one animation: canvases[i] is the full canvas as shown for frame i,
// after drawing and before that frame's disposal. Samples run from 0 to max, which is 255 or
// 65535.
struct Reference {
    uint32_t width, height;
    int channels;
    uint32_t max;
    std::vector<Canvas> canvases;
};

// Adds a half and floors, so exact halves go up; this needs a non-negative num and a positive den.
// With 200 * 128 over 255 the quotient is 100.39 and the result 100.
uint32_t round_div(long double num, long double den) {
    return static_cast<uint32_t>(std::floor(num / den + 0.5L));
}

// Draws s over d in place, taking the last of the n samples as alpha, so it only fits layouts with
// alpha last. In 8 bits, colour 200 at alpha 128 over colour 100 at alpha 255 gives ao = 128 * 255
// + 255 * 127 = 65025, colour 9766500 / 65025 = 150 and alpha 65025 / 255 = 255.
void over_pixel(uint32_t *d, const uint32_t *s, int n, uint32_t max) {
    const int a = n - 1;
    const long double sa = s[a], da = d[a], m = max;
    // A fully transparent source leaves the pixel as it is, colour included. It also keeps the
    // division below away from zero when both alphas are 0.
    if (s[a] == 0) return;
    // ao = as + ad (1 - as) and co = (cs as + cd ad (1 - as)) / ao with
    // as = sa / m, ad = da / m, both sides multiplied by m * m.
    const long double ao = sa * m + da * (m - sa);
    if (ao == 0) return;
    // sa is a long double, so the products are taken in floating point; three 16-bit factors would
    // overflow uint32_t.
    for (int k = 0; k < a; ++k) d[k] = round_div(s[k] * sa * m + d[k] * da * (m - sa), ao);
    // ao carries a factor of m * m, so one division by m brings it back to the sample range.
    d[a] = round_div(ao, m);
}

// Plays the frames in order on one canvas: save it, draw the region, record the result, then
// dispose. The recorded canvases are what the library's composed output is compared with.
Reference compose_reference(const AnimationSpec &a) {
    Reference ref;
    ref.width = a.image.width;
    ref.height = a.image.height;
    ref.channels = channels_of(a.image.color_type);
    ref.max = (1u << a.image.bit_depth) - 1;
    const int n = ref.channels;
    Canvas canvas(size_t(ref.width) * ref.height * n, 0);
    for (size_t i = 0; i < a.frames.size(); ++i) {
        const FrameSpec &f = a.frames[i];
        const std::vector<uint16_t> px = image_samples(frame_image(a, i));
        // Copied before drawing and after the disposal of the frame before, because that is the
        // state PREVIOUS has to return to.
        const Canvas before = canvas;
        for (uint32_t y = 0; y < f.height; ++y) {
            for (uint32_t x = 0; x < f.width; ++x) {
                // Moves from frame to canvas coordinates. On a canvas 12 wide, pixel (2, 1) of a
                // frame at (4, 3) is canvas pixel (6, 4), so the index is (4 * 12 + 6) * n = 54 *
                // n.
                uint32_t *d = &canvas[((size_t(f.y) + y) * ref.width + f.x + x) * n];
                uint32_t s[4];
                for (int k = 0; k < n; ++k) s[k] = px[(size_t(y) * f.width + x) * n + k];
                // Blend 0 is SOURCE: the frame's samples replace the canvas's, alpha too, so a
                // transparent source pixel makes a hole here where OVER would change nothing.
                if (f.blend == 0) {
                    std::memcpy(d, s, sizeof(uint32_t) * n);
                } else {
                    over_pixel(d, s, n, ref.max);
                }
            }
        }
        // Recorded before the disposal below, which only changes what the next frame is drawn on.
        ref.canvases.push_back(canvas);
        // The condition groups as (dispose is 2 and i is 0), so only a first frame with PREVIOUS
        // turns into BACKGROUND; other values pass through.
        const int dispose = f.dispose == 2 && i == 0 ? 1 : f.dispose;
        for (uint32_t y = 0; y < f.height; ++y) {
            for (uint32_t x = 0; x < f.width; ++x) {
                const size_t at = ((size_t(f.y) + y) * ref.width + f.x + x) * n;
                for (int k = 0; k < n; ++k) {
                    // Clearing and restoring stay inside the frame's own region. Nothing outside
                    // it was drawn, so the rest of the canvas already holds its earlier value.
                    // Dispose 0 matches neither line and keeps the drawn pixels.
                    if (dispose == 1) canvas[at + k] = 0;
                    if (dispose == 2) canvas[at + k] = before[at + k];
                }
            }
        }
    }
    return ref;
}

// ---- fixtures --------------------------------------------------------------

FrameSpec frame(uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint8_t dispose, uint8_t blend,
                uint32_t seed) {
    FrameSpec f = region_frame(w, h, x, y, dispose, blend, seed);
    // The seed doubles as the delay's numerator, so each of these frames has a different delay
    // numerator.
    f.delay_num = static_cast<uint16_t>(seed);
    // Seeds divisible by 3, here 33 and 36, get a denominator of 0, which the tests expect to
    // count as 100.
    f.delay_den = seed % 3 == 0 ? 0 : 30;
    return f;
}

// Every dispose after every blend, regions overlapping.
AnimationSpec every_op(int color_type, int depth, bool static_is_frame) {
    AnimationSpec a;
    a.image.width = 12;
    a.image.height = 9;
    a.image.color_type = color_type;
    a.image.bit_depth = depth;
    a.image.seed = 31;
    a.static_is_frame = static_is_frame;
    // With seed 31 the first frame shares the static image's seed; with 32 it differs, so a
    // decoder showing the static image in place of frame 0 is caught.
    FrameSpec first = whole_frame(a.image, static_is_frame ? 31 : 32);
    first.dispose = static_is_frame ? 0 : 2;  // PREVIOUS first: as BACKGROUND
    // The numbers are width, height, x, y, dispose, blend and seed. The regions at (0, 4) and (9,
    // 7) end exactly on the bottom edge of the 12x9 canvas, the second on the right edge as well.
    a.frames = {first,
                frame(6, 5, 2, 1, 2, 1, 33),
                frame(7, 4, 4, 3, 1, 1, 34),
                frame(5, 5, 0, 4, 2, 0, 35),
                frame(12, 9, 0, 0, 0, 1, 36),
                frame(3, 2, 9, 7, 1, 0, 37),
                frame(8, 8, 3, 0, 0, 1, 38)};
    a.plays = 4;
    a.fdat_piece = 19;
    return a;
}

// Keeps what the callback was handed. The image structs are plain copies whose pixels pointer
// still refers to the library's buffer, so the tests point it at the matching entry of pixels
// before reading.
struct Collected {
    std::vector<lumora_frame> frames;
    std::vector<std::vector<unsigned char>> pixels;
    std::vector<lumora_image> images;
};

int collect(void *user, const lumora_frame *frame, const lumora_image *image) {
    auto *c = static_cast<Collected *>(user);
    c->frames.push_back(*frame);
    c->images.push_back(*image);
    // Copies the whole buffer, size bytes with any row padding, so that stride still applies to
    // the copy.
    c->pixels.emplace_back(image->pixels, image->pixels + image->size);
    // Zero asks for the next frame; a callback returning 1 ends the decoding, as the last test
    // here checks.
    return 0;
}

// The canvas's samples (host order for 16 bits) against the reference.
Canvas samples_of(const lumora_image &img, int channels) {
    Canvas out;
    for (uint32_t y = 0; y < img.height; ++y) {
        // Rows are found through stride, so padding at a row's end does not get into the samples.
        const unsigned char *row = img.pixels + y * img.stride;
        for (uint32_t x = 0; x < img.width * uint32_t(channels); ++x) {
            if (img.bit_depth == 16) {
                uint16_t v;
                // Copied rather than read through a uint16_t pointer, since the byte buffer gives
                // no promise of alignment.
                std::memcpy(&v, row + 2 * x, 2);
                out.push_back(v);
            } else {
                out.push_back(row[x]);
            }
        }
    }
    return out;
}

// Expects colour type 4 or 6 only: whatever is not 6 is treated as gray with alpha.
lumora_format alpha_format(int color_type, int depth) {
    if (color_type == 6) return depth == 16 ? LUMORA_FORMAT_RGBA16 : LUMORA_FORMAT_RGBA8;
    return depth == 16 ? LUMORA_FORMAT_GA16 : LUMORA_FORMAT_GA8;
}

TEST(ComposedAnimation, CanvasesMatchTheReferenceCompositor) {
    // Only the colour types with alpha are used, because the reference reads the last sample as
    // alpha.
    for (int color_type : {4, 6}) {
        for (int depth : {8, 16}) {
            for (bool static_is_frame : {true, false}) {
                SCOPED_TRACE(::testing::Message() << "ct " << color_type << " depth " << depth
                                                  << " static " << static_is_frame);
                const AnimationSpec a = every_op(color_type, depth, static_is_frame);
                const std::vector<unsigned char> file = encode_apng(a);
                const Reference ref = compose_reference(a);
                lumora_animation_options o;
                lumora_animation_options_init(&o);
                o.decode.format = alpha_format(color_type, depth);
                const lumora_source src = lumora_source_memory(file.data(), file.size());
                lumora_animation *anim = nullptr;
                lumora_error err;
                // Zeroed so that a failing assertion does not print an indeterminate message.
                std::memset(&err, 0, sizeof err);
                ASSERT_EQ(lumora_decode_animation(&src, &o, &anim, &err), LUMORA_OK) << err.message;
                EXPECT_EQ(err.warning_count, 0u) << err.first_warning;
                EXPECT_EQ(anim->broken, 0);
                EXPECT_EQ(anim->width, a.image.width);
                EXPECT_EQ(anim->plays, a.plays);
                // An assertion that ends the test, because the loop below indexes the spec's
                // frames and the reference by the decoded count.
                ASSERT_EQ(anim->frame_count, a.frames.size());
                uint64_t duration = 0;
                for (size_t i = 0; i < anim->frame_count; ++i) {
                    EXPECT_EQ(samples_of(anim->images[i], ref.channels), ref.canvases[i]) << "frame " << i;
                    EXPECT_EQ(anim->frames[i].index, i);
                    EXPECT_EQ(anim->frames[i].is_static, static_is_frame && i == 0 ? 1 : 0);
                    const uint32_t den = a.frames[i].delay_den ? a.frames[i].delay_den : 100;
                    // Rounds to the nearest millisecond. 34/30 s gives (34000 + 15) / 30 = 1133,
                    // and 33 with denominator 0 gives (33000 + 50) / 100 = 330.
                    EXPECT_EQ(anim->frames[i].delay_ms, (a.frames[i].delay_num * 1000u + den / 2) / den);
                    // The total adds up the rounded delays rather than rounding the exact sum, and
                    // the probe must report the same figure.
                    duration += anim->frames[i].delay_ms;
                }
                EXPECT_EQ(anim->duration_ms, duration);
                // The callback form gives the same canvases.
                Collected c;
                ASSERT_EQ(lumora_decode_frames(&src, &o, collect, &c, &err), LUMORA_OK) << err.message;
                ASSERT_EQ(c.pixels.size(), anim->frame_count);
                for (size_t i = 0; i < c.pixels.size(); ++i) {
                    // Compares whole buffers, so the two forms have to agree on size and row
                    // layout as well as on samples.
                    EXPECT_TRUE(c.pixels[i] == std::vector<unsigned char>(anim->images[i].pixels,
                                                                      anim->images[i].pixels + anim->images[i].size)) << "callback frame " << i << " " << c.frames[i].index;
                }
                // The probe counts the same frames and time.
                lumora_info info;
                ASSERT_EQ(lumora_probe(&src, LUMORA_FORMAT_RGBA8, &info, &err), LUMORA_OK);
                EXPECT_EQ(info.frames, a.frames.size());
                EXPECT_EQ(info.plays, a.plays);
                EXPECT_EQ(info.duration_ms, duration);
                EXPECT_EQ(info.static_frame, static_is_frame ? 1 : 0);
                // Freed only here, since the callback comparison above still reads its images.
                lumora_animation_free(anim);
            }
        }
    }
}

TEST(ComposedAnimation, RawFramesAreTheFramesOwnSamples) {
    const AnimationSpec a = every_op(6, 16, false);
    const std::vector<unsigned char> file = encode_apng(a);
    lumora_animation_options o;
    lumora_animation_options_init(&o);
    o.decode.format = LUMORA_FORMAT_RGBA16;
    // Turns composition off: each callback gets a frame at its own size, with x telling where it
    // belongs, so the reference canvases play no part in this test.
    o.raw_frames = 1;
    const lumora_source src = lumora_source_memory(file.data(), file.size());
    Collected c;
    ASSERT_EQ(lumora_decode_frames(&src, &o, collect, &c, nullptr), LUMORA_OK);
    ASSERT_EQ(c.frames.size(), a.frames.size());
    for (size_t i = 0; i < c.frames.size(); ++i) {
        EXPECT_EQ(c.frames[i].width, a.frames[i].width);
        EXPECT_EQ(c.frames[i].x, a.frames[i].x);
        lumora_image img = c.images[i];
        img.pixels = c.pixels[i].data();
        const std::vector<uint16_t> px = image_samples(frame_image(a, i));
        // The 16-bit samples are widened into a Canvas so that both sides have the same type.
        EXPECT_EQ(samples_of(img, 4), Canvas(px.begin(), px.end())) << "frame " << i;
    }
}

// Expected values are converted from the composed RGBA reference, so the conversion must happen
// after blending and leave the running canvas unconverted.
TEST(ComposedAnimation, FormatsWithoutAlphaAndPremultiplied) {
    const AnimationSpec a = every_op(6, 8, true);
    const std::vector<unsigned char> file = encode_apng(a);
    const Reference ref = compose_reference(a);
    const lumora_source src = lumora_source_memory(file.data(), file.size());
    lumora_animation_options o;
    lumora_animation_options_init(&o);
    for (lumora_format f : {LUMORA_FORMAT_RGB8, LUMORA_FORMAT_RGBA8_PREMULTIPLIED}) {
        o.decode.format = f;
        Collected c;
        ASSERT_EQ(lumora_decode_frames(&src, &o, collect, &c, nullptr), LUMORA_OK);
        ASSERT_EQ(c.frames.size(), a.frames.size());
        for (size_t i = 0; i < c.frames.size(); ++i) {
            lumora_image img = c.images[i];
            img.pixels = c.pixels[i].data();
            const int channels = f == LUMORA_FORMAT_RGB8 ? 3 : 4;
            const Canvas got = samples_of(img, channels);
            Canvas want;
            for (size_t p = 0; p < ref.canvases[i].size(); p += 4) {
                const uint32_t alpha = ref.canvases[i][p + 3];
                for (int k = 0; k < 3; ++k) {
                    const uint32_t v = ref.canvases[i][p + k];
                    // RGB8 keeps the colour as it is and just drops alpha, without blending onto a
                    // background. Premultiplied output scales it: 200 at alpha 128 becomes 100.
                    want.push_back(f == LUMORA_FORMAT_RGB8 ? v : round_div(v * alpha, 255));
                }
                if (channels == 4) want.push_back(alpha);
            }
            EXPECT_EQ(got, want) << lumora_format_name(f) << " frame " << i;
        }
    }
    o.decode.format = LUMORA_FORMAT_NATIVE;
    // The refusal has to come before the first callback, because collect would write through the
    // null user pointer.
    EXPECT_EQ(lumora_decode_frames(&src, &o, collect, nullptr, nullptr), LUMORA_INVALID_ARGUMENT);
}

TEST(ComposedAnimation, StillImagesBrokenFilesAndStopping) {
    // A still image is one frame: the image itself.
    ImageSpec still;
    still.width = 5;
    still.height = 4;
    still.color_type = 6;
    const std::vector<unsigned char> png = encode_png(still);
    lumora_animation_options o;
    lumora_animation_options_init(&o);
    lumora_source src = lumora_source_memory(png.data(), png.size());
    Collected c;
    ASSERT_EQ(lumora_decode_frames(&src, &o, collect, &c, nullptr), LUMORA_OK);
    ASSERT_EQ(c.frames.size(), 1u);
    EXPECT_EQ(c.frames[0].is_static, 1);
    const std::vector<uint16_t> px = image_samples(still);
    lumora_image img = c.images[0];
    img.pixels = c.pixels[0].data();
    EXPECT_EQ(samples_of(img, 4), Canvas(px.begin(), px.end()));
    lumora_info info;
    ASSERT_EQ(lumora_probe(&src, LUMORA_FORMAT_RGBA8, &info, nullptr), LUMORA_OK);
    // The probe reports 0 frames for a still image although decoding it delivers one.
    EXPECT_EQ(info.frames, 0u);

    // Broken at frame 3: frames 0 to 2, then the flag and the warning.
    const AnimationSpec a = every_op(6, 8, false);
    std::vector<RawChunk> chunks = apng_chunks(a);
    size_t seen = 0;
    for (RawChunk &ch : chunks) {
        // The short circuit makes seen count fcTL chunks alone, so the fourth one, frame 3, is
        // changed. Byte 24 is dispose_op, after five 4-byte fields and two 2-byte delay fields; 9
        // lies outside its defined values 0 to 2.
        if (ch.type == "fcTL" && seen++ == 3) ch.data[24] = 9;
    }
    const std::vector<unsigned char> broken = join_chunks(chunks);
    src = lumora_source_memory(broken.data(), broken.size());
    lumora_animation *anim = nullptr;
    lumora_error err;
    std::memset(&err, 0, sizeof err);
    // Damage after some good frames still returns OK; the broken flag and the warning are how the
    // caller learns of it.
    ASSERT_EQ(lumora_decode_animation(&src, &o, &anim, &err), LUMORA_OK) << err.message;
    EXPECT_EQ(anim->broken, 1);
    EXPECT_EQ(anim->frame_count, 3u);
    EXPECT_STREQ(err.first_warning, "fcTL frame 3 dispose_op 9 unknown");
    lumora_animation_free(anim);
    ASSERT_EQ(lumora_probe(&src, LUMORA_FORMAT_RGBA8, &info, nullptr), LUMORA_OK);
    // Unlike decoding, which keeps the three good frames, the probe counts none for the broken
    // animation.
    EXPECT_EQ(info.frames, 0u);

    // Broken before its first frame, the static image not being one: the
    // static image is the one frame.
    chunks = apng_chunks(a);
    for (RawChunk &ch : chunks) {
        if (ch.type == "fcTL") {
            ch.data[24] = 9;
            break;
        }
    }
    const std::vector<unsigned char> first_broken = join_chunks(chunks);
    src = lumora_source_memory(first_broken.data(), first_broken.size());
    ASSERT_EQ(lumora_decode_animation(&src, &o, &anim, nullptr), LUMORA_OK);
    ASSERT_EQ(anim->frame_count, 1u);
    EXPECT_EQ(anim->frames[0].is_static, 1);
    // The static image has seed 31 and the first frame seed 32, so this tells the fallback apart
    // from a decoded frame 0.
    const std::vector<uint16_t> static_px = image_samples(a.image);
    EXPECT_EQ(samples_of(anim->images[0], 4), Canvas(static_px.begin(), static_px.end()));
    lumora_animation_free(anim);

    // A callback that stops.
    const std::vector<unsigned char> file = encode_apng(a);
    src = lumora_source_memory(file.data(), file.size());
    // Captures nothing, so it converts to the plain function pointer the C call takes. Frame 0
    // returns 0 and goes on; frame 1 returns 1 and stops.
    auto stop = [](void *, const lumora_frame *f, const lumora_image *) { return f->index == 1 ? 1 : 0; };
    EXPECT_EQ(lumora_decode_frames(&src, &o, stop, nullptr, &err), LUMORA_IO);
    EXPECT_STREQ(err.message, "stopped by the frame callback");
}

}  // namespace
