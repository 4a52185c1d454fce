// Fuzz target: one input is decoded as stored and with a set of colour
// transformations, through the whole-image and the row-by-row loop.  Built
// as a libFuzzer target with clang (-DLUMORA_FUZZ=ON), and otherwise as a
// replay program that the test suite runs over the corpus.
#include "core/png.h"
#include "tests/common/memory_source.h"

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using Input = lumora_test::MemorySource;
using lumora_test::memory_read;

void quiet(png_struct *, const char *) {}

// What a decode holds after its recovery point is armed, kept in memory so
// it is well defined after a longjmp.
struct Decode {
    Input in;
    png_struct *ctx;
    png_info *info;
    unsigned char *pixels;
};

void decode(const uint8_t *data, size_t size, int variant) {
    static Decode d;
    d = Decode{{data, size, 0}, nullptr, nullptr, nullptr};
    d.ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, nullptr, quiet, quiet);
    if (d.ctx == nullptr) return;
    d.info = png_create_info_struct(d.ctx);
    if (setjmp(png_jmpbuf(d.ctx))) {
        std::free(d.pixels);
        png_destroy_read_struct(&d.ctx, &d.info, nullptr);
        return;
    }
    png_struct *ctx = d.ctx;
    png_set_read_fn(ctx, &d.in, memory_read);
    // Bounded images and chunk data, so one input cannot ask for gigabytes.
    png_set_user_limits(ctx, 2048, 2048);
    png_set_chunk_limits(ctx, 1u << 20, 4u << 20, 100);
    png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_IF_SAFE, nullptr, 0);
    png_read_info(ctx, d.info);
    if (variant == 1) {
        png_set_expand(ctx);
        png_set_strip_16(ctx);
        png_set_gray_to_rgb(ctx);
        png_set_add_alpha(ctx, 0xff, PNG_FILLER_TRAILING);
    } else if (variant == 2) {
        png_color_value bg = {0, 120, 60, 30, 90};
        png_set_gamma(ctx, 2.2, 0.45455);
        png_set_background(ctx, &bg, PNG_BKGD_GAMMA_DISPLAY, 0, 1.0);
        png_set_rgb_to_gray_fixed(ctx, PNG_GRAY_ACTION_NONE, -1, -1);
        png_set_packing(ctx);
        png_set_swap(ctx);
    }
    const int passes = png_set_interlace_handling(ctx);
    png_read_update_info(ctx, d.info);
    const size_t rowbytes = png_get_rowbytes(ctx, d.info);
    const uint32_t height = png_get_image_height(ctx, d.info);
    d.pixels = static_cast<unsigned char *>(std::calloc(rowbytes ? rowbytes : 1, 1));
    for (int p = 0; p < passes; ++p) {
        for (uint32_t y = 0; y < height; ++y) png_read_row(ctx, d.pixels, nullptr);
    }
    png_read_end(ctx, d.info);
    std::free(d.pixels);
    d.pixels = nullptr;
    png_destroy_read_struct(&d.ctx, &d.info, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (int variant = 0; variant < 3; ++variant) decode(data, size, variant);
    return 0;
}
