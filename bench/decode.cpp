// Decode speed against the inflate bound, and the decoders' memory.
//
//   bench_decode [--benchmark_min_time=0.5] [file.png ...]
//
// For each file (default: the real-world corpus) it measures
//   inflate    - zlib alone inflating the image data into one buffer (the
//                zlib bound),
//   libdeflate - libdeflate alone doing the same (the libdeflate bound),
//   native     - a full decode at the file's own layout with png_read_image
//                (whole-image inflation where it applies),
//   rgba8      - the same to 8-bit RGBA,
//   native-rows, rgba8-rows - the classic png_read_row loop (the streaming
//                path, on the codec's own inflater),
//   native-zlib, rgba8-zlib - the png_read_row loop with
//                png_set_whole_image_inflate(ctx, 0): zlib all the way,
// and prints each one's fastest run as a ratio to the fastest zlib inflate
// of the same file, with the geometric means at the end.  "rows" is the
// per-row overhead: the whole-image native decode less the libdeflate
// bound, over the zlib bound.  Then the push reader:
//   push4096 - the native decode pushed to the progressive reader in pieces
//              of 4096 bytes,
//   push1    - the same in pieces of 1 byte,
// as ratios to the png_read_row decode, the nanoseconds per input byte of
// the 1-byte pushes (flat when the cost is linear in the input), and the
// peak bytes each decode allocates: the row loop, the push reader and
// png_read_image against the row loop on zlib, and png_read_image's peak
// beside the caller's rows (which the bench allocates itself).
#include "bench/corpus_bench.h"
#include "core/png.h"

#include <benchmark/benchmark.h>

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
#include <memory>
#include <string>
#include <vector>
#include <dirent.h>
#include <libdeflate.h>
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

void libdeflate_all(const Image &img, libdeflate_decompressor *d, unsigned char *out) {
    size_t produced = 0;
    libdeflate_zlib_decompress(d, img.idat.data(), img.idat.size(), out, img.inflated_size,
                               &produced);
}

// Allocation hooks that count the bytes live and their peak.
struct Tally {
    size_t live = 0, peak = 0;
};

void *tally_malloc(png_struct *ctx, uint32_t size) {
    auto *t = static_cast<Tally *>(png_get_mem_ptr(ctx));
    auto *block = static_cast<size_t *>(std::malloc(size_t(size) + sizeof(size_t) * 2));
    if (block == nullptr) return nullptr;
    block[0] = size;
    t->live += size;
    t->peak = std::max(t->peak, t->live);
    return block + 2;
}

void tally_free(png_struct *ctx, void *p) {
    if (p == nullptr) return;
    auto *block = static_cast<size_t *>(p) - 2;
    static_cast<Tally *>(png_get_mem_ptr(ctx))->live -= block[0];
    std::free(block);
}

// A read context, its allocations counted in `tally` when one is given.
png_struct *new_context(Tally *tally) {
    return png_create_read_struct_2(PNG_LUMORA_VER_STRING, nullptr, nullptr, nullptr, tally,
                                    tally ? tally_malloc : nullptr, tally ? tally_free : nullptr);
}

struct DecodeScratch {
    std::vector<unsigned char> pixels;
    std::vector<unsigned char *> rows;
};

// Interlace handling, the row size, and the caller's rows for the image.
void size_rows(png_struct *ctx, png_info *info, DecodeScratch *scratch) {
    png_set_interlace_handling(ctx);
    png_read_update_info(ctx, info);
    const uint32_t rowbytes = png_get_rowbytes(ctx, info);
    const uint32_t height = png_get_image_height(ctx, info);
    scratch->pixels.resize(size_t(rowbytes) * height);
    scratch->rows.resize(height);
    for (uint32_t y = 0; y < height; ++y) scratch->rows[y] = &scratch->pixels[size_t(y) * rowbytes];
}

// How the rows are read.
enum class Path {
    kImage,  // png_read_image
    kRows,   // png_read_row, row after row
    kZlib,   // png_read_row with zlib all the way
};

// The canonical read loop; returns false on a decode error.  With a tally
// the allocations are counted.
bool decode(const Image &img, bool rgba, Path path, DecodeScratch *scratch,
            Tally *tally = nullptr) {
    MemorySource src{img.file.data(), img.file.size(), 0};
    png_struct *ctx = new_context(tally);
    png_info *info = png_create_info_struct(ctx);
    if (setjmp(png_jmpbuf(ctx))) {
        png_destroy_read_struct(&ctx, &info, nullptr);
        return false;
    }
    png_set_read_fn(ctx, &src, memory_read);
    if (path == Path::kZlib) png_set_whole_image_inflate(ctx, 0);
    png_read_info(ctx, info);
    if (rgba) request_rgba8(ctx);
    const int passes = png_set_interlace_handling(ctx);
    size_rows(ctx, info, scratch);
    if (path == Path::kImage) {
        png_read_image(ctx, scratch->rows.data());
    } else {
        for (int pass = 0; pass < passes; ++pass) {
            for (unsigned char *row : scratch->rows) png_read_row(ctx, row, nullptr);
        }
    }
    png_read_end(ctx, nullptr);
    png_destroy_read_struct(&ctx, &info, nullptr);
    return true;
}

std::vector<Image> g_images;

struct PushScratch {
    DecodeScratch rows;
    bool ended = false;
};

void push_info(png_struct *ctx, png_info *info) {
    size_rows(ctx, info, &static_cast<PushScratch *>(png_get_progressive_ptr(ctx))->rows);
}

void push_row(png_struct *ctx, unsigned char *row, uint32_t n, int) {
    auto *s = static_cast<PushScratch *>(png_get_progressive_ptr(ctx));
    if (row != nullptr) png_progressive_combine_row(ctx, s->rows.rows[n], row);
}

void push_end(png_struct *ctx, png_info *) {
    static_cast<PushScratch *>(png_get_progressive_ptr(ctx))->ended = true;
}

// The native decode pushed in pieces of `piece` bytes; false on an error.
bool push_decode(const Image &img, size_t piece, PushScratch *scratch, Tally *tally = nullptr) {
    png_struct *ctx = new_context(tally);
    png_info *info = png_create_info_struct(ctx);
    if (setjmp(png_jmpbuf(ctx))) {
        png_destroy_read_struct(&ctx, &info, nullptr);
        return false;
    }
    scratch->ended = false;
    png_set_progressive_read_fn(ctx, scratch, push_info, push_row, push_end);
    unsigned char *data = const_cast<unsigned char *>(img.file.data());
    for (size_t at = 0; at < img.file.size(); at += piece) {
        png_process_data(ctx, info, data + at, std::min(piece, img.file.size() - at));
    }
    png_destroy_read_struct(&ctx, &info, nullptr);
    return scratch->ended;
}

// The push reader against the streaming sequential decode, one line per
// file.
void print_push_table() {
    std::printf("\n%-34s %9s %9s %10s %8s %10s %9s %9s %9s %9s %9s\n", "file", "input KiB",
                "rows ms", "push4096/x", "push1/x", "push1 ns/B", "zlib KiB", "rows +KiB",
                "push +KiB", "image +KiB", "image/bnd");
    double log_push = 0;
    int n = 0;
    for (const Image &img : g_images) {
        const double seq = fastest_runs()[img.name + "/native-rows"];
        const double p4 = fastest_runs()[img.name + "/push4096"];
        const double p1 = fastest_runs()[img.name + "/push1"];
        if (seq <= 0 || p4 <= 0 || p1 <= 0) continue;
        Tally push_tally, zlib_tally, rows_tally, image_tally;
        PushScratch scratch;
        push_decode(img, 4096, &scratch, &push_tally);
        decode(img, false, Path::kZlib, &scratch.rows, &zlib_tally);
        decode(img, false, Path::kRows, &scratch.rows, &rows_tally);
        decode(img, false, Path::kImage, &scratch.rows, &image_tally);
        // What png_read_image may hold beside the caller's rows: 1 MiB and
        // an eighth of the image.
        const double image_bound = 1048576.0 + double(scratch.rows.pixels.size()) / 8;
        std::printf("%-34s %9.1f %9.2f %10.3f %8.3f %10.2f %9.1f %9.1f %9.1f %9.1f %9.3f\n",
                    img.name.c_str(), img.file.size() / 1024.0, seq * 1e3, p4 / seq, p1 / seq,
                    p1 * 1e9 / double(img.file.size()), zlib_tally.peak / 1024.0,
                    (double(rows_tally.peak) - double(zlib_tally.peak)) / 1024.0,
                    (double(push_tally.peak) - double(zlib_tally.peak)) / 1024.0,
                    (double(image_tally.peak) - double(zlib_tally.peak)) / 1024.0,
                    double(image_tally.peak) / image_bound);
        log_push += std::log(p4 / seq);
        ++n;
    }
    if (n > 0) std::printf("%-34s %9s %9s %10.3f\n", "geometric mean", "", "", std::exp(log_push / n));
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    g_images = load_images<Image>(argc, argv, load);
    for (const Image &img : g_images) {
        const Image *p = &img;
        register_inflate_bound(img);
        benchmark::RegisterBenchmark((img.name + "/libdeflate").c_str(), [p](benchmark::State &s) {
            std::vector<unsigned char> out(p->inflated_size);
            libdeflate_decompressor *d = libdeflate_alloc_decompressor();
            timed(s, p->name + "/libdeflate", p->inflated_size, [&] { libdeflate_all(*p, d, out.data()); });
            libdeflate_free_decompressor(d);
        })->Unit(benchmark::kMillisecond);
        const std::pair<Path, const char *> paths[] = {
            {Path::kImage, ""}, {Path::kRows, "-rows"}, {Path::kZlib, "-zlib"}};
        for (const auto &path : paths) {
            for (bool rgba : {false, true}) {
                std::string kind = std::string(rgba ? "rgba8" : "native") + path.second;
                const Path how = path.first;
                benchmark::RegisterBenchmark((img.name + "/" + kind).c_str(),
                                             [p, rgba, how, kind](benchmark::State &s) {
                    DecodeScratch scratch;
                    bool ok = true;
                    timed(s, p->name + "/" + kind, p->inflated_size,
                          [&] { ok = decode(*p, rgba, how, &scratch) && ok; });
                    if (!ok) s.SkipWithError("decode failed");
                })->Unit(benchmark::kMillisecond);
            }
        }
        for (size_t piece : {size_t(4096), size_t(1)}) {
            const std::string kind = "push" + std::to_string(piece);
            benchmark::RegisterBenchmark((img.name + "/" + kind).c_str(),
                                         [p, piece, kind](benchmark::State &s) {
                PushScratch scratch;
                bool ok = true;
                timed(s, p->name + "/" + kind, p->inflated_size,
                      [&] { ok = push_decode(*p, piece, &scratch) && ok; });
                if (!ok) s.SkipWithError("push decode failed");
            })->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();

    const char *kinds[] = {"libdeflate", "native",      "rgba8",       "native-rows",
                           "rgba8-rows", "native-zlib", "rgba8-zlib"};
    constexpr int kKinds = 7;
    std::printf("\n%-34s %9s %10s %7s %7s %8s %8s %8s %8s %7s\n", "file", "zlib ms", "libdeflate",
                "native", "rgba8", "native-r", "rgba8-r", "native-z", "rgba8-z", "rows");
    double logs[kKinds + 1] = {};
    int n = 0;
    for (const Image &img : g_images) {
        const double inf = fastest_runs()[img.name + "/inflate"];
        double r[kKinds + 1];
        bool all = inf > 0;
        for (int k = 0; k < kKinds; ++k) {
            const double t = fastest_runs()[img.name + "/" + kinds[k]];
            all = all && t > 0;
            r[k] = t / inf;
        }
        if (!all) continue;
        // Per-row overhead: what the whole-image decode spends beyond its inflate.
        r[kKinds] = std::max(r[1] - r[0], 1e-3);
        std::printf("%-34s %9.2f %10.3f %7.3f %7.3f %8.3f %8.3f %8.3f %8.3f %7.3f\n",
                    img.name.c_str(), inf * 1e3, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
        for (int k = 0; k <= kKinds; ++k) logs[k] += std::log(r[k]);
        ++n;
    }
    if (n > 0) {
        double g[kKinds + 1];
        for (int k = 0; k <= kKinds; ++k) g[k] = std::exp(logs[k] / n);
        std::printf("%-34s %9s %10.3f %7.3f %7.3f %8.3f %8.3f %8.3f %8.3f %7.3f\n",
                    "geometric mean", "", g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7]);
    }
    print_push_table();
    benchmark::Shutdown();
    return 0;
}
