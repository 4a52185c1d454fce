// Storing lumora_metadata into a write context's information record, so
// that the codec writes each chunk in its place.
#include "image/metadata.h"

#include <cstring>

namespace lumora {
namespace image {

namespace {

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

// An iTXt chunk built in a codec allocation (freed by the caller).
unsigned char *build_itxt(png_struct *ctx, const lumora_text &t, size_t *size) {
    const char *lang = t.language != nullptr ? t.language : "";
    const char *tkey = t.translated_key != nullptr ? t.translated_key : "";
    const size_t k = std::strlen(t.key), l = std::strlen(lang), tk = std::strlen(tkey);
    const uint64_t total = (uint64_t)k + 1 + 2 + l + 1 + tk + 1 + t.text_length;
    if (total > 0x7fffffffu) png_error(ctx, "iTXt: text too long for a chunk");
    unsigned char *p = static_cast<unsigned char *>(png_malloc(ctx, (uint32_t)total));
    size_t pos = 0;
    std::memcpy(p + pos, t.key, k + 1);
    pos += k + 1;
    p[pos++] = 0;  // stored uncompressed
    p[pos++] = 0;
    std::memcpy(p + pos, lang, l + 1);
    pos += l + 1;
    std::memcpy(p + pos, tkey, tk + 1);
    pos += tk + 1;
    if (t.text_length != 0) std::memcpy(p + pos, t.text, t.text_length);
    *size = (size_t)total;
    return p;
}

// The setter takes the chunk's place from the context's progress; the
// place asked for is set afterwards.
void add_unknown(png_struct *ctx, png_info *info, const png_unknown_record &chunk) {
    png_set_unknown_chunks(ctx, info, &chunk, 1);
    png_unknown_record *all = nullptr;
    const uint32_t count = png_get_unknown_chunks(ctx, info, &all);
    if (count != 0) png_set_unknown_chunk_location(ctx, info, (int)count - 1, chunk.location);
}

// Text entries (and iTXt as unknown chunks) whose after_image flag is
// `after`, then the unknown chunks in that part of the file.
void store_lists(png_struct *ctx, png_info *info, const lumora_metadata *m, bool after,
                 bool drop_unsafe) {
    for (size_t i = 0; i < m->text_count; ++i) {
        const lumora_text &t = m->text[i];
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
            png_free(ctx, chunk.data);
            continue;
        }
        png_text_entry e;
        std::memset(&e, 0, sizeof e);
        e.compression = t.kind == LUMORA_TEXT_ZTXT ? PNG_TEXT_DEFLATE : PNG_TEXT_PLAIN;
        e.key = t.key;
        e.text = t.text;
        e.text_length = (uint32_t)t.text_length;
        png_set_text(ctx, info, &e, 1);
    }
    for (size_t i = 0; i < m->unknown_count; ++i) {
        const lumora_chunk &c = m->unknown[i];
        if (((c.location & LUMORA_CHUNK_AFTER_IDAT) != 0) != after) continue;
        if (drop_unsafe && (c.name[3] & 0x20) == 0) continue;  // unsafe to copy
        png_unknown_record chunk;
        std::memset(&chunk, 0, sizeof chunk);
        std::memcpy(chunk.name, c.name, 4);
        chunk.data = c.data;
        chunk.size = (uint32_t)c.size;
        chunk.location = (uint8_t)(c.location != 0 ? c.location : LUMORA_CHUNK_BEFORE_IDAT);
        add_unknown(ctx, info, chunk);
    }
}

}  // namespace

void layout_values_from(const lumora_metadata *m, Raster &r) {
    if (m == nullptr) return;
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

void store_metadata_before(png_struct *ctx, png_info *info, const lumora_metadata *m,
                           const Raster &r, bool drop_unsafe) {
    if (r.color_type == PNG_COLOR_TYPE_PALETTE) {
        png_palette_color palette[256];
        for (size_t i = 0; i < r.palette_count; ++i)
            palette[i] = png_palette_color{r.palette[i].red, r.palette[i].green, r.palette[i].blue};
        png_set_PLTE(ctx, info, palette, (int)r.palette_count);
        if (r.palette_alpha_count != 0)
            png_set_tRNS(ctx, info, r.palette_alpha, (int)r.palette_alpha_count, nullptr);
    } else if (r.has_trans && (r.color_type & PNG_COLOR_MASK_ALPHA) == 0) {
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
    if (m->has_gamma) png_set_gAMA_fixed(ctx, info, m->gamma);
    if (m->has_chromaticities) {
        const int32_t *c = m->chromaticities;
        png_set_cHRM_fixed(ctx, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    }
    if (m->has_srgb) png_set_sRGB(ctx, info, m->srgb_intent);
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
    store_lists(ctx, info, m, false, drop_unsafe);
}

void store_metadata_after(png_struct *ctx, png_info *info, const lumora_metadata *m,
                          bool drop_unsafe) {
    if (m != nullptr) store_lists(ctx, info, m, true, drop_unsafe);
}

}  // namespace image
}  // namespace lumora
