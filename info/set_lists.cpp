// Setters of the record's lists: suggested palettes, unknown chunks, and the
// whole image's row pointers.
//
// The lists grow by a new array holding the old items, which is stored in the
// record before any item is added; each item is counted as soon as its first
// block is linked into it.  So at every allocation (and at every warning,
// whose callback may leave by a jump) the record lists exactly what it owns
// and destroying it frees each block once.
#include "info/store.h"

namespace lumora {
namespace info {
namespace {

// Replaces the record's array of `old_count` items by one of `old_count` +
// `more` items (the old ones copied, the new ones cleared).  NULL when the
// size does not fit or memory ran out; the record is then unchanged.
template <class T>
T *grow_list(png_struct *ctx, T *old, uint32_t old_count, uint64_t more) {
    uint64_t total;
    if (!add_u64(old_count, more, &total) || total > UINT32_MAX) return nullptr;
    T *array = alloc_array_warn<T>(ctx, total);
    if (array == nullptr) return nullptr;
    if (old_count != 0) std::memcpy(array, old, old_count * sizeof(T));
    return array;
}

// Checks one suggested palette before anything is allocated for the call.
// 0: acceptable; 1: missing data (the call is ignored); 2: too large.
int check_palette(const png_suggested_palette *p, uint32_t *name_bytes, uint32_t *entry_bytes) {
    if (p->name == nullptr || p->entry_count < 0) return 1;
    if (p->entry_count > 0 && p->entries == nullptr) return 1;
    if (!text_bytes(p->name, name_bytes)) return 2;
    if (!array_bytes(static_cast<uint64_t>(p->entry_count), sizeof(png_suggested_color),
                     entry_bytes))
        return 2;
    return 0;
}

}  // namespace
}  // namespace info
}  // namespace lumora

using namespace lumora;
using namespace lumora::info;

extern "C" {

void png_set_sPLT(png_struct *ctx, png_info *info, const png_suggested_palette *palettes,
                  int count) {
    if (ctx == nullptr || info == nullptr || count < 0) return;
    if (count > 0 && palettes == nullptr) return;
    uint32_t name_bytes, entry_bytes;
    for (int i = 0; i < count; ++i) {
        int verdict = check_palette(&palettes[i], &name_bytes, &entry_bytes);
        if (verdict == 1) return;
        if (verdict == 2) {
            png_warning(ctx, "No memory for sPLT palettes.");
            return;
        }
    }

    const uint32_t old_count = info->splt_palette_count;
    auto *array = grow_list(ctx, info->splt_palettes, old_count, static_cast<uint64_t>(count));
    if (array == nullptr) {
        png_warning(ctx, "No memory for sPLT palettes.");
        return;
    }
    png_free(ctx, info->splt_palettes);
    info->splt_palettes = array;
    info->owned_data |= PNG_OWN_SPLT;

    for (int i = 0; i < count; ++i) {
        const png_suggested_palette *src = &palettes[i];
        png_suggested_palette *dst = &array[info->splt_palette_count];
        check_palette(src, &name_bytes, &entry_bytes);
        dst->depth = src->depth;
        dst->name = static_cast<char *>(png_malloc(ctx, name_bytes));
        std::memcpy(dst->name, src->name, name_bytes);
        ++info->splt_palette_count;
        // An empty palette asks for no memory and keeps entries NULL.
        dst->entries = static_cast<png_suggested_color *>(png_malloc(ctx, entry_bytes));
        if (entry_bytes != 0) std::memcpy(dst->entries, src->entries, entry_bytes);
        dst->entry_count = src->entry_count;
    }
    info->valid |= PNG_VALID_sPLT;
}

void png_set_unknown_chunks(png_struct *ctx, png_info *info, const png_unknown_record *chunks,
                            int count) {
    if (ctx == nullptr || info == nullptr || chunks == nullptr || count <= 0) return;
    const uint32_t old_count = info->unknown_chunk_count;
    auto *array = grow_list(ctx, info->unknown_chunks, old_count, static_cast<uint64_t>(count));
    if (array == nullptr) {
        png_warning(ctx, "Out of memory while processing unknown chunk.");
        return;
    }
    png_free(ctx, info->unknown_chunks);
    info->unknown_chunks = array;
    info->owned_data |= PNG_OWN_UNKNOWN;

    for (int i = 0; i < count; ++i) {
        const png_unknown_record *src = &chunks[i];
        png_unknown_record *dst = &array[info->unknown_chunk_count];
        std::memcpy(dst->name, src->name, 4);
        dst->name[4] = '\0';
        dst->location = static_cast<uint8_t>(ctx->mode & 0xFF);
        ++info->unknown_chunk_count;
        // A chunk without data asks for no memory and counts as a failed
        // copy: the record keeps its name with no data.
        void *data = src->data != nullptr ? png_malloc_warn(ctx, src->size) : nullptr;
        if (data == nullptr) {
            png_warning(ctx, "Out of memory processing unknown chunk.");
            continue;
        }
        std::memcpy(data, src->data, src->size);
        dst->data = static_cast<unsigned char *>(data);
        dst->size = src->size;
    }
}

void png_set_unknown_chunk_location(png_struct *ctx, png_info *info, int index, int location) {
    if (ctx == nullptr || info == nullptr) return;
    if (index < 0 || static_cast<uint32_t>(index) >= info->unknown_chunk_count) return;
    info->unknown_chunks[index].location = static_cast<uint8_t>(location);
}

void png_set_rows(png_struct *ctx, png_info *info, unsigned char **rows) {
    if (ctx == nullptr || info == nullptr) return;
    // Rows the library allocated go; the new table is the caller's, so the
    // record must not claim it (png_free_data clears the owned bit).
    if (info->rows != rows) png_free_data(ctx, info, PNG_OWN_ROWS, 0);
    info->rows = rows;
    // The valid bit follows the table, so nothing reads rows through a NULL.
    if (rows != nullptr)
        info->valid |= PNG_VALID_IDAT;
    else
        info->valid &= ~PNG_VALID_IDAT;
}

}  // extern "C"
