// Storing lumora_metadata into a write context's information record, so
// that the codec writes each chunk in its place.
#include "image/colour_volume.h"
#include "image/metadata.h"

#include "core/zprovider.h"

#include <cstring>

namespace lumora {
namespace image {

namespace {

// Moves metadata into the info record in two passes, one for what precedes the image data and one
// for what follows it. Palette, transparency, background and significant bits reach the record by
// way of the Raster: layout_values_from fills it from the metadata, and store_metadata_before
// reads it back, so these values match the pixels as they stand after any reduction or reordering.
// The other values go straight from the metadata to their setters. Both passes end in store_lists,
// whose `after` argument puts each text entry and unknown chunk in one pass only.
png_color_value color_value(const lumora_color16 &c) {
    png_color_value v;
    std::memset(&v, 0, sizeof v);
    v.index = c.index;
    v.red = c.red;
    v.green = c.green;
    v.blue = c.blue;
    v.gray = c.gray;
    return v;
}

// Deflates `n` bytes of text at `out` (room for deflate_room(n) bytes);
// returns the compressed length, or 0 when zlib failed.
uint64_t deflate_room(uint64_t n) { return n + n / 8 + 64; }

// Input and output are handed over whole before a single Z_FINISH call, so Z_STREAM_END is the one
// result that means everything was written. A finished zlib stream is never empty, which leaves 0
// free to signal failure.
size_t deflate_text(const char *text, size_t n, unsigned char *out, uint64_t room) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    // Window bits of 15 give the zlib header and checksum that PNG's compressed text needs. The
    // zeroed stream leaves the allocator hooks null, so zlib uses its own defaults.
    if (z_deflateInit2_(&z, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                        (int)sizeof z) != Z_OK)
        return 0;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text));
    z.avail_in = (uInt)n;
    z.next_out = out;
    z.avail_out = (uInt)room;
    const int ret = z_deflate(&z, Z_FINISH);
    const size_t written = (size_t)z.total_out;
    // Runs on success and failure alike, since zlib's internal state has to be released either
    // way.
    z_deflateEnd(&z);
    return ret == Z_STREAM_END ? written : 0;
}

// An iTXt chunk built in a codec allocation (freed by the caller), its
// text compressed when the entry says so.
unsigned char *build_itxt(png_struct *ctx, const lumora_text &t, size_t *size) {
    // A null language or translated key becomes an empty string, because the chunk needs both
    // terminators even when the fields are empty.
    const char *lang = t.language != nullptr ? t.language : "";
    const char *tkey = t.translated_key != nullptr ? t.translated_key : "";
    const size_t k = std::strlen(t.key), l = std::strlen(lang), tk = std::strlen(tkey);
    // Empty text is stored plain even when compression was asked for, so a zero length never
    // reaches deflate_text, whose 0 means failure.
    const bool compress = t.compressed != 0 && t.text_length != 0;
    // Key and terminator, two compression bytes, language and terminator, translated key and
    // terminator. Key "Title", language "en" and no translated key give 5 + 1 + 2 + 2 + 1 + 0 + 1
    // = 12 bytes.
    const uint64_t prefix = (uint64_t)k + 1 + 2 + l + 1 + tk + 1;
    const uint64_t body = compress ? deflate_room(t.text_length) : t.text_length;
    // PNG limits a chunk's length to 0x7fffffff. The tighter limit on text to be compressed keeps
    // its length and its output room within zlib's 32-bit counters.
    if (prefix + body > 0x7fffffffu || (compress && t.text_length > 0x3fffffffu))
        png_error(ctx, "iTXt: text too long for a chunk");
    unsigned char *p = static_cast<unsigned char *>(png_malloc(ctx, (uint32_t)(prefix + body)));
    size_t pos = 0;
    // Each copy takes the string's terminator along, which serves as the separator before the next
    // field.
    std::memcpy(p + pos, t.key, k + 1);
    pos += k + 1;
    // The flag follows `compress`, not the entry's own setting, so it agrees with the bytes stored
    // below. The second byte is the compression method, and 0 (deflate) is the one PNG defines.
    p[pos++] = compress ? 1 : 0;
    p[pos++] = 0;
    std::memcpy(p + pos, lang, l + 1);
    pos += l + 1;
    std::memcpy(p + pos, tkey, tk + 1);
    pos += tk + 1;
    if (compress) {
        const size_t packed = deflate_text(t.text, t.text_length, p + pos, body);
        // The buffer has to go before png_error, which does not return and would leave no one
        // holding the pointer.
        if (packed == 0) {
            png_free(ctx, p);
            png_error(ctx, "iTXt: the text could not be compressed");
        }
        // Only the bytes really produced count towards the chunk's size; the allocation was made
        // for the worst case.
        pos += packed;
    } else if (t.text_length != 0) {
        std::memcpy(p + pos, t.text, t.text_length);
        pos += t.text_length;
    }
    *size = pos;
    return p;
}

// The setter takes the chunk's place from the context's progress; the
// place asked for is set afterwards.
void add_unknown(png_struct *ctx, png_info *info, const png_unknown_record &chunk) {
    png_set_unknown_chunks(ctx, info, &chunk, 1);
    png_unknown_record *all = nullptr;
    const uint32_t count = png_get_unknown_chunks(ctx, info, &all);
    // The chunk just added is the last in the list, hence count - 1. With an empty list there is
    // no index to set.
    if (count != 0) png_set_unknown_chunk_location(ctx, info, (int)count - 1, chunk.location);
}

// Text entries (and iTXt as unknown chunks) whose after_image flag is
// `after`, then the unknown chunks in that part of the file.
void store_lists(png_struct *ctx, png_info *info, const lumora_metadata *m, bool after,
                 bool drop_unsafe) {
    for (size_t i = 0; i < m->text_count; ++i) {
        const lumora_text &t = m->text[i];
        // Comparing with 0 first turns any nonzero flag into true, so it can be matched against
        // the bool. Entries without a key are passed over.
        if ((t.after_image != 0) != after || t.key == nullptr) continue;
        if (t.kind == LUMORA_TEXT_ITXT) {
            png_unknown_record chunk;
            std::memset(&chunk, 0, sizeof chunk);
            std::memcpy(chunk.name, "iTXt", 5);
            size_t size = 0;
            chunk.data = build_itxt(ctx, t, &size);
            chunk.size = (uint32_t)size;
            chunk.location = after ? PNG_MODE_AFTER_IDAT : PNG_MODE_PLTE;
            add_unknown(ctx, info, chunk);
            // The buffer ends here, so the record kept in `info` must not point into it.
            png_free(ctx, chunk.data);
            continue;
        }
        png_text_entry e;
        std::memset(&e, 0, sizeof e);
        // Any kind other than zTXt that gets this far is stored as plain text.
        e.compression = t.kind == LUMORA_TEXT_ZTXT ? PNG_TEXT_DEFLATE : PNG_TEXT_PLAIN;
        e.key = t.key;
        e.text = t.text;
        e.text_length = (uint32_t)t.text_length;
        png_set_text(ctx, info, &e, 1);
    }
    for (size_t i = 0; i < m->unknown_count; ++i) {
        const lumora_chunk &c = m->unknown[i];
        if (((c.location & LUMORA_CHUNK_AFTER_IDAT) != 0) != after) continue;
        // Bit 0x20 is what makes an ASCII letter lowercase, and a lowercase fourth letter marks a
        // chunk as safe to copy: 't' (0x74) is kept, 'T' (0x54) is dropped. Text entries above are
        // not subject to this test.
        if (drop_unsafe && (c.name[3] & 0x20) == 0) continue;  // unsafe to copy
        png_unknown_record chunk;
        std::memset(&chunk, 0, sizeof chunk);
        // Four letters are copied and the zeroed record supplies the terminator.
        std::memcpy(chunk.name, c.name, 4);
        chunk.data = c.data;
        chunk.size = (uint32_t)c.size;
        // A location of 0 lacks the after-image bit, so such a chunk is taken in the first pass
        // and placed before the image data.
        chunk.location = (uint8_t)(c.location != 0 ? c.location : LUMORA_CHUNK_BEFORE_IDAT);
        add_unknown(ctx, info, chunk);
    }
}

}  // namespace

// With null metadata the Raster keeps what it had; raster_from_pixels has zeroed it by then, which
// means no palette, transparency, background or significant bits.
void layout_values_from(const lumora_metadata *m, Raster &r) {
    if (m == nullptr) return;
    // The Raster's arrays hold 256 entries, so both counts are clamped before they size a copy.
    r.palette_count = m->palette_count > 256 ? 256 : m->palette_count;
    if (m->palette != nullptr) std::memcpy(r.palette, m->palette, r.palette_count * 3);
    r.palette_alpha_count = m->palette_alpha_count > 256 ? 256 : m->palette_alpha_count;
    if (m->palette_alpha != nullptr)
        std::memcpy(r.palette_alpha, m->palette_alpha, r.palette_alpha_count);
    r.has_trans = m->has_transparent_color != 0;
    r.trans = m->transparent_color;
    r.has_background = m->has_background != 0;
    r.background = m->background;
    r.has_sbit = m->has_significant_bits != 0;
    r.sbit_red = m->sbit_red;
    r.sbit_green = m->sbit_green;
    r.sbit_blue = m->sbit_blue;
    r.sbit_gray = m->sbit_gray;
    r.sbit_alpha = m->sbit_alpha;
}

// `r` must describe the pixels that will be written, with at most 256 palette entries. `m` may be
// null, and then just the Raster's values are stored.
void store_metadata_before(png_struct *ctx, png_info *info, const lumora_metadata *m,
                           const Raster &r, bool drop_unsafe) {
    if (r.color_type == PNG_COLOR_TYPE_PALETTE) {
        png_palette_color palette[256];
        for (size_t i = 0; i < r.palette_count; ++i)
            palette[i] = png_palette_color{r.palette[i].red, r.palette[i].green, r.palette[i].blue};
        png_set_PLTE(ctx, info, palette, (int)r.palette_count);
        // Palette transparency covers the leading entries and the rest count as opaque: 3 alphas
        // with 16 colours leave 13 opaque.
        if (r.palette_alpha_count != 0)
            png_set_tRNS(ctx, info, r.palette_alpha, (int)r.palette_alpha_count, nullptr);
    } else if (r.has_trans && (r.color_type & PNG_COLOR_MASK_ALPHA) == 0) {
        // A single transparent colour is for gray and RGB images; PNG does not allow tRNS beside
        // an alpha channel.
        png_color_value key = color_value(r.trans);
        png_set_tRNS(ctx, info, nullptr, 1, &key);
    }
    if (r.has_background) {
        png_color_value bg = color_value(r.background);
        png_set_bKGD(ctx, info, &bg);
    }
    if (r.has_sbit) {
        png_sig_bits s{r.sbit_red, r.sbit_green, r.sbit_blue, r.sbit_gray, r.sbit_alpha};
        png_set_sBIT(ctx, info, &s);
    }
    if (m == nullptr) return;
    // A histogram counts the palette's entries: it goes with a palette
    // image, for the first entries (the reducer only drops trailing ones).
    if (r.color_type == PNG_COLOR_TYPE_PALETTE && m->histogram != nullptr &&
        m->histogram_count >= r.palette_count && r.palette_count != 0)
        png_set_hIST(ctx, info, m->histogram);
    for (size_t i = 0; i < m->suggested_palette_count; ++i) {
        const lumora_suggested_palette &p = m->suggested_palettes[i];
        // Keeps the entries' total size in bytes within a signed 32-bit range. A larger palette is
        // skipped without failing the write.
        if (p.entry_count > 0x7fffffffu / sizeof(png_suggested_color)) continue;
        png_suggested_palette sp;
        sp.name = p.name;
        sp.depth = (uint8_t)p.depth;
        sp.entry_count = (int)p.entry_count;
        // The setter copies the entries; the layouts differ only in type.
        static_assert(sizeof(png_suggested_color) == sizeof(lumora_palette_entry),
                      "one layout for both entry records");
        sp.entries = reinterpret_cast<png_suggested_color *>(p.entries);
        png_set_sPLT(ctx, info, &sp, 1);
    }
    if (m->has_gamma) png_set_gAMA_fixed(ctx, info, m->gamma);
    if (m->has_chromaticities) {
        const int32_t *c = m->chromaticities;
        png_set_cHRM_fixed(ctx, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    }
    if (m->has_srgb) png_set_sRGB(ctx, info, m->srgb_intent);
    // An iCCP chunk must carry a name, so a null one is replaced by a fixed text.
    if (m->has_icc && m->icc_profile != nullptr && m->icc_size <= 0x7fffffffu)
        png_set_iCCP(ctx, info, m->icc_name != nullptr ? m->icc_name : "ICC profile", 0,
                     m->icc_profile, (uint32_t)m->icc_size);
    if (m->has_physical)
        png_set_pHYs(ctx, info, m->physical_x, m->physical_y, m->physical_unit);
    if (m->has_offsets) png_set_oFFs(ctx, info, m->offset_x, m->offset_y, m->offset_unit);
    if (m->has_time) {
        png_time_stamp t{m->time.year, m->time.month, m->time.day,
                         m->time.hour, m->time.minute, m->time.second};
        png_set_tIME(ctx, info, &t);
    }
    store_colour_volume(ctx, info, *m);
    // Entries meant for after the image are passed over here and left to store_metadata_after.
    store_lists(ctx, info, m, false, drop_unsafe);
}

void store_metadata_after(png_struct *ctx, png_info *info, const lumora_metadata *m,
                          bool drop_unsafe) {
    if (m != nullptr) store_lists(ctx, info, m, true, drop_unsafe);
}

}  // namespace image
}  // namespace lumora
