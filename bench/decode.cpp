// Whole-image decode speed against the inflate bound.
//
//   bench_decode [--benchmark_min_time=0.5] [file.png ...]
//
// For each file (default: the real-world corpus) it measures
//   inflate  - zlib alone inflating the image data into one buffer,
//   native   - a full decode at the file's own layout (png_read_image),
//   rgba8    - a full decode to 8-bit RGBA,
// and prints each decode's fastest run as a ratio to the fastest inflate of
// the same file, with the geometric means at the end.
#include "bench/corpus_bench.h"
#include "core/png.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>
#include <dirent.h>
#include <zlib.h>

using namespace lumora_bench;

namespace {

struct Image {
    std::string name;
    std::vector<unsigned char> file;
    std::vector<unsigned char> idat;  // concatenated IDAT payloads
    size_t inflated_size = 0;         // filter bytes + rows, all passes
};

uint32_t be32(const unsigned char *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool load(const std::string &path, Image *img) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    img->file.assign(std::istreambuf_iterator<char>(in), {});
    img->name = path.substr(path.find_last_of('/') + 1);
    const auto &f = img->file;
    size_t pos = 8;
    uint32_t width = 0, height = 0;
    int depth = 0, ctype = 0, interlace = 0;
    while (pos + 12 <= f.size()) {
        uint32_t len = be32(&f[pos]);
        const unsigned char *type = &f[pos + 4];
        if (pos + 12 + len > f.size()) break;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            width = be32(&f[pos + 8]);
            height = be32(&f[pos + 12]);
            depth = f[pos + 16];
            ctype = f[pos + 17];
            interlace = f[pos + 20];
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            img->idat.insert(img->idat.end(), f.begin() + pos + 8, f.begin() + pos + 8 + len);
        }
        pos += 12 + len;
    }
    static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
    const uint64_t bits = uint64_t(depth) * channels[ctype];
    auto rowbytes = [&](uint64_t w) { return (w * bits + 7) / 8; };
    if (!interlace) {
        img->inflated_size = height * (rowbytes(width) + 1);
    } else {
        static const int xs[7] = {0, 4, 0, 2, 0, 1, 0}, xi[7] = {8, 8, 4, 4, 2, 2, 1};
        static const int ys[7] = {0, 0, 4, 0, 2, 0, 1}, yi[7] = {8, 8, 8, 4, 4, 2, 2};
        for (int p = 0; p < 7; ++p) {
            uint64_t pw = (width + xi[p] - xs[p] - 1) / xi[p];
            uint64_t ph = (height + yi[p] - ys[p] - 1) / yi[p];
            if (pw && ph) img->inflated_size += ph * (rowbytes(pw) + 1);
        }
    }
    return !img->idat.empty();
}

void inflate_all(const Image &img, unsigned char *out) {
    z_stream zs{};
    inflateInit(&zs);
    zs.next_in = const_cast<unsigned char *>(img.idat.data());
    zs.avail_in = static_cast<uInt>(img.idat.size());
    zs.next_out = out;
    zs.avail_out = static_cast<uInt>(img.inflated_size);
    inflate(&zs, Z_FINISH);
    inflateEnd(&zs);
}

struct DecodeScratch {
    std::vector<unsigned char> pixels;
    std::vector<unsigned char *> rows;
};

// The canonical read loop; returns false on a decode error.
bool decode(const Image &img, bool rgba, DecodeScratch *scratch) {
    Source src{img.file.data(), img.file.size(), 0};
    png_struct *ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, nullptr, nullptr, nullptr);
    png_info *info = png_create_info_struct(ctx);
    if (setjmp(png_jmpbuf(ctx))) {
        png_destroy_read_struct(&ctx, &info, nullptr);
        return false;
    }
    png_set_read_fn(ctx, &src, read_mem);
    png_read_info(ctx, info);
    if (rgba) {
        png_set_expand(ctx);
        png_set_strip_16(ctx);
        png_set_gray_to_rgb(ctx);
        png_set_add_alpha(ctx, 0xff, PNG_FILLER_TRAILING);
    }
    png_set_interlace_handling(ctx);
    png_read_update_info(ctx, info);
    const uint32_t rowbytes = png_get_rowbytes(ctx, info);
    const uint32_t height = png_get_image_height(ctx, info);
    scratch->pixels.resize(size_t(rowbytes) * height);
    scratch->rows.resize(height);
    for (uint32_t y = 0; y < height; ++y) scratch->rows[y] = &scratch->pixels[size_t(y) * rowbytes];
    png_read_image(ctx, scratch->rows.data());
    png_read_end(ctx, nullptr);
    png_destroy_read_struct(&ctx, &info, nullptr);
    return true;
}

std::vector<Image> g_images;

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    g_images = load_images<Image>(argc, argv, load);
    for (const Image &img : g_images) {
        const Image *p = &img;
        benchmark::RegisterBenchmark((img.name + "/inflate").c_str(), [p](benchmark::State &s) {
            std::vector<unsigned char> out(p->inflated_size);
            timed(s, p->name + "/inflate", p->inflated_size, [&] { inflate_all(*p, out.data()); });
        })->Unit(benchmark::kMillisecond);
        for (bool rgba : {false, true}) {
            std::string kind = rgba ? "rgba8" : "native";
            benchmark::RegisterBenchmark((img.name + "/" + kind).c_str(),
                                         [p, rgba, kind](benchmark::State &s) {
                DecodeScratch scratch;
                bool ok = true;
                timed(s, p->name + "/" + kind, p->inflated_size,
                      [&] { ok = decode(*p, rgba, &scratch) && ok; });
                if (!ok) s.SkipWithError("decode failed");
            })->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();

    std::printf("\n%-36s %10s %10s %10s\n", "file", "inflate ms", "native/x", "rgba8/x");
    double log_native = 0, log_rgba = 0;
    int n = 0;
    for (const Image &img : g_images) {
        double inf = fastest_runs()[img.name + "/inflate"];
        double nat = fastest_runs()[img.name + "/native"];
        double rgb = fastest_runs()[img.name + "/rgba8"];
        if (inf <= 0 || nat <= 0 || rgb <= 0) continue;
        std::printf("%-36s %10.2f %10.3f %10.3f\n", img.name.c_str(), inf * 1e3, nat / inf, rgb / inf);
        log_native += std::log(nat / inf);
        log_rgba += std::log(rgb / inf);
        ++n;
    }
    if (n > 0) {
        std::printf("%-36s %10s %10.3f %10.3f\n", "geometric mean", "", std::exp(log_native / n),
                    std::exp(log_rgba / n));
    }
    benchmark::Shutdown();
    return 0;
}
