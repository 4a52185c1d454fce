// Restart segments through the one-call layer: an image encoded with the
// `segments` option (on one and on several compression threads) decodes
// with the `threads` option to exactly what one thread gives, in the
// file's layout and converted (gamma, so the transform kernels run on the
// threads too), while other threads do the same at once; so does a large
// image without segments (the pipelined decode).  Built a second time
// under ThreadSanitizer by tools/test.sh.
#include "image/lumora/image.h"
#include "image/lumora/image.hpp"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

namespace {

std::vector<unsigned char> rgba_picture(uint32_t width, uint32_t height, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> px(size_t{width} * height * 4);
    for (size_t i = 0; i < px.size(); ++i) {
        px[i] = static_cast<unsigned char>((i / 4 % width + i / 4 / width) / 3 + rng() % 5);
    }
    return px;
}

std::vector<unsigned char> encode(const std::vector<unsigned char> &px, uint32_t width,
                                  uint32_t height, int segments, int threads) {
    lumora_pixels v{};
    v.data = px.data();
    v.width = width;
    v.height = height;
    v.stride = size_t{width} * 4;
    v.format = LUMORA_FORMAT_RGBA8;
    lumora_encode_options o;
    lumora_encode_options_init(&o);
    o.segments = segments;
    o.threads = threads;
    unsigned char *out = nullptr;
    size_t size = 0;
    if (lumora_encode(&v, &o, &out, &size, nullptr) != LUMORA_OK) return {};
    std::vector<unsigned char> png(out, out + size);
    lumora_free(nullptr, out);
    return png;
}

std::vector<unsigned char> decode(const std::vector<unsigned char> &png, int threads,
                                  lumora_format format, double gamma) {
    lumora_source src = lumora_source_memory(png.data(), png.size());
    lumora_decode_options o;
    lumora_decode_options_init(&o);
    o.format = format;
    o.screen_gamma = gamma;
    o.threads = threads;
    lumora_image *img = nullptr;
    if (lumora_decode(&src, &o, &img, nullptr) != LUMORA_OK) return {};
    std::vector<unsigned char> pixels(img->pixels, img->pixels + img->size);
    lumora_image_free(img);
    return pixels;
}

TEST(ImageSegments, SegmentedFilesDecodeOnThreadsAsOnOne) {
    const uint32_t width = 640, height = 480;
    const std::vector<unsigned char> px = rgba_picture(width, height, 7);
    const std::vector<unsigned char> one = encode(px, width, height, 8, 1);
    const std::vector<unsigned char> many = encode(px, width, height, 8, 4);
    ASSERT_FALSE(one.empty());
    ASSERT_FALSE(many.empty());
    EXPECT_EQ(decode(one, 1, LUMORA_FORMAT_RGBA8, 0), px);
    EXPECT_EQ(decode(many, 1, LUMORA_FORMAT_RGBA8, 0), px);
    // Several decodes at once, each on several threads.
    struct Case {
        const std::vector<unsigned char> *png;
        lumora_format format;
        double gamma;
        std::vector<unsigned char> want, got;
    };
    std::vector<Case> cases;
    for (const std::vector<unsigned char> *png : {&one, &many}) {
        cases.push_back({png, LUMORA_FORMAT_NATIVE, 0, {}, {}});
        cases.push_back({png, LUMORA_FORMAT_RGB8, 2.2, {}, {}});
    }
    for (Case &c : cases) c.want = decode(*c.png, 1, c.format, c.gamma);
    std::vector<std::thread> pool;
    for (Case &c : cases) {
        pool.emplace_back([&c] { c.got = decode(*c.png, 4, c.format, c.gamma); });
    }
    for (std::thread &t : pool) t.join();
    for (const Case &c : cases) {
        EXPECT_FALSE(c.want.empty());
        EXPECT_EQ(c.got, c.want) << "format " << c.format;
    }
}

// A large file without segments: the pipeline, in the file's layout and
// converted, while another decode runs.
TEST(ImageSegments, PipelinedDecodeAsOnOneThread) {
    const uint32_t width = 1200, height = 1000;
    const std::vector<unsigned char> px = rgba_picture(width, height, 11);
    const std::vector<unsigned char> png = encode(px, width, height, 0, 4);
    ASSERT_FALSE(png.empty());
    const std::vector<unsigned char> native = decode(png, 1, LUMORA_FORMAT_NATIVE, 0);
    const std::vector<unsigned char> rgb = decode(png, 1, LUMORA_FORMAT_RGB8, 2.2);
    std::vector<unsigned char> got_native, got_rgb;
    std::thread other([&] { got_rgb = decode(png, 2, LUMORA_FORMAT_RGB8, 2.2); });
    got_native = decode(png, 2, LUMORA_FORMAT_NATIVE, 0);
    other.join();
    EXPECT_EQ(native, px);
    EXPECT_EQ(got_native, native);
    EXPECT_EQ(got_rgb, rgb);
}

// The C++ layer's options are the C ones.
TEST(ImageSegments, CxxOptions) {
    const uint32_t width = 600, height = 500;
    const std::vector<unsigned char> px = rgba_picture(width, height, 3);
    lumora::PixelView view{};
    view.data = px.data();
    view.width = width;
    view.height = height;
    view.stride = size_t{width} * 4;
    view.format = LUMORA_FORMAT_RGBA8;
    lumora::EncodeOptions eo;
    eo.segments = 5;
    const std::vector<std::uint8_t> png = lumora::encode(view, eo);
    EXPECT_EQ(png, encode(px, width, height, 5, 1));
    lumora::DecodeOptions o(lumora::Format::Rgba8);
    o.threads = 3;
    const lumora::Image img = lumora::decode(png, o);
    EXPECT_EQ(std::vector<unsigned char>(img.data(), img.data() + img.size()), px);
}

TEST(ImageSegments, OptionsOutOfRangeAreRefused) {
    const std::vector<unsigned char> px = rgba_picture(8, 8, 1);
    EXPECT_TRUE(encode(px, 8, 8, -1, 1).empty());
    EXPECT_TRUE(encode(px, 8, 8, 65536, 1).empty());
    const std::vector<unsigned char> png = encode(px, 8, 8, 3, 1);
    ASSERT_FALSE(png.empty());
    EXPECT_TRUE(decode(png, -1, LUMORA_FORMAT_RGBA8, 0).empty());
    EXPECT_EQ(decode(png, 0, LUMORA_FORMAT_RGBA8, 0), px);
}

}  // namespace
