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
// Whole files go through png_write_png at default settings:
//   png   - the file's own record (read with png_read_png, no
//           transformations, unknown chunks kept), every chunk and its
//           interlacing included,
//   rgba  - the image as 8-bit RGBA,
// each against zlib at level 6 alone deflating the rows as the writer's
// default filters leave them, with the output's size as a ratio to the
// input file's.  The tables at the end give each write's fastest run as a
// ratio to the fastest run of its floor, with the geometric means.  A last
// table compares the direct write with all filters on one and on eight
// compression threads, on images of 4 megapixels and more (2- and
// 3-megapixel ones are tiled 2 x 2 to reach it), with the output sizes.
//
// The efforts table follows one definition throughout: time = a whole
// png_write_png from pixels in memory to PNG bytes in memory, divided by
// the time zlib level 6 (default strategy, 32 KiB window, memory level 8)
// takes to deflate the input file's own filtered rows (its IDAT data
// inflated) in one call; size = output bytes / input file bytes; geometric
// means over the files, from 8-bit RGBA pixels and from the file's own
// layout, at the fast (levels 1 and 2), default (6), level 9 and the maximum
// effort on 1 and 8 threads.  Beside each, the worst file against zlib at
// the same level deflating the writer's own filtered rows (+% over zlib;
// level 9 for the maximum), and for the maximum against zopfli's deflate
// (15 iterations) over its own rows, each file's line printed as it runs.
#include "bench/corpus_bench.h"
#include "core/png.h"

#include <benchmark/benchmark.h>
#include <zopfli/zopfli.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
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

// The rows of one file at its own layout, written without interlacing;
// for the whole-file writes also the file's record and the image as 8-bit
// RGBA.
struct Image {
    std::string name;
    uint32_t width = 0, height = 0, rowbytes = 0;
    int bit_depth = 0, color_type = 0, channels = 0;
    Bytes pixels;
    size_t file_bytes = 0;
    png_struct *record_ctx = nullptr;  // the read context owning `record`
    png_info *record = nullptr;        // the file's chunks and rows
    Bytes rgba;                        // height x width x 4
    Bytes own_filtered;                // the file's IDAT data inflated
};

// Reads `file` into `img` with `rgba` (8-bit RGBA) or as it is stored.
bool read_pixels(const Bytes &file, bool rgba, Image *img) {
    MemorySource src{file.data(), file.size(), 0};
    png_struct *ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, nullptr, nullptr, nullptr);
    png_info *info = png_create_info_struct(ctx);
    std::vector<unsigned char *> rows;
    if (setjmp(png_jmpbuf(ctx))) {
        png_destroy_read_struct(&ctx, &info, nullptr);
        return false;
    }
    png_set_read_fn(ctx, &src, memory_read);
    png_read_info(ctx, info);
    if (rgba) request_rgba8(ctx);
    png_set_interlace_handling(ctx);
    png_read_update_info(ctx, info);
    const uint32_t rowbytes = png_get_rowbytes(ctx, info);
    const uint32_t height = png_get_image_height(ctx, info);
    Bytes &pixels = rgba ? img->rgba : img->pixels;
    pixels.resize(size_t(rowbytes) * height);
    for (uint32_t y = 0; y < height; ++y) rows.push_back(&pixels[size_t(y) * rowbytes]);
    if (!rgba) {
        img->width = png_get_image_width(ctx, info);
        img->height = height;
        img->rowbytes = rowbytes;
        img->bit_depth = png_get_bit_depth(ctx, info);
        img->color_type = png_get_color_type(ctx, info);
        img->channels = png_get_channels(ctx, info);
    }
    png_read_image(ctx, rows.data());
    png_destroy_read_struct(&ctx, &info, nullptr);
    return true;
}

// The file's record as png_read_png leaves it.
bool read_record(const Bytes &file, Image *img) {
    static MemorySource src;
    src = MemorySource{file.data(), file.size(), 0};
    img->record_ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, nullptr, nullptr, nullptr);
    img->record = png_create_info_struct(img->record_ctx);
    if (setjmp(png_jmpbuf(img->record_ctx))) {
        png_destroy_read_struct(&img->record_ctx, &img->record, nullptr);
        return false;
    }
    png_set_read_fn(img->record_ctx, &src, memory_read);
    png_set_keep_unknown_chunks(img->record_ctx, PNG_CHUNK_KEEP_ALWAYS, nullptr, 0);
    png_read_png(img->record_ctx, img->record, PNG_TF_NONE);
    return true;
}

Bytes idat_data(const Bytes &file);
Bytes inflate_whole(const Bytes &stream);

bool load(const std::string &path, Image *img) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    Bytes file(std::istreambuf_iterator<char>(in), {});
    img->name = path.substr(path.find_last_of('/') + 1);
    img->file_bytes = file.size();
    img->own_filtered = inflate_whole(idat_data(file));
    return read_pixels(file, false, img) && read_pixels(file, true, img) && read_record(file, img);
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

// The filter setting of a write that keeps the writer's default.
constexpr int kDefaultFilters = -1;

// One whole write by direct calls; the deflate strategy it chose is
// returned through *strategy.  False on an error.
bool encode(const Image &img, int filters, Output *out, int *strategy, int threads = 1) {
    png_struct *ctx = png_create_write_struct(PNG_LUMORA_VER_STRING, nullptr, nullptr, nullptr);
    if (setjmp(png_jmpbuf(ctx))) {
        png_destroy_write_struct(&ctx, nullptr);
        return false;
    }
    png_set_write_fn(ctx, out, write_out, flush_none);
    if (filters != kDefaultFilters) png_set_filter(ctx, 0, filters);
    png_set_compression_threads(ctx, threads);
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

// Deflate settings of a whole-file write: the writer's defaults, or a
// level and a thread count.
struct WriteSettings {
    int level = Z_DEFAULT_COMPRESSION;
    int threads = 1;
    int effort = PNG_COMPRESSION_EFFORT_LEVEL;
};

// The file's own record through png_write_png, unknown chunks kept.
bool write_record(const Image &img, Output *out, WriteSettings ws = {}) {
    png_struct *ctx = png_create_write_struct(PNG_LUMORA_VER_STRING, nullptr, nullptr, nullptr);
    if (setjmp(png_jmpbuf(ctx))) {
        png_destroy_write_struct(&ctx, nullptr);
        return false;
    }
    png_set_write_fn(ctx, out, write_out, flush_none);
    png_set_compression_level(ctx, ws.level);
    png_set_compression_effort(ctx, ws.effort);
    png_set_compression_threads(ctx, ws.threads);
    png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_ALWAYS, nullptr, 0);
    png_write_png(ctx, img.record, PNG_TF_NONE, nullptr);
    png_destroy_write_struct(&ctx, nullptr);
    return true;
}

// The image as 8-bit RGBA through png_write_png.
bool write_rgba(const Image &img, unsigned char **rows, Output *out, WriteSettings ws = {}) {
    png_struct *ctx = png_create_write_struct(PNG_LUMORA_VER_STRING, nullptr, nullptr, nullptr);
    png_info *info = png_create_info_struct(ctx);
    if (setjmp(png_jmpbuf(ctx))) {
        png_destroy_write_struct(&ctx, &info);
        return false;
    }
    png_set_write_fn(ctx, out, write_out, flush_none);
    png_set_compression_level(ctx, ws.level);
    png_set_compression_effort(ctx, ws.effort);
    png_set_compression_threads(ctx, ws.threads);
    png_set_IHDR(ctx, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, 0, 0, 0);
    png_set_rows(ctx, info, rows);
    png_write_png(ctx, info, PNG_TF_NONE, nullptr);
    png_destroy_write_struct(&ctx, &info);
    return true;
}

// The image of `img` as 8-bit RGBA, for the filtered-stream floor.
Image rgba_image(const Image &img) {
    Image out;
    out.name = img.name;
    out.width = img.width;
    out.height = img.height;
    out.rowbytes = img.width * 4;
    out.bit_depth = 8;
    out.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    out.channels = 4;
    out.pixels = img.rgba;
    return out;
}

uint32_t be32(const unsigned char *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The concatenated data of a datastream's IDAT chunks.
Bytes idat_data(const Bytes &file) {
    Bytes idat;
    for (size_t pos = 8; pos + 12 <= file.size();) {
        const uint32_t len = be32(&file[pos]);
        if (pos + 12 + uint64_t{len} > file.size()) break;
        if (std::memcmp(&file[pos + 4], "IDAT", 4) == 0) {
            idat.insert(idat.end(), file.begin() + pos + 8, file.begin() + pos + 8 + len);
        }
        pos += 12 + len;
    }
    return idat;
}

// A whole zlib stream inflated.
Bytes inflate_whole(const Bytes &stream) {
    Bytes out;
    unsigned char buffer[65536];
    z_stream zs{};
    inflateInit(&zs);
    zs.next_in = const_cast<unsigned char *>(stream.data());
    zs.avail_in = uInt(stream.size());
    int r = Z_OK;
    while (r == Z_OK) {
        zs.next_out = buffer;
        zs.avail_out = sizeof buffer;
        r = inflate(&zs, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - zs.avail_out));
    }
    inflateEnd(&zs);
    return out;
}

// zlib in one call over `data`.
size_t deflate_once(const Bytes &data, int level, int strategy) {
    z_stream zs{};
    deflateInit2(&zs, level, Z_DEFLATED, 15, 8, strategy);
    Bytes out(deflateBound(&zs, uLong(data.size())));
    zs.next_in = const_cast<unsigned char *>(data.data());
    zs.avail_in = uInt(data.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    const size_t n = zs.total_out;
    deflateEnd(&zs);
    return n;
}

// The bytes the writer deflated: its IDAT data inflated.
Bytes filtered_stream(const Image &img, int filters, int *strategy) {
    Bytes file;
    Output out;
    out.keep = &file;
    encode(img, filters, &out, strategy);
    return inflate_whole(idat_data(file));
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
std::vector<Image> g_large;  // images of 4 megapixels and more (copies)

// The rows of the image repeated `n` x `n` (whole-byte pixels only); the
// copy shares nothing the original's teardown frees.
Image tiled(const Image &img, uint32_t n) {
    Image t;
    t.name = n == 1 ? img.name : img.name + " 2x2";
    t.width = img.width * n;
    t.height = img.height * n;
    t.rowbytes = img.rowbytes * n;
    t.bit_depth = img.bit_depth;
    t.color_type = img.color_type;
    t.channels = img.channels;
    t.pixels.resize(size_t(t.rowbytes) * t.height);
    for (uint32_t y = 0; y < t.height; ++y) {
        const unsigned char *src = &img.pixels[size_t(y % img.height) * img.rowbytes];
        unsigned char *dst = &t.pixels[size_t(y) * t.rowbytes];
        for (uint32_t k = 0; k < n; ++k) std::memcpy(dst + size_t(k) * img.rowbytes, src, img.rowbytes);
    }
    return t;
}

// Output sizes of the whole-file writes, "<file>/<kind>" -> bytes.
std::map<std::string, size_t> g_sizes;

// Registers the floor of a whole-file write: zlib alone deflating the rows
// of `img` as the writer's default filters leave them.
void register_floor(const Image &img, const std::string &key) {
    const Image *p = &img;
    const size_t raw = size_t(img.height) * (img.rowbytes + 1);
    benchmark::RegisterBenchmark(key.c_str(), [p, key, raw](benchmark::State &s) {
        int strategy = 0;
        const Bytes filtered = filtered_stream(*p, kDefaultFilters, &strategy);
        timed(s, key, raw, [&] {
            benchmark::DoNotOptimize(deflate_floor(filtered, p->rowbytes + 1, strategy));
        });
    })->Unit(benchmark::kMillisecond);
}

struct Config {
    const char *kind;
    int filters;
};
const Config kConfigs[] = {{"all", PNG_ROWFILTER_ALL}, {"none", PNG_ROWFILTER_NONE}};

struct EffortCase {
    const char *name;
    int level;
    int effort;
};
const EffortCase kEfforts[] = {{"fast", 1, PNG_COMPRESSION_EFFORT_LEVEL},
                               {"fast-2", 2, PNG_COMPRESSION_EFFORT_LEVEL},
                               {"default", 6, PNG_COMPRESSION_EFFORT_LEVEL},
                               {"level-9", 9, PNG_COMPRESSION_EFFORT_LEVEL},
                               {"maximum", 9, PNG_COMPRESSION_EFFORT_MAXIMUM}};

// zopfli's deflate (15 iterations, its default) over the same rows: the
// optimal parser alone, for the maximum effort's comparison.
size_t zopfli_once(const Bytes &data) {
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    unsigned char *out = nullptr;
    size_t n = 0;
    ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, data.data(), data.size(), &out, &n);
    std::free(out);
    return n;
}
const int kEffortThreads[] = {1, 8};

std::string effort_key(const Image &img, const EffortCase &e, bool rgba, int threads) {
    return img.name + "/" + e.name + (rgba ? "-rgba" : "-own") + "-t" + std::to_string(threads);
}

// Worst file against zlib at the same level, "<effort>-<input>-t<n>" -> %;
// for the maximum effort also against zopfli over the same rows.
std::map<std::string, double> g_over_zlib, g_over_zopfli;

// Registers the floor of the efforts table and every effort's writes.
void register_efforts(const Image &img, unsigned char **rows) {
    const Image *p = &img;
    benchmark::RegisterBenchmark((img.name + "/own-floor").c_str(), [p](benchmark::State &s) {
        timed(s, p->name + "/own-floor", p->own_filtered.size(), [&] {
            benchmark::DoNotOptimize(deflate_once(p->own_filtered, 6, Z_DEFAULT_STRATEGY));
        });
    })->Unit(benchmark::kMillisecond);
    for (const EffortCase &e : kEfforts) {
        for (bool rgba : {true, false}) {
            for (int threads : kEffortThreads) {
                const std::string key = effort_key(img, e, rgba, threads);
                const EffortCase effort = e;
                benchmark::RegisterBenchmark(key.c_str(), [p, rows, key, effort, rgba,
                                                           threads](benchmark::State &s) {
                    bool ok = true;
                    Bytes file;
                    const WriteSettings ws{effort.level, threads, effort.effort};
                    timed(s, key, p->rgba.size(), [&] {
                        file.clear();
                        Output out;
                        out.keep = &file;
                        ok = (rgba ? write_rgba(*p, rows, &out, ws) : write_record(*p, &out, ws)) &&
                             ok;
                    });
                    if (!ok) s.SkipWithError("png_write_png failed");
                    g_sizes[key] = file.size();
                    // zlib at the same level over the same filtered rows,
                    // with the strategy the writer would give it.
                    const Bytes idat = idat_data(file);
                    const Bytes filtered = inflate_whole(idat);
                    const bool plain = rgba ? false : p->color_type == PNG_COLOR_TYPE_PALETTE ||
                                                          p->bit_depth < 8;
                    const size_t z = deflate_once(filtered, effort.level,
                                                  plain ? Z_DEFAULT_STRATEGY : Z_FILTERED);
                    const double over = 100.0 * (double(idat.size()) - double(z)) / double(z);
                    const std::string group = std::string(effort.name) + (rgba ? "-rgba" : "-own") +
                                              "-t" + std::to_string(threads);
                    if (g_over_zlib.count(group) == 0 || over > g_over_zlib[group]) {
                        g_over_zlib[group] = over;
                        g_sizes[group + "/worst"] = size_t(p - g_images.data());
                    }
                    if (threads == 1) {
                        std::printf("%s: %zu bytes of image data, zlib %d over its rows %zu (%+.2f%%)\n",
                                    key.c_str(), idat.size(), effort.level, z, over);
                    }
                    if (effort.effort == PNG_COMPRESSION_EFFORT_MAXIMUM && threads == 1) {
                        const double zo = double(zopfli_once(filtered));
                        const double over_zo = 100.0 * (double(idat.size()) - zo) / zo;
                        std::printf("%s: %zu bytes of image data, zopfli %.0f (%+.2f%%), zlib 9 %zu\n",
                                    key.c_str(), idat.size(), zo, over_zo, z);
                        if (g_over_zopfli.count(group) == 0 || over_zo > g_over_zopfli[group]) {
                            g_over_zopfli[group] = over_zo;
                            g_sizes[group + "/worst-zopfli"] = size_t(p - g_images.data());
                        }
                    }
                })->Unit(benchmark::kMillisecond)->Iterations(effort.level == 9 ? 1 : 3);
            }
        }
    }
}

void print_efforts() {
    std::printf("\n%-10s %-6s %7s %8s %8s %9s  %s\n", "effort", "input", "threads", "time/x",
                "size/in", "worst +%", "worst file (against zlib at the same level)");
    for (const EffortCase &e : kEfforts) {
        for (bool rgba : {true, false}) {
            for (int threads : kEffortThreads) {
                double log_t = 0, log_s = 0;
                int n = 0;
                for (const Image &img : g_images) {
                    const std::string key = effort_key(img, e, rgba, threads);
                    const double t = fastest_runs()[key], f = fastest_runs()[img.name + "/own-floor"];
                    if (t <= 0 || f <= 0 || g_sizes[key] == 0) continue;
                    log_t += std::log(t / f);
                    log_s += std::log(double(g_sizes[key]) / double(img.file_bytes));
                    ++n;
                }
                if (n == 0) continue;
                const std::string group =
                    std::string(e.name) + (rgba ? "-rgba" : "-own") + "-t" + std::to_string(threads);
                std::printf("%-10s %-6s %7d %8.3f %8.3f %9.2f  %s\n", e.name, rgba ? "rgba8" : "own",
                            threads, std::exp(log_t / n), std::exp(log_s / n), g_over_zlib[group],
                            g_images[g_sizes[group + "/worst"]].name.c_str());
                if (g_over_zopfli.count(group) != 0) {
                    std::printf("%-10s %-6s %7s %8s %8s %9.2f  %s (against zopfli over its rows)\n",
                                "", "", "", "", "", g_over_zopfli[group],
                                g_images[g_sizes[group + "/worst-zopfli"]].name.c_str());
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    g_images = load_images<Image>(argc, argv, load);
    std::vector<Image> rgba_images;
    rgba_images.reserve(g_images.size());
    std::vector<std::vector<unsigned char *>> rgba_rows(g_images.size());
    for (size_t i = 0; i < g_images.size(); ++i) {
        const Image &img = g_images[i];
        rgba_images.push_back(rgba_image(img));
        for (uint32_t y = 0; y < img.height; ++y)
            rgba_rows[i].push_back(const_cast<unsigned char *>(&img.rgba[size_t(y) * img.width * 4]));
    }
    for (size_t i = 0; i < g_images.size(); ++i) {
        const Image *p = &g_images[i];
        unsigned char **rows = rgba_rows[i].data();
        const size_t raw = size_t(p->height) * (p->rowbytes + 1);
        benchmark::RegisterBenchmark((p->name + "/png").c_str(), [p, raw](benchmark::State &s) {
            bool ok = true;
            Output out;
            timed(s, p->name + "/png", raw, [&] {
                out = Output{};
                ok = write_record(*p, &out) && ok;
            });
            g_sizes[p->name + "/png"] = out.bytes;
            if (!ok) s.SkipWithError("png_write_png failed");
        })->Unit(benchmark::kMillisecond);
        register_floor(*p, p->name + "/png-floor");
        benchmark::RegisterBenchmark((p->name + "/rgba").c_str(), [p, rows](benchmark::State &s) {
            bool ok = true;
            Output out;
            timed(s, p->name + "/rgba", p->rgba.size(), [&] {
                out = Output{};
                ok = write_rgba(*p, rows, &out) && ok;
            });
            g_sizes[p->name + "/rgba"] = out.bytes;
            if (!ok) s.SkipWithError("png_write_png failed");
        })->Unit(benchmark::kMillisecond);
        register_floor(rgba_images[i], p->name + "/rgba-floor");
    }
    for (size_t i = 0; i < g_images.size(); ++i) register_efforts(g_images[i], rgba_rows[i].data());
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
    for (const Image &img : g_images) {
        const uint64_t pixels = uint64_t(img.width) * img.height;
        if (img.bit_depth < 8 || pixels < 2000000) continue;
        g_large.push_back(tiled(img, pixels >= 4000000 ? 1 : 2));
    }
    for (const Image &img : g_large) {
        const Image *p = &img;
        const size_t raw = size_t(img.height) * (img.rowbytes + 1);
        for (int threads : {1, 8}) {
            const std::string key = img.name + "/threads" + std::to_string(threads);
            benchmark::RegisterBenchmark(key.c_str(), [p, key, threads, raw](benchmark::State &s) {
                bool ok = true;
                Output out;
                timed(s, key, raw, [&] {
                    out = Output{};
                    ok = encode(*p, PNG_ROWFILTER_ALL, &out, nullptr, threads) && ok;
                });
                g_sizes[key] = out.bytes;
                if (!ok) s.SkipWithError("encode failed");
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

    // Whole files: time against the level-6 floor, size against the input.
    std::printf("\n%-36s %9s %7s %7s %9s %7s %7s\n", "file (png_write_png)", "png ms", "png/x",
                "size/in", "rgba ms", "rgba/x", "size/in");
    double log_png = 0, log_rgba = 0, log_png_size = 0, log_rgba_size = 0;
    int m = 0;
    for (const Image &img : g_images) {
        auto &runs = fastest_runs();
        const double wp = runs[img.name + "/png"], fp = runs[img.name + "/png-floor"];
        const double wr = runs[img.name + "/rgba"], fr = runs[img.name + "/rgba-floor"];
        if (wp <= 0 || fp <= 0 || wr <= 0 || fr <= 0) continue;
        const double sp = double(g_sizes[img.name + "/png"]) / double(img.file_bytes);
        const double sr = double(g_sizes[img.name + "/rgba"]) / double(img.file_bytes);
        std::printf("%-36s %9.2f %7.3f %7.3f %9.2f %7.3f %7.3f\n", img.name.c_str(), wp * 1e3,
                    wp / fp, sp, wr * 1e3, wr / fr, sr);
        log_png += std::log(wp / fp);
        log_rgba += std::log(wr / fr);
        log_png_size += std::log(sp);
        log_rgba_size += std::log(sr);
        ++m;
    }
    if (m > 0) {
        std::printf("%-36s %9s %7.3f %7.3f %9s %7.3f %7.3f\n", "geometric mean", "",
                    std::exp(log_png / m), std::exp(log_png_size / m), "", std::exp(log_rgba / m),
                    std::exp(log_rgba_size / m));
    }

    std::printf("\n%-40s %6s %10s %10s %8s %12s %12s %7s\n", "image (all filters)", "MP",
                "1 thr ms", "8 thr ms", "speedup", "1 thr bytes", "8 thr bytes", "size +%");
    for (const Image &img : g_large) {
        const std::string k1 = img.name + "/threads1", k8 = img.name + "/threads8";
        const double t1 = fastest_runs()[k1], t8 = fastest_runs()[k8];
        const size_t b1 = g_sizes[k1], b8 = g_sizes[k8];
        if (t1 <= 0 || t8 <= 0 || b1 == 0) continue;
        std::printf("%-40s %6.1f %10.1f %10.1f %8.2f %12zu %12zu %7.3f\n", img.name.c_str(),
                    double(img.width) * img.height / 1e6, t1 * 1e3, t8 * 1e3, t1 / t8, b1, b8,
                    100.0 * (double(b8) - double(b1)) / double(b1));
    }
    print_efforts();
    for (Image &img : g_images) png_destroy_read_struct(&img.record_ctx, &img.record, nullptr);
    benchmark::Shutdown();
    return 0;
}
