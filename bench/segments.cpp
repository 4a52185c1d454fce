// Restart segments: what they cost in size and what they give in decode
// speed.
//
//   bench_segments [--benchmark_min_time=0.5] [file.png ...]
//
// Each non-interlaced file of at least a megapixel (default: the real-world
// corpus) is written again at level 6 without segments and with 2 and 8
// (`segments` of the one-call encoder), and the 8-segment file is decoded
// with png_read_image on 1, 2, 4 and 8 threads (png_set_decode_threads),
// in the file's layout and to 8-bit RGBA, against zlib inflating its image
// data in one call (the zlib bound).  The tables give the size cost of the
// segments, each decode's fastest run, the speed-ups over one thread, and
// the one-thread decodes as ratios to the bound.  Then the file without
// segments is decoded on 1 and 2 threads: the pipelined decode (one thread
// inflating, the other unfiltering and transforming) where the image is
// large enough for it (at least 4 MiB of image data).  The load average is
// printed too: the machine is shared, and the speed-ups on many threads
// depend on the cores left free.
#include "bench/corpus_bench.h"
#include "core/png.h"
#include "image/lumora/image.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace lumora_bench;

namespace {

constexpr int kThreads[] = {1, 2, 4, 8};

struct Image {
    std::string name;
    uint32_t width = 0, height = 0;
    size_t size[3] = {};                 // written with 0, 2 and 8 segments
    std::vector<unsigned char> segmented;  // the 8-segment file
    std::vector<unsigned char> plain;      // the file without segments
    std::vector<unsigned char> idat;       // the 8-segment file's image data
    bool pipelined = false;                // the plain file took the pipeline
    size_t inflated_size = 0;
};

uint32_t be32(const unsigned char *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

std::vector<unsigned char> encode(const lumora_image *img, int segments) {
    lumora_encode_options o;
    lumora_encode_options_init(&o);
    o.segments = segments;
    o.threads = 8;  // the same stream as one thread, sooner
    o.metadata = &img->metadata;
    const lumora_pixels v = lumora_image_view(img);
    unsigned char *out = nullptr;
    size_t size = 0;
    if (lumora_encode(&v, &o, &out, &size, nullptr) != LUMORA_OK) return {};
    std::vector<unsigned char> png(out, out + size);
    lumora_free(nullptr, out);
    return png;
}

bool load(const std::string &path, Image *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), {}};
    out->name = path.substr(path.find_last_of('/') + 1);
    lumora_source src = lumora_source_memory(file.data(), file.size());
    lumora_decode_options o;
    lumora_decode_options_init(&o);
    o.format = LUMORA_FORMAT_NATIVE;
    lumora_image *img = nullptr;
    if (lumora_decode(&src, &o, &img, nullptr) != LUMORA_OK) return false;
    const bool wanted = !img->interlaced && uint64_t{img->width} * img->height >= 1000000;
    if (wanted) {
        out->width = img->width;
        out->height = img->height;
        const int counts[3] = {0, 2, 8};
        for (int i = 0; i < 3; ++i) {
            std::vector<unsigned char> png = encode(img, counts[i]);
            out->size[i] = png.size();
            if (i == 0) out->plain = png;
            if (i == 2) out->segmented.swap(png);
        }
    }
    lumora_image_free(img);
    if (!wanted || out->segmented.empty()) return false;
    const std::vector<unsigned char> &f = out->segmented;
    for (size_t pos = 8; pos + 12 <= f.size();) {
        const uint32_t len = be32(&f[pos]);
        if (std::memcmp(&f[pos + 4], "IDAT", 4) == 0) {
            out->idat.insert(out->idat.end(), f.begin() + pos + 8, f.begin() + pos + 8 + len);
        }
        pos += 12 + len;
    }
    static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
    const uint64_t bits = uint64_t(f[24]) * channels[f[25]];
    out->inflated_size = out->height * ((out->width * bits + 7) / 8 + 1);
    return true;
}

struct Scratch {
    std::vector<unsigned char> pixels;
    std::vector<unsigned char *> rows;
};

// png_read_image of `file` on `threads` threads; false on an error.  How
// the threads were used goes to *how.
bool decode(const Image &img, const std::vector<unsigned char> &file, bool rgba, int threads,
            Scratch *s, int *how) {
    MemorySource src{file.data(), file.size(), 0};
    png_struct *ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, nullptr, nullptr, nullptr);
    png_info *info = png_create_info_struct(ctx);
    if (setjmp(png_jmpbuf(ctx))) {
        png_destroy_read_struct(&ctx, &info, nullptr);
        return false;
    }
    png_set_read_fn(ctx, &src, memory_read);
    png_set_decode_threads(ctx, threads);
    png_read_info(ctx, info);
    if (rgba) request_rgba8(ctx);
    png_read_update_info(ctx, info);
    const size_t rowbytes = png_get_rowbytes(ctx, info);
    s->pixels.resize(rowbytes * img.height);
    s->rows.resize(img.height);
    for (uint32_t y = 0; y < img.height; ++y) s->rows[y] = &s->pixels[y * rowbytes];
    png_read_image(ctx, s->rows.data());
    png_read_end(ctx, nullptr);
    *how = ctx->lumora_threaded_decode;
    png_destroy_read_struct(&ctx, &info, nullptr);
    return true;
}

std::vector<Image> g_images;

std::string kind(bool rgba, int threads, bool plain = false) {
    return std::string(plain ? "plain-" : "") + (rgba ? "rgba8" : "native") + "-t" +
           std::to_string(threads);
}

void print_tables() {
    double load[3] = {};
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
        std::fclose(f);
    }
    std::printf("\nload average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("\n%-34s %11s %12s %9s %9s\n", "file", "pixels", "no segments", "2 seg", "8 seg");
    for (const Image &img : g_images) {
        const double base = double(img.size[0]);
        std::printf("%-34s %11llu %12zu %+8.3f%% %+8.3f%%\n", img.name.c_str(),
                    (unsigned long long)img.width * img.height, img.size[0],
                    (img.size[1] / base - 1) * 100, (img.size[2] / base - 1) * 100);
    }
    for (bool rgba : {false, true}) {
        std::printf("\n%-34s %9s %9s %9s %9s %9s %7s %7s %7s %9s\n",
                    rgba ? "8 segments, to RGBA8" : "8 segments, file's layout", "zlib ms", "1 thr ms",
                    "2 thr ms", "4 thr ms", "8 thr ms", "x2", "x4", "x8", "1 thr/bnd");
        for (const Image &img : g_images) {
            const double bound = fastest_runs()[img.name + "/inflate"];
            double t[4];
            for (int i = 0; i < 4; ++i) t[i] = fastest_runs()[img.name + "/" + kind(rgba, kThreads[i])];
            std::printf("%-34s %9.2f %9.2f %9.2f %9.2f %9.2f %7.2f %7.2f %7.2f %9.3f\n",
                        img.name.c_str(), bound * 1e3, t[0] * 1e3, t[1] * 1e3, t[2] * 1e3,
                        t[3] * 1e3, t[0] / t[1], t[0] / t[2], t[0] / t[3], t[0] / bound);
        }
    }
    std::printf("\n%-34s %10s %10s %7s %10s %10s %7s\n", "no segments (pipeline)", "native 1",
                "native 2", "x2", "rgba8 1", "rgba8 2", "x2");
    for (const Image &img : g_images) {
        double t[4];
        int i = 0;
        for (bool rgba : {false, true}) {
            for (int threads : {1, 2}) t[i++] = fastest_runs()[img.name + "/" + kind(rgba, threads, true)];
        }
        std::printf("%-34s %10.2f %10.2f %7.2f %10.2f %10.2f %7.2f%s\n", img.name.c_str(), t[0] * 1e3,
                    t[1] * 1e3, t[0] / t[1], t[2] * 1e3, t[3] * 1e3, t[2] / t[3],
                    img.pipelined ? "" : "  (sequential: too small)");
    }
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    g_images = load_images<Image>(argc, argv, load);
    for (const Image &img : g_images) {
        const Image *p = &img;
        register_inflate_bound(img);
        for (bool rgba : {false, true}) {
            for (int threads : kThreads) {
                const std::string k = kind(rgba, threads);
                benchmark::RegisterBenchmark((img.name + "/" + k).c_str(),
                                             [p, rgba, threads, k](benchmark::State &s) {
                    Scratch scratch;
                    bool ok = true;
                    int how = 0;
                    timed(s, p->name + "/" + k, p->inflated_size,
                          [&] { ok = decode(*p, p->segmented, rgba, threads, &scratch, &how) && ok; });
                    if (!ok || (how != 0) != (threads > 1)) s.SkipWithError("decode failed or not in parallel");
                })->Unit(benchmark::kMillisecond);
            }
            for (int threads : {1, 2}) {
                const std::string k = kind(rgba, threads, true);
                Image *q = &g_images[p - g_images.data()];
                benchmark::RegisterBenchmark((img.name + "/" + k).c_str(),
                                             [q, rgba, threads, k](benchmark::State &s) {
                    Scratch scratch;
                    bool ok = true;
                    int how = 0;
                    timed(s, q->name + "/" + k, q->inflated_size,
                          [&] { ok = decode(*q, q->plain, rgba, threads, &scratch, &how) && ok; });
                    if (threads > 1) q->pipelined = how != 0;
                    if (!ok) s.SkipWithError("decode failed");
                })->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    print_tables();
    return 0;
}
