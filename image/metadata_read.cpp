// Copying a finished read's chunk data out of the codec's records.
#include "image/colour_volume.h"
#include "image/metadata.h"

#include <cstring>

namespace lumora {
namespace image {

namespace {

// Copies the chunk data of a finished read out of the codec's two information records into memory
// from the call's allocator, so that the image keeps it after the codec is gone. The capture steps
// run in a fixed order and stop at the first one that returns false, which here means that memory
// ran out. Damaged iTXt text is instead skipped with a warning. Partly filled metadata is then
// released in one place, so a step may return early, provided each pointer and count it leaves
// behind is valid.
char *dup_bytes(Call &call, const char *text, size_t length) {
    char *p = static_cast<char *>(call_alloc(call, length + 1));
    if (p == nullptr) return nullptr;
    if (length != 0) std::memcpy(p, text, length);
    p[length] = '\0';
    return p;
}

// A null source becomes an empty string, so a null result can only mean that the allocation
// failed. Callers rely on this to tell an absent string from lack of memory.
char *dup_text(Call &call, const char *text) {
    return dup_bytes(call, text != nullptr ? text : "", text != nullptr ? std::strlen(text) : 0);
}

// Splits the unknown chunks between two owners: capture_text takes those that match,
// capture_unknown the rest. Both use this test for counting and for filling, so their arrays and
// loops agree.
bool is_itxt(const png_unknown_record &c) { return std::memcmp(c.name, "iTXt", 4) == 0; }

// Inflates the iTXt text after `prefix` bytes through the codec (its
// limits apply); null with *length 0 when the codec refused it.
char *inflate_itxt(Reader &r, const png_unknown_record &c, size_t prefix, uint32_t *length) {
    // The codec reports an error by jumping back here, and png_malloc can do so too. The recovery
    // point is valid only while this function is running, so codec work that may fail belongs
    // inside it.
    if (setjmp(png_jmpbuf(r.ctx))) {
        // The context is not used for inflating again after an error.
        r.codec_failed = true;
        return nullptr;
    }
    // Works on a copy, which leaves the codec's own record untouched. The extra byte holds a
    // terminator, as chunk data is counted and need not end in zero.
    char *copy = static_cast<char *>(png_malloc(r.ctx, c.size + 1));
    std::memcpy(copy, c.data, c.size);
    copy[c.size] = '\0';
    return png_decompress_chunk(r.ctx, 0, copy, c.size, (uint32_t)prefix, length);
}

// One iTXt chunk as a text entry; false when out of memory (a malformed
// chunk is skipped with a warning).
bool add_itxt(Reader &r, const png_unknown_record &c, lumora_text *t, bool *added) {
    *added = false;
    ItxtFields f;
    if (const char *problem = parse_itxt(c.data, c.size, &f)) {
        // A malformed chunk costs only itself: the result is true with *added still false, so the
        // capture goes on and the slot is used for the next entry.
        note_warning(r.call, problem);
        return true;
    }
    // Clears the slot first, so that if a later step fails the pointers not yet set are null and
    // clear_metadata can skip them.
    std::memset(t, 0, sizeof *t);
    *added = true;  // from here on the caller releases what the entry holds
    t->kind = LUMORA_TEXT_ITXT;
    t->compressed = f.compressed;
    // iTXt carries its own position flag among the unknown chunks, so the place comes from there
    // and not from which record held it.
    t->after_image = (c.location & PNG_MODE_AFTER_IDAT) != 0;
    t->key = dup_text(r.call, f.key);
    t->language = dup_text(r.call, f.language);
    t->translated_key = dup_text(r.call, f.translated_key);
    if (f.compressed) {
        uint32_t length = 0;
        // The codec warns of a damaged stream and gives what it inflated:
        // such text is not the chunk's.
        const unsigned warnings = r.call.warnings;
        // Once the codec has failed, no more inflating is tried: later compressed iTXt chunks are
        // dropped with the warning below, while uncompressed ones are still read.
        char *inflated = r.codec_failed ? nullptr : inflate_itxt(r, c, f.text_offset, &length);
        if (inflated != nullptr && r.call.warnings != warnings) {
            png_free(r.ctx, inflated);
            inflated = nullptr;
        }
        if (inflated == nullptr) {
            // Lack of memory also shows up as a null buffer. It has to fail the whole capture and
            // not pass for a damaged chunk, so it is checked before the entry is thrown away.
            if (r.call.out_of_memory) return false;
            call_free(r.call, t->key);
            call_free(r.call, t->language);
            call_free(r.call, t->translated_key);
            // Wipes the freed pointers, because the same slot is offered to the next chunk and
            // must not be released twice.
            std::memset(t, 0, sizeof *t);
            *added = false;
            note_warning(r.call, "iTXt: damaged compressed text");
            return true;
        }
        // The inflated buffer still begins with the chunk's uncompressed fields, and the length
        // counts them. With a text offset of 20 and a length of 120, the text is the 100 bytes
        // from offset 20.
        size_t n = length - f.text_offset;
        t->text = dup_bytes(r.call, inflated + f.text_offset, n);
        t->text_length = n;
        png_free(r.ctx, inflated);
    } else {
        size_t n = c.size - f.text_offset;
        t->text = dup_bytes(r.call, reinterpret_cast<const char *>(c.data) + f.text_offset, n);
        t->text_length = n;
    }
    return t->key != nullptr && t->language != nullptr && t->translated_key != nullptr &&
           t->text != nullptr;
}

// Makes two passes over both records: one to count, one to fill a single array. The count is an
// upper bound, since skipped iTXt chunks use no slot: two plain texts and three iTXt chunks, one
// of them malformed, allocate five entries and fill four.
bool capture_text(Reader &r, lumora_metadata *m) {
    png_info *records[2] = {r.info, r.end_info};
    size_t count = 0;
    for (int i = 0; i < 2; ++i) {
        png_text_entry *text = nullptr;
        int n = 0;
        png_get_text(r.ctx, records[i], &text, &n);
        count += (size_t)n;
        png_unknown_record *chunks = nullptr;
        uint32_t u = png_get_unknown_chunks(r.ctx, records[i], &chunks);
        for (uint32_t k = 0; k < u; ++k) count += is_itxt(chunks[k]) ? 1 : 0;
    }
    if (count == 0) return true;
    m->text = static_cast<lumora_text *>(call_alloc(r.call, count * sizeof(lumora_text)));
    if (m->text == nullptr) return false;
    std::memset(m->text, 0, count * sizeof(lumora_text));
    for (int i = 0; i < 2; ++i) {
        png_text_entry *text = nullptr;
        int n = 0;
        png_get_text(r.ctx, records[i], &text, &n);
        for (int k = 0; k < n; ++k) {
            // The entry is counted before its strings are allocated, so a failure halfway still
            // lets clear_metadata release what it holds. The language fields stay null for these
            // kinds.
            lumora_text &t = m->text[m->text_count++];
            t.kind = text[k].compression == PNG_TEXT_DEFLATE ||
                             text[k].compression == PNG_TEXT_DEFLATE_WRITTEN
                         ? LUMORA_TEXT_ZTXT
                         : LUMORA_TEXT_TEXT;
            t.after_image = i == 1;
            t.key = dup_text(r.call, text[k].key);
            t.text = dup_bytes(r.call, text[k].text != nullptr ? text[k].text : "",
                               text[k].text != nullptr ? text[k].text_length : 0);
            t.text_length = text[k].text != nullptr ? text[k].text_length : 0;
            if (t.key == nullptr || t.text == nullptr) return false;
        }
        png_unknown_record *chunks = nullptr;
        uint32_t u = png_get_unknown_chunks(r.ctx, records[i], &chunks);
        for (uint32_t k = 0; k < u; ++k) {
            if (!is_itxt(chunks[k])) continue;
            bool added = false;
            bool ok = add_itxt(r, chunks[k], &m->text[m->text_count], &added);
            // Counted even when add_itxt returned false, since the entry may already own some
            // strings.
            if (added) ++m->text_count;
            if (!ok) return false;
        }
    }
    return true;
}

// Here the first pass gives the exact count, as no chunk is skipped for its content. Runs only
// when the caller asked to keep unknown chunks.
bool capture_unknown(Reader &r, lumora_metadata *m) {
    png_info *records[2] = {r.info, r.end_info};
    size_t count = 0;
    for (png_info *rec : records) {
        png_unknown_record *chunks = nullptr;
        uint32_t u = png_get_unknown_chunks(r.ctx, rec, &chunks);
        for (uint32_t k = 0; k < u; ++k) count += is_itxt(chunks[k]) ? 0 : 1;
    }
    if (count == 0) return true;
    m->unknown = static_cast<lumora_chunk *>(call_alloc(r.call, count * sizeof(lumora_chunk)));
    if (m->unknown == nullptr) return false;
    std::memset(m->unknown, 0, count * sizeof(lumora_chunk));
    for (png_info *rec : records) {
        png_unknown_record *chunks = nullptr;
        uint32_t u = png_get_unknown_chunks(r.ctx, rec, &chunks);
        for (uint32_t k = 0; k < u; ++k) {
            if (is_itxt(chunks[k])) continue;
            lumora_chunk &c = m->unknown[m->unknown_count++];
            // Five bytes: the four letters of the chunk type and the terminator.
            std::memcpy(c.name, chunks[k].name, 5);
            // Keeps just the three position bits and drops any other flag the codec stores there.
            c.location = chunks[k].location & (PNG_MODE_IHDR | PNG_MODE_PLTE | PNG_MODE_AFTER_IDAT);
            c.size = chunks[k].size;
            c.data = static_cast<unsigned char *>(call_alloc(r.call, c.size));
            if (c.data == nullptr) return false;
            if (c.size != 0) std::memcpy(c.data, chunks[k].data, c.size);
        }
    }
    return true;
}

// Copies every member, whichever the colour type uses: a palette image's background is in the
// index, a grey one's in gray.
lumora_color16 color16(const png_color_value &v) {
    lumora_color16 c;
    c.index = v.index;
    c.red = v.red;
    c.green = v.green;
    c.blue = v.blue;
    c.gray = v.gray;
    return c;
}

// Fills the fields that come from single chunks. It must run before capture_palettes, which sizes
// the histogram by the palette count set here.
bool capture_values(Reader &r, lumora_metadata *m) {
    png_struct *ctx = r.ctx;
    png_info *info = r.info;
    int fixed[8];
    if (png_get_gAMA_fixed(ctx, info, &fixed[0])) {
        m->has_gamma = 1;
        m->gamma = fixed[0];
    }
    if (png_get_cHRM_fixed(ctx, info, &fixed[0], &fixed[1], &fixed[2], &fixed[3], &fixed[4],
                           &fixed[5], &fixed[6], &fixed[7])) {
        m->has_chromaticities = 1;
        for (int i = 0; i < 8; ++i) m->chromaticities[i] = fixed[i];
    }
    m->has_srgb = png_get_sRGB(ctx, info, &m->srgb_intent) != 0;
    char *name = nullptr;
    int comp = 0;
    unsigned char *profile = nullptr;
    uint32_t length = 0;
    if (png_get_iCCP(ctx, info, &name, &comp, &profile, &length)) {
        m->has_icc = 1;
        m->icc_name = dup_text(r.call, name);
        m->icc_profile = static_cast<unsigned char *>(call_alloc(r.call, length));
        m->icc_size = length;
        if (m->icc_name == nullptr || m->icc_profile == nullptr) return false;
        if (length != 0) std::memcpy(m->icc_profile, profile, length);
    }
    png_time_stamp *time = nullptr;
    // The end record is asked first, so a time stored after the image data wins over one stored
    // before it.
    if (png_get_tIME(ctx, r.end_info, &time) || png_get_tIME(ctx, info, &time)) {
        m->has_time = 1;
        m->time.year = time->year;
        m->time.month = time->month;
        m->time.day = time->day;
        m->time.hour = time->hour;
        m->time.minute = time->minute;
        m->time.second = time->second;
    }
    m->has_physical = png_get_pHYs(ctx, info, &m->physical_x, &m->physical_y,
                                   &m->physical_unit) != 0;
    m->has_offsets = png_get_oFFs(ctx, info, &m->offset_x, &m->offset_y, &m->offset_unit) != 0;
    png_sig_bits *sbit = nullptr;
    if (png_get_sBIT(ctx, info, &sbit)) {
        m->has_significant_bits = 1;
        m->sbit_red = sbit->red;
        m->sbit_green = sbit->green;
        m->sbit_blue = sbit->blue;
        m->sbit_gray = sbit->gray;
        m->sbit_alpha = sbit->alpha;
    }
    png_color_value *bg = nullptr;
    if (png_get_bKGD(ctx, info, &bg)) {
        m->has_background = 1;
        m->background = color16(*bg);
    }
    png_palette_color *palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(ctx, info, &palette, &entries) && entries > 0) {
        m->palette = static_cast<lumora_rgb8 *>(call_alloc(r.call, entries * sizeof(lumora_rgb8)));
        if (m->palette == nullptr) return false;
        for (int i = 0; i < entries; ++i)
            m->palette[i] = lumora_rgb8{palette[i].red, palette[i].green, palette[i].blue};
        // Set only once the array exists, so the count never describes a null palette.
        m->palette_count = (size_t)entries;
    }
    unsigned char *alpha = nullptr;
    int alpha_count = 0;
    png_color_value *key = nullptr;
    if (png_get_tRNS(ctx, info, &alpha, &alpha_count, &key)) {
        // tRNS has two meanings. For a palette image it is a table of alpha values, which may be
        // shorter than the palette: 3 values for 256 colours give a count of 3, and the remaining
        // colours are opaque. For other types it is one colour to treat as transparent.
        if (r.color_type == PNG_COLOR_TYPE_PALETTE) {
            if (alpha_count > 0 && alpha != nullptr) {
                m->palette_alpha = static_cast<uint8_t *>(call_alloc(r.call, alpha_count));
                if (m->palette_alpha == nullptr) return false;
                std::memcpy(m->palette_alpha, alpha, alpha_count);
                m->palette_alpha_count = (size_t)alpha_count;
            }
        } else if (key != nullptr) {
            m->has_transparent_color = 1;
            m->transparent_color = color16(*key);
        }
    }
    return true;
}

// cICP, mDCV, cLLI and eXIf, and which colour chunk governs.
bool capture_colour_volume(Reader &r, lumora_metadata *m) {
    const ColourVolume v = colour_volume_of(r.ctx, r.info);
    put_colour_volume(v, m);
    if (v.exif != nullptr) {
        m->exif = static_cast<unsigned char *>(call_alloc(r.call, v.exif_size));
        if (m->exif == nullptr) return false;
        std::memcpy(m->exif, v.exif, v.exif_size);
        m->exif_size = v.exif_size;
    }
    return true;
}

// hIST (one entry per palette entry) and the sPLT chunks.
bool capture_palettes(Reader &r, lumora_metadata *m) {
    uint16_t *hist = nullptr;
    // A histogram without a palette is ignored, because its length is known only from the palette:
    // 16 colours mean 16 two-byte entries, 32 bytes.
    if (png_get_hIST(r.ctx, r.info, &hist) && hist != nullptr && m->palette_count != 0) {
        m->histogram = static_cast<uint16_t *>(call_alloc(r.call, m->palette_count * 2));
        if (m->histogram == nullptr) return false;
        std::memcpy(m->histogram, hist, m->palette_count * 2);
        m->histogram_count = m->palette_count;
    }
    png_suggested_palette *splt = nullptr;
    const uint32_t n = png_get_sPLT(r.ctx, r.info, &splt);
    if (n == 0 || splt == nullptr) return true;
    m->suggested_palettes = static_cast<lumora_suggested_palette *>(
        call_alloc(r.call, n * sizeof(lumora_suggested_palette)));
    if (m->suggested_palettes == nullptr) return false;
    std::memset(m->suggested_palettes, 0, n * sizeof(lumora_suggested_palette));
    for (uint32_t i = 0; i < n; ++i) {
        lumora_suggested_palette &p = m->suggested_palettes[m->suggested_palette_count++];
        // The codec's count is signed; a negative one is taken as zero before it reaches the size
        // calculation.
        const size_t count = splt[i].entry_count > 0 ? (size_t)splt[i].entry_count : 0;
        p.depth = splt[i].depth;
        p.name = dup_text(r.call, splt[i].name);
        p.entries = static_cast<lumora_palette_entry *>(
            call_alloc(r.call, count * sizeof(lumora_palette_entry)));
        if (p.name == nullptr || p.entries == nullptr) return false;
        p.entry_count = count;
        for (size_t k = 0; k < count; ++k) {
            const png_suggested_color &c = splt[i].entries[k];
            p.entries[k] = lumora_palette_entry{c.red, c.green, c.blue, c.alpha, c.frequency};
        }
    }
    return true;
}

}  // namespace

// Zeroes the output first, since the steps set only what they find and clear_metadata depends on
// null pointers and zero counts for the rest.
lumora_status capture_metadata(Reader &r, bool keep_unknown, lumora_metadata *out) {
    std::memset(out, 0, sizeof *out);
    bool ok = capture_values(r, out) && capture_colour_volume(r, out) &&
              capture_palettes(r, out) && capture_text(r, out) &&
              (!keep_unknown || capture_unknown(r, out));
    if (ok) return LUMORA_OK;
    clear_metadata(r.call.allocator, out);
    r.call.out_of_memory = true;
    return fail(r.call, LUMORA_NO_MEMORY, "out of memory for the image's metadata");
}

// Works on complete, partial and empty metadata alike, as null pointers are skipped. The allocator
// must be the one the data came from. The final wipe makes a second call harmless.
void clear_metadata(const lumora_allocator &a, lumora_metadata *m) {
    auto release = [&a](void *p) {
        if (p != nullptr) a.free(a.user, p);
    };
    release(m->icc_name);
    release(m->icc_profile);
    // Strings go before the array that points to them. The array itself is released whatever the
    // count, as it can exist with no entries when every iTXt chunk was skipped.
    for (size_t i = 0; i < m->text_count; ++i) {
        release(m->text[i].key);
        release(m->text[i].text);
        release(m->text[i].language);
        release(m->text[i].translated_key);
    }
    release(m->text);
    for (size_t i = 0; i < m->unknown_count; ++i) release(m->unknown[i].data);
    release(m->unknown);
    release(m->palette);
    release(m->palette_alpha);
    release(m->histogram);
    for (size_t i = 0; i < m->suggested_palette_count; ++i) {
        release(m->suggested_palettes[i].name);
        release(m->suggested_palettes[i].entries);
    }
    release(m->suggested_palettes);
    release(m->exif);
    std::memset(m, 0, sizeof *m);
}

}  // namespace image
}  // namespace lumora
