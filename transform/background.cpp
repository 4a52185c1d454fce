// png_do_background: composes a row onto a background colour.
//
// Rows without alpha replace the pixels equal to the tRNS colour by the
// background (and gamma-correct the others when a table is given).  Rows with
// alpha are blended pixel by pixel and lose their alpha channel: in linear
// light when all three tables of their depth are present, else directly.
// The row never widens, so it is rewritten from the start onward.
#include "core/priv.h"
#include "transform/color_math.h"

namespace {

using namespace lumora::xform_gamma;

struct Tables {
    const uint8_t *gamma;
    const uint8_t *from_linear;
    const uint8_t *to_linear;
    uint16_t *const *gamma16;
    uint16_t *const *from_linear16;
    uint16_t *const *to_linear16;
    int shift;
};

// Packed gray (1, 2, 4 bits), first pixel in the most significant bits.  The
// background gray goes into the pixel's place at the pixel's depth; only its
// bits of that depth are used, so neighbours are never touched.
template <unsigned Depth>
void packed_gray(unsigned char *row, uint32_t width, const png_color_value *key,
                 const png_color_value &bg, const uint8_t *gamma) {
    constexpr unsigned kMask = (1u << Depth) - 1;
    constexpr unsigned kScale = 255 / kMask;
    unsigned char corrected[kMask + 1];
    for (unsigned p = 0; p <= kMask; ++p) {
        // 1-bit pixels have nothing to correct.
        corrected[p] = static_cast<unsigned char>(Depth > 1 && gamma != nullptr ? gamma[p * kScale] >> (8 - Depth) : p);
    }
    const unsigned fill = bg.gray & kMask;
    for (uint32_t i = 0; i < width; ++i) {
        const size_t bit = at(i, Depth);
        const unsigned shift = 8 - Depth - static_cast<unsigned>(bit & 7);
        unsigned char &b = row[bit >> 3];
        const unsigned p = (b >> shift) & kMask;
        const unsigned q = key != nullptr && p == key->gray ? fill : corrected[p];
        b = static_cast<unsigned char>((b & ~(kMask << shift)) | (q << shift));
    }
}

void gray8(unsigned char *row, uint32_t width, const png_color_value *key,
           const png_color_value &bg, const uint8_t *gamma) {
    for (uint32_t i = 0; i < width; ++i) {
        const unsigned v = row[i];
        if (key != nullptr && v == key->gray) {
            row[i] = static_cast<unsigned char>(bg.gray);
        } else if (gamma != nullptr) {
            row[i] = gamma[v];
        }
    }
}

void gray16(unsigned char *row, uint32_t width, const png_color_value *key,
            const png_color_value &bg, const Tables &t) {
    for (uint32_t i = 0; i < width; ++i) {
        unsigned char *s = row + at(i, 2);
        const uint32_t v = load16(s);
        if (key != nullptr && v == key->gray) {
            store16(s, bg.gray);
        } else if (t.gamma16 != nullptr) {
            store16(s, lookup16(t.gamma16, t.shift, v));
        }
    }
}

void rgb8(unsigned char *row, uint32_t width, const png_color_value *key,
          const png_color_value &bg, const uint8_t *gamma) {
    for (uint32_t i = 0; i < width; ++i) {
        unsigned char *s = row + at(i, 3);
        if (key != nullptr && s[0] == key->red && s[1] == key->green && s[2] == key->blue) {
            s[0] = static_cast<unsigned char>(bg.red);
            s[1] = static_cast<unsigned char>(bg.green);
            s[2] = static_cast<unsigned char>(bg.blue);
        } else if (gamma != nullptr) {
            s[0] = gamma[s[0]];
            s[1] = gamma[s[1]];
            s[2] = gamma[s[2]];
        }
    }
}

void rgb16(unsigned char *row, uint32_t width, const png_color_value *key,
           const png_color_value &bg, const Tables &t) {
    for (uint32_t i = 0; i < width; ++i) {
        unsigned char *s = row + at(i, 6);
        const uint32_t r = load16(s), g = load16(s + 2), b = load16(s + 4);
        if (key != nullptr && r == key->red && g == key->green && b == key->blue) {
            store16(s, bg.red);
            store16(s + 2, bg.green);
            store16(s + 4, bg.blue);
        } else if (t.gamma16 != nullptr) {
            store16(s, lookup16(t.gamma16, t.shift, r));
            store16(s + 2, lookup16(t.gamma16, t.shift, g));
            store16(s + 4, lookup16(t.gamma16, t.shift, b));
        }
    }
}

// Background components in the order of the row's colour samples.
struct Components {
    uint32_t v[3];
};
Components components(const png_color_value &c, unsigned colours) {
    if (colours == 1) return {{c.gray, 0, 0}};
    return {{c.red, c.green, c.blue}};
}

// Colours samples followed by one alpha sample, 8 bits each.  Background
// values are taken as bytes (their low 8 bits), as the tables are 256 long.
template <unsigned Colours>
void alpha8(unsigned char *row, uint32_t width, const Components &bg, const Components &lin,
            const Tables &t) {
    const bool linear = t.gamma != nullptr && t.from_linear != nullptr && t.to_linear != nullptr;
    const unsigned char *s = row;
    unsigned char *d = row;
    for (uint32_t i = 0; i < width; ++i, s += Colours + 1, d += Colours) {
        const unsigned a = s[Colours];
        for (unsigned c = 0; c < Colours; ++c) {
            const unsigned v = s[c];
            unsigned out;
            if (a == 255) {
                out = linear ? t.gamma[v] : v;
            } else if (a == 0) {
                out = bg.v[c] & 0xffu;
            } else if (linear) {
                out = t.from_linear[blend8(t.to_linear[v], a, lin.v[c] & 0xffu)];
            } else {
                out = blend8(v, a, bg.v[c] & 0xffu);
            }
            d[c] = static_cast<unsigned char>(out);
        }
    }
}

template <unsigned Colours>
void alpha16(unsigned char *row, uint32_t width, const Components &bg, const Components &lin,
             const Tables &t) {
    const bool linear =
        t.gamma16 != nullptr && t.from_linear16 != nullptr && t.to_linear16 != nullptr;
    const unsigned char *s = row;
    unsigned char *d = row;
    for (uint32_t i = 0; i < width; ++i, s += 2 * (Colours + 1), d += 2 * Colours) {
        const uint32_t a = load16(s + 2 * Colours);
        for (unsigned c = 0; c < Colours; ++c) {
            const uint32_t v = load16(s + 2 * c);
            uint32_t out;
            if (a == 65535) {
                out = linear ? lookup16(t.gamma16, t.shift, v) : v;
            } else if (a == 0) {
                out = bg.v[c];
            } else if (linear) {
                const uint32_t mixed = blend16(lookup16(t.to_linear16, t.shift, v), a, lin.v[c]);
                out = lookup16(t.from_linear16, t.shift, mixed);
            } else {
                out = blend16(v, a, bg.v[c]);
            }
            store16(d + 2 * c, out);
        }
    }
}

// Rows without alpha: same layout afterwards.  False for layouts not handled.
bool compose_keyed(png_row_info *ri, unsigned char *row, const png_color_value *key,
                   const png_color_value &bg, const Tables &t) {
    const uint32_t w = ri->width;
    if (ri->color_type == PNG_COLOR_TYPE_GRAY) {
        switch (ri->bit_depth) {
        case 1: packed_gray<1>(row, w, key, bg, nullptr); return true;
        case 2: packed_gray<2>(row, w, key, bg, t.gamma); return true;
        case 4: packed_gray<4>(row, w, key, bg, t.gamma); return true;
        case 8: gray8(row, w, key, bg, t.gamma); return true;
        case 16: gray16(row, w, key, bg, t); return true;
        default: return false;
        }
    }
    if (ri->bit_depth == 8) rgb8(row, w, key, bg, t.gamma);
    else if (ri->bit_depth == 16) rgb16(row, w, key, bg, t);
    else return false;
    return true;
}

// Rows with alpha: the alpha channel goes.
void compose_alpha(png_row_info *ri, unsigned char *row, const png_color_value &bg,
                   const png_color_value &lin, const Tables &t) {
    const unsigned colours = ri->color_type == PNG_COLOR_TYPE_RGB_ALPHA ? 3 : 1;
    const Components b = components(bg, colours), l = components(lin, colours);
    const uint32_t w = ri->width;
    if (ri->bit_depth == 8) {
        if (colours == 3) alpha8<3>(row, w, b, l, t); else alpha8<1>(row, w, b, l, t);
    } else if (ri->bit_depth == 16) {
        if (colours == 3) alpha16<3>(row, w, b, l, t); else alpha16<1>(row, w, b, l, t);
    } else {
        return;
    }
    lumora::set_row_layout(ri, ri->color_type & ~PNG_COLOR_MASK_ALPHA, colours, ri->bit_depth);
}

}  // namespace

extern "C" {

void png_do_background(png_row_info *row_info, unsigned char *row,
                       const png_color_value *trans_color, const png_color_value *background,
                       const png_color_value *background_linear, const uint8_t *gamma_table,
                       const uint8_t *gamma_from_linear, const uint8_t *gamma_to_linear,
                       uint16_t **gamma_16_table, uint16_t **gamma_16_from_linear,
                       uint16_t **gamma_16_to_linear, int gamma_shift) {
    if (row_info == nullptr || row == nullptr || background == nullptr) return;
    Tables t{gamma_table, gamma_from_linear, gamma_to_linear,
             gamma_16_table, gamma_16_from_linear, gamma_16_to_linear, gamma_shift};
    if (!shift_usable(gamma_shift)) t.gamma16 = t.from_linear16 = t.to_linear16 = nullptr;
    // Without a linear-light background the plain one stands in (they are
    // equal unless gamma tables were built).
    const png_color_value &lin = background_linear != nullptr ? *background_linear : *background;
    switch (row_info->color_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_RGB:
        compose_keyed(row_info, row, trans_color, *background, t);
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA:
        compose_alpha(row_info, row, *background, lin, t);
        break;
    default:
        break;  // palette rows were composed through their palette
    }
}

}  // extern "C"
