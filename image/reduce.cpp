/*
 * Rewrites a Raster in place into a smaller form that shows the same pixels: 8 bits for 16, no
 * alpha, gray for colour, a palette, or a lower depth. reduce_raster runs the steps in a fixed
 * order, each seeing the result of the one before. A step first tests the whole image and returns
 * with it untouched if anything would be lost; only then does it write. Samples take one byte each
 * at depths up to 8 and two bytes, high byte first, at 16, so lowering the depth below 8 changes
 * values but not the layout.
 */
#include "image/formats.h"
#include "image/raster.h"

#include <algorithm>
#include <cstring>

namespace lumora {
namespace image {

namespace {

// Also true for palette images, whose type includes the colour bit; to_gray therefore excludes
// them by a separate test.
bool is_color(int ct) { return (ct & PNG_COLOR_MASK_COLOR) != 0; }
bool has_alpha(int ct) { return (ct & PNG_COLOR_MASK_ALPHA) != 0; }

size_t sample_count(const Raster &im) {
    return (size_t)im.width * im.height * raster_channels(im);
}

// The index counts samples, not bytes: at 16 bits sample i is at bytes 2i and 2i + 1, so 0x12 0x34
// reads as 0x1234.
unsigned get(const Raster &im, size_t i) {
    const unsigned char *p = im.pixels;
    return im.bit_depth == 16 ? (unsigned)p[2 * i] << 8 | p[2 * i + 1] : p[i];
}

// The colour values of tRNS and bKGD that matter for the colour type.
size_t key_values(Raster &im, uint16_t *out[6]) {
    size_t n = 0;
    const bool color = is_color(im.color_type);
    auto add = [&](lumora_color16 &c) {
        if (color) {
            out[n++] = &c.red;
            out[n++] = &c.green;
            out[n++] = &c.blue;
        } else {
            out[n++] = &c.gray;
        }
    };
    // The pointers lead into im itself, so to_8_bits can rewrite the values through them. Two
    // colours of three values fill the array of six.
    if (im.has_trans) add(im.trans);
    if (im.has_background) add(im.background);
    return n;
}

void to_8_bits(Raster &im) {
    if (im.bit_depth != 16) return;
    unsigned char *p = im.pixels;
    const size_t n = sample_count(im);
    // A 16-bit sample has an exact 8-bit form only when both bytes are equal: 0xABAB is 0xAB times
    // 257, while 0xABAC would lose its low bits.
    for (size_t i = 0; i < n; ++i)
        if (p[2 * i] != p[2 * i + 1]) return;
    uint16_t *keys[6];
    const size_t nk = key_values(im, keys);
    // The transparent and background colours must pass the same test, or they would no longer name
    // the same colour at 8 bits. Nothing has been written up to here.
    for (size_t k = 0; k < nk; ++k)
        if ((*keys[k] >> 8) != (*keys[k] & 0xff)) return;
    for (size_t k = 0; k < nk; ++k) *keys[k] = (uint16_t)(*keys[k] & 0xff);
    // Going upwards is what makes this work in place: byte i is written only after the samples
    // before it have been read from 2i.
    for (size_t i = 0; i < n; ++i) p[i] = p[2 * i];
    im.bit_depth = 8;
    // Significant bits may not exceed the new sample depth.
    for (uint8_t *b : {&im.sbit_red, &im.sbit_green, &im.sbit_blue, &im.sbit_gray, &im.sbit_alpha})
        if (*b > 8) *b = 8;
}

// Keeps the channels `keep` lists (in order), in place.
void select_channels(Raster &im, int new_type, const int *keep, int count) {
    const int ch = raster_channels(im);
    const size_t bytes = im.bit_depth == 16 ? 2 : 1;
    const size_t pixels = (size_t)im.width * im.height;
    unsigned char *o = im.pixels;
    const unsigned char *p = im.pixels;
    // Writing never overtakes reading as long as keep is in ascending order; with {2, 0} the first
    // write would destroy channel 0 before it is read.
    for (size_t i = 0; i < pixels; ++i, p += ch * bytes)
        for (int k = 0; k < count; ++k)
            for (size_t b = 0; b < bytes; ++b) *o++ = p[keep[k] * bytes + b];
    // Changed last, since raster_channels derives the channel count above from the old type.
    im.color_type = new_type;
}

void drop_alpha(Raster &im) {
    if (!has_alpha(im.color_type)) return;
    const int ch = raster_channels(im);
    const unsigned opaque = im.bit_depth == 16 ? 65535u : 255u;
    const size_t pixels = (size_t)im.width * im.height;
    // Alpha is the last channel of a pixel, sample 4i + 3 in RGBA. One sample below the maximum
    // keeps the channel.
    for (size_t i = 0; i < pixels; ++i)
        if (get(im, i * ch + ch - 1) != opaque) return;
    static constexpr int kRgb[] = {0, 1, 2}, kGray[] = {0};
    if (im.color_type == PNG_COLOR_TYPE_RGB_ALPHA)
        select_channels(im, PNG_COLOR_TYPE_RGB, kRgb, 3);
    else
        select_channels(im, PNG_COLOR_TYPE_GRAY, kGray, 1);
    im.sbit_alpha = 0;
}

void to_gray(Raster &im) {
    if (!is_color(im.color_type) || im.color_type == PNG_COLOR_TYPE_PALETTE) return;
    // A background that is not gray cannot be expressed in a gray image, so it keeps the image in
    // colour.
    if (im.has_background &&
        (im.background.red != im.background.green || im.background.red != im.background.blue))
        return;
    const int ch = raster_channels(im);
    const size_t pixels = (size_t)im.width * im.height;
    for (size_t i = 0; i < pixels; ++i) {
        unsigned r = get(im, i * ch), g = get(im, i * ch + 1), b = get(im, i * ch + 2);
        if (r != g || r != b) return;
    }
    if (im.has_trans) {
        const lumora_color16 &k = im.trans;
        if (k.red == k.green && k.red == k.blue)
            im.trans.gray = k.red;
        else
            im.has_trans = false;  // no pixel is that colour any more
    }
    im.background.gray = im.background.red;
    // The gray sample stands for all three channels, so it takes the highest precision among them.
    im.sbit_gray = std::max({im.sbit_red, im.sbit_green, im.sbit_blue});
    static constexpr int kGa[] = {0, 3}, kGray[] = {0};
    if (im.color_type == PNG_COLOR_TYPE_RGB_ALPHA)
        select_channels(im, PNG_COLOR_TYPE_GRAY_ALPHA, kGa, 2);
    else
        select_channels(im, PNG_COLOR_TYPE_GRAY, kGray, 1);
}

// The smallest gray depth holding every value of a gray image at depth 8
// or below (values at depth d are the d-bit scale of the 8-bit ones).
int gray_depth(const Raster &im) {
    if (im.color_type != PNG_COLOR_TYPE_GRAY || im.bit_depth > 8) return im.bit_depth;
    // Depth d fits when every value is a multiple of f. From 8 bits f is 255, 85 and 17 for depths
    // 1, 2 and 4: a sample of 34 fails the first two, but 34 = 2 * 17 fits 4 bits.
    const unsigned max_in = (1u << im.bit_depth) - 1;
    const size_t n = sample_count(im);
    for (int d : {1, 2, 4}) {
        if (d >= im.bit_depth) break;
        const unsigned f = max_in / ((1u << d) - 1);
        bool fits = true;
        // The transparent and background grays are scaled along with the pixels, so they have to
        // divide evenly too.
        if (im.has_trans && im.trans.gray % f != 0) fits = false;
        if (im.has_background && im.background.gray % f != 0) fits = false;
        for (size_t i = 0; fits && i < n; ++i)
            if (im.pixels[i] % f != 0) fits = false;
        if (fits) return d;
    }
    return im.bit_depth;
}

// The depth must come from gray_depth, which makes the divisions exact: at d = 4, a sample of 34
// becomes 2. Samples stay one per byte.
void pack_gray(Raster &im, int d) {
    const unsigned f = ((1u << im.bit_depth) - 1) / ((1u << d) - 1);
    const size_t n = sample_count(im);
    for (size_t i = 0; i < n; ++i) im.pixels[i] = (unsigned char)(im.pixels[i] / f);
    im.trans.gray = (uint16_t)(im.trans.gray / f);
    im.background.gray = (uint16_t)(im.background.gray / f);
    if (im.sbit_gray > d) im.sbit_gray = (uint8_t)d;
    im.bit_depth = d;
}

// The smallest depth whose index range covers the entries: 16 entries fit 4 bits, 17 need 8.
int palette_depth(size_t entries) {
    for (int d : {1, 2, 4})
        if (entries <= (1u << d)) return d;
    return 8;
}

// Up to 257 distinct colours, keyed RGBA, in a fixed open-addressed table.
struct ColourSet {
    // At most 257 of the 1024 slots are ever used, so the probe in slot always meets the key or a
    // free slot and ends.
    static constexpr size_t kSlots = 1024;
    uint32_t keys[kSlots];
    uint16_t index[kSlots];
    bool used[kSlots];
    size_t count;
    uint32_t list[257];

    void clear() {
        std::memset(used, 0, sizeof used);
        count = 0;
    }
    size_t slot(uint32_t k) const {
        size_t s = (k * 2654435761u) >> 22;  // top 10 bits
        while (used[s] && keys[s] != k) s = (s + 1) & (kSlots - 1);
        return s;
    }
    // False once a 257th colour arrives.
    bool add(uint32_t k) {
        size_t s = slot(k);
        if (used[s]) return true;
        if (count == 257) return false;
        used[s] = true;
        keys[s] = k;
        // The list has room for the 257th colour, which is stored and then reported as one too
        // many; later new colours are refused before any write.
        list[count++] = k;
        return count <= 256;
    }
    uint16_t &at(uint32_t k) { return index[slot(k)]; }
};

// Packs a pixel as red, green, blue, alpha from the high byte down. A gray value fills all three
// colours, and a pixel of the tRNS colour gets alpha 0 but keeps its colour: gray 128 gives
// 0x808080FF, or 0x80808000 when 128 is the transparent gray.
struct PaletteKey {
    const Raster &in;
    int ch;
    bool color, alpha;
    uint32_t operator()(const unsigned char *p) const {
        uint32_t r = p[0], g = color ? p[1] : p[0], b = color ? p[2] : p[0];
        uint32_t a = alpha ? p[ch - 1] : 255;
        if (in.has_trans && !alpha) {
            bool match = color ? (r == in.trans.red && g == in.trans.green && b == in.trans.blue)
                               : r == in.trans.gray;
            if (match) a = 0;
        }
        return r << 24 | g << 16 | b << 8 | a;
    }
};

// Makes an 8-bit image a palette image of at most 256 colours (with
// alpha); false, the image unchanged, when there are more colours, the
// background cannot be included, or a gray image would not get smaller.
bool to_palette(Raster &im, ColourSet &set) {
    const int ch = raster_channels(im);
    const bool color = is_color(im.color_type), alpha = has_alpha(im.color_type);
    const size_t pixels = (size_t)im.width * im.height;
    const PaletteKey key_of{im, ch, color, alpha};
    set.clear();
    uint32_t last = 0;
    bool have_last = false;
    const unsigned char *p = im.pixels;
    for (size_t i = 0; i < pixels; ++i, p += ch) {
        uint32_t k = key_of(p);
        // Runs of one colour skip the hash lookup.
        if (have_last && k == last) continue;
        last = k;
        have_last = true;
        if (!set.add(k)) return false;
    }
    uint32_t *keys = set.list;
    // Sorting the list does not disturb lookups: the table finds keys through its own slots, and
    // the final positions are stored by at() below.
    size_t count = set.count;
    // Translucent entries first, so that tRNS stays short.
    std::sort(keys, keys + count, [](uint32_t a, uint32_t b) {
        bool ta = (a & 0xff) != 255, tb = (b & 0xff) != 255;
        if (ta != tb) return ta;
        return a < b;
    });
    int bg_index = -1;
    if (im.has_background) {
        uint32_t r = color ? im.background.red : im.background.gray;
        uint32_t g = color ? im.background.green : im.background.gray;
        uint32_t b = color ? im.background.blue : im.background.gray;
        uint32_t rgb = r << 24 | g << 16 | b << 8;
        // Only the colour is compared, since bKGD in a palette image is just an index and the
        // entry's alpha does not matter.
        for (size_t i = 0; i < count && bg_index < 0; ++i)
            if ((keys[i] & 0xffffff00u) == rgb) bg_index = (int)i;
        if (bg_index < 0) {
            // A missing background colour needs an entry of its own, which a full palette of 256
            // cannot give.
            if (count >= 256) return false;
            keys[count++] = rgb | 255;
            bg_index = (int)count - 1;
        }
    }
    // A gray image stays gray unless the palette needs fewer bits.
    if (im.color_type == PNG_COLOR_TYPE_GRAY && palette_depth(count) >= gray_depth(im)) return false;
    size_t translucent = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t k = keys[i];
        im.palette[i] = lumora_rgb8{(uint8_t)(k >> 24), (uint8_t)(k >> 16), (uint8_t)(k >> 8)};
        // With the translucent entries sorted first, this ends as their number, which is the
        // length tRNS needs.
        if ((k & 0xff) != 255) translucent = i + 1;
        set.at(k) = (uint16_t)i;  // the added background lands in a free slot: unused
    }
    im.palette_count = count;
    for (size_t i = 0; i < translucent; ++i) im.palette_alpha[i] = (uint8_t)(keys[i] & 0xff);
    im.palette_alpha_count = translucent;
    if (bg_index >= 0) im.background.index = (uint8_t)bg_index;
    // A gray image's precision carries over to the three palette channels.
    if (!color) im.sbit_red = im.sbit_green = im.sbit_blue = im.sbit_gray;
    im.sbit_alpha = 0;
    // In place: pixel i's index goes to byte i, at or before its samples.
    // The keys are those the set was filled with: the colour key still
    // makes its pixels transparent here, and only then goes.
    p = im.pixels;
    for (size_t i = 0; i < pixels; ++i, p += ch) im.pixels[i] = (unsigned char)set.at(key_of(p));
    im.has_trans = false;
    im.color_type = PNG_COLOR_TYPE_PALETTE;
    return true;
}

// Palette images: entries past the last one used are dropped, tRNS loses
// its opaque tail, and the depth becomes the smallest that holds the rest.
void trim_palette(Raster &im) {
    unsigned used = 0;
    const size_t pixels = (size_t)im.width * im.height;
    // Only the tail is cut, so no pixel needs a new index: a highest index of 5 keeps 6 entries
    // and gives depth 4, even if some lower entries are unused.
    for (size_t i = 0; i < pixels; ++i) used = std::max(used, (unsigned)im.pixels[i] + 1);
    if (im.has_background) used = std::max(used, (unsigned)im.background.index + 1);
    used = std::min<unsigned>(std::max(used, 1u), (unsigned)im.palette_count);
    im.palette_count = used;
    if (im.palette_alpha_count > used) im.palette_alpha_count = used;
    // Palette entries beyond the end of tRNS count as opaque, so alphas 0, 128, 255, 255 shrink to
    // 0, 128.
    while (im.palette_alpha_count > 0 && im.palette_alpha[im.palette_alpha_count - 1] == 255)
        --im.palette_alpha_count;
    im.bit_depth = palette_depth(used);
}

}  // namespace

int raster_channels(const Raster &r) { return channels_of(r.color_type); }

// Samples below 8 bits still take a whole byte here: a 1-bit gray row of 10 pixels is 10 bytes,
// not 2.
size_t raster_row_size(const Raster &r) {
    return (size_t)r.width * raster_channels(r) * (r.bit_depth == 16 ? 2 : 1);
}

// The order matters: 16-bit images can reach the palette step only after to_8_bits, and gray
// packing comes after it because to_palette works on 8-bit samples. With a colour profile the
// image stays on its side of the gray and colour divide, so neither to_gray nor a palette for a
// gray image is tried.
void reduce_raster(Raster &im, bool colour_profile, bool palette) {
    to_8_bits(im);
    drop_alpha(im);
    if (!colour_profile) to_gray(im);
    if (palette && im.bit_depth == 8 && im.color_type != PNG_COLOR_TYPE_PALETTE &&
        !(colour_profile && !is_color(im.color_type))) {
        ColourSet set;
        // The result can be ignored: a refusal leaves the image as it was, and a gray one may
        // still be packed below.
        to_palette(im, set);
    }
    if (im.color_type == PNG_COLOR_TYPE_GRAY) {
        int d = gray_depth(im);
        if (d < im.bit_depth) pack_gray(im, d);
    }
    if (im.color_type == PNG_COLOR_TYPE_PALETTE) trim_palette(im);
}

bool palette_indices_fit(const Raster &r) {
    if (r.color_type != PNG_COLOR_TYPE_PALETTE) return true;
    const size_t pixels = (size_t)r.width * r.height;
    unsigned char top = 0;
    for (size_t i = 0; i < pixels; ++i) top = std::max(top, r.pixels[i]);
    // The highest index must lie below the entry count, so index 4 needs 5 entries; an image
    // without pixels fits even an empty palette.
    return pixels == 0 || (size_t)top < r.palette_count;
}

}  // namespace image
}  // namespace lumora
