// Handlers of the text chunks tEXt and zTXt.
#include "read/chunk_table.h"
#include "read/reader.h"

using namespace lumora;
using namespace lumora::read;

extern "C" {

void png_handle_tEXt(png_struct *ctx, png_info *info, uint32_t length) {
    if (!ancillary_checks(ctx, info, length, rule(Chunk::tEXt))) return;
    char *data = read_chunk_data(ctx, length, "No memory to process text chunk.");
    if (data == nullptr) return;

    // Keyword up to the first NUL; the text after it, empty when the only
    // NUL is the one put after the data.
    char *text = data + std::strlen(data);
    if (text < data + length) ++text;

    png_text_entry *entry =
        static_cast<png_text_entry *>(alloc_held_warn(ctx, sizeof(png_text_entry)));
    if (entry == nullptr) {
        png_warning(ctx, "Not enough memory to process text chunk.");
        free_held(ctx, data);
        return;
    }
    entry->compression = PNG_TEXT_PLAIN;
    entry->key = data;
    entry->text = text;
    entry->text_length = static_cast<uint32_t>(std::strlen(text));

    int failed = png_set_text_2(ctx, info, entry, 1);
    free_held(ctx, entry);
    free_held(ctx, data);
    if (failed) {
        png_warning(ctx, "Insufficient memory to process text chunk.");
        return;
    }
    note_kept(ctx, length);
}

void png_handle_zTXt(png_struct *ctx, png_info *info, uint32_t length) {
    if (!ancillary_checks(ctx, info, length, rule(Chunk::zTXt))) return;
    char *data = read_chunk_data(ctx, length, "Out of memory processing zTXt chunk.");
    if (data == nullptr) return;

    uint32_t key_length = static_cast<uint32_t>(std::strlen(data));
    int compression;
    uint32_t prefix;
    if (key_length >= length) {
        png_warning(ctx, "Zero length zTXt chunk");
        compression = PNG_TEXT_PLAIN;
        prefix = length;
    } else {
        // The method byte follows the keyword's NUL (when that NUL ends the
        // data, the byte is the NUL put after it and the payload is empty).
        if (data[key_length + 1] != 0) {
            png_warning(ctx, "Unknown compression type in zTXt chunk");
        }
        compression = PNG_TEXT_DEFLATE;
        prefix = key_length + 2;
    }

    uint32_t total = 0;
    char *buf = png_decompress_chunk(ctx, compression, data, length, prefix, &total);
    if (buf == nullptr) return;  // over the reader's limits, already reported

    png_text_entry *entry =
        static_cast<png_text_entry *>(alloc_held_warn(ctx, sizeof(png_text_entry)));
    if (entry == nullptr) {
        png_warning(ctx, "Not enough memory to process zTXt chunk.");
        free_held(ctx, buf);
        return;
    }
    entry->compression = compression;
    entry->key = buf;
    entry->text = buf + prefix;
    entry->text_length = total;

    int failed = png_set_text_2(ctx, info, entry, 1);
    free_held(ctx, entry);
    free_held(ctx, buf);
    if (failed) png_error(ctx, "Insufficient memory to store zTXt chunk.");
    note_kept(ctx, uint64_t{total} + 1);
}

}  // extern "C"
