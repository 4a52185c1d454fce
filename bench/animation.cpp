// Composed decoding of an animation against decoding its frames' data as
// still images of the same sizes.
//
//   bench_animation [--benchmark_min_time=0.3]
//
//   composed/<format> - lumora_decode_frames: every frame read, composed
//                       onto the canvas (OVER and SOURCE, every dispose) and
//                       handed to a callback;
//   stills/<format>   - lumora_decode of each frame's data rebuilt as a
//                       still PNG (the static image's chunks, the frame's
//                       size), one after the other.
// The animation is screen-recording-like: a 640x480 canvas, a whole frame
// every eighth, small changed regions in between, either opaque (RGB
// frames, decoded with an opaque alpha: what screen recorders write) or
// RGBA with random alpha everywhere (every OVER pixel blended: the most
// work composition can take).  Arguments: colour type 2 or 6, depth.
//
//   encode/chosen   - lumora_encode_animation of 32 opaque RGBA8 canvases
//                     of a screen recording (640x480: text typed into a
//                     few places, a cursor moving); the planner chooses
//                     regions, blends and dispose ops;
//   encode/naive    - the same canvases given as premultiplied pixels
//                     (the same samples, as every pixel is opaque), which
//                     the encoder stores as the changed rectangles drawn
//                     with SOURCE and kept: the encoding before the
//                     planner.  Both report the file size as "bytes".
#include "tests/common/apng_build.h"
#include "image/lumora/image.h"

#include <benchmark/benchmark.h>

using namespace lumora_test;

namespace {

AnimationSpec recording(int color_type, int depth) {
    AnimationSpec a;
    a.image.width = 640;
    a.image.height = 480;
    a.image.color_type = color_type;
    a.image.bit_depth = depth;
    a.image.seed = 1;
    a.frames.push_back(whole_frame(a.image, 1));
    for (uint32_t i = 1; i < 32; ++i) {
        if (i % 8 == 0) {
            FrameSpec whole = whole_frame(a.image, 100 + i);
            whole.blend = LUMORA_BLEND_OVER;
            a.frames.push_back(whole);
            continue;
        }
        const uint32_t w = 96 + 16 * (i % 5), h = 64 + 8 * (i % 7);
        a.frames.push_back(region_frame(w, h, (i * 53) % (640 - w), (i * 31) % (480 - h),
                                        static_cast<uint8_t>(i % 3), static_cast<uint8_t>(i % 2),
                                        100 + i));
    }
    a.fdat_piece = 8192;
    return a;
}

struct Fixture {
    std::vector<unsigned char> animation;
    std::vector<std::vector<unsigned char>> stills;
};

const Fixture &fixture(int color_type, int depth) {
    static Fixture fixtures[2][2];
    Fixture &f = fixtures[color_type == 6][depth == 16];
    if (f.animation.empty()) {
        const AnimationSpec a = recording(color_type, depth);
        f.animation = encode_apng(a);
        for (size_t i = 0; i < a.frames.size(); ++i) f.stills.push_back(frame_as_still(a, i));
    }
    return f;
}

int count_frame(void *user, const lumora_frame *, const lumora_image *canvas) {
    benchmark::DoNotOptimize(canvas->pixels[0]);
    ++*static_cast<size_t *>(user);
    return 0;
}

lumora_format format_of(int depth) { return depth == 16 ? LUMORA_FORMAT_RGBA16 : LUMORA_FORMAT_RGBA8; }

void composed(benchmark::State &state) {
    const int depth = static_cast<int>(state.range(1));
    const Fixture &f = fixture(static_cast<int>(state.range(0)), depth);
    lumora_animation_options o;
    lumora_animation_options_init(&o);
    o.decode.format = format_of(depth);
    for (auto _ : state) {
        const lumora_source src = lumora_source_memory(f.animation.data(), f.animation.size());
        size_t frames = 0;
        if (lumora_decode_frames(&src, &o, count_frame, &frames, nullptr) != LUMORA_OK) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(frames);
    }
}

void stills(benchmark::State &state) {
    const int depth = static_cast<int>(state.range(1));
    const Fixture &f = fixture(static_cast<int>(state.range(0)), depth);
    lumora_decode_options o;
    lumora_decode_options_init(&o);
    o.format = format_of(depth);
    for (auto _ : state) {
        for (const auto &png : f.stills) {
            const lumora_source src = lumora_source_memory(png.data(), png.size());
            lumora_image *img = nullptr;
            if (lumora_decode(&src, &o, &img, nullptr) != LUMORA_OK) {
                state.SkipWithError("decode failed");
                return;
            }
            benchmark::DoNotOptimize(img->pixels[0]);
            lumora_image_free(img);
        }
    }
}

// A screen recording: a desktop picture, text appearing in two windows
// and a cursor moving across, every pixel opaque.
std::vector<std::vector<unsigned char>> screen_canvases() {
    const uint32_t w = 640, h = 480;
    std::vector<unsigned char> c(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            unsigned char *p = &c[(size_t(y) * w + x) * 4];
            const bool window = (x > 40 && x < 300 && y > 50 && y < 400) || (x > 340 && x < 620 && y > 30 && y < 300);
            p[0] = window ? 250 : static_cast<unsigned char>(30 + y / 8);
            p[1] = window ? 250 : static_cast<unsigned char>(60 + x / 16);
            p[2] = window ? 245 : 140;
            p[3] = 255;
        }
    std::vector<std::vector<unsigned char>> out;
    std::vector<unsigned char> plain = c;  // without the cursor
    uint32_t seed = 1;
    for (uint32_t i = 0; i < 32; ++i) {
        // A word typed into each window.
        for (int win = 0; win < 2; ++win) {
            const uint32_t x0 = (win ? 350 : 50) + (i % 8) * 30, y0 = (win ? 40 : 60) + (i / 8) * 14;
            for (uint32_t y = y0; y < y0 + 10; ++y)
                for (uint32_t x = x0; x < x0 + 24; ++x) {
                    seed = seed * 1103515245u + 12345u;
                    if ((seed >> 16) % 3 == 0) {
                        unsigned char *p = &plain[(size_t(y) * w + x) * 4];
                        p[0] = p[1] = p[2] = 20;
                    }
                }
        }
        c = plain;
        const uint32_t cx = 100 + i * 15, cy = 200 + (i * 7) % 120;  // the cursor
        for (uint32_t y = 0; y < 19; ++y)
            for (uint32_t x = 0; x <= y / 2 && x < 12; ++x) {
                unsigned char *p = &c[(size_t(cy + y) * w + cx + x) * 4];
                p[0] = p[1] = p[2] = (x == 0 || x == y / 2) ? 0 : 255;
            }
        out.push_back(c);
    }
    return out;
}

void encode_recording(benchmark::State &state, lumora_format format) {
    static const std::vector<std::vector<unsigned char>> canvases = screen_canvases();
    std::vector<lumora_canvas> in(canvases.size());
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = lumora_canvas{};
        in[i].pixels.data = canvases[i].data();
        in[i].pixels.width = 640;
        in[i].pixels.height = 480;
        in[i].pixels.stride = 640 * 4;
        in[i].pixels.format = format;
        in[i].delay_ms = 100;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        unsigned char *png = nullptr;
        if (lumora_encode_animation(in.data(), in.size(), 0, nullptr, &png, &bytes, nullptr) != LUMORA_OK) {
            state.SkipWithError("encode failed");
            return;
        }
        lumora_free(nullptr, png);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void encode_chosen(benchmark::State &state) { encode_recording(state, LUMORA_FORMAT_RGBA8); }
void encode_naive(benchmark::State &state) { encode_recording(state, LUMORA_FORMAT_RGBA8_PREMULTIPLIED); }

BENCHMARK(encode_chosen)->Name("encode/chosen")->Unit(benchmark::kMillisecond);
BENCHMARK(encode_naive)->Name("encode/naive")->Unit(benchmark::kMillisecond);
BENCHMARK(composed)->ArgsProduct({{2, 6}, {8, 16}})->Unit(benchmark::kMillisecond);
BENCHMARK(stills)->ArgsProduct({{2, 6}, {8, 16}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
