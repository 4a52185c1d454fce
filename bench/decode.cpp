// Whole-image decode speed against the inflate bound.
//
//   bench_decode [--benchmark_min_time=0.5] [file.png ...]
//
// For each file (default: the real-world corpus) it measures
//   inflate  - zlib alone inflating the image data into one buffer,
//   native   - a full decode at the file's own layout (png_read_image),
//   rgba8    - a full decode to 8-bit RGBA,
//   push4096 - the native decode pushed to the progressive reader in pieces
//              of 4096 bytes,
//   push1    - the same in pieces of 1 byte,
// and prints each decode's fastest run as a ratio to the fastest inflate of
// the same file, with the geometric means at the end; then the push reader
// against the sequential native decode: time ratios, nanoseconds per input
// byte of the 1-byte pushes (constant when the cost is linear in the
// input), and the peak bytes allocated by each decode.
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
#include <zlib.h>

namespace {

struct Source {
    const unsigned char *data;
    size_t size, pos;
};

void read_mem(png_struct *ctx, unsigned char *out, size_t n) {
    auto *s = static_cast<Source *>(png_get_io_ptr(ctx));
    if (s->size - s->pos < n) png_error(ctx, "Read Error");
    std::memcpy(out, s->data + s->pos, n);
    s->pos += n;
}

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

struct DecodeScratch {
    std::vector<unsigned char> pixels;
    std::vector<unsigned char *> rows;
};

// A read context, its allocations counted in `tally` when one is given.
png_struct *new_context(Tally *tally) {
    return png_create_read_struct_2(PNG_LUMORA_VER_STRING, nullptr, nullptr, nullptr, tally,
                                    tally ? tally_malloc : nullptr, tally ? tally_free : nullptr);
}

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

// The canonical read loop; returns false on a decode error.  With a tally
// the allocations are counted.
bool decode(const Image &img, bool rgba, DecodeScratch *scratch, Tally *tally = nullptr) {
    Source src{img.file.data(), img.file.size(), 0};
    png_struct *ctx = new_context(tally);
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
    size_rows(ctx, info, scratch);
    png_read_image(ctx, scratch->rows.data());
    png_read_end(ctx, nullptr);
    png_destroy_read_struct(&ctx, &info, nullptr);
    return true;
}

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

std::vector<Image> g_images;
std::map<std::string, double> g_seconds;  // "<file>/<kind>" -> fastest iteration, seconds

// Records the fastest iteration: on a shared machine the minimum is the
// figure least disturbed by other work, for the bound and the decodes alike.
template <class F>
void timed(benchmark::State &state, const std::string &key, size_t bytes, F &&body) {
    double best = 1e30;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        body();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    g_seconds[key] = best;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// One decode measurement: `decode_once` runs a whole decode, false on an
// error.
template <class F>
void register_decode(const Image *p, const std::string &kind, F decode_once) {
    benchmark::RegisterBenchmark((p->name + "/" + kind).c_str(),
                                 [p, kind, decode_once](benchmark::State &s) {
        bool ok = true;
        timed(s, p->name + "/" + kind, p->inflated_size, [&] { ok = decode_once() && ok; });
        if (!ok) s.SkipWithError("decode failed");
    })->Unit(benchmark::kMillisecond);
}

std::vector<std::string> default_files() {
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

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) files.push_back(argv[i]);
    if (files.empty()) files = default_files();
    for (const auto &f : files) {
        Image img;
        if (load(f, &img)) g_images.push_back(std::move(img));
        else std::fprintf(stderr, "skipping %s\n", f.c_str());
    }
    for (const Image &img : g_images) {
        const Image *p = &img;
        benchmark::RegisterBenchmark((img.name + "/inflate").c_str(), [p](benchmark::State &s) {
            std::vector<unsigned char> out(p->inflated_size);
            timed(s, p->name + "/inflate", p->inflated_size, [&] { inflate_all(*p, out.data()); });
        })->Unit(benchmark::kMillisecond);
        register_decode(p, "native", [p, scratch = std::make_shared<DecodeScratch>()] {
            return decode(*p, false, scratch.get());
        });
        register_decode(p, "rgba8", [p, scratch = std::make_shared<DecodeScratch>()] {
            return decode(*p, true, scratch.get());
        });
        for (size_t piece : {size_t(4096), size_t(1)}) {
            register_decode(p, "push" + std::to_string(piece),
                            [p, piece, scratch = std::make_shared<PushScratch>()] {
                                return push_decode(*p, piece, scratch.get());
                            });
        }
    }
    benchmark::RunSpecifiedBenchmarks();

    std::printf("\n%-36s %10s %10s %10s\n", "file", "inflate ms", "native/x", "rgba8/x");
    double log_native = 0, log_rgba = 0;
    int n = 0;
    for (const Image &img : g_images) {
        double inf = g_seconds[img.name + "/inflate"];
        double nat = g_seconds[img.name + "/native"];
        double rgb = g_seconds[img.name + "/rgba8"];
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

    std::printf("\n%-36s %10s %10s %10s %10s %10s %10s %10s\n", "file", "input KiB", "native ms",
                "push4096/x", "push1/x", "push1 ns/B", "peak KiB", "push +KiB");
    double log_push = 0;
    int m = 0;
    for (const Image &img : g_images) {
        double nat = g_seconds[img.name + "/native"];
        double p4 = g_seconds[img.name + "/push4096"];
        double p1 = g_seconds[img.name + "/push1"];
        if (nat <= 0 || p4 <= 0 || p1 <= 0) continue;
        Tally tally, seq_tally;
        PushScratch scratch;
        push_decode(img, 4096, &scratch, &tally);
        decode(img, false, &scratch.rows, &seq_tally);
        const size_t seq_peak = seq_tally.peak;
        std::printf("%-36s %10.1f %10.2f %10.3f %10.3f %10.2f %10.1f %10.1f\n", img.name.c_str(),
                    img.file.size() / 1024.0, nat * 1e3, p4 / nat, p1 / nat,
                    p1 * 1e9 / double(img.file.size()), seq_peak / 1024.0,
                    (double(tally.peak) - double(seq_peak)) / 1024.0);
        log_push += std::log(p4 / nat);
        ++m;
    }
    if (m > 0) std::printf("%-36s %10s %10s %10.3f\n", "geometric mean", "", "", std::exp(log_push / m));
    benchmark::Shutdown();
    return 0;
}
