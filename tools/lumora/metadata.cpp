/*
 * Copies the metadata of a decoded PNG into the tool's Metadata, with text as UTF-8 and scaled
 * integers as doubles. The copy is one pass over the input: text entries first, then the optional
 * values, most of them beside a has_ flag that tells whether the value means anything. Text that
 * cannot be shown adds a line to the warnings and does not stop the pass. The intent number copied
 * here is turned into words by a separate lookup.
 */
#include "tools/lumora/metadata.h"

#include "tools/lumora/colour_volume.h"
#include "tools/lumora/text_chunks.h"

#include <cstring>

namespace lumora_tool {

const char *srgb_intent_name(int intent) {
    switch (intent) {
        case 0: return "perceptual";
        case 1: return "relative colorimetric";
        case 2: return "saturation";
        case 3: return "absolute colorimetric";
        default: return "unknown";
    }
}

namespace {

// Building a std::string from a null pointer is undefined, so an absent string becomes an empty
// one here.
std::string text_of(const char *s) { return s != nullptr ? s : ""; }

}  // namespace

// Expects a freshly constructed `m`: text, suggested palettes and warnings are appended, and
// several flags are set but not cleared, so a second call on the same object would mix two files.
void capture_metadata(const lumora_metadata &in, Metadata &m) {
    for (size_t i = 0; i < in.text_count; ++i) {
        const lumora_text &e = in.text[i];
        TextItem t;
        // Built from the stored length, not up to a terminator, so a zero byte inside the text
        // does not cut it short.
        std::string text(e.text != nullptr ? e.text : "", e.text != nullptr ? e.text_length : 0);
        // tEXt and zTXt hold Latin-1, iTXt UTF-8 (its keyword Latin-1).
        t.key = latin1_to_utf8(text_of(e.key));
        t.after_image = e.after_image != 0;
        if (e.kind == LUMORA_TEXT_ITXT) {
            t.chunk = "iTXt";
            t.language = text_of(e.language);
            t.translated_key = text_of(e.translated_key);
            t.compressed = e.compressed != 0;
            if (!valid_utf8(t.translated_key) || !valid_utf8(text)) {
                m.warnings.emplace_back("iTXt: text is not UTF-8");
                // Skips the push_back below, so the entry is dropped whole, its keyword included.
                continue;
            }
            t.text = text;
        } else {
            t.compressed = e.kind == LUMORA_TEXT_ZTXT;
            t.chunk = t.compressed ? "zTXt" : "tEXt";
            t.text = latin1_to_utf8(text);
        }
        m.text.push_back(t);
    }
    if (in.has_time) {
        m.has_time = true;
        m.time = in.time;
    }
    if (in.has_gamma) {
        m.has_gamma = true;
        // The integer is the value times 100000: 45455 becomes 0.45455. The chromaticities below
        // use the same scale.
        m.gamma = in.gamma / 100000.0;
    }
    if (in.has_chromaticities) {
        m.has_chrm = true;
        for (int i = 0; i < 8; ++i) m.chrm[i] = in.chromaticities[i] / 100000.0;
    }
    // Copied without a condition, like the cICP, mDCV and cLLI values below, so check the flag
    // before using the value.
    m.has_srgb = in.has_srgb != 0;
    m.srgb_intent = in.srgb_intent;
    if (in.has_icc) {
        m.has_iccp = true;
        m.iccp_name = text_of(in.icc_name);
        m.iccp_size = (uint32_t)in.icc_size;
    }
    if (in.has_physical) {
        m.has_phys = true;
        m.phys_x = in.physical_x;
        m.phys_y = in.physical_y;
        m.phys_unit = in.physical_unit;
    }
    if (in.has_significant_bits) {
        m.has_sbit = true;
        m.sbit = &in;
    }
    // Palette alphas win over a single transparent colour. A count of 1 can mean either;
    // trns_alpha is filled for the palette case and left empty for the colour key.
    if (in.palette_alpha_count != 0) {
        m.has_trns = true;
        m.trns_count = (int)in.palette_alpha_count;
        m.trns_alpha.assign(in.palette_alpha, in.palette_alpha + in.palette_alpha_count);
    } else if (in.has_transparent_color) {
        m.has_trns = true;
        m.trns_count = 1;
        m.trns_color = in.transparent_color;
    }
    if (in.has_background) {
        m.has_background = true;
        m.background = in.background;
    }
    m.palette_entries = (int)in.palette_count;
    m.palette.assign(in.palette, in.palette + in.palette_count);
    if (in.histogram != nullptr) {
        m.has_hist = true;
        m.hist_entries = (int)in.histogram_count;
    }
    for (size_t i = 0; i < in.suggested_palette_count; ++i) {
        SuggestedPalette s;
        s.name = text_of(in.suggested_palettes[i].name);
        s.depth = in.suggested_palettes[i].depth;
        s.entries = (int)in.suggested_palettes[i].entry_count;
        m.splt.push_back(s);
    }
    m.has_cicp = in.has_cicp != 0;
    m.cicp = in.cicp;
    m.has_mdcv = in.has_mdcv != 0;
    m.mdcv = in.mdcv;
    m.has_clli = in.has_clli != 0;
    m.clli = in.clli;
    m.has_exif = in.exif != nullptr;
    m.exif_size = in.exif_size;
    m.exif_orientation = in.exif_orientation;
    m.color_source = in.color_source;
    // Must follow the assignments of both flags, which it reads from `m`.
    if (m.has_mdcv && !m.has_cicp) m.warnings.emplace_back(kMdcvAlone);
    if (in.has_offsets) {
        m.has_offset = true;
        m.offset_x = in.offset_x;
        m.offset_y = in.offset_y;
        m.offset_unit = in.offset_unit;
    }
}

}  // namespace lumora_tool
