// Text entries: the growing entry array of the record and one block per
// entry holding its key and text.
#include "info/store.h"

namespace lumora {
namespace info {
namespace {

// Spare entries added whenever the array grows, so single-entry additions
// (one per text chunk read) do not reallocate every time.
constexpr int kSpareEntries = 8;

// Makes room for `count` more entries.  False when memory ran out or the
// size does not fit; the record is then unchanged.
bool reserve_text(png_struct *ctx, png_info *info, int count) {
    const int64_t used = info->text == nullptr ? 0 : info->text_count;
    if (info->text != nullptr && used + count <= info->text_capacity) return true;
    const int64_t wanted = used + count + kSpareEntries;
    if (wanted > INT32_MAX) return false;
    auto *array = alloc_array_warn<png_text_entry>(ctx, static_cast<uint64_t>(wanted));
    if (array == nullptr) return false;
    if (info->text != nullptr) {
        std::memcpy(array, info->text, static_cast<size_t>(used) * sizeof *array);
        png_free(ctx, info->text);
    } else {
        info->text_count = 0;
        info->owned_data |= PNG_OWN_TEXT;
    }
    info->text = array;
    info->text_capacity = static_cast<int>(wanted);
    return true;
}

// Copies one entry into a block of its own; false when memory ran out.
bool store_entry(png_struct *ctx, png_info *info, const png_text_entry *src) {
    int compression = src->compression;
    // Entries copied from a record that was written carry the writer's
    // "written" marks; the copy is a new entry, still to be written.
    if (compression == PNG_TEXT_DEFLATE_WRITTEN) compression = PNG_TEXT_DEFLATE;
    if (compression == PNG_TEXT_PLAIN_WRITTEN) compression = PNG_TEXT_PLAIN;
    size_t text_len = 0;
    if (src->text == nullptr || src->text[0] == '\0')
        compression = PNG_TEXT_PLAIN;
    else
        text_len = std::strlen(src->text);
    const size_t key_len = std::strlen(src->key);

    // Key, its NUL, text, its NUL, and room to spare as the block has always
    // been sized.
    uint64_t bytes64;
    uint32_t bytes;
    if (!add_u64(key_len, text_len, &bytes64) || !add_u64(bytes64, 4, &bytes64) ||
        !to_u32(bytes64, &bytes))
        return false;
    char *block = static_cast<char *>(png_malloc_warn(ctx, bytes));
    if (block == nullptr) return false;
    std::memcpy(block, src->key, key_len);
    block[key_len] = '\0';
    char *text = block + key_len + 1;
    if (text_len > 0) std::memcpy(text, src->text, text_len);
    text[text_len] = '\0';

    png_text_entry *dst = &info->text[info->text_count];
    dst->compression = compression;
    dst->key = block;
    dst->text = text;
    dst->text_length = static_cast<uint32_t>(text_len);
    ++info->text_count;
    return true;
}

}  // namespace
}  // namespace info
}  // namespace lumora

using namespace lumora::info;

extern "C" {

int png_set_text_2(png_struct *ctx, png_info *info, const png_text_entry *entries, int count) {
    if (ctx == nullptr || info == nullptr || entries == nullptr || count <= 0) return 0;
    if (!reserve_text(ctx, info, count)) return 1;
    for (int i = 0; i < count; ++i) {
        const png_text_entry *e = &entries[i];
        if (e->key == nullptr) continue;
        if (e->compression > 0) {
            png_warning(ctx, "iTXt chunk not supported.");
            continue;
        }
        if (!store_entry(ctx, info, e)) return 1;
    }
    return 0;
}

void png_set_text(png_struct *ctx, png_info *info, const png_text_entry *entries, int count) {
    if (png_set_text_2(ctx, info, entries, count) != 0)
        png_error(ctx, "Insufficient memory to store text");
}

}  // extern "C"
