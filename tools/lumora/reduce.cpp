/*
 * Shrinks a decoded image to a smaller PNG layout without altering what its pixels show. The last
 * function works on its own copy and runs the steps in a fixed order: 16 to 8 bits, opaque alpha
 * dropped, colour to gray, then a palette if it pays, and at last the smallest bit depth. Each
 * step tests every pixel before it changes anything, and a step that does not apply leaves the
 * image as it was. Transparent colour, background and significant bits are converted along with
 * the pixels.
 */
#include "tools/lumora/image.h"

#include <algorithm>
#include <unordered_map>

namespace lumora_tool {

// Gray and palette images both fall to the default, with one sample per pixel.
int Image::channels() const {
    switch (color_type) {
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;
    }
}

std::string layout_name(int color_type, int bit_depth) {
    // Indexed by the PNG colour type number; 1 and 5 are not valid types, hence the question
    // marks.
    static const char *names[] = {"gray", "?", "RGB", "palette", "gray+alpha", "?", "RGBA"};
    return std::string(color_type >= 0 && color_type <= 6 ? names[color_type] : "?") + " " +
           std::to_string(bit_depth) + "-bit";
}

namespace {

bool is_color(int ct) { return (ct & PNG_COLOR_MASK_COLOR) != 0; }
bool has_alpha(int ct) { return (ct & PNG_COLOR_MASK_ALPHA) != 0; }

// Sample i, counted across channels. 16-bit samples are stored high byte first; at lower depths
// each sample fills a whole byte, even at 1, 2 or 4 bits.
unsigned get(const Image &im, size_t i) {
    const unsigned char *p = im.pixels.data();
    return im.bit_depth == 16 ? (unsigned)p[2 * i] << 8 | p[2 * i + 1] : p[i];
}

// The cast comes first so that the product is computed as size_t.
size_t sample_count(const Image &im) { return (size_t)im.width * im.height * im.channels(); }

// The colour values of tRNS and bKGD that matter for the colour type.
std::vector<uint16_t *> key_values(Image &im) {
    // The pointers lead into im itself, so a caller can rewrite the values in place.
    std::vector<uint16_t *> v;
    bool color = is_color(im.color_type);
    if (im.has_trans_color) {
        if (color) v.insert(v.end(), {&im.trans_color.red, &im.trans_color.green, &im.trans_color.blue});
        else v.push_back(&im.trans_color.gray);
    }
    if (im.has_background) {
        if (color) v.insert(v.end(), {&im.background.red, &im.background.green, &im.background.blue});
        else v.push_back(&im.background.gray);
    }
    return v;
}

// A 16-bit sample can be halved only if its two bytes are equal: 0xABAB becomes 0xAB, while 0xAB00
// stops the conversion.
bool to_8_bits(Image &im) {
    if (im.bit_depth != 16) return false;
    const unsigned char *p = im.pixels.data();
    size_t n = sample_count(im);
    for (size_t i = 0; i < n; ++i)
        if (p[2 * i] != p[2 * i + 1]) return false;
    // The key colours must pass the same test, or they would no longer match the pixels they
    // matched before. Nothing is modified until all have passed.
    std::vector<uint16_t *> keys = key_values(im);
    for (uint16_t *k : keys)
        if ((*k >> 8) != (*k & 0xff)) return false;
    for (uint16_t *k : keys) *k = (uint16_t)(*k & 0xff);
    std::vector<unsigned char> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = p[2 * i];
    im.pixels.swap(out);
    im.bit_depth = 8;
    // A sample cannot have more significant bits than its new depth.
    for (uint8_t *b : {&im.sbit.red, &im.sbit.green, &im.sbit.blue, &im.sbit.gray, &im.sbit.alpha})
        if (*b > 8) *b = 8;
    return true;
}

// Keeps the samples whose channel index `keep` selects.
void select_channels(Image &im, int new_type, const std::vector<int> &keep) {
    // Read before color_type changes below, since it gives the stride of the old pixels. new_type
    // must have as many channels as keep has entries.
    int ch = im.channels();
    size_t bytes = im.sample_bytes();
    size_t pixels = (size_t)im.width * im.height;
    std::vector<unsigned char> out(pixels * keep.size() * bytes);
    unsigned char *o = out.data();
    const unsigned char *p = im.pixels.data();
    for (size_t i = 0; i < pixels; ++i, p += ch * bytes)
        for (int c : keep)
            for (size_t b = 0; b < bytes; ++b) *o++ = p[c * bytes + b];
    im.pixels.swap(out);
    im.color_type = new_type;
}

bool drop_alpha(Image &im) {
    if (!has_alpha(im.color_type)) return false;
    int ch = im.channels();
    // Fully opaque at the current depth; one pixel below it keeps the whole channel.
    unsigned opaque = im.bit_depth == 16 ? 65535u : 255u;
    size_t pixels = (size_t)im.width * im.height;
    for (size_t i = 0; i < pixels; ++i)
        if (get(im, i * ch + ch - 1) != opaque) return false;
    if (im.color_type == PNG_COLOR_TYPE_RGB_ALPHA)
        select_channels(im, PNG_COLOR_TYPE_RGB, {0, 1, 2});
    else
        select_channels(im, PNG_COLOR_TYPE_GRAY, {0});
    im.sbit.alpha = 0;
    return true;
}

bool to_gray(Image &im) {
    // The palette type carries the colour bit too, so it has to be excluded by name.
    if (!is_color(im.color_type) || im.color_type == PNG_COLOR_TYPE_PALETTE) return false;
    // A background with unequal components has no gray equivalent, so the image stays in colour.
    if (im.has_background &&
        (im.background.red != im.background.green || im.background.red != im.background.blue))
        return false;
    int ch = im.channels();
    size_t pixels = (size_t)im.width * im.height;
    for (size_t i = 0; i < pixels; ++i) {
        unsigned r = get(im, i * ch), g = get(im, i * ch + 1), b = get(im, i * ch + 2);
        if (r != g || r != b) return false;
    }
    // A gray key moves to the gray field. The pixels are known to be gray by now, so a coloured
    // key can be dropped without changing any of them.
    if (im.has_trans_color) {
        const png_color_value &k = im.trans_color;
        if (k.red == k.green && k.red == k.blue)
            im.trans_color.gray = k.red;
        else
            im.has_trans_color = false;  // no pixel is that colour any more
    }
    im.background.gray = im.background.red;
    // The largest of the three counts is kept so that no channel's precision is understated.
    im.sbit.gray = std::max({im.sbit.red, im.sbit.green, im.sbit.blue});
    if (im.color_type == PNG_COLOR_TYPE_RGB_ALPHA)
        select_channels(im, PNG_COLOR_TYPE_GRAY_ALPHA, {0, 3});
    else
        select_channels(im, PNG_COLOR_TYPE_GRAY, {0});
    return true;
}

// The smallest gray depth holding every value of a gray image at depth 8
// or below (values at depth d are the d-bit scale of the 8-bit ones).
int gray_depth(const Image &im) {
    // Other layouts report their present depth, which callers read as nothing to gain.
    if (im.color_type != PNG_COLOR_TYPE_GRAY || im.bit_depth > 8) return im.bit_depth;
    unsigned max_in = (1u << im.bit_depth) - 1;
    size_t n = sample_count(im);
    // Tried from the smallest up, so the first fit is the answer. From 8 bits the factors are 255,
    // 85 and 17: a value of 170 is no multiple of 255 but is 2 * 85, so it fits in 2 bits.
    for (int d : {1, 2, 4}) {
        if (d >= im.bit_depth) break;
        unsigned f = max_in / ((1u << d) - 1);
        bool fits = true;
        // The key and background must survive the division exactly, just as the pixels must.
        if (im.has_trans_color && im.trans_color.gray % f != 0) fits = false;
        if (im.has_background && im.background.gray % f != 0) fits = false;
        for (size_t i = 0; fits && i < n; ++i)
            if (im.pixels[i] % f != 0) fits = false;
        if (fits) return d;
    }
    return im.bit_depth;
}

// Rescales values only; samples still take one byte each afterwards. d must come from gray_depth,
// which makes the divisions exact: 170 / 85 gives 2 at 2 bits.
void pack_gray(Image &im, int d) {
    unsigned f = ((1u << im.bit_depth) - 1) / ((1u << d) - 1);
    for (auto &v : im.pixels) v = (unsigned char)(v / f);
    im.trans_color.gray = (uint16_t)(im.trans_color.gray / f);
    im.background.gray = (uint16_t)(im.background.gray / f);
    if (im.sbit.gray > d) im.sbit.gray = (uint8_t)d;
    im.bit_depth = d;
}

// For example 2 entries need 1 bit, 5 need 4, and 17 already need 8.
int palette_depth(size_t entries) {
    for (int d : {1, 2, 4})
        if (entries <= (1u << d)) return d;
    return 8;
}

// Builds a palette of at most 256 colours (with alpha) for an 8-bit
// image; false when there are more or the background cannot be included.
bool build_palette(const Image &in, Image &out) {
    int ch = in.channels();
    bool color = is_color(in.color_type), alpha = has_alpha(in.color_type);
    size_t pixels = (size_t)in.width * in.height;
    // Packs a pixel as RGBA with red on top. A pixel equal to the transparent colour gets alpha 0
    // but keeps its RGB, so it stays apart from other colours.
    auto key_of = [&](const unsigned char *p) -> uint32_t {
        uint32_t r = p[0], g = color ? p[1] : p[0], b = color ? p[2] : p[0];
        uint32_t a = alpha ? p[ch - 1] : 255;
        if (in.has_trans_color && !alpha) {
            bool match = color ? (r == in.trans_color.red && g == in.trans_color.green &&
                                  b == in.trans_color.blue)
                               : r == in.trans_color.gray;
            if (match) a = 0;
        }
        return r << 24 | g << 16 | b << 8 | a;
    };
    std::unordered_map<uint32_t, uint32_t> colours;
    uint32_t last = 0;
    bool have_last = false;
    const unsigned char *p = in.pixels.data();
    for (size_t i = 0; i < pixels; ++i, p += ch) {
        uint32_t k = key_of(p);
        // Runs of one colour skip the hash lookup.
        if (have_last && k == last) continue;
        last = k;
        have_last = true;
        // The 0 is a placeholder; real indices are assigned after sorting.
        colours.emplace(k, 0);
        // Gives up at the 257th colour, before out has been touched.
        if (colours.size() > 256) return false;
    }
    std::vector<uint32_t> keys;
    for (const auto &c : colours) keys.push_back(c.first);
    // Translucent entries first, so that tRNS stays short.
    std::sort(keys.begin(), keys.end(), [](uint32_t a, uint32_t b) {
        // The key comparison also makes the order independent of the hash map's iteration order.
        bool ta = (a & 0xff) != 255, tb = (b & 0xff) != 255;
        if (ta != tb) return ta;
        return a < b;
    });
    int bg_index = -1;
    if (in.has_background) {
        uint32_t r = color ? in.background.red : in.background.gray;
        uint32_t g = color ? in.background.green : in.background.gray;
        uint32_t b = color ? in.background.blue : in.background.gray;
        uint32_t rgb = r << 24 | g << 16 | b << 8;
        // Alpha is masked out because a background has none, so a translucent entry of the same
        // RGB will do.
        for (size_t i = 0; i < keys.size() && bg_index < 0; ++i)
            if ((keys[i] & 0xffffff00u) == rgb) bg_index = (int)i;
        if (bg_index < 0) {
            if (keys.size() >= 256) return false;
            // Appended after sorting; being opaque, it does not lengthen tRNS.
            keys.push_back(rgb | 255);
            bg_index = (int)keys.size() - 1;
        }
    }
    // Copies the remaining fields, then replaces those tied to the layout. in must not be the same
    // object as out, since its pixels are read again below.
    out = in;
    out.color_type = PNG_COLOR_TYPE_PALETTE;
    out.palette.clear();
    out.trans_alpha.clear();
    size_t translucent = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        uint32_t k = keys[i];
        out.palette.push_back({(uint8_t)(k >> 24), (uint8_t)(k >> 16), (uint8_t)(k >> 8)});
        // Ends one past the last translucent entry; entries without a tRNS value count as opaque.
        if ((k & 0xff) != 255) translucent = i + 1;
        colours[k] = (uint32_t)i;
    }
    for (size_t i = 0; i < translucent; ++i) out.trans_alpha.push_back((uint8_t)(keys[i] & 0xff));
    out.has_trans_color = false;
    if (bg_index >= 0) out.background.index = (uint8_t)bg_index;
    // Palette entries are RGB, so the gray count applies to all three components.
    if (!color) out.sbit.red = out.sbit.green = out.sbit.blue = in.sbit.gray;
    out.sbit.alpha = 0;
    out.histogram.clear();
    out.pixels.assign(pixels, 0);
    p = in.pixels.data();
    for (size_t i = 0; i < pixels; ++i, p += ch) out.pixels[i] = (unsigned char)colours[key_of(p)];
    return true;
}

// Palette images: entries past the last one used are dropped, tRNS loses
// its opaque tail, and the depth becomes the smallest that holds the rest.
void trim_palette(Image &im) {
    unsigned used = 0;
    // One past the highest index in use. Unused entries below it stay, so no pixel needs
    // renumbering.
    for (unsigned char v : im.pixels) used = std::max(used, (unsigned)v + 1);
    // The background's entry must survive even if no pixel uses it.
    if (im.has_background) used = std::max(used, (unsigned)im.background.index + 1);
    used = std::min<unsigned>(std::max(used, 1u), (unsigned)im.palette.size());
    im.palette.resize(used);
    if (im.trans_alpha.size() > used) im.trans_alpha.resize(used);
    while (!im.trans_alpha.empty() && im.trans_alpha.back() == 255) im.trans_alpha.pop_back();
    // The histogram has to keep one value per palette entry.
    if (!im.histogram.empty()) im.histogram.resize(used);
    im.bit_depth = palette_depth(used);
}

}  // namespace

Image reduce(const Image &in, bool colour_profile, Reduction &what) {
    Image im = in;
    to_8_bits(im);
    drop_alpha(im);
    // A colour profile has to suit a gray or a colour image, so with one present the image never
    // crosses between the two; the palette test below follows the same rule.
    if (!colour_profile) to_gray(im);
    if (im.bit_depth == 8 && im.color_type != PNG_COLOR_TYPE_PALETTE) {
        bool gray = !is_color(im.color_type);
        if (!(gray && colour_profile)) {
            Image pal;
            if (build_palette(im, pal)) {
                int dp = palette_depth(pal.palette.size());
                // Gray stays gray unless the palette needs fewer bits.
                bool better = im.color_type == PNG_COLOR_TYPE_GRAY ? dp < gray_depth(im) : true;
                if (better) im = std::move(pal);
            }
        }
    }
    if (im.color_type == PNG_COLOR_TYPE_GRAY) {
        int d = gray_depth(im);
        if (d < im.bit_depth) pack_gray(im, d);
    }
    if (im.color_type == PNG_COLOR_TYPE_PALETTE) trim_palette(im);
    // Palette size is compared as well because trimming 200 entries to 180 leaves the depth at 8.
    what.changed = im.color_type != in.color_type || im.bit_depth != in.bit_depth ||
                   im.palette.size() != in.palette.size();
    what.description = layout_name(in.color_type, in.bit_depth) + " -> " +
                       layout_name(im.color_type, im.bit_depth);
    return im;
}

}  // namespace lumora_tool
