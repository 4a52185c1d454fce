// Fuzz target for the writer: the input describes an image (layout, size,
// interlacing, write requests, filters, compression level, text and
// unknown chunks) and gives its pixels; the image is written, read back
// with the matching read requests, and any difference from the pixels
// written aborts.  Built as a libFuzzer target with clang (-DLUMORA_FUZZ=ON)
// and otherwise as a replay program the test suite runs over the corpus.
#include "core/png.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Layout {
    int color_type, bit_depth;
};
constexpr Layout kLayouts[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8},  {2, 16}, {3, 1},
                               {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

// Requests whose read counterpart restores every value exactly.
enum : unsigned {
    kSwap = 1, kBgr = 2, kSwapAlpha = 4, kInvertAlpha = 8, kPackswap = 16, kInvertMono = 32,
};

void quiet(png_struct *, const char *) {}

[[noreturn]] void mismatch(const char *what) {
    std::fprintf(stderr, "encode fuzzer: %s\n", what);
    std::abort();
}

struct Buffer {
    unsigned char *data;
    size_t size, capacity, pos;
};

void put(png_struct *ctx, const unsigned char *data, size_t length) {
    auto *b = static_cast<Buffer *>(png_get_io_ptr(ctx));
    if (b->capacity - b->size < length) {
        size_t cap = b->capacity * 2 + length;
        auto *grown = static_cast<unsigned char *>(std::realloc(b->data, cap));
        if (grown == nullptr) png_error(ctx, "out of memory");
        b->data = grown;
        b->capacity = cap;
    }
    std::memcpy(b->data + b->size, data, length);
    b->size += length;
}

void get(png_struct *ctx, unsigned char *out, size_t length) {
    auto *b = static_cast<Buffer *>(png_get_io_ptr(ctx));
    if (b->size - b->pos < length) png_error(ctx, "Read Error");
    std::memcpy(out, b->data + b->pos, length);
    b->pos += length;
}

void no_flush(png_struct *) {}

// Everything a run holds, in static storage so it stays well defined after
// a longjmp.
struct Run {
    Layout layout;
    uint32_t width, height;
    int interlace;
    unsigned requests;
    int row_by_row;
    uint32_t rowbytes;
    unsigned char *pixels;  // height x rowbytes, the application's rows
    unsigned char **rows;
    unsigned char *back;    // the rows read back
    unsigned char **back_rows;
    Buffer file;
    png_struct *ctx;
    png_info *info;
};

void set_requests(png_struct *ctx, unsigned r) {
    if (r & kSwap) png_set_swap(ctx);
    if (r & kBgr) png_set_bgr(ctx);
    if (r & kSwapAlpha) png_set_swap_alpha(ctx);
    if (r & kInvertAlpha) png_set_invert_alpha(ctx);
    if (r & kPackswap) png_set_packswap(ctx);
    if (r & kInvertMono) png_set_invert_mono(ctx);
}

// Writes the image; false when the writer refused it.
bool write_image(Run *run, const uint8_t *extra, size_t extra_size) {
    run->ctx = png_create_write_struct(PNG_LUMORA_VER_STRING, nullptr, quiet, quiet);
    if (run->ctx == nullptr) return false;
    run->info = png_create_info_struct(run->ctx);
    if (setjmp(png_jmpbuf(run->ctx))) {
        png_destroy_write_struct(&run->ctx, &run->info);
        return false;
    }
    png_struct *ctx = run->ctx;
    png_info *info = run->info;
    png_set_write_fn(ctx, &run->file, put, no_flush);
    png_set_IHDR(ctx, info, run->width, run->height, run->layout.bit_depth,
                 run->layout.color_type, run->interlace, 0, 0);
    if (run->layout.color_type == 3) {
        png_palette_color palette[256];
        for (int i = 0; i < 256; ++i)
            palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i ^ 0x55),
                          static_cast<uint8_t>(i * 3)};
        png_set_PLTE(ctx, info, palette, 1 << run->layout.bit_depth);
    }
    // Text and an unknown chunk made of the input's spare bytes: keywords
    // and data the writer has to clean up or carry.
    if (extra_size >= 4) {
        char key[24], text[40];
        const size_t key_len = extra_size < 23 ? extra_size : 23;
        std::memcpy(key, extra, key_len);
        key[key_len] = '\0';
        const size_t text_len = extra_size < 39 ? extra_size : 39;
        for (size_t i = 0; i < text_len; ++i) text[i] = static_cast<char>(extra[i] | 1);
        text[text_len] = '\0';
        png_text_entry entries[2] = {{PNG_TEXT_PLAIN, key, text, 0},
                                     {PNG_TEXT_DEFLATE, text, key, 0}};
        if (key[0] != '\0' && text[0] != '\0') png_set_text(ctx, info, entries, 2);
        png_unknown_record chunk{"", const_cast<unsigned char *>(extra), static_cast<uint32_t>(extra_size), 0};
        // An ancillary private name (lower-case first two letters): one the
        // reader skips, whatever the data.
        for (int i = 0; i < 4; ++i) {
            const char base = (i < 2 || (extra[i] & 0x20)) ? 'a' : 'A';
            chunk.name[i] = static_cast<char>(base + extra[i] % 26);
        }
        png_set_unknown_chunks(ctx, info, &chunk, 1);
        png_set_unknown_chunk_location(ctx, info, 0, extra[0] & 0x0F);
        png_set_filter(ctx, 0, extra[1] & 0xF8 ? extra[1] & 0xF8 : PNG_ROWFILTER_ALL);
        png_set_compression_level(ctx, extra[2] % 10);
    }
    if (run->requests & kInvertAlpha) png_set_invert_alpha(ctx);
    png_write_info(ctx, info);
    set_requests(ctx, run->requests);
    if (run->row_by_row) {
        const int passes = png_set_interlace_handling(ctx);
        for (int p = 0; p < passes; ++p)
            for (uint32_t y = 0; y < run->height; ++y) png_write_row(ctx, run->rows[y]);
    } else {
        png_write_image(ctx, run->rows);
    }
    png_write_end(ctx, info);
    png_destroy_write_struct(&run->ctx, &run->info);
    return true;
}

// Reads the file back with the matching requests; a file the writer
// produced that the reader refuses is a failure.
void read_back(Run *run) {
    run->file.pos = 0;
    run->ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, nullptr, quiet, quiet);
    if (run->ctx == nullptr) return;
    run->info = png_create_info_struct(run->ctx);
    if (setjmp(png_jmpbuf(run->ctx))) mismatch("the written file does not read back");
    png_struct *ctx = run->ctx;
    png_set_read_fn(ctx, &run->file, get);
    png_read_info(ctx, run->info);
    set_requests(ctx, run->requests);
    png_set_interlace_handling(ctx);
    png_read_update_info(ctx, run->info);
    if (png_get_rowbytes(ctx, run->info) != run->rowbytes) mismatch("row size differs");
    png_read_image(ctx, run->back_rows);
    png_read_end(ctx, nullptr);
    png_destroy_read_struct(&run->ctx, &run->info, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    static Run run;
    run = Run{};
    // The description comes from a hash of the whole input, so inputs
    // that share their first bytes (every PNG file does) still describe
    // different images.
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    const uint8_t d[4] = {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8),
                          static_cast<uint8_t>(h >> 16), static_cast<uint8_t>(h >> 24)};
    run.layout = kLayouts[d[0] % (sizeof kLayouts / sizeof kLayouts[0])];
    run.interlace = d[1] & 1;
    run.row_by_row = (d[1] >> 1) & 1;
    run.requests = d[1] >> 2;
    run.width = 1 + d[2] % 40;
    run.height = 1 + d[3] % 40;
    const Layout l = run.layout;
    const bool alpha = (l.color_type & 4) != 0, color = (l.color_type & 2) != 0;
    if (l.bit_depth != 16) run.requests &= ~kSwap;
    if (!color || l.color_type == 3) run.requests &= ~kBgr;
    if (!alpha) run.requests &= ~(kSwapAlpha | kInvertAlpha);
    if (l.bit_depth >= 8) run.requests &= ~kPackswap;
    if (color || l.color_type == 3) run.requests &= ~kInvertMono;

    const int channels = l.color_type == 2 ? 3 : l.color_type == 4 ? 2 : l.color_type == 6 ? 4 : 1;
    const uint32_t bits = run.width * static_cast<uint32_t>(channels * l.bit_depth);
    run.rowbytes = (bits + 7) / 8;
    const size_t image = size_t{run.rowbytes} * run.height;
    run.pixels = static_cast<unsigned char *>(std::calloc(image, 1));
    run.back = static_cast<unsigned char *>(std::calloc(image, 1));
    run.rows = static_cast<unsigned char **>(std::calloc(run.height, sizeof(void *)));
    run.back_rows = static_cast<unsigned char **>(std::calloc(run.height, sizeof(void *)));
    // Pixels from the input (repeated to fill).
    const uint8_t *px = data;
    const size_t px_size = size;
    for (size_t i = 0; i < image; ++i) run.pixels[i] = px_size ? px[i % px_size] : 0;
    for (uint32_t y = 0; y < run.height; ++y) {
        run.rows[y] = run.pixels + size_t{y} * run.rowbytes;
        run.back_rows[y] = run.back + size_t{y} * run.rowbytes;
        // Padding bits of a packed row are not pixels, and a palette
        // index must lie inside the palette (it always does: full size).
        const uint32_t used = bits % 8;
        if (used != 0) run.rows[y][run.rowbytes - 1] &= static_cast<unsigned char>(0xFF << (8 - used));
        if (used != 0 && (run.requests & kPackswap))
            run.rows[y][run.rowbytes - 1] = static_cast<unsigned char>(
                run.rows[y][run.rowbytes - 1] >> (8 - used));
    }
    if (!write_image(&run, px, px_size < 64 ? px_size : 64)) mismatch("a valid image was refused");
    read_back(&run);
    // The bits after a packed row's last pixel are written 0, and a read
    // with invert-mono inverts them with the rest: only pixels compare.
    const uint32_t used = bits % 8;
    const unsigned char pixel_bits = static_cast<unsigned char>(
        (run.requests & kPackswap) ? 0xFFu >> (8 - used) : 0xFF00u >> used);
    for (uint32_t y = 0; used != 0 && y < run.height; ++y) run.back_rows[y][run.rowbytes - 1] &= pixel_bits;
    if (std::memcmp(run.pixels, run.back, image) != 0) mismatch("pixels differ");
    std::free(run.file.data);
    std::free(run.pixels);
    std::free(run.back);
    std::free(run.rows);
    std::free(run.back_rows);
    return 0;
}
