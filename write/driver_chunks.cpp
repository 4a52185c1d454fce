// Unknown chunks and text entries of the information record, as the writing
// driver places them.
#include "write/driver_chunks.h"

#include "core/priv.h"

#include <climits>

namespace lumora::write {

namespace {

// Plain range tests, unlike isalpha, do not depend on the process's locale.
bool ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A name the writer may emit for an unknown chunk: four letters, and none
// of the chunks whose placement the writer itself owns (acTL, fcTL and
// fdAT too when it writes an animation), nor the draft-era names of mDCV
// and cLLI, which it never writes.
bool writable_name(const char *name, bool animation) {
    for (int i = 0; i < 4; ++i)
        if (!ascii_letter(static_cast<unsigned char>(name[i]))) return false;
    static constexpr const char *kOwn[] = {"IHDR", "PLTE", "IDAT", "IEND", "mDCv", "cLLi"};
    for (const char *own : kOwn)
        if (std::memcmp(name, own, 4) == 0) return false;
    // An animation the writer makes has its own acTL, fcTL and fdAT.
    static constexpr const char *kAnimation[] = {"acTL", "fcTL", "fdAT"};
    for (const char *own : kAnimation)
        if (animation && std::memcmp(name, own, 4) == 0) return false;
    return true;
}

// cICP, mDCV, cLLI and eXIf set in the record: an unknown chunk of the
// same name would be a second copy.
bool written_from_record(const png_info *info, const char *name) {
    static constexpr struct {
        const char *name;
        uint32_t bit;
    } kRecorded[] = {{"cICP", PNG_VALID_cICP},
                     {"mDCV", PNG_VALID_mDCV},
                     {"cLLI", PNG_VALID_cLLI},
                     {"eXIf", PNG_VALID_eXIf}};
    for (const auto &r : kRecorded)
        if (std::memcmp(name, r.name, 4) == 0) return (info->valid & r.bit) != 0;
    return false;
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
        if (place_of(chunk->location) != where) continue;
        if (!writable_name(chunk->name, (info->valid & PNG_VALID_acTL) != 0)) {
            png_warning(ctx, "Ignoring unknown chunk with an invalid or reserved name");
            continue;
        }
        // A chunk the record also holds as data is written from the data.
        if (written_from_record(info, chunk->name)) continue;
        const auto *type = reinterpret_cast<const unsigned char *>(chunk->name);
        const int keep = png_handle_as_unknown(ctx, type);
        if (keep == PNG_CHUNK_KEEP_NEVER) continue;
        const bool safe_to_copy = (type[3] & 0x20) != 0;
        if (!safe_to_copy && keep != PNG_CHUNK_KEEP_ALWAYS &&
            (ctx->flags & PNG_CTX_KEEP_UNSAFE) == 0)
            continue;
        // A record whose data could not be stored has a name only.
        if (chunk->data == nullptr && chunk->size != 0) continue;
        png_write_chunk(ctx, chunk->name, chunk->data, chunk->size);
    }
}

namespace {

// International text (codes above 0) cannot be written; an entry refused
// once in a datastream is marked so that the same write does not warn
// again.  The mark must differ from PNG_TEXT_PLAIN_WRITTEN, which the next
// context's reset turns into plain text: it keeps the original code
// (-3 - code, below every other mark) and the reset restores that.
constexpr int refused_mark(int code) {
    return code > INT_MAX - 2 ? PNG_TEXT_PLAIN_WRITTEN - (INT_MAX - 2) : PNG_TEXT_PLAIN_WRITTEN - code;
}
constexpr bool is_refused_mark(int code) { return code < PNG_TEXT_PLAIN_WRITTEN; }
constexpr int refused_code(int mark) { return PNG_TEXT_PLAIN_WRITTEN - mark; }
static_assert(refused_code(refused_mark(1)) == 1 && is_refused_mark(refused_mark(INT_MAX)),
              "a refused entry's code comes back on reset");

}  // namespace

void write_text_entries(png_struct *ctx, png_info *info) {
    if (info->text == nullptr) return;
    for (int i = 0; i < info->text_count; ++i) {
        png_text_entry *e = &info->text[i];
        if (e->compression > 0) {
            png_warning(ctx, "Unable to write international text");
            e->compression = refused_mark(e->compression);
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
        if (e->compression == PNG_TEXT_DEFLATE_WRITTEN) e->compression = PNG_TEXT_DEFLATE;
        if (e->compression == PNG_TEXT_PLAIN_WRITTEN) e->compression = PNG_TEXT_PLAIN;
        if (is_refused_mark(e->compression)) e->compression = refused_code(e->compression);
    }
}

}  // namespace lumora::write
