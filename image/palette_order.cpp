// Reordering a palette image's entries (see order_palette in raster.h).
#include "image/raster.h"

#include <algorithm>
#include <cstring>

namespace lumora {
namespace image {

// Sorts the entries, then applies the one permutation to colours, alphas, pixels and background
// index, so that each pixel keeps its colour. The use counts serve as a sort key and also reveal
// indices outside the palette, in which case the function returns before anything has changed.
void order_palette(Raster &im, PaletteOrder order) {
    if (im.color_type != PNG_COLOR_TYPE_PALETTE || im.palette_count < 2) return;
    const size_t count = im.palette_count > 256 ? 256 : im.palette_count;
    const size_t pixels = (size_t)im.width * im.height;
    uint64_t uses[256] = {};
    for (size_t i = 0; i < pixels; ++i) ++uses[im.pixels[i]];
    // Indices past the palette (the caller's own palette image) keep their order.
    for (size_t e = count; e < 256; ++e)
        if (uses[e] != 0) return;
    // Entries beyond the alpha list are opaque, as in tRNS.
    const auto alpha = [&](size_t e) { return e < im.palette_alpha_count ? im.palette_alpha[e] : 255; };
    const auto luminance = [&](size_t e) {
        const lumora_rgb8 &c = im.palette[e];
        // Weights in thousandths: full green (149685) sorts after full red (76245).
        return 299u * c.red + 587u * c.green + 114u * c.blue;
    };
    uint16_t entries[256];
    for (size_t e = 0; e < count; ++e) entries[e] = (uint16_t)e;
    // Translucent first; then the order's key; ties keep the reducer's order.
    std::stable_sort(entries, entries + count, [&](uint16_t a, uint16_t b) {
        const bool ta = alpha(a) != 255, tb = alpha(b) != 255;
        if (ta != tb) return ta;
        if (order == PaletteOrder::kFrequency) return uses[a] > uses[b];
        return luminance(a) < luminance(b);
    });
    uint8_t renumber[256];
    lumora_rgb8 palette[256];
    uint8_t alphas[256];
    size_t translucent = 0;
    for (size_t i = 0; i < count; ++i) {
        // `entries` maps new to old, `renumber` old to new: entries {2, 0, 1} give renumber[2] =
        // 0, renumber[0] = 1, renumber[1] = 2.
        renumber[entries[i]] = (uint8_t)i;
        palette[i] = im.palette[entries[i]];
        alphas[i] = alpha(entries[i]);
        if (alphas[i] != 255) translucent = i + 1;
    }
    std::memcpy(im.palette, palette, count * sizeof palette[0]);
    std::memcpy(im.palette_alpha, alphas, translucent);
    // Translucent entries were sorted to the front, so the opaque tail needs no stored alpha.
    im.palette_alpha_count = translucent;
    for (size_t i = 0; i < pixels; ++i) im.pixels[i] = renumber[im.pixels[i]];
    if (im.has_background && im.background.index < count)
        im.background.index = renumber[im.background.index];
}

}  // namespace image
}  // namespace lumora
