// Throughput of row reconstruction: each filter type per pixel size and row
// length (the library's loops against a plain byte loop built with the same
// flags), the Up filter and pass expansion on their generic and accelerated
// paths, row combining, and memcpy of the same size as the ceiling.
//
//   build-release/bench/bench_rows --benchmark_min_time=0.2
#include "core/png.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Measures row reconstruction by calling the library's row functions directly on random bytes,
// without decoding a file. register_all builds one named benchmark for each chosen mix of step,
// pixel size, row length and code path, and main must call it before the benchmark library runs
// them. The library benchmarks take a context from make_context and fill in the row description by
// hand. Where a context is lent a row buffer, a local vector still owns the memory, so the pointer
// is cleared before the context is destroyed.
constexpr size_t kRowSizes[] = {64, 1024, 16384};
constexpr unsigned kPixelSizes[] = {1, 2, 3, 4, 6, 8};
// Indexed by PNG filter type. register_all starts at type 1, so "none" only keeps the positions
// right.
const char *const kFilterNames[] = {"none", "sub", "up", "average", "paeth"};

// The fixed seed gives the same bytes in every run. The 64 spare bytes let callers start at data()
// + 1 and still have n bytes.
std::vector<unsigned char> random_row(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> v(n + 64);
    for (auto &b : v) b = static_cast<unsigned char>(rng());
    return v;
}

// A context with the creator's defaults; `accelerated` also drops both Up
// thresholds, otherwise every accelerated path is switched off.
png_struct *make_context(bool accelerated) {
    png_struct *ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, nullptr, nullptr, nullptr);
    if (ctx == nullptr) std::abort();
    if (accelerated) {
        png_set_mmx_thresholds(ctx, 0, 0);
    } else {
        png_set_asm_flags(ctx, 0);
    }
    return ctx;
}

// ---- plain byte loops, the comparison point of the generic filters -------

__attribute__((noinline)) void plain_unfilter(unsigned char *row, const unsigned char *prev,
                                              size_t n, unsigned bpp, int filter) {
    switch (filter) {
    case 1:
        // The first pixel has no left neighbour, which counts as zero, so it stays as it is. The
        // loop must run forwards, because row[i - bpp] has to be reconstructed already.
        for (size_t i = bpp; i < n; ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - bpp]);
        break;
    case 2:
        for (size_t i = 0; i < n; ++i) row[i] = static_cast<unsigned char>(row[i] + prev[i]);
        break;
    case 3:
        // With no left neighbour the average is (0 + prev[i]) / 2.
        for (size_t i = 0; i < bpp && i < n; ++i) row[i] = static_cast<unsigned char>(row[i] + (prev[i] >> 1));
        // The sum is formed as an int, so it keeps its ninth bit: 255 and 255 give 510 >> 1 = 255.
        for (size_t i = bpp; i < n; ++i)
            row[i] = static_cast<unsigned char>(row[i] + ((row[i - bpp] + prev[i]) >> 1));
        break;
    case 4:
        // For the first pixel a and c are zero, so p equals b and the predictor comes down to the
        // byte above.
        for (size_t i = 0; i < bpp && i < n; ++i) row[i] = static_cast<unsigned char>(row[i] + prev[i]);
        for (size_t i = bpp; i < n; ++i) {
            int a = row[i - bpp], b = prev[i], c = prev[i - bpp];
            int p = a + b - c;
            // With a = 10, b = 20 and c = 12, p is 18 and the distances are 8, 2 and 6, so b is
            // chosen. Ties go to a, then b, then c; PNG fixes this order, and another would give
            // different pixels.
            int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            int pred;
            if (pa <= pb && pa <= pc)
                pred = a;
            else if (pb <= pc)
                pred = b;
            else
                pred = c;
            row[i] = static_cast<unsigned char>(row[i] + pred);
        }
        break;
    default:
        break;
    }
}

void bm_memcpy(benchmark::State &state, size_t n) {
    auto src = random_row(n, 1);
    std::vector<unsigned char> dst(n + 64);
    for (auto _ : state) {
        // Starts one byte in, like the row pointers in bm_filter, so that both work at the same
        // offset.
        std::memcpy(dst.data() + 1, src.data() + 1, n);
        benchmark::DoNotOptimize(dst.data());
        // Makes the compiler assume that memory is read here; without it the copy could be dropped
        // as having no effect.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

// variant: 0 the library with accelerated paths off, 1 the library with
// them on, 2 the plain byte loop.
void bm_filter(benchmark::State &state, int filter, unsigned bpp, size_t n, int variant) {
    auto row = random_row(n, 2);
    auto prev = random_row(n, 3);
    png_struct *ctx = make_context(variant == 1);
    png_row_info info{};
    info.pixel_depth = static_cast<uint8_t>(8 * bpp);
    info.rowbytes = static_cast<uint32_t>(n);
    info.width = static_cast<uint32_t>(n / bpp);
    // The row is filtered in place and never refilled, so each iteration works on the previous
    // one's output.
    for (auto _ : state) {
        if (variant == 2)
            plain_unfilter(row.data() + 1, prev.data() + 1, n, bpp, filter);
        else
            png_read_filter_row(ctx, &info, row.data() + 1, prev.data() + 1, filter);
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
    png_destroy_read_struct(&ctx, nullptr, nullptr);
}

// Pass expansion in place; `out_bytes` is the widened row's length.
void bm_expand(benchmark::State &state, int pass, unsigned depth, size_t out_bytes, bool accelerated) {
    const unsigned repeat = static_cast<unsigned>(png_pass_inc[pass]);
    // Rounds down to whole source pixels so that the widened row fits in out_bytes. For pass 0 at
    // 24 bits, 16384 bytes hold 5461 pixels; with a repeat of 8 the width is 682, giving 5456 wide
    // pixels and 16368 bytes.
    const uint64_t wide_pixels = depth >= 8 ? out_bytes / (depth / 8) : out_bytes * 8 / depth;
    const uint32_t width = static_cast<uint32_t>(wide_pixels / repeat);
    const uint64_t wide = uint64_t(width) * repeat;
    const size_t bytes = depth >= 8 ? wide * (depth / 8) : (wide * depth + 7) / 8;
    // Sized for the widened row, since the expansion happens in place, with one more byte for the
    // filter type that precedes the pixels of a PNG row.
    auto buffer = random_row(bytes + 1, 4);
    png_struct *ctx = make_context(accelerated);
    ctx->row_buffer = buffer.data();
    ctx->pass = static_cast<uint8_t>(pass);
    for (auto _ : state) {
        // Set inside the loop so that every iteration starts from the narrow row's description,
        // whatever the expansion did to it.
        ctx->row_info.width = width;
        ctx->row_info.pixel_depth = static_cast<uint8_t>(depth);
        ctx->row_info.rowbytes = static_cast<uint32_t>(depth >= 8 ? width * (depth / 8) : (uint64_t(width) * depth + 7) / 8);
        png_do_read_interlace(ctx);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    // The vector owns this memory, so the context must not hold it when it is destroyed.
    ctx->row_buffer = nullptr;
    png_destroy_read_struct(&ctx, nullptr, nullptr);
}

void bm_combine(benchmark::State &state, int pass, unsigned depth, size_t n, int mask) {
    // Whole pixels that fit in n bytes: 16384 bytes are 131072 pixels at 1 bit and 5461 at 24
    // bits.
    const uint32_t width = static_cast<uint32_t>(depth >= 8 ? n / (depth / 8) : n * 8 / depth);
    auto src = random_row(n + 1, 5);
    std::vector<unsigned char> dst(n + 64);
    png_struct *ctx = make_context(true);
    ctx->row_buffer = src.data();
    ctx->width = width;
    ctx->pass = static_cast<uint8_t>(pass);
    ctx->row_info.width = width;
    ctx->row_info.pixel_depth = static_cast<uint8_t>(depth);
    ctx->row_info.rowbytes = static_cast<uint32_t>(n);
    for (auto _ : state) {
        png_combine_row(ctx, dst.data(), mask);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
    ctx->row_buffer = nullptr;
    png_destroy_read_struct(&ctx, nullptr, nullptr);
}

void register_all() {
    for (size_t n : kRowSizes)
        benchmark::RegisterBenchmark(("memcpy/" + std::to_string(n)).c_str(), bm_memcpy, n);

    const char *variants[] = {"generic", "accelerated", "plain"};
    // Sub, average and paeth get two variants and up gets three, over 18 pairs of pixel size and
    // length: 3 * 36 + 54 = 162 benchmarks. A name reads like "filter/up/bpp4/1024/plain".
    for (int filter = 1; filter <= 4; ++filter)
        for (unsigned bpp : kPixelSizes)
            for (size_t n : kRowSizes)
                for (int variant = 0; variant < 3; ++variant) {
                    // Only Up has an accelerated path distinct from the generic one.
                    if (variant == 1 && filter != 2) continue;
                    std::string name = std::string("filter/") + kFilterNames[filter] + "/bpp" +
                                       std::to_string(bpp) + "/" + std::to_string(n) + "/" +
                                       variants[variant];
                    benchmark::RegisterBenchmark(name.c_str(), bm_filter, filter, bpp, n, variant);
                }

    // Stops before pass 6, whose rows already have full width and need no expansion.
    for (int pass = 0; pass < 6; ++pass)
        for (unsigned depth : {1u, 8u, 16u, 24u, 32u, 48u, 64u})
            for (bool accelerated : {false, true}) {
                std::string name = "expand/pass" + std::to_string(pass) + "/bits" +
                                   std::to_string(depth) + "/16384/" +
                                   (accelerated ? "accelerated" : "generic");
                benchmark::RegisterBenchmark(name.c_str(), bm_expand, pass, depth, size_t{16384},
                                             accelerated);
            }

    // All seven passes are run here, since the last one is combined into the output row too.
    for (unsigned depth : {1u, 8u, 24u, 32u})
        for (int pass = 0; pass < 7; ++pass) {
            std::string name = "combine/pass" + std::to_string(pass) + "/bits" +
                               std::to_string(depth) + "/16384/mask" + std::to_string(png_pass_mask[pass]);
            benchmark::RegisterBenchmark(name.c_str(), bm_combine, pass, depth, size_t{16384},
                                         png_pass_mask[pass]);
        }
}

}  // namespace

int main(int argc, char **argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    // Initialize has removed its own options from argv, so whatever is left is a mistake in the
    // command line.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
