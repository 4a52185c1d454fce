// An image held whole at a PNG layout with its samples unpacked (one byte
// each below 8 bits, two bytes big-endian at 16), with the chunk values
// that give its samples their meaning.  The encoder builds one from the
// caller's pixels when it is asked to reduce, and writes it with packing.
#ifndef LUMORA_IMAGE_RASTER_H
#define LUMORA_IMAGE_RASTER_H

#include "image/call.h"

namespace lumora {
namespace image {

struct Raster {
    uint32_t width, height;
    int bit_depth, color_type;
    unsigned char *pixels;  // height rows of row_size() bytes, the call's allocator
    lumora_rgb8 palette[256];
    size_t palette_count;
    uint8_t palette_alpha[256];
    size_t palette_alpha_count;
    bool has_trans;             // gray and RGB images
    lumora_color16 trans;
    bool has_background;
    lumora_color16 background;
    bool has_sbit;
    uint8_t sbit_red, sbit_green, sbit_blue, sbit_gray, sbit_alpha;
};

int raster_channels(const Raster &r);
size_t raster_row_size(const Raster &r);

// Copies the caller's pixels (with the palette, tRNS, bKGD and sBIT of
// `meta`, which may be null) into `out`, allocating its samples.
lumora_status raster_from_pixels(Call &call, const lumora_pixels &in, const lumora_metadata *meta,
                                 Raster &out);

// The smallest layout holding exactly the same pixels, as far as these
// reductions find it: 16 to 8 bits where every sample's two bytes are
// equal, an opaque alpha channel dropped, gray colour stored as gray, up to
// 256 colours as a palette, gray and palette samples at the smallest depth
// that holds them.  `colour_profile` forbids the changes between gray and
// colour types (an ICC profile describes one or the other); without
// `palette` no palette is made (the other reductions still are).  Works in
// place: every step makes the samples shorter.
void reduce_raster(Raster &r, bool colour_profile, bool palette = true);

// Orders of a palette image's entries.  The reducer sorts by colour value;
// the others can compress better: neighbours in luminance give the filters
// small differences, the most used entries first give runs of small
// indices.  Translucent entries stay first in every order, so that tRNS
// stays as short as it was.
enum class PaletteOrder { kLuminance, kFrequency };

// Reorders the entries of the palette image `r` (samples unpacked, one
// index a byte) and renumbers its pixels and background index.
void order_palette(Raster &r, PaletteOrder order);

// Whether every index of a palette raster (true for other types) names an
// entry of its palette: checked before the reduced image is written.
bool palette_indices_fit(const Raster &r);

}  // namespace image
}  // namespace lumora

#endif
