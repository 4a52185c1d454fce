// Peak heap of a decode, counted through the codec's own allocator hooks:
// the same datastream read by the sequential reader (row by row) and pushed
// to the progressive reader in pieces of a given size, each returning the
// largest number of bytes it had allocated at one time.  Header-only, so
// that the tests and the benchmarks share it.
#ifndef LUMORA_TESTS_COMMON_PEAK_HEAP_H
#define LUMORA_TESTS_COMMON_PEAK_HEAP_H

#include "core/png.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lumora_test {

// Bytes live and their peak; each block carries its size in front.
struct HeapTally {
    size_t live = 0;
    size_t peak = 0;
};

inline void *tally_malloc(png_struct *ctx, uint32_t size) {
    auto *t = static_cast<HeapTally *>(png_get_mem_ptr(ctx));
    auto *block = static_cast<size_t *>(std::malloc(size_t(size) + 2 * sizeof(size_t)));
    if (block == nullptr) return nullptr;
    block[0] = size;
    t->live += size;
    t->peak = std::max(t->peak, t->live);
    return block + 2;
}

inline void tally_free(png_struct *ctx, void *p) {
    if (p == nullptr) return;
    size_t *block = static_cast<size_t *>(p) - 2;
    static_cast<HeapTally *>(png_get_mem_ptr(ctx))->live -= block[0];
    std::free(block);
}

// How both readers are set up.
struct HeapSetup {
    bool keep_unknown = false;  // unknown chunks kept (PNG_CHUNK_KEEP_IF_SAFE)
    const char *ignore = nullptr;  // one known chunk the caller asks to skip
};

// The peak, and whether the decode reached the end of the image.
struct HeapPeak {
    size_t bytes = 0;
    bool complete = false;
};

namespace peak_heap_detail {

// What one read touches after its recovery point, on the heap so that its
// values are defined after a jump.
struct Read {
    HeapTally tally;
    const std::vector<unsigned char> *file = nullptr;
    size_t pos = 0;
    std::vector<unsigned char> row;
    bool ended = false;
};

inline void source(png_struct *ctx, unsigned char *out, size_t length) {
    auto *r = static_cast<Read *>(png_get_io_ptr(ctx));
    if (r->file->size() - r->pos < length) png_error(ctx, "Read Error");
    std::memcpy(out, r->file->data() + r->pos, length);
    r->pos += length;
}

inline png_struct *create(Read *r, const HeapSetup &setup) {
    png_struct *ctx = png_create_read_struct_2(PNG_LUMORA_VER_STRING, nullptr,
                                               [](png_struct *c, const char *) {
                                                   longjmp(png_jmpbuf(c), 1);
                                               },
                                               [](png_struct *, const char *) {}, &r->tally,
                                               tally_malloc, tally_free);
    if (ctx == nullptr) return nullptr;
    if (setup.keep_unknown) png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_IF_SAFE, nullptr, 0);
    if (setup.ignore != nullptr) {
        png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_NEVER,
                                    reinterpret_cast<const unsigned char *>(setup.ignore), 1);
    }
    return ctx;
}

// Rows in the file's layout, interlacing undone; one row buffer of the
// application's (not counted: it is not the codec's).
inline void start_rows(png_struct *ctx, png_info *info, Read *r) {
    png_set_interlace_handling(ctx);
    png_read_update_info(ctx, info);
    r->row.assign(png_get_rowbytes(ctx, info) + 1, 0);
}

inline void on_info(png_struct *ctx, png_info *info) {
    start_rows(ctx, info, static_cast<Read *>(png_get_progressive_ptr(ctx)));
}
inline void on_row(png_struct *ctx, unsigned char *row, uint32_t, int) {
    auto *r = static_cast<Read *>(png_get_progressive_ptr(ctx));
    png_progressive_combine_row(ctx, r->row.data(), row);
}
inline void on_end(png_struct *ctx, png_info *) {
    static_cast<Read *>(png_get_progressive_ptr(ctx))->ended = true;
}

inline void run_sequential(png_struct *ctx, png_info *info, Read *r) {
    if (setjmp(png_jmpbuf(ctx))) return;
    png_set_read_fn(ctx, r, source);
    png_read_info(ctx, info);
    start_rows(ctx, info, r);
    const int passes = png_set_interlace_handling(ctx);
    const uint32_t height = png_get_image_height(ctx, info);
    for (int p = 0; p < passes; ++p) {
        for (uint32_t y = 0; y < height; ++y) png_read_row(ctx, r->row.data(), nullptr);
    }
    png_read_end(ctx, info);
    r->ended = true;
}

inline void run_pushed(png_struct *ctx, png_info *info, Read *r, size_t piece) {
    if (setjmp(png_jmpbuf(ctx))) return;
    png_set_progressive_read_fn(ctx, r, on_info, on_row, on_end);
    unsigned char *data = const_cast<unsigned char *>(r->file->data());
    for (size_t at = 0; at < r->file->size(); at += piece) {
        png_process_data(ctx, info, data + at, std::min(piece, r->file->size() - at));
    }
}

template <class Run>
HeapPeak measure(const std::vector<unsigned char> &file, const HeapSetup &setup, Run run) {
    Read *r = new Read;
    r->file = &file;
    png_struct *ctx = create(r, setup);
    png_info *info = ctx != nullptr ? png_create_info_struct(ctx) : nullptr;
    if (info != nullptr) run(ctx, info, r);
    png_destroy_read_struct(&ctx, &info, nullptr);
    const HeapPeak out{r->tally.peak, r->ended};
    delete r;
    return out;
}

}  // namespace peak_heap_detail

// Peak heap of a sequential decode read row by row.
inline HeapPeak peak_heap_sequential(const std::vector<unsigned char> &file, const HeapSetup &setup) {
    return peak_heap_detail::measure(file, setup, peak_heap_detail::run_sequential);
}

// Peak heap of the same decode pushed in pieces of `piece` bytes.
inline HeapPeak peak_heap_pushed(const std::vector<unsigned char> &file, const HeapSetup &setup,
                               size_t piece) {
    return peak_heap_detail::measure(file, setup,
                                     [piece](png_struct *ctx, png_info *info, peak_heap_detail::Read *r) {
                                         peak_heap_detail::run_pushed(ctx, info, r, piece);
                                     });
}

}  // namespace lumora_test

#endif
