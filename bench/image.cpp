// The one-call layer against the png_* interface it is built on.
//
//   bench_image [--benchmark_min_time=0.3] [file.png ...]
//
// For each file (default: the real-world corpus):
//   png_rgba8 / layer_rgba8   - a whole decode to 8-bit RGBA, through the
//                               png_* read loop and through lumora_decode,
//                               with the same requests;
//   png_native / layer_native - the same at the file's own layout;
//   reduce9 / reduce9x        - lumora_encode of the decoded image with
//                               lossless_reduce at level 9, one deflate
//                               thread per core, adaptive filters and the
//                               exhaustive filter choice.
// It prints each layer decode's fastest run as a ratio to the png_* one,
// with the geometric means, and the encodes' sizes against the file's.
#include "bench/corpus_bench.h"
#include "image/lumora/image.h"

#include <cmath>
#include <fstream>
#include <iterator>

using namespace lumora_bench;

namespace {

struct File {
    std::string name;
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> native;  // decoded by the layer, for the encodes
    lumora_image *image = nullptr;
};

bool load(const std::string &path, File *f) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    f->bytes.assign(std::istreambuf_iterator<char>(in), {});
    f->name = path.substr(path.find_last_of('/') + 1);
    lumora_decode_options o;
    lumora_decode_options_init(&o);
    o.format = LUMORA_FORMAT_NATIVE;
    o.keep_unknown = 1;
    lumora_source src = lumora_source_memory(f->bytes.data(), f->bytes.size());
    return lumora_decode(&src, &o, &f->image, nullptr) == LUMORA_OK;
}

// The requests lumora_decode issues for RGBA8 (format.cpp), written out.
void rgba8_requests(png_struct *ctx, png_info *info) {
    const int ct = png_get_color_type(ctx, info);
    const bool alpha = (ct & PNG_COLOR_MASK_ALPHA) || png_get_valid(ctx, info, PNG_VALID_tRNS);
    png_set_expand(ctx);
    if (png_get_bit_depth(ctx, info) == 16) png_set_strip_16(ctx);
    if (!(ct & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(ctx);
    if (!alpha) png_set_add_alpha(ctx, 0xffff, PNG_FILLER_TRAILING);
}

// The png_* read loop: rows into one buffer of the program's, as
// lumora_decode does.
struct PngRead {
    MemorySource src;
    png_struct *ctx;
    png_info *info;
    unsigned char *pixels;
    unsigned char **rows;
};

bool png_decode(const File &f, bool rgba8) {
    PngRead *r = static_cast<PngRead *>(std::calloc(1, sizeof(PngRead)));
    r->src = MemorySource{f.bytes.data(), f.bytes.size(), 0};
    r->ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, nullptr, nullptr, nullptr);
    r->info = png_create_info_struct(r->ctx);
    bool ok = false;
    if (setjmp(png_jmpbuf(r->ctx)) == 0) {
        png_set_read_fn(r->ctx, &r->src, memory_read);
        png_read_info(r->ctx, r->info);
        if (rgba8) rgba8_requests(r->ctx, r->info);
        png_set_interlace_handling(r->ctx);
        png_read_update_info(r->ctx, r->info);
        size_t rb = png_get_rowbytes(r->ctx, r->info);
        uint32_t h = png_get_image_height(r->ctx, r->info);
        r->pixels = static_cast<unsigned char *>(std::malloc(rb * h));
        r->rows = static_cast<unsigned char **>(std::malloc(sizeof(unsigned char *) * h));
        for (uint32_t y = 0; y < h; ++y) r->rows[y] = r->pixels + y * rb;
        png_read_image(r->ctx, r->rows);
        png_read_end(r->ctx, nullptr);
        ok = true;
    }
    png_destroy_read_struct(&r->ctx, &r->info, nullptr);
    std::free(r->pixels);
    std::free(r->rows);
    std::free(r);
    return ok;
}

bool layer_decode(const File &f, lumora_format format) {
    lumora_decode_options o;
    lumora_decode_options_init(&o);
    o.format = format;
    lumora_source src = lumora_source_memory(f.bytes.data(), f.bytes.size());
    lumora_image *img = nullptr;
    bool ok = lumora_decode(&src, &o, &img, nullptr) == LUMORA_OK;
    lumora_image_free(img);
    return ok;
}

std::map<std::string, size_t> &sizes() {
    static std::map<std::string, size_t> s;
    return s;
}

size_t layer_encode(const File &f, int filter) {
    lumora_encode_options o;
    lumora_encode_options_init(&o);
    o.level = 9;
    o.threads = 0;  // one per core, as lumora recompress
    o.filter = filter;
    o.lossless_reduce = 1;
    o.metadata = &f.image->metadata;
    lumora_pixels v = lumora_image_view(f.image);
    unsigned char *png = nullptr;
    size_t size = 0;
    if (lumora_encode(&v, &o, &png, &size, nullptr) != LUMORA_OK) return 0;
    lumora_free(nullptr, png);
    return size;
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<File> files = load_images<File>(argc, argv, load);
    for (const File &f : files) {
        const File *p = &f;
        benchmark::RegisterBenchmark((f.name + "/png_rgba8").c_str(), [p](benchmark::State &s) {
            timed(s, p->name + "/png_rgba8", p->bytes.size(), [p] { png_decode(*p, true); });
        });
        benchmark::RegisterBenchmark((f.name + "/layer_rgba8").c_str(), [p](benchmark::State &s) {
            timed(s, p->name + "/layer_rgba8", p->bytes.size(),
                  [p] { layer_decode(*p, LUMORA_FORMAT_RGBA8); });
        });
        benchmark::RegisterBenchmark((f.name + "/png_native").c_str(), [p](benchmark::State &s) {
            timed(s, p->name + "/png_native", p->bytes.size(), [p] { png_decode(*p, false); });
        });
        benchmark::RegisterBenchmark((f.name + "/layer_native").c_str(), [p](benchmark::State &s) {
            timed(s, p->name + "/layer_native", p->bytes.size(),
                  [p] { layer_decode(*p, LUMORA_FORMAT_NATIVE); });
        });
        for (int exhaustive : {0, 1}) {
            std::string kind = exhaustive ? "/reduce9x" : "/reduce9";
            benchmark::RegisterBenchmark((f.name + kind).c_str(), [p, kind, exhaustive](benchmark::State &s) {
                int filter = exhaustive ? LUMORA_FILTER_EXHAUSTIVE : LUMORA_FILTER_ADAPTIVE;
                timed(s, p->name + kind, p->bytes.size(),
                      [&] { sizes()[p->name + kind] = layer_encode(*p, filter); });
            })->Iterations(1);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    auto &runs = fastest_runs();
    std::printf("\n%-36s %9s %9s %12s %12s %8s %8s\n", "file", "rgba8", "native", "size",
                "reduce9", "s", "reduce9x");
    double log_rgba = 0, log_native = 0;
    int n = 0;
    for (const File &f : files) {
        double rgba = runs[f.name + "/layer_rgba8"] / runs[f.name + "/png_rgba8"];
        double native = runs[f.name + "/layer_native"] / runs[f.name + "/png_native"];
        log_rgba += std::log(rgba);
        log_native += std::log(native);
        ++n;
        std::printf("%-36s %8.3fx %8.3fx %12zu %12zu %8.2f %8zu\n", f.name.c_str(), rgba, native,
                    f.bytes.size(), sizes()[f.name + "/reduce9"], runs[f.name + "/reduce9"],
                    sizes()[f.name + "/reduce9x"]);
    }
    if (n > 0)
        std::printf("%-36s %8.3fx %8.3fx   (layer / png_*, geometric mean)\n", "all",
                    std::exp(log_rgba / n), std::exp(log_native / n));
    for (File &f : files) lumora_image_free(f.image);
    return 0;
}
