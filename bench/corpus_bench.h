// Pieces every corpus benchmark shares: a memory source for the read
// callback, the real-world corpus's files, the fastest-run timer and the
// zlib inflate bound.
#ifndef LUMORA_BENCH_CORPUS_BENCH_H
#define LUMORA_BENCH_CORPUS_BENCH_H

#include "tests/common/memory_source.h"
#include "core/png.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include <dirent.h>
#include <zlib.h>

namespace lumora_bench {

using lumora_test::MemorySource;
using lumora_test::memory_read;

// Read requests that give 8-bit RGBA whatever the file holds.
inline void request_rgba8(png_struct *ctx) {
    png_set_expand(ctx);
    png_set_strip_16(ctx);
    png_set_gray_to_rgb(ctx);
    png_set_add_alpha(ctx, 0xff, PNG_FILLER_TRAILING);
}

// "<file>/<kind>" -> fastest iteration, seconds.
inline std::map<std::string, double> &fastest_runs() {
    static std::map<std::string, double> runs;
    return runs;
}

// Records the fastest iteration: on a shared machine the minimum is the
// figure least disturbed by other work, for the bounds and the measured
// runs alike.
template <class F>
void timed(benchmark::State &state, const std::string &key, size_t bytes, F &&body) {
    double best = 1e30;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        body();
        best = std::min(best,
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    fastest_runs()[key] = best;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The real-world corpus's PNG files, sorted.
inline std::vector<std::string> default_files() {
    std::vector<std::string> out;
    std::string dir = std::string(LUMORA_CORPUS_DIR) + "/realworld";
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.substr(n.size() - 4) == ".png") out.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The images named on the command line (after Google Benchmark took its
// flags), or the corpus's; each loaded by load(path, &image), and those it
// refuses skipped with a note.
template <class Image, class Load>
std::vector<Image> load_images(int argc, char **argv, Load load) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) files.push_back(argv[i]);
    if (files.empty()) files = default_files();
    std::vector<Image> images;
    for (const auto &f : files) {
        Image img;
        if (load(f, &img)) images.push_back(std::move(img));
        else std::fprintf(stderr, "skipping %s\n", f.c_str());
    }
    return images;
}

// Inflates a whole zlib stream into `out` (`size` bytes): the bound every
// decoding path is measured against.
inline void inflate_all(const std::vector<unsigned char> &idat, unsigned char *out, size_t size) {
    z_stream zs{};
    inflateInit(&zs);
    zs.next_in = const_cast<unsigned char *>(idat.data());
    zs.avail_in = static_cast<uInt>(idat.size());
    zs.next_out = out;
    zs.avail_out = static_cast<uInt>(size);
    inflate(&zs, Z_FINISH);
    inflateEnd(&zs);
}

// Registers "<image>/inflate": zlib alone over the image's data, the
// floor for that image's decoding runs.
template <class Image>
void register_inflate_bound(const Image &img) {
    const Image *p = &img;
    benchmark::RegisterBenchmark((img.name + "/inflate").c_str(), [p](benchmark::State &s) {
        std::vector<unsigned char> out(p->inflated_size);
        timed(s, p->name + "/inflate", p->inflated_size,
              [&] { inflate_all(p->idat, out.data(), p->inflated_size); });
    })->Unit(benchmark::kMillisecond);
}

}  // namespace lumora_bench

#endif
