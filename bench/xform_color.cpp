// Throughput of the colour row steps on 16 KiB rows: palette expansion
// (with and without alpha), gray to RGB and gamma correction.  Bytes per
// second count the row as it enters the step; "out" is the widened row.
#include "core/png.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Measures colour steps by calling them directly on rows of pseudo-random bytes. Each benchmark
// allocates its row once, with room for the widened result, and describes it afresh through info
// before every call, so a step that updates the description cannot affect the next iteration. The
// bytes themselves carry over. report then turns the iteration count into the input and output
// rates.
constexpr uint32_t kRowBytes = 16 * 1024;

png_row_info info(unsigned color_type, unsigned depth, unsigned channels, uint32_t width) {
    png_row_info ri{};
    ri.width = width;
    ri.color_type = static_cast<uint8_t>(color_type);
    ri.bit_depth = static_cast<uint8_t>(depth);
    ri.channels = static_cast<uint8_t>(channels);
    ri.pixel_depth = static_cast<uint8_t>(channels * depth);
    // Exact for the depths of 8 and 16 used here; 2730 pixels of 16-bit RGB give 16380 bytes.
    ri.rowbytes = width * channels * depth / 8;
    return ri;
}

std::vector<unsigned char> noise(size_t n) {
    std::vector<unsigned char> v(n);
    uint32_t x = 12345;
    for (auto &b : v) {
        // A linear congruential generator that relies on 32-bit wrap-around. The byte is taken
        // from bits 16 to 23, since the low bits of such a generator repeat after a short period.
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 16);
    }
    return v;
}

void report(benchmark::State &state, size_t in_bytes, size_t out_bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in_bytes));
    state.counters["out"] = benchmark::Counter(static_cast<double>(state.iterations() * out_bytes),
                                               benchmark::Counter::kIsRate,
                                               benchmark::Counter::kIs1024);
}

void BM_ExpandPalette(benchmark::State &state) {
    const bool alpha = state.range(0) != 0;
    png_palette_color palette[256];
    uint8_t trans[256];
    for (int i = 0; i < 256; ++i) {
        palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)};
        trans[i] = static_cast<uint8_t>(i);
    }
    // Room for the widest result, four bytes for each one-byte index.
    auto row = noise(kRowBytes * 4);
    for (auto _ : state) {
        // Every byte is a valid index, so the widened row's start serves as
        // the next input.
        png_row_info ri = info(PNG_COLOR_TYPE_PALETTE, 8, 1, kRowBytes);
        // Only 200 of the 256 entries are passed as having alpha, so random indices fall on both
        // sides of that limit; PNG treats the rest as opaque.
        png_do_expand_palette(&ri, row.data(), palette, alpha ? trans : nullptr, alpha ? 200 : 0);
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
    report(state, kRowBytes, kRowBytes * (alpha ? 4 : 3));
}
BENCHMARK(BM_ExpandPalette)->Arg(0)->Arg(1)->ArgName("alpha");

void BM_GrayToRgb(benchmark::State &state) {
    const bool alpha = state.range(0) != 0;
    const unsigned ch = alpha ? 2 : 1;
    // Three times is enough for both cases: gray grows from 1 byte to 3, gray with alpha only from
    // 2 to 4.
    auto row = noise(kRowBytes * 3);
    for (auto _ : state) {
        png_row_info ri = info(alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY, 8, ch, kRowBytes / ch);
        png_do_gray_to_rgb(&ri, row.data());
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
    // Two channels are added to each pixel: 16384 * 3 = 49152 bytes without alpha, 8192 * 4 =
    // 32768 with it.
    report(state, kRowBytes, kRowBytes / ch * (ch + 2));
}
BENCHMARK(BM_GrayToRgb)->Arg(0)->Arg(1)->ArgName("alpha");

void BM_Gamma(benchmark::State &state) {
    const unsigned type = static_cast<unsigned>(state.range(0));
    const unsigned depth = static_cast<unsigned>(state.range(1));
    const unsigned ch = type == PNG_COLOR_TYPE_RGB ? 3 : 4;
    uint8_t table[256];
    // Adding 0.5 rounds to nearest; 0 and 255 map to themselves and 128 becomes 187.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(std::pow(i / 255.0, 0.45) * 255 + 0.5);
    std::vector<std::vector<uint16_t>> sub(8, std::vector<uint16_t>(256));
    std::vector<uint16_t *> ptrs;
    for (auto &s : sub) {
        // Multiplying by 257 stretches 0..255 over the full 16-bit range, as 255 * 257 = 65535.
        for (int j = 0; j < 256; ++j) s[j] = static_cast<uint16_t>(j * 257);
        // Points into the vectors of sub, which must stay alive and keep their size while ptrs is
        // used.
        ptrs.push_back(s.data());
    }
    auto row = noise(kRowBytes);
    const uint32_t width = kRowBytes / (ch * depth / 8);
    for (auto _ : state) {
        png_row_info ri = info(type, depth, ch, width);
        png_do_gamma(&ri, row.data(), table, ptrs.data(), 5);
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
    report(state, kRowBytes, kRowBytes);
}
BENCHMARK(BM_Gamma)
    ->Args({PNG_COLOR_TYPE_RGB, 8})
    ->Args({PNG_COLOR_TYPE_RGB_ALPHA, 8})
    ->Args({PNG_COLOR_TYPE_RGB, 16})
    ->ArgNames({"type", "depth"});

}  // namespace

BENCHMARK_MAIN();
