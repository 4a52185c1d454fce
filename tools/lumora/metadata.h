// What a decode found in the ancillary chunks, taken from the layer's
// metadata into the values the commands print: text in UTF-8 whatever the
// chunk's own encoding, fixed-point numbers as decimals.
#ifndef LUMORA_TOOL_METADATA_H
#define LUMORA_TOOL_METADATA_H

#include "image/lumora/image.h"

#include <string>
#include <vector>

namespace lumora_tool {

// A text chunk's content in UTF-8 whatever the chunk's own encoding.
struct TextItem {
    std::string chunk;  // "tEXt", "zTXt" or "iTXt"
    std::string key, text;
    std::string language, translated_key;  // iTXt only
    bool compressed = false;
    bool after_image = false;
};

struct SuggestedPalette {
    std::string name;
    int depth = 0;
    int entries = 0;
};

struct Metadata {
    bool has_gamma = false;
    double gamma = 0;
    bool has_chrm = false;
    double chrm[8] = {0};  // white x, y, red x, y, green x, y, blue x, y
    bool has_srgb = false;
    int srgb_intent = 0;
    bool has_iccp = false;
    std::string iccp_name;
    uint32_t iccp_size = 0;
    std::vector<TextItem> text;
    bool has_time = false;
    lumora_time time = {0, 0, 0, 0, 0, 0};
    bool has_phys = false;
    uint32_t phys_x = 0, phys_y = 0;
    int phys_unit = 0;
    bool has_sbit = false;
    const lumora_metadata *sbit = nullptr;  // its sbit_* fields
    bool has_trns = false;
    int trns_count = 0;          // palette entries with alpha
    lumora_color16 trns_color{};  // gray or RGB key
    bool has_background = false;
    lumora_color16 background{};
    bool has_hist = false;
    int hist_entries = 0;
    std::vector<SuggestedPalette> splt;
    int palette_entries = 0;
    std::vector<lumora_rgb8> palette;
    std::vector<unsigned char> trns_alpha;  // palette alphas
    bool has_offset = false;
    int32_t offset_x = 0, offset_y = 0;
    int offset_unit = 0;
    // Colour volume and Exif, and the chunk that governs colour.
    bool has_cicp = false;
    lumora_cicp cicp{};
    bool has_mdcv = false;
    lumora_mdcv mdcv{};
    bool has_clli = false;
    lumora_clli clli{};
    bool has_exif = false;
    size_t exif_size = 0;
    int exif_orientation = 0;  // 1..8, or 0
    lumora_color_source color_source = LUMORA_COLOR_UNTAGGED;
    std::vector<std::string> warnings;  // text the tool cannot show
};

// Copies what `in` holds (`m.sbit` points into it: `in` must outlive `m`).  An iTXt entry whose text is not UTF-8 is left
// out with a warning.
void capture_metadata(const lumora_metadata &in, Metadata &m);

const char *srgb_intent_name(int intent);

}  // namespace lumora_tool

#endif
