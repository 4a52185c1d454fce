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

BENCHMARK(composed)->ArgsProduct({{2, 6}, {8, 16}})->Unit(benchmark::kMillisecond);
BENCHMARK(stills)->ArgsProduct({{2, 6}, {8, 16}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
