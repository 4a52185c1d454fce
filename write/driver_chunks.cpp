// Unknown chunks and text entries of the information record, as the writing
// driver places them.
#include "write/driver_chunks.h"

#include "core/priv.h"

namespace lumora::write {

namespace {

// Plain range tests, unlike isalpha, do not depend on the process's locale.
bool ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A name the writer may emit for an unknown chunk: four letters, and none
// of the chunks whose placement the writer itself owns.
bool writable_name(const char *name) {
    // Stops at the first byte that is not a letter, so a shorter terminated name is refused at its
    // terminator and nothing after it is read.
    for (int i = 0; i < 4; ++i)
        if (!ascii_letter(static_cast<unsigned char>(name[i]))) return false;
    static constexpr const char *kOwn[] = {"IHDR", "PLTE", "IDAT", "IEND"};
    // The comparison is case-sensitive and covers exactly four bytes: "IDAT" is refused, while
    // "iDAT" counts as another chunk and passes.
    for (const char *own : kOwn)
        if (std::memcmp(name, own, 4) == 0) return false;
    return true;
}

}  // namespace

Place place_of(uint8_t location) {
    // The latest stage has to be tested first because mode bits accumulate: a chunk stored after
    // both PLTE and IDAT carries both bits, and testing PLTE first would move it ahead of the
    // image data.
    if ((location & (PNG_MODE_IDAT | PNG_MODE_AFTER_IDAT)) != 0) return Place::kAfterImage;
    if ((location & PNG_MODE_PLTE) != 0) return Place::kBeforeImage;
    return Place::kBeforePalette;
}

void write_unknown_chunks(png_struct *ctx, const png_info *info, Place where) {
    if (info->unknown_chunks == nullptr) return;
    for (uint32_t i = 0; i < info->unknown_chunk_count; ++i) {
        const png_unknown_record *chunk = &info->unknown_chunks[i];
        // Each location maps to exactly one Place, so calls for different places never write the
        // same record twice.
        if (place_of(chunk->location) != where) continue;
        if (!writable_name(chunk->name)) {
            png_warning(ctx, "Ignoring unknown chunk with an invalid or reserved name");
            continue;
        }
        const auto *type = reinterpret_cast<const unsigned char *>(chunk->name);
        const int keep = png_handle_as_unknown(ctx, type);
        // This comes before the copy-safety test, so a keep setting of "never" drops even a
        // safe-to-copy chunk.
        if (keep == PNG_CHUNK_KEEP_NEVER) continue;
        // Bit 0x20 is the ASCII lowercase bit, which PNG uses in the fourth letter to mark a chunk
        // as safe to copy: 'd' (0x64) has it, 'D' (0x44) does not. An unsafe chunk needs either
        // the "always" setting or the context's PNG_CTX_KEEP_UNSAFE flag.
        const bool safe_to_copy = (type[3] & 0x20) != 0;
        if (!safe_to_copy && keep != PNG_CHUNK_KEEP_ALWAYS &&
            (ctx->flags & PNG_CTX_KEEP_UNSAFE) == 0)
            continue;
        // A record whose data could not be stored has a name only.
        if (chunk->data == nullptr && chunk->size != 0) continue;
        // A null data pointer can still arrive here with size 0, which gives a valid chunk with an
        // empty body.
        png_write_chunk(ctx, chunk->name, chunk->data, chunk->size);
    }
}

void write_text_entries(png_struct *ctx, png_info *info) {
    if (info->text == nullptr) return;
    for (int i = 0; i < info->text_count; ++i) {
        png_text_entry *e = &info->text[i];
        // Each branch replaces the code it handled, and codes that match no branch are left alone.
        // The marks live in the record itself, which is why info is not const here.
        if (e->compression > 0) {
            png_warning(ctx, "Unable to write international text");
            e->compression = PNG_TEXT_PLAIN_WRITTEN;
        } else if (e->compression == PNG_TEXT_DEFLATE) {
            png_write_zTXt(ctx, e->key, e->text, 0, PNG_TEXT_DEFLATE);
            e->compression = PNG_TEXT_DEFLATE_WRITTEN;
        } else if (e->compression == PNG_TEXT_PLAIN) {
            png_write_tEXt(ctx, e->key, e->text, 0);
            e->compression = PNG_TEXT_PLAIN_WRITTEN;
        }
    }
}

void reset_text_marks(png_info *info) {
    if (info->text == nullptr) return;
    for (int i = 0; i < info->text_count; ++i) {
        png_text_entry *e = &info->text[i];
        // Codes other than the two written marks pass through unchanged, so resetting a record
        // twice has no further effect.
        if (e->compression == PNG_TEXT_DEFLATE_WRITTEN) e->compression = PNG_TEXT_DEFLATE;
        if (e->compression == PNG_TEXT_PLAIN_WRITTEN) e->compression = PNG_TEXT_PLAIN;
    }
}

}  // namespace lumora::write
