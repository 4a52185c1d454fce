// lumora_encode_animation: canvases that change in rectangles (or not at
// all) encode to frames of the changed rectangles that compose back to
// exactly the canvases given, in several formats, interlaced, on threads;
// what it refuses.
#include "tests/common/apng_build.h"

#include "image/lumora/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// One row of the round-trip table. channels and sample_bytes must agree with format, because the
// test computes strides and buffer sizes from them: RGBA16 is 4 channels of 2 bytes, so 8 bytes a
// pixel.
struct Case {
    lumora_format format;
    int channels, sample_bytes;
    int interlace, threads, level;
};

// Canvases build on each other: the first is random bytes, and a later one is the running canvas
// after one random rectangle is overwritten. The caller's seed fixes the sequence, so a failure
// comes back with the same pixels.
std::vector<std::vector<unsigned char>> make_canvases(const Case &c, uint32_t w, uint32_t h,
                                                      size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    const size_t bpp = size_t(c.channels) * c.sample_bytes;
    std::vector<std::vector<unsigned char>> out;
    std::vector<unsigned char> canvas(size_t(w) * h * bpp);
    for (auto &b : canvas) b = static_cast<unsigned char>(rng());
    out.push_back(canvas);
    for (size_t i = 1; i < count; ++i) {
        if (i % 4 != 3) {  // every fourth canvas repeats the one before
            // The size is drawn before the position so that the rectangle stays inside: rw lies in
            // 1..w and x in 0..w-rw. With w 37 and rw 30, x is at most 7; with rw 37 the modulus
            // is 1 and x is 0.
            const uint32_t rw = 1 + rng() % w, rh = 1 + rng() % h;
            const uint32_t x = rng() % (w - rw + 1), y = rng() % (h - rh + 1);
            for (uint32_t yy = y; yy < y + rh; ++yy)
                for (size_t k = x * bpp; k < (x + rw) * bpp; ++k)
                    canvas[yy * w * bpp + k] = static_cast<unsigned char>(rng());
        }
        out.push_back(canvas);
    }
    return out;
}

TEST(AnimationEncode, CanvasesComposeBackExactly) {
    const Case cases[] = {
        {LUMORA_FORMAT_RGBA8, 4, 1, 0, 1, 6},  {LUMORA_FORMAT_RGB8, 3, 1, 1, 1, 6},
        {LUMORA_FORMAT_GA16, 2, 2, 0, 1, 9},   {LUMORA_FORMAT_RGBA16, 4, 2, 1, 1, 1},
        {LUMORA_FORMAT_BGRA8, 4, 1, 0, 4, 6},  {LUMORA_FORMAT_GRAY8, 1, 1, 0, 1, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(lumora_format_name(c.format));
        const uint32_t w = 37, h = 23;
        // Nine canvases give two repeats, at indexes 3 and 7. The seed moves with the format
        // value.
        const auto canvases = make_canvases(c, w, h, 9, 5 + c.format);
        std::vector<lumora_canvas> in(canvases.size());
        for (size_t i = 0; i < in.size(); ++i) {
            std::memset(&in[i], 0, sizeof in[i]);
            in[i].pixels.data = canvases[i].data();
            in[i].pixels.width = w;
            in[i].pixels.height = h;
            in[i].pixels.stride = size_t(w) * c.channels * c.sample_bytes;
            in[i].pixels.format = c.format;
            // Delays run 1, 41, 81 up to 321, all different, so a frame that is lost or out of
            // order also shows in the delay check.
            in[i].delay_ms = uint32_t(40 * i + 1);
        }
        lumora_encode_options o;
        lumora_encode_options_init(&o);
        o.interlace = c.interlace;
        o.threads = c.threads;
        o.level = c.level;
        unsigned char *png = nullptr;
        size_t size = 0;
        lumora_error err;
        std::memset(&err, 0, sizeof err);
        ASSERT_EQ(lumora_encode_animation(in.data(), in.size(), 3, &o, &png, &size, &err), LUMORA_OK)
            << err.message;
        lumora_animation_options d;
        lumora_animation_options_init(&d);
        // Decoding to the format the canvases were given in lets the comparison be byte for byte.
        d.decode.format = c.format;
        const lumora_source src = lumora_source_memory(png, size);
        lumora_animation *anim = nullptr;
        ASSERT_EQ(lumora_decode_animation(&src, &d, &anim, &err), LUMORA_OK) << err.message;
        EXPECT_EQ(err.warning_count, 0u) << err.first_warning;
        EXPECT_EQ(anim->plays, 3u);
        ASSERT_EQ(anim->frame_count, canvases.size());
        for (size_t i = 0; i < canvases.size(); ++i) {
            const lumora_image &img = anim->images[i];
            std::vector<unsigned char> got;
            // Rows are gathered one at a time because img.stride may be wider than a packed row;
            // the canvas stride is exactly the packed length, so it also serves as the number of
            // bytes to take.
            for (uint32_t y = 0; y < h; ++y)
                got.insert(got.end(), img.pixels + y * img.stride,
                           img.pixels + y * img.stride + in[i].pixels.stride);
            EXPECT_EQ(got, canvases[i]) << "canvas " << i;
            EXPECT_EQ(anim->frames[i].delay_ms, in[i].delay_ms);
            // A repeated canvas takes one pixel.
            if (i % 4 == 3) {
                // images[i] is the whole composed canvas while frames[i] describes the stored
                // rectangle, so one index is 37x23 in the first and 1x1 in the second.
                EXPECT_EQ(anim->frames[i].width * anim->frames[i].height, 1u);
            }
        }
        EXPECT_EQ(anim->frames[0].is_static, 1);
        lumora_animation_free(anim);
        // The static image is the first canvas for a decoder without animations.
        lumora_decode_options still;
        lumora_decode_options_init(&still);
        still.format = c.format;
        lumora_image *image = nullptr;
        ASSERT_EQ(lumora_decode(&src, &still, &image, nullptr), LUMORA_OK);
        EXPECT_EQ(std::memcmp(image->pixels, canvases[0].data(), canvases[0].size()), 0);
        lumora_image_free(image);
        // src was made from png, so the buffer is released only after both decodes.
        lumora_free(nullptr, png);
    }
}

TEST(AnimationEncode, RefusesWhatItCannotWrite) {
    std::vector<unsigned char> a(16 * 4), b(8 * 4);
    lumora_canvas in[2];
    std::memset(in, 0, sizeof in);
    // Width, stride and format agree between the two; the heights, 4 and 2, are what the first
    // call must object to.
    in[0].pixels = {a.data(), 4, 4, 16, LUMORA_FORMAT_RGBA8, 0, 0, 0};
    in[1].pixels = {b.data(), 4, 2, 16, LUMORA_FORMAT_RGBA8, 0, 0, 0};
    unsigned char *png = nullptr;
    size_t size = 0;
    lumora_error err;
    std::memset(&err, 0, sizeof err);
    EXPECT_EQ(lumora_encode_animation(in, 2, 0, nullptr, &png, &size, &err), LUMORA_INVALID_ARGUMENT);
    EXPECT_STREQ(err.message, "every canvas needs the first one's size and layout");
    // With the pixels made equal, the level is the one thing left to refuse.
    in[1].pixels = in[0].pixels;
    lumora_encode_options o;
    lumora_encode_options_init(&o);
    o.level = 12;
    EXPECT_EQ(lumora_encode_animation(in, 2, 0, &o, &png, &size, &err), LUMORA_INVALID_ARGUMENT);
    EXPECT_EQ(lumora_encode_animation(in, 0, 0, nullptr, &png, &size, &err), LUMORA_INVALID_ARGUMENT);
    EXPECT_EQ(png, nullptr);
}

}  // namespace
