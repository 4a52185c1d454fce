#include "tools/lumora/metadata.h"

#include "tools/lumora/text_chunks.h"

#include <cstring>

namespace lumora_tool {

namespace {

// A compressed iTXt is not inflated beyond this (a small chunk can claim a
// huge text).
constexpr size_t kMaxTextBytes = 64u << 20;

}  // namespace

const char *srgb_intent_name(int intent) {
    switch (intent) {
        case 0: return "perceptual";
        case 1: return "relative colorimetric";
        case 2: return "saturation";
        case 3: return "absolute colorimetric";
        default: return "unknown";
    }
}

void capture_metadata(png_struct *ctx, png_info *info, bool after_image, Metadata &m) {
    png_text_entry *text = nullptr;
    int count = 0;
    png_get_text(ctx, info, &text, &count);
    for (int i = 0; i < count; ++i) {
        TextItem t;
        // tEXt and zTXt hold Latin-1.
        t.key = latin1_to_utf8(text[i].key != nullptr ? text[i].key : "");
        t.text = latin1_to_utf8(std::string(text[i].text != nullptr ? text[i].text : "",
                                            text[i].text_length));
        t.compressed = text[i].compression == PNG_TEXT_DEFLATE ||
                       text[i].compression == PNG_TEXT_DEFLATE_WRITTEN;
        t.chunk = t.compressed ? "zTXt" : "tEXt";
        t.after_image = after_image;
        m.text.push_back(t);
    }
    png_unknown_record *unknown = nullptr;
    int n_unknown = (int)png_get_unknown_chunks(ctx, info, &unknown);
    for (int i = 0; i < n_unknown; ++i) {
        if (std::strcmp(unknown[i].name, "iTXt") != 0) continue;
        InternationalText it;
        std::string why;
        if (!parse_itxt(unknown[i].data, unknown[i].size, kMaxTextBytes, it, why)) {
            m.warnings.push_back(why);
            continue;
        }
        TextItem t;
        t.chunk = "iTXt";
        t.key = latin1_to_utf8(it.key);
        t.text = it.text;
        t.language = it.language;
        t.translated_key = it.translated_key;
        t.compressed = it.compressed;
        t.after_image = after_image;
        m.text.push_back(t);
    }
    png_time_stamp *time = nullptr;
    if (png_get_tIME(ctx, info, &time)) {
        m.has_time = true;
        m.time = *time;
    }
    if (after_image) return;  // the rest may only come before the image data

    // The fixed-point values are the chunks' own numbers (the floating
    // ones went through single precision).
    int fixed[8];
    if (png_get_gAMA_fixed(ctx, info, &fixed[0])) {
        m.has_gamma = true;
        m.gamma = fixed[0] / 100000.0;
    }
    if (png_get_cHRM_fixed(ctx, info, &fixed[0], &fixed[1], &fixed[2], &fixed[3], &fixed[4],
                           &fixed[5], &fixed[6], &fixed[7])) {
        m.has_chrm = true;
        for (int i = 0; i < 8; ++i) m.chrm[i] = fixed[i] / 100000.0;
    }
    m.has_srgb = png_get_sRGB(ctx, info, &m.srgb_intent) != 0;
    char *name = nullptr;
    int comp = 0;
    unsigned char *profile = nullptr;
    uint32_t length = 0;
    if (png_get_iCCP(ctx, info, &name, &comp, &profile, &length)) {
        m.has_iccp = true;
        m.iccp_name = name != nullptr ? name : "";
        m.iccp_size = length;
    }
    m.has_phys = png_get_pHYs(ctx, info, &m.phys_x, &m.phys_y, &m.phys_unit) != 0;
    png_sig_bits *sbit = nullptr;
    if (png_get_sBIT(ctx, info, &sbit)) {
        m.has_sbit = true;
        m.sbit = *sbit;
    }
    unsigned char *alpha = nullptr;
    png_color_value *key = nullptr;
    std::memset(&m.trns_color, 0, sizeof m.trns_color);
    if (png_get_tRNS(ctx, info, &alpha, &m.trns_count, &key)) {
        m.has_trns = true;
        if (alpha != nullptr) m.trns_alpha.assign(alpha, alpha + m.trns_count);
        if (key != nullptr) m.trns_color = *key;
    }
    png_color_value *bg = nullptr;
    std::memset(&m.background, 0, sizeof m.background);
    if (png_get_bKGD(ctx, info, &bg)) {
        m.has_background = true;
        m.background = *bg;
    }
    png_palette_color *palette = nullptr;
    if (png_get_PLTE(ctx, info, &palette, &m.palette_entries) && palette != nullptr)
        m.palette.assign(palette, palette + m.palette_entries);
    uint16_t *hist = nullptr;
    if (png_get_hIST(ctx, info, &hist)) {
        m.has_hist = true;
        m.hist_entries = m.palette_entries;
    }
    png_suggested_palette *splt = nullptr;
    int n = (int)png_get_sPLT(ctx, info, &splt);
    for (int i = 0; i < n; ++i) {
        SuggestedPalette s;
        s.name = splt[i].name != nullptr ? splt[i].name : "";
        s.depth = splt[i].depth;
        s.entries = splt[i].entry_count;
        m.splt.push_back(s);
    }
    m.has_offset = png_get_oFFs(ctx, info, &m.offset_x, &m.offset_y, &m.offset_unit) != 0;
}

}  // namespace lumora_tool
