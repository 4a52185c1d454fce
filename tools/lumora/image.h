// An image held whole in the file's own layout, samples unpacked (one byte
// each below 8 bits, two bytes big-endian at 16), with the chunks that give
// its samples their meaning.  recompress reads into it, reduces it and
// writes from it.
#ifndef LUMORA_TOOL_IMAGE_H
#define LUMORA_TOOL_IMAGE_H

#include "core/png.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumora_tool {

struct Image {
    uint32_t width = 0, height = 0;
    int bit_depth = 8, color_type = 0;
    bool interlaced = false;
    std::vector<unsigned char> pixels;  // height rows of rowbytes() bytes
    std::vector<png_palette_color> palette;
    std::vector<uint8_t> trans_alpha;   // palette images
    bool has_trans_color = false;       // gray and RGB images
    png_color_value trans_color{};
    bool has_background = false;
    png_color_value background{};
    bool has_sbit = false;
    png_sig_bits sbit{};
    std::vector<uint16_t> histogram;    // palette images, one per entry, or empty

    int channels() const;
    size_t sample_bytes() const { return bit_depth == 16 ? 2 : 1; }
    size_t rowbytes() const { return (size_t)width * channels() * sample_bytes(); }
    const unsigned char *row(uint32_t y) const { return pixels.data() + (size_t)y * rowbytes(); }
};

// What reduce() did, for the report.
struct Reduction {
    bool changed = false;
    std::string description;  // e.g. "RGBA 8 -> palette 4"
};

// The smallest layout holding exactly the same pixels, as far as the
// reductions below find it: 16 to 8 bits where every sample's two bytes are
// equal, an opaque alpha channel dropped, gray colour stored as gray, up to
// 256 colours as a palette, gray and palette samples at the smallest depth
// that holds them.  `colour_profile` forbids the changes between gray and
// colour types (an ICC profile describes one or the other).
Image reduce(const Image &in, bool colour_profile, Reduction &what);

std::string layout_name(int color_type, int bit_depth);

}  // namespace lumora_tool

#endif
