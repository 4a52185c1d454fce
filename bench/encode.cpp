// Encode speed with one and with eight compression threads.
//
//   bench_encode [--benchmark_min_time=0.5] [file.png ...]
//
// Each image (default: the real-world corpus's files of 4 megapixels and
// more, and 2 x 2 tilings of its smaller 2- and 3-megapixel files) is
// decoded to 8-bit samples once, then written at default settings through
// the writer's row path (filter selection per row, then the image data):
// the image data compressed by one deflate stream (1 thread) or in pieces
// on eight threads.  Prints the fastest run of each, the speed-up and the
// output sizes.
#include "bench/support.h"
#include "core/png.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using lumora_bench::read_mem;
using lumora_bench::Source;

struct Image {
    std::string name;
    uint32_t width = 0, height = 0;
    int color_type = 0, channels = 0;
    std::vector<unsigned char> pixels;  // 8-bit samples, rows back to back
};

// The file decoded to 8 bits per sample, palettes and low depths expanded.
bool load(const std::string &path, Image *img) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<unsigned char> file(std::istreambuf_iterator<char>(in), {});
    img->name = path.substr(path.find_last_of('/') + 1);
    Source src{file.data(), file.size(), 0};
    png_struct *ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, nullptr, nullptr, nullptr);
    png_info *info = png_create_info_struct(ctx);
    if (setjmp(png_jmpbuf(ctx))) {
        png_destroy_read_struct(&ctx, &info, nullptr);
        return false;
    }
    png_set_read_fn(ctx, &src, read_mem);
    png_read_info(ctx, info);
    png_set_expand(ctx);
    png_set_strip_16(ctx);
    png_set_interlace_handling(ctx);
    png_read_update_info(ctx, info);
    img->width = png_get_image_width(ctx, info);
    img->height = png_get_image_height(ctx, info);
    img->color_type = png_get_color_type(ctx, info);
    img->channels = png_get_channels(ctx, info);
    const size_t rowbytes = png_get_rowbytes(ctx, info);
    img->pixels.resize(rowbytes * img->height);
    std::vector<unsigned char *> rows(img->height);
    for (uint32_t y = 0; y < img->height; ++y) rows[y] = &img->pixels[y * rowbytes];
    png_read_image(ctx, rows.data());
    png_read_end(ctx, nullptr);
    png_destroy_read_struct(&ctx, &info, nullptr);
    return true;
}

// The image repeated 2 x 2.
Image tiled(const Image &img) {
    Image t = img;
    t.name = img.name + " (2x2)";
    t.width = img.width * 2;
    t.height = img.height * 2;
    const size_t in_row = size_t(img.width) * img.channels;
    t.pixels.resize(in_row * 2 * t.height);
    for (uint32_t y = 0; y < t.height; ++y) {
        const unsigned char *src = &img.pixels[(y % img.height) * in_row];
        unsigned char *dst = &t.pixels[y * in_row * 2];
        std::memcpy(dst, src, in_row);
        std::memcpy(dst + in_row, src, in_row);
    }
    return t;
}

void write_mem(png_struct *ctx, const unsigned char *data, size_t n) {
    auto *out = static_cast<std::vector<unsigned char> *>(png_get_io_ptr(ctx));
    out->insert(out->end(), data, data + n);
}
void no_flush(png_struct *) {}

// One encode at default settings; the file's size, or 0 on an error.
size_t encode(const Image &img, int threads, std::vector<unsigned char> *out) {
    out->clear();
    png_struct *ctx = png_create_write_struct(PNG_LUMORA_VER_STRING, nullptr, nullptr, nullptr);
    if (setjmp(png_jmpbuf(ctx))) {
        png_destroy_write_struct(&ctx, nullptr);
        return 0;
    }
    png_set_write_fn(ctx, out, write_mem, no_flush);
    png_set_compression_threads(ctx, threads);
    png_write_sig(ctx);
    png_write_IHDR(ctx, img.width, img.height, 8, img.color_type, 0, 0, 0);
    png_write_start_row(ctx);
    const uint32_t rowbytes = img.width * img.channels;
    png_row_info ri{};
    for (uint32_t y = 0; y < img.height; ++y) {
        ri.width = img.width;
        ri.rowbytes = rowbytes;
        ri.color_type = static_cast<uint8_t>(img.color_type);
        ri.bit_depth = 8;
        ri.channels = static_cast<uint8_t>(img.channels);
        ri.pixel_depth = static_cast<uint8_t>(8 * img.channels);
        std::memcpy(ctx->row_buffer + 1, &img.pixels[size_t(y) * rowbytes], rowbytes);
        png_write_find_filter(ctx, &ri);
    }
    png_write_chunk(ctx, "IEND", nullptr, 0);
    png_destroy_write_struct(&ctx, nullptr);
    return out->size();
}

std::vector<Image> g_images;
std::map<std::string, double> g_seconds;
std::map<std::string, size_t> g_bytes;

std::vector<std::string> default_files() {
    const std::string dir = std::string(LUMORA_CORPUS_DIR) + "/realworld/";
    return {dir + "gen-photo-4000x3000.png", dir + "debian-emerald-logo.png",
            dir + "debian-spacefun-background.png", dir + "gen-screenshot-1920x1080.png",
            dir + "debian-softwaves-grub-16x9.png"};
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    const std::vector<std::string> files = lumora_bench::input_files(argc, argv, default_files);
    for (const auto &f : files) {
        Image img;
        if (!load(f, &img)) {
            std::fprintf(stderr, "skipping %s\n", f.c_str());
            continue;
        }
        // Images below 4 megapixels are tiled up to it.
        if (uint64_t(img.width) * img.height < 4000000) img = tiled(img);
        g_images.push_back(std::move(img));
    }
    for (const Image &img : g_images) {
        const Image *p = &img;
        for (int threads : {1, 8}) {
            const std::string key = img.name + "/" + std::to_string(threads);
            benchmark::RegisterBenchmark(key.c_str(), [p, threads, key](benchmark::State &s) {
                std::vector<unsigned char> out;
                double best = 1e30;
                for (auto _ : s) {
                    auto t0 = std::chrono::steady_clock::now();
                    const size_t n = encode(*p, threads, &out);
                    best = std::min(best, std::chrono::duration<double>(
                                              std::chrono::steady_clock::now() - t0).count());
                    if (n == 0) s.SkipWithError("encode failed");
                }
                g_seconds[key] = best;
                g_bytes[key] = out.size();
            })->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();

    std::printf("\n%-42s %6s %10s %10s %8s %12s %12s %8s\n", "image", "MP", "1 thr ms",
                "8 thr ms", "speedup", "1 thr bytes", "8 thr bytes", "size +%");
    for (const Image &img : g_images) {
        const double t1 = g_seconds[img.name + "/1"], t8 = g_seconds[img.name + "/8"];
        const size_t b1 = g_bytes[img.name + "/1"], b8 = g_bytes[img.name + "/8"];
        if (t1 <= 0 || t8 <= 0 || b1 == 0) continue;
        std::printf("%-42s %6.1f %10.1f %10.1f %8.2f %12zu %12zu %8.3f\n", img.name.c_str(),
                    img.width * double(img.height) / 1e6, t1 * 1e3, t8 * 1e3, t1 / t8, b1, b8,
                    100.0 * (double(b8) - double(b1)) / double(b1));
    }
    benchmark::Shutdown();
    return 0;
}
