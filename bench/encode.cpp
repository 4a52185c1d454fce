// Whole-image encode speed against the deflate floor.
//
//   bench_encode [--benchmark_min_time=0.5] [file.png ...]
//
// For each file (default: the real-world corpus) the rows, decoded to the
// file's own layout, are written by direct calls (IHDR, every row through
// the filter choice, IEND) at default deflate settings, with
//   all   - all five filters and the unweighted heuristic,
//   none  - None only,
// and each is compared with its floor: zlib alone deflating the same
// filtered bytes (as the writer handed them to deflate, row by row) with
// the same level, strategy, window and memory level into an 8 KiB buffer.
// The table at the end gives each write's fastest run as a ratio to the
// fastest run of its floor, with the geometric means.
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

using Bytes = std::vector<unsigned char>;

// The rows of one file at its own layout, written without interlacing.
struct Image {
    std::string name;
    uint32_t width = 0, height = 0, rowbytes = 0;
    int bit_depth = 0, color_type = 0, channels = 0;
    Bytes pixels;
};

bool load(const std::string &path, Image *img) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    Bytes file(std::istreambuf_iterator<char>(in), {});
    img->name = path.substr(path.find_last_of('/') + 1);
    Source src{file.data(), file.size(), 0};
    png_struct *ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, nullptr, nullptr, nullptr);
    png_info *info = png_create_info_struct(ctx);
    std::vector<unsigned char *> rows;
    if (setjmp(png_jmpbuf(ctx))) {
        png_destroy_read_struct(&ctx, &info, nullptr);
        return false;
    }
    png_set_read_fn(ctx, &src, read_mem);
    png_read_info(ctx, info);
    png_set_interlace_handling(ctx);
    png_read_update_info(ctx, info);
    img->width = png_get_image_width(ctx, info);
    img->height = png_get_image_height(ctx, info);
    img->rowbytes = png_get_rowbytes(ctx, info);
    img->bit_depth = png_get_bit_depth(ctx, info);
    img->color_type = png_get_color_type(ctx, info);
    img->channels = png_get_channels(ctx, info);
    img->pixels.resize(size_t(img->rowbytes) * img->height);
    for (uint32_t y = 0; y < img->height; ++y) rows.push_back(&img->pixels[size_t(y) * img->rowbytes]);
    png_read_image(ctx, rows.data());
    png_destroy_read_struct(&ctx, &info, nullptr);
    return true;
}

// Output of the writer: counted, or kept (to recover the filtered bytes).
struct Output {
    size_t bytes = 0;
    Bytes *keep = nullptr;
};

void write_out(png_struct *ctx, const unsigned char *data, size_t n) {
    auto *o = static_cast<Output *>(png_get_io_ptr(ctx));
    o->bytes += n;
    if (o->keep != nullptr) o->keep->insert(o->keep->end(), data, data + n);
}

void flush_none(png_struct *) {}

// One whole write by direct calls; the deflate strategy it chose is
// returned through *strategy.  False on an error.
bool encode(const Image &img, int filters, Output *out, int *strategy) {
    png_struct *ctx = png_create_write_struct(PNG_LUMORA_VER_STRING, nullptr, nullptr, nullptr);
    if (setjmp(png_jmpbuf(ctx))) {
        png_destroy_write_struct(&ctx, nullptr);
        return false;
    }
    png_set_write_fn(ctx, out, write_out, flush_none);
    png_set_filter(ctx, 0, filters);
    png_write_sig(ctx);
    png_write_IHDR(ctx, img.width, img.height, img.bit_depth, img.color_type, 0, 0, 0);
    if (strategy != nullptr) *strategy = ctx->compression_strategy;
    png_write_start_row(ctx);
    const png_row_info layout{img.width, img.rowbytes, uint8_t(img.color_type),
                              uint8_t(img.bit_depth), uint8_t(img.channels),
                              uint8_t(img.bit_depth * img.channels)};
    for (uint32_t y = 0; y < img.height; ++y) {
        std::memcpy(ctx->row_buffer + 1, &img.pixels[size_t(y) * img.rowbytes], img.rowbytes);
        ctx->row_info = layout;
        png_write_find_filter(ctx, &ctx->row_info);
    }
    png_write_IEND(ctx);
    png_destroy_write_struct(&ctx, nullptr);
    return true;
}

uint32_t be32(const unsigned char *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The bytes the writer deflated: its IDAT data inflated.
Bytes filtered_stream(const Image &img, int filters, int *strategy) {
    Bytes file;
    Output out;
    out.keep = &file;
    encode(img, filters, &out, strategy);
    Bytes idat;
    for (size_t pos = 8; pos + 12 <= file.size();) {
        const uint32_t len = be32(&file[pos]);
        if (std::memcmp(&file[pos + 4], "IDAT", 4) == 0) {
            idat.insert(idat.end(), file.begin() + pos + 8, file.begin() + pos + 8 + len);
        }
        pos += 12 + len;
    }
    Bytes filtered(size_t(img.height) * (img.rowbytes + 1));
    z_stream zs{};
    inflateInit(&zs);
    zs.next_in = idat.data();
    zs.avail_in = uInt(idat.size());
    zs.next_out = filtered.data();
    zs.avail_out = uInt(filtered.size());
    inflate(&zs, Z_FINISH);
    inflateEnd(&zs);
    return filtered;
}

// zlib alone: the filtered rows, one deflate call per row, into an 8 KiB
// buffer emptied whenever it fills.
size_t deflate_floor(const Bytes &filtered, size_t row, int strategy) {
    unsigned char buffer[8192];
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, strategy);
    size_t produced = 0;
    zs.next_out = buffer;
    zs.avail_out = sizeof buffer;
    auto drain = [&] {
        if (zs.avail_out == 0) {
            produced += sizeof buffer;
            zs.next_out = buffer;
            zs.avail_out = sizeof buffer;
        }
    };
    for (size_t pos = 0; pos < filtered.size(); pos += row) {
        zs.next_in = const_cast<unsigned char *>(&filtered[pos]);
        zs.avail_in = uInt(row);
        while (zs.avail_in > 0) {
            deflate(&zs, Z_NO_FLUSH);
            drain();
        }
    }
    while (deflate(&zs, Z_FINISH) != Z_STREAM_END) drain();
    produced += sizeof buffer - zs.avail_out;
    deflateEnd(&zs);
    return produced;
}

std::vector<Image> g_images;

struct Config {
    const char *kind;
    int filters;
};
const Config kConfigs[] = {{"all", PNG_ROWFILTER_ALL}, {"none", PNG_ROWFILTER_NONE}};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    g_images = load_images<Image>(argc, argv, load);
    for (const Image &img : g_images) {
        const Image *p = &img;
        const size_t raw = size_t(img.height) * (img.rowbytes + 1);
        for (const Config &c : kConfigs) {
            const std::string kind = c.kind;
            const int filters = c.filters;
            benchmark::RegisterBenchmark(
                (img.name + "/" + kind).c_str(), [p, kind, filters, raw](benchmark::State &s) {
                    bool ok = true;
                    timed(s, p->name + "/" + kind, raw, [&] {
                        Output out;
                        ok = encode(*p, filters, &out, nullptr) && ok;
                        benchmark::DoNotOptimize(out.bytes);
                    });
                    if (!ok) s.SkipWithError("encode failed");
                })->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(
                (img.name + "/" + kind + "-floor").c_str(),
                [p, kind, filters, raw](benchmark::State &s) {
                    int strategy = 0;
                    const Bytes filtered = filtered_stream(*p, filters, &strategy);
                    timed(s, p->name + "/" + kind + "-floor", raw, [&] {
                        benchmark::DoNotOptimize(deflate_floor(filtered, p->rowbytes + 1, strategy));
                    });
                })->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();

    std::printf("\n%-36s %12s %8s %12s %8s\n", "file", "floor all ms", "all/x", "floor none ms",
                "none/x");
    double log_all = 0, log_none = 0;
    int n = 0;
    for (const Image &img : g_images) {
        const double fa = fastest_runs()[img.name + "/all-floor"], wa = fastest_runs()[img.name + "/all"];
        const double fn = fastest_runs()[img.name + "/none-floor"], wn = fastest_runs()[img.name + "/none"];
        if (fa <= 0 || wa <= 0 || fn <= 0 || wn <= 0) continue;
        std::printf("%-36s %12.2f %8.3f %12.2f %8.3f\n", img.name.c_str(), fa * 1e3, wa / fa,
                    fn * 1e3, wn / fn);
        log_all += std::log(wa / fa);
        log_none += std::log(wn / fn);
        ++n;
    }
    if (n > 0) {
        std::printf("%-36s %12s %8.3f %12s %8.3f\n", "geometric mean", "", std::exp(log_all / n), "",
                    std::exp(log_none / n));
    }
    benchmark::Shutdown();
    return 0;
}
