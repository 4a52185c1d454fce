// Throughput of pixel-format row steps on 16 KiB rows (bytes of input row
// per second).  Each iteration restores the row description; the bytes are
// transformed in place again and again, which does not change the work.
#include "core/png.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Measures pixel-format steps by passing each one, as a function or a small lambda, to the shared
// run template. describe builds the description of the input row and run copies it before every
// call, so each iteration starts from the same format while the bytes carry over. Each benchmark
// states the buffer capacity itself, because some steps widen the row in place.
constexpr uint32_t kRowBytes = 16 * 1024;

png_row_info describe(uint8_t color_type, uint8_t bit_depth, uint8_t channels) {
    png_row_info ri{};
    ri.color_type = color_type;
    ri.bit_depth = bit_depth;
    ri.channels = channels;
    ri.pixel_depth = static_cast<uint8_t>(bit_depth * channels);
    // Needs whole bytes per pixel. For 8-bit RGB, 16384 / 3 gives 5461 pixels, and rowbytes
    // becomes 16383.
    ri.width = kRowBytes / (ri.pixel_depth / 8);
    ri.rowbytes = ri.width * (ri.pixel_depth / 8);
    return ri;
}

std::vector<unsigned char> random_row(size_t capacity) {
    std::vector<unsigned char> row(capacity);
    std::mt19937 rng(1);
    for (auto &b : row) b = static_cast<unsigned char>(rng());
    return row;
}

// The capacity must cover the row both before and after the step.
template <class Step>
void run(benchmark::State &state, png_row_info start, size_t capacity, Step step) {
    std::vector<unsigned char> row = random_row(capacity);
    for (auto _ : state) {
        png_row_info ri = start;
        step(&ri, row.data());
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
    // Counts the row as it enters, from start, since the step may have changed ri.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * start.rowbytes);
}

void BM_Strip16_RGB16(benchmark::State &s) { run(s, describe(2, 16, 3), kRowBytes, png_do_chop); }
void BM_Swap_RGB16(benchmark::State &s) { run(s, describe(2, 16, 3), kRowBytes, png_do_swap); }
void BM_Bgr_RGB8(benchmark::State &s) { run(s, describe(2, 8, 3), kRowBytes, png_do_bgr); }
void BM_Bgr_RGBA8(benchmark::State &s) { run(s, describe(6, 8, 4), kRowBytes, png_do_bgr); }
void BM_Bgr_RGB16(benchmark::State &s) { run(s, describe(2, 16, 3), kRowBytes, png_do_bgr); }
void BM_ReadFiller_RGB8(benchmark::State &s) {
    // Divides first to get whole pixels: 5461 * 4 = 21844 bytes after widening.
    run(s, describe(2, 8, 3), kRowBytes / 3 * 4, [](png_row_info *ri, unsigned char *row) {
        png_do_read_filler(ri, row, 0xff, PNG_CTX_FILLER_AFTER);
    });
}
void BM_ReadFiller_Gray8(benchmark::State &s) {
    run(s, describe(0, 8, 1), kRowBytes * 2, [](png_row_info *ri, unsigned char *row) {
        png_do_read_filler(ri, row, 0xff, PNG_CTX_FILLER_AFTER);
    });
}
void BM_ReadFiller_RGB16(benchmark::State &s) {
    // The 2730 pixels grow from 6 to 8 bytes, 21840 in all, which fits in the 21844 reserved.
    run(s, describe(2, 16, 3), kRowBytes / 3 * 4, [](png_row_info *ri, unsigned char *row) {
        png_do_read_filler(ri, row, 0xffff, PNG_CTX_FILLER_AFTER);
    });
}
void BM_StripFiller_RGBX8(benchmark::State &s) {
    // Colour type 2 with four channels describes RGB plus a filler byte, not alpha.
    run(s, describe(2, 8, 4), kRowBytes, [](png_row_info *ri, unsigned char *row) {
        png_do_strip_filler(ri, row, PNG_CTX_FILLER_AFTER);
    });
}

BENCHMARK(BM_Strip16_RGB16);
BENCHMARK(BM_Swap_RGB16);
BENCHMARK(BM_Bgr_RGB8);
BENCHMARK(BM_Bgr_RGBA8);
BENCHMARK(BM_Bgr_RGB16);
BENCHMARK(BM_ReadFiller_RGB8);
BENCHMARK(BM_ReadFiller_Gray8);
BENCHMARK(BM_ReadFiller_RGB16);
BENCHMARK(BM_StripFiller_RGBX8);

}  // namespace

BENCHMARK_MAIN();
