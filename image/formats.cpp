/*
 * Holds the pixel format table and turns a format value into row sizes, codec requests and per-row
 * conversions. The table is indexed by the format value, so its order and the enum must stay in
 * step. pixels_problem vets a caller's view without reading a pixel, taking the row size from
 * row_bytes and the span from rows_extent. The two request functions only register transformations
 * on a codec context; the row functions near the end are callbacks that the codec runs later on
 * its rows. Nothing here keeps state between calls.
 */
#include "image/formats.h"

#include <cstring>

namespace lumora {
namespace image {

namespace {

struct FormatEntry {
    const char *name;
    FormatLayout layout;
};

// Indexed by lumora_format.
constexpr FormatEntry kFormats[] = {
    {"native", {0, 0, -1}},
    {"gray8", {1, 1, PNG_COLOR_TYPE_GRAY}},
    {"ga8", {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA}},
    {"rgb8", {3, 1, PNG_COLOR_TYPE_RGB}},
    {"rgba8", {4, 1, PNG_COLOR_TYPE_RGB_ALPHA}},
    {"bgr8", {3, 1, PNG_COLOR_TYPE_RGB}},
    {"bgra8", {4, 1, PNG_COLOR_TYPE_RGB_ALPHA}},
    {"argb8", {4, 1, PNG_COLOR_TYPE_RGB_ALPHA}},
    {"gray16", {1, 2, PNG_COLOR_TYPE_GRAY}},
    {"ga16", {2, 2, PNG_COLOR_TYPE_GRAY_ALPHA}},
    {"rgb16", {3, 2, PNG_COLOR_TYPE_RGB}},
    {"rgba16", {4, 2, PNG_COLOR_TYPE_RGB_ALPHA}},
    {"rgba8-premultiplied", {4, 1, PNG_COLOR_TYPE_RGB_ALPHA}},
};
// Catches a missing or surplus entry only; two entries in the wrong order still compile, so the
// order has to be kept by hand.
static_assert(sizeof kFormats / sizeof kFormats[0] == LUMORA_FORMAT_COUNT,
              "one entry per format");

bool host_little_endian() {
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

}  // namespace

bool converted_layout(lumora_format format, FormatLayout *out) {
    // *out is left untouched on false, and request_read_format counts on that to keep its preset
    // RGBA8 layout.
    if (format <= LUMORA_FORMAT_NATIVE || format >= LUMORA_FORMAT_COUNT) return false;
    *out = kFormats[format].layout;
    return true;
}

int channels_of(int color_type) {
    switch (color_type) {
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        // Gray has one sample per pixel, and so does a palette image, whose sample is the index.
        default: return 1;
    }
}

bool row_bytes(uint32_t width, int channels, int bit_depth, bool unpacked, uint64_t *out) {
    uint64_t samples = (uint64_t)width * (uint64_t)channels;
    // Whole-byte samples take the checked multiplication. Below 8 bits the row is rounded up to
    // whole bytes: 10 one-bit gray pixels take (10 + 7) / 8 = 2 bytes, or 10 bytes when unpacked.
    if (bit_depth >= 8) return mul_u64(samples, (uint64_t)(bit_depth / 8), out);
    if (unpacked) {
        *out = samples;
        return true;
    }
    *out = (samples * (uint64_t)bit_depth + 7) / 8;
    return true;
}

bool rows_extent(const void *data, size_t stride, uint32_t height, uint64_t row, size_t *out) {
    uint64_t before_last = 0;
    if (height == 0) {
        *out = 0;
        return true;
    }
    // The last row counts only its own bytes, not a full stride, so a buffer without padding after
    // its last row is accepted. With stride 16, 3 rows and 12 bytes per row the extent is 2 * 16 +
    // 12 = 44. Height zero has returned already, so height - 1 cannot wrap.
    if (!mul_u64(stride, height - 1, &before_last) || before_last > UINT64_MAX - row) return false;
    const uint64_t extent = before_last + row;
    if (extent > (uint64_t)PTRDIFF_MAX) return false;
    if ((uintptr_t)data > UINTPTR_MAX - (uintptr_t)extent) return false;
    *out = (size_t)extent;
    return true;
}

const char *pixels_problem(const lumora_pixels *px, uint64_t *row, size_t *extent) {
    if (px == nullptr || px->data == nullptr) return "no pixels given";
    if (px->width == 0 || px->height == 0 || px->width > 0x7fffffffu || px->height > 0x7fffffffu)
        return "the image must be 1 to 2^31-1 pixels each way";
    // This range check must precede the converted_layout call below, whose result is ignored
    // because only known formats other than NATIVE get there.
    if (px->format < LUMORA_FORMAT_NATIVE || px->format >= LUMORA_FORMAT_COUNT)
        return "unknown pixel format";
    bool ok;
    if (px->format == LUMORA_FORMAT_NATIVE) {
        const int d = px->bit_depth, ct = px->color_type;
        const bool depth_ok =
            ct == PNG_COLOR_TYPE_GRAY ? (d == 1 || d == 2 || d == 4 || d == 8 || d == 16)
            : ct == PNG_COLOR_TYPE_PALETTE ? (d == 1 || d == 2 || d == 4 || d == 8)
            : (ct == 2 || ct == 4 || ct == 6) ? (d == 8 || d == 16)
                                              : false;
        if (!depth_ok) return "no such colour type and bit depth";
        ok = row_bytes(px->width, channels_of(ct), d, px->unpacked != 0, row);
    } else {
        FormatLayout l;
        converted_layout(px->format, &l);
        ok = row_bytes(px->width, l.channels, l.sample_bytes * 8, false, row);
    }
    // *row is compared only when row_bytes succeeded, since a failed multiplication leaves no size
    // to rely on.
    if (!ok || px->stride < *row) return "the stride is smaller than a row";
    if (!rows_extent(px->data, px->stride, px->height, *row, extent))
        return "the rows run past the end of memory (stride times height overflows)";
    return nullptr;
}

void request_read_format(png_struct *ctx, png_info *info, const ReadRequest &r) {
    // NATIVE keeps the file's own samples; the one choice is whether samples below 8 bits are
    // spread to a byte each.
    if (r.format == LUMORA_FORMAT_NATIVE) {
        if (r.unpack && png_get_bit_depth(ctx, info) < 8) png_set_packing(ctx);
        return;
    }
    FormatLayout want{4, 1, PNG_COLOR_TYPE_RGB_ALPHA};
    converted_layout(r.format, &want);
    const int color_type = png_get_color_type(ctx, info);
    const int bit_depth = png_get_bit_depth(ctx, info);
    // Transparency given by a tRNS chunk counts as alpha because the expand request below turns it
    // into an alpha channel.
    const bool alpha_in = (color_type & PNG_COLOR_MASK_ALPHA) != 0 ||
                          png_get_valid(ctx, info, PNG_VALID_tRNS) != 0;
    const bool alpha_out = (want.color_type & PNG_COLOR_MASK_ALPHA) != 0;
    const bool color_out = (want.color_type & PNG_COLOR_MASK_COLOR) != 0;
    // The palette colour type carries the colour bit too, so palette files count as colour here.
    const bool color_in = (color_type & PNG_COLOR_MASK_COLOR) != 0;

    png_set_expand(ctx);
    if (r.compose) {
        png_color_value bg;
        std::memset(&bg, 0, sizeof bg);
        // The background must be on the scale of the file's samples: for 16-bit files 255 becomes
        // 255 * 257 = 65535.
        const unsigned scale = bit_depth == 16 ? 257 : 1;
        bg.red = (uint16_t)(r.background[0] * scale);
        bg.green = (uint16_t)(r.background[1] * scale);
        bg.blue = (uint16_t)(r.background[2] * scale);
        // A gray image read as gray is composed onto the background's
        // luminance.  Read as RGB, it keeps the colour: given in screen
        // terms (need-expand clear), a colour that is not gray makes the
        // codec widen the rows to RGB first and compose them as RGB.
        bg.gray = (uint16_t)((r.background[0] * 6968u + r.background[1] * 23434u +
                              r.background[2] * 2366u + 16384u) / 32768u * scale);
        // With gray on both sides, all components get the luminance so that the background is
        // itself gray.
        if (!color_in && !color_out) bg.red = bg.green = bg.blue = bg.gray;
        png_set_background(ctx, &bg, PNG_BKGD_GAMMA_DISPLAY, 0, 1.0);
    }
    if (r.screen_gamma > 0) {
        double file_gamma = 0;
        // A file without gAMA is taken to be encoded with 1/2.2.
        if (png_get_gAMA(ctx, info, &file_gamma) == 0) file_gamma = 0.45455;
        png_set_gamma(ctx, r.screen_gamma, file_gamma);
    }
    if (want.sample_bytes == 1 && bit_depth == 16) png_set_strip_16(ctx);
    if (color_out && !color_in) png_set_gray_to_rgb(ctx);
    if (!color_out && color_in) png_set_rgb_to_gray_fixed(ctx, PNG_GRAY_ACTION_NONE, -1, -1);
    // Composition leaves no alpha channel.
    const bool alpha_left = alpha_in && !r.compose;
    // The filler is fully opaque at either sample depth, so pixels without alpha, or already
    // composed, come out opaque.
    if (alpha_out && !alpha_left) png_set_add_alpha(ctx, 0xffff, PNG_FILLER_TRAILING);
    if (!alpha_out && alpha_left) png_set_strip_alpha(ctx);
    if (r.format == LUMORA_FORMAT_BGR8 || r.format == LUMORA_FORMAT_BGRA8) png_set_bgr(ctx);
    if (r.format == LUMORA_FORMAT_ARGB8) png_set_swap_alpha(ctx);
    if (want.sample_bytes == 2) {
        // PNG stores 16-bit samples high byte first, so a 16-bit file needs only a swap on
        // little-endian hosts.
        if (bit_depth == 16) {
            if (host_little_endian()) png_set_swap(ctx);
        } else {
            // Rows reach the last step at 8 bits; it widens them in host order.
            png_set_read_user_transform_fn(ctx, widen_row);
            png_set_user_transform_info(ctx, nullptr, 16, want.channels);
        }
    }
    // This uses the same callback slot as widen_row, but the two never meet: the premultiplied
    // format has one-byte samples.
    if (r.format == LUMORA_FORMAT_RGBA8_PREMULTIPLIED)
        png_set_read_user_transform_fn(ctx, premultiply_row);
}

void request_write_format(png_struct *ctx, lumora_format format) {
    if (format == LUMORA_FORMAT_BGR8 || format == LUMORA_FORMAT_BGRA8) png_set_bgr(ctx);
    if (format == LUMORA_FORMAT_ARGB8) png_set_swap_alpha(ctx);
    FormatLayout layout;
    // For NATIVE the first test fails and the unset layout is not read.
    if (converted_layout(format, &layout) && layout.sample_bytes == 2 && host_little_endian())
        png_set_swap(ctx);
    if (format == LUMORA_FORMAT_RGBA8_PREMULTIPLIED)
        png_set_write_user_transform_fn(ctx, unpremultiply_row);
}

// Alpha-weighted colour, rounded: c * a / 255.
void premultiply_row(png_struct *, png_row_info *row, unsigned char *p) {
    if (row->bit_depth != 8 || row->channels != 4) return;
    for (uint32_t x = 0; x < row->width; ++x, p += 4) {
        const unsigned a = p[3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) {
            // Divides by 255 with rounding, using shifts only. For colour 200 and alpha 128: v =
            // 25600 + 128 = 25728, then (25728 + 100) >> 8 = 100.
            unsigned v = p[c] * a + 128;
            p[c] = (unsigned char)((v + (v >> 8)) >> 8);
        }
    }
}

// The inverse (rounded), for writing premultiplied pixels.
void unpremultiply_row(png_struct *, png_row_info *row, unsigned char *p) {
    if (row->bit_depth != 8 || row->channels != 4) return;
    for (uint32_t x = 0; x < row->width; ++x, p += 4) {
        const unsigned a = p[3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) {
            // Alpha 0 has no colour to recover and would divide by zero, so it gives black. Colour
            // 100 at alpha 128 gives (25500 + 64) / 128 = 199, so a round trip from 200 is not
            // exact.
            unsigned v = a == 0 ? 0 : (p[c] * 255u + a / 2) / a;
            // A colour above its alpha is not valid premultiplied data and would exceed a byte:
            // 200 at alpha 100 gives 510, held to 255.
            p[c] = (unsigned char)(v > 255 ? 255 : v);
        }
    }
}

// 8-bit samples to 16 bits (v * 257) in host byte order, from the end of
// the row back so that it works in place.
void widen_row(png_struct *, png_row_info *row, unsigned char *p) {
    if (row->bit_depth != 8) return;
    const size_t samples = (size_t)row->width * row->channels;
    // Sample i lands on bytes 2i and 2i + 1, which hold samples already read when going backwards;
    // going forwards would overwrite unread ones.
    for (size_t i = samples; i-- > 0;) {
        const uint16_t v = (uint16_t)(p[i] * 257u);
        std::memcpy(p + 2 * i, &v, 2);
    }
    // The row description must match the widened data, because whatever handles the row next goes
    // by these fields.
    row->bit_depth = 16;
    row->pixel_depth = (uint8_t)(16 * row->channels);
    row->rowbytes = (uint32_t)(samples * 2);
}

}  // namespace image
}  // namespace lumora

extern "C" {

const char *lumora_format_name(lumora_format format) {
    // The returned names are static strings and must not be freed.
    if (format < 0 || format >= LUMORA_FORMAT_COUNT) return "unknown";
    return lumora::image::kFormats[format].name;
}

int lumora_format_from_name(const char *name) {
    // The match is exact, including case. Since "native" yields 0, callers must test for a
    // negative result, not for zero.
    if (name == nullptr) return -1;
    for (int i = 0; i < LUMORA_FORMAT_COUNT; ++i)
        if (std::strcmp(name, lumora::image::kFormats[i].name) == 0) return i;
    return -1;
}

}  // extern "C"
