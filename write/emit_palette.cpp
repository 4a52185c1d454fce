// Emitters of the chunks bound to the header and the palette: PLTE, IEND,
// sBIT, tRNS, bKGD and hIST.  Each checks its values against the header
// (and palette) being written.
#include "write/writer.h"

using namespace lumora;

namespace {

// Sizes the stack buffers below: 768 bytes for PLTE and 512 for hIST. The count checks against it
// must stay ahead of the loops that fill them.
constexpr int kMaxPalette = 256;

// Tests a single bit of the colour type, so palette images (type 3) count as colour along with RGB
// (2) and RGBA (6); only gray (0) and gray with alpha (4) do not.
bool has_color(int color_type) { return (color_type & PNG_COLOR_MASK_COLOR) != 0; }

// True when a gray sample fits the image's bit depth.
bool fits_depth(const png_struct *ctx, unsigned value) {
    // At depth 4 the limit is 16, so 15 passes and 16 fails. At depth 16 it is 65536, which every
    // 16-bit sample meets.
    return value < (1u << ctx->bit_depth);
}

bool any_high_byte(const png_color_value *c) {
    // ORing the samples lets one mask test all three: a green of 0x0100 is enough to make the
    // result true. The gray and index members are not looked at.
    return ((c->red | c->green | c->blue) & 0xFF00) != 0;
}

void save_rgb16(unsigned char *out, const png_color_value *c) {
    png_save_uint_16(out, c->red);
    png_save_uint_16(out + 2, c->green);
    png_save_uint_16(out + 4, c->blue);
}

}  // namespace

extern "C" {

void png_write_PLTE(png_struct *ctx, const png_palette_color *palette, uint32_t count) {
    if (ctx == nullptr) return;
    const bool empty_allowed = (ctx->mng_features & PNG_MNG_EMPTY_PLTE) != 0;
    // A null palette is accepted only together with count 0, and count 0 only when the MNG
    // empty-palette feature is on.
    if ((count == 0 && !empty_allowed) || count > kMaxPalette ||
        (count != 0 && palette == nullptr)) {
        // An indexed image cannot be decoded without its palette, so a bad count is fatal there.
        // For other colour types the palette is optional, and the chunk is merely dropped.
        if (ctx->color_type == PNG_COLOR_TYPE_PALETTE) {
            png_error(ctx, "Invalid number of colors in palette");
        }
        png_warning(ctx, "Invalid number of colors in palette");
        return;
    }
    if (!has_color(ctx->color_type)) {
        png_warning(ctx, "Ignoring request to write a PLTE chunk in grayscale PNG");
        return;
    }
    // The checks of png_write_tRNS, png_write_bKGD and png_write_hIST read this count, so the
    // palette has to be written before them. At most 256 gets here, which fits 16 bits.
    ctx->palette_entries = static_cast<uint16_t>(count);
    unsigned char data[3 * kMaxPalette];
    for (uint32_t i = 0; i < count; ++i) {
        data[3 * i] = palette[i].red;
        data[3 * i + 1] = palette[i].green;
        data[3 * i + 2] = palette[i].blue;
    }
    png_write_chunk(ctx, png_PLTE, data, 3 * size_t(count));
    // Unknown chunks stored with this bit in their location, but no image-data bit, are placed
    // between the palette and the image data by place_of.
    ctx->mode |= PNG_MODE_PLTE;
}

void png_write_IEND(png_struct *ctx) {
    if (ctx == nullptr) return;
    png_write_chunk(ctx, png_IEND, nullptr, 0);
    ctx->mode |= PNG_MODE_IEND;
}

void png_write_sBIT(png_struct *ctx, const png_sig_bits *sig_bits, int color_type) {
    if (ctx == nullptr || sig_bits == nullptr) return;
    unsigned char data[4];
    size_t size = 0;
    bool valid = true;
    // Appends a byte even after a failure and remembers the failure in valid, so one warning
    // covers all channels. At most four calls are made (three colours and alpha), which is exactly
    // the size of data.
    auto take = [&](uint8_t bits, unsigned limit) {
        valid = valid && bits >= 1 && bits <= limit;
        data[size++] = bits;
    };
    if (has_color(color_type)) {
        // Palette entries are 8-bit samples whatever the depth of the indices, so a 4-bit indexed
        // image may still state 8 significant bits per colour.
        const unsigned limit = color_type == PNG_COLOR_TYPE_PALETTE ? 8u : ctx->app_bit_depth;
        take(sig_bits->red, limit);
        take(sig_bits->green, limit);
        take(sig_bits->blue, limit);
    } else {
        take(sig_bits->gray, ctx->app_bit_depth);
    }
    // Alpha goes last, giving 2 bytes for gray with alpha and 4 for RGBA.
    if (color_type & PNG_COLOR_MASK_ALPHA) take(sig_bits->alpha, ctx->app_bit_depth);
    if (!valid) {
        png_warning(ctx, "Invalid sBIT depth specified");
        return;
    }
    png_write_chunk(ctx, png_sBIT, data, size);
}

void png_write_tRNS(png_struct *ctx, const unsigned char *trans_alpha,
                    const png_color_value *trans_color, int count, int color_type) {
    if (ctx == nullptr) return;
    unsigned char data[6];
    switch (color_type) {
    case PNG_COLOR_TYPE_PALETTE:
        // Fewer alpha values than palette entries are fine, since PNG treats the remaining entries
        // as opaque. While palette_entries is 0, every count is refused.
        if (trans_alpha == nullptr || count < 1 || count > ctx->palette_entries) {
            png_warning(ctx, "Invalid number of transparent colors specified");
            return;
        }
        png_write_chunk(ctx, png_tRNS, trans_alpha, size_t(count));
        return;
    case PNG_COLOR_TYPE_GRAY:
        if (trans_color == nullptr || !fits_depth(ctx, trans_color->gray)) {
            png_warning(ctx, "Ignoring attempt to write tRNS chunk out-of-range for bit_depth");
            return;
        }
        png_save_uint_16(data, trans_color->gray);
        png_write_chunk(ctx, png_tRNS, data, 2);
        return;
    case PNG_COLOR_TYPE_RGB:
        // Only depth 8 needs the test, because at depth 16 the whole range of each sample is
        // usable.
        if (trans_color == nullptr || (ctx->bit_depth == 8 && any_high_byte(trans_color))) {
            png_warning(ctx, "Ignoring attempt to write 16-bit tRNS chunk when bit_depth is 8");
            return;
        }
        save_rgb16(data, trans_color);
        png_write_chunk(ctx, png_tRNS, data, 6);
        return;
    default:
        png_warning(ctx, "Can't write tRNS with an alpha channel");
        return;
    }
}

void png_write_bKGD(png_struct *ctx, const png_color_value *background, int color_type) {
    if (ctx == nullptr || background == nullptr) return;
    unsigned char data[6];
    if (color_type == PNG_COLOR_TYPE_PALETTE) {
        // With an empty palette permitted there is nothing to check the index against, so it is
        // written as given. Otherwise 16 entries allow indices 0 to 15.
        const bool empty_palette_allowed =
            ctx->palette_entries == 0 && (ctx->mng_features & PNG_MNG_EMPTY_PLTE) != 0;
        if (!empty_palette_allowed && background->index >= ctx->palette_entries) {
            png_warning(ctx, "Invalid background palette index");
            return;
        }
        data[0] = background->index;
        png_write_chunk(ctx, png_bKGD, data, 1);
    } else if (has_color(color_type)) {
        // Unlike tRNS, a background is also valid with an alpha channel: RGBA takes this branch,
        // and gray with alpha takes the last one.
        if (ctx->bit_depth == 8 && any_high_byte(background)) {
            png_warning(ctx, "Ignoring attempt to write 16-bit bKGD chunk when bit_depth is 8");
            return;
        }
        save_rgb16(data, background);
        png_write_chunk(ctx, png_bKGD, data, 6);
    } else {
        if (!fits_depth(ctx, background->gray)) {
            png_warning(ctx, "Ignoring attempt to write bKGD chunk out-of-range for bit_depth");
            return;
        }
        png_save_uint_16(data, background->gray);
        png_write_chunk(ctx, png_bKGD, data, 2);
    }
}

void png_write_hIST(png_struct *ctx, const uint16_t *frequencies, int count) {
    if (ctx == nullptr) return;
    // The limit of kMaxPalette bounds the local buffer by itself, whatever palette_entries holds.
    if (frequencies == nullptr || count < 1 || count > ctx->palette_entries ||
        count > kMaxPalette) {
        png_warning(ctx, "Invalid number of histogram entries specified");
        return;
    }
    unsigned char data[2 * kMaxPalette];
    for (int i = 0; i < count; ++i) png_save_uint_16(data + 2 * i, frequencies[i]);
    png_write_chunk(ctx, png_hIST, data, 2 * size_t(count));
}

}  // extern "C"
