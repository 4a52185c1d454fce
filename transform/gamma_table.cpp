// Gamma lookup tables: built once per image from the file and display gammas,
// then used by every row step that corrects or linearises samples.
//
// 8-bit images get 256-byte tables.  16-bit images get arrays of sub-tables
// indexed by the low byte (shifted right by gamma_shift) and then the high
// byte, so samples differing only in their lowest gamma_shift bits share an
// entry and only 65536 >> gamma_shift entries are computed.
#include "transform/gamma_table.h"

#include "core/priv.h"

#include <cmath>
#include <cstring>

namespace {

// Representative low byte of sub-table i is (i * kShiftBase[shift]) >> 4:
// spreads the n sub-tables over the low-byte range 0..255.
constexpr uint32_t kShiftBase[9] = {0x10, 0x21, 0x42, 0x84, 0x110, 0x248, 0x550, 0xff0, 0x00};

// ratio^exponent * scale + 0.5 truncated toward zero, kept inside 0..max so
// that an odd exponent (NaN, infinite, negative) can never wrap or be UB.
uint32_t scaled_pow(double ratio, double exponent, double scale, uint32_t max) {
    double r = std::pow(ratio, exponent) * scale + 0.5;
    if (!(r > 0.0)) return 0;
    if (r >= static_cast<double>(max)) return max;
    return static_cast<uint32_t>(r);
}

// A table exponent that cannot drive a lookup out of range: anything not
// positive and finite falls back to 1 (no correction).
double sane_exponent(double e) { return std::isfinite(e) && e > 0.0 ? e : 1.0; }

// Exponent of the main tables: 1 / (display * file), the product in single
// precision; no correction when the display gamma is unknown.
double main_exponent(const png_struct *ctx) {
    if (!(ctx->display_gamma > 1e-06f)) return 1.0;
    float product = ctx->display_gamma * ctx->file_gamma;
    return sane_exponent(1.0 / static_cast<double>(product));
}
double to_linear_exponent(const png_struct *ctx) {
    return sane_exponent(1.0 / static_cast<double>(ctx->file_gamma));
}
double from_linear_exponent(const png_struct *ctx) {
    if (ctx->display_gamma > 1e-06f) {
        return sane_exponent(1.0 / static_cast<double>(ctx->display_gamma));
    }
    return sane_exponent(static_cast<double>(ctx->file_gamma));
}

// Allocates a table and attaches it at once, so that an allocation failure
// further on (which may jump out) leaves nothing unowned.  Null only when the
// allocator may return null.
uint8_t *build_table8(png_struct *ctx, uint8_t **slot, double exponent) {
    auto *t = static_cast<uint8_t *>(png_malloc(ctx, 256));
    *slot = t;
    if (t == nullptr) return nullptr;
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(scaled_pow(i / 255.0, exponent, 255.0, 255));
    return t;
}

// Allocates an array of n sub-tables, attached entry by entry.  False when
// an allocation returned null.
bool alloc_table16(png_struct *ctx, uint16_t ***slot, uint32_t n) {
    auto **arr = static_cast<uint16_t **>(png_malloc(ctx, n * static_cast<uint32_t>(sizeof(uint16_t *))));
    *slot = arr;
    if (arr == nullptr) return false;
    std::memset(arr, 0, n * sizeof(uint16_t *));
    for (uint32_t i = 0; i < n; ++i) {
        arr[i] = static_cast<uint16_t *>(png_malloc(ctx, 256 * sizeof(uint16_t)));
        if (arr[i] == nullptr) return false;
    }
    return true;
}

// Entry j of sub-table i follows the curve at the sample (base_i + 256 j).
void fill_curve16(uint16_t **arr, uint32_t n, int shift, double exponent) {
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t base = (i * kShiftBase[shift]) >> 4;
        for (uint32_t j = 0; j < 256; ++j) {
            double ratio = (base + 256.0 * j) / 65535.0;
            if (ratio > 1.0) ratio = 1.0;
            arr[i][j] = static_cast<uint16_t>(scaled_pow(ratio, exponent, 65535.0, 65535));
        }
    }
}

// Inverse of the curve with 8-bit output precision, for rows that will be
// cut to 8 bits or composed: running index k stands for v >> shift; every k
// whose value maps below the middle of output step j gets j in both bytes.
// The walk is bounded by the table whatever the exponent.
void fill_inverse16(uint16_t **arr, uint32_t n, int shift, double exponent) {
    const uint32_t total = n * 256;
    const double inverse = 1.0 / exponent;
    uint32_t k = 0;
    for (uint32_t j = 0; j < 256 && k < total; ++j) {
        double bound = std::pow((j + 0.5) * 0.00390625, inverse) * total;
        // Entries k <= bound, i.e. k < floor(bound) + 1, capped at total.
        uint32_t limit = bound >= total ? total : (bound >= 0.0 ? static_cast<uint32_t>(bound) + 1 : 0);
        for (; k < limit; ++k) arr[k & (n - 1)][k >> (8 - shift)] = static_cast<uint16_t>(j * 257u);
    }
    for (; k < total; ++k) arr[k & (n - 1)][k >> (8 - shift)] = 65535;
}

// Bits of a 16-bit sample that carry information, from sBIT (0 = unknown).
int significant_bits16(const png_struct *ctx) {
    const png_sig_bits &s = ctx->significant_bits;
    if ((ctx->color_type & PNG_COLOR_MASK_COLOR) == 0) return s.gray;
    int m = s.red;
    if (s.green > m) m = s.green;
    if (s.blue > m) m = s.blue;
    return m;
}

int choose_shift(const png_struct *ctx) {
    int s = significant_bits16(ctx);
    int shift = s > 0 ? 16 - s : 0;
    if ((ctx->transformations & PNG_XFORM_STRIP_16) != 0 && shift <= 4) return 5;
    if (shift > 8) return 8;
    if (shift < 0) return 0;
    return shift;
}

constexpr uint32_t kNeedsLinear = PNG_XFORM_BACKGROUND | PNG_XFORM_RGB_TO_GRAY;

// False when an allocation returned null (allocator allowed to fail softly).
bool build_8bit(png_struct *ctx) {
    if (build_table8(ctx, &ctx->gamma_table, main_exponent(ctx)) == nullptr) return false;
    if ((ctx->transformations & kNeedsLinear) == 0) return true;
    if (build_table8(ctx, &ctx->gamma_to_linear, to_linear_exponent(ctx)) == nullptr) return false;
    return build_table8(ctx, &ctx->gamma_from_linear, from_linear_exponent(ctx)) != nullptr;
}

bool build_16bit(png_struct *ctx) {
    const int shift = choose_shift(ctx);
    const uint32_t n = 1u << (8 - shift);
    ctx->gamma_shift = shift;
    ctx->lumora_gamma16_count = n;

    if (!alloc_table16(ctx, &ctx->gamma_16_table, n)) return false;
    if ((ctx->transformations & (PNG_XFORM_BACKGROUND | PNG_XFORM_STRIP_16)) != 0) {
        fill_inverse16(ctx->gamma_16_table, n, shift, main_exponent(ctx));
    } else {
        fill_curve16(ctx->gamma_16_table, n, shift, main_exponent(ctx));
    }
    if ((ctx->transformations & kNeedsLinear) == 0) return true;
    if (!alloc_table16(ctx, &ctx->gamma_16_to_linear, n)) return false;
    fill_curve16(ctx->gamma_16_to_linear, n, shift, to_linear_exponent(ctx));
    if (!alloc_table16(ctx, &ctx->gamma_16_from_linear, n)) return false;
    fill_curve16(ctx->gamma_16_from_linear, n, shift, from_linear_exponent(ctx));
    return true;
}

void free_table16(png_struct *ctx, uint16_t ***slot) {
    uint16_t **arr = *slot;
    if (arr == nullptr) return;
    for (uint32_t i = 0; i < ctx->lumora_gamma16_count; ++i) png_free(ctx, arr[i]);
    png_free(ctx, arr);
    *slot = nullptr;
}

}  // namespace

namespace lumora::xform_gamma {

void free_gamma_tables(png_struct *ctx) {
    if (ctx == nullptr) return;
    png_free(ctx, ctx->gamma_table);
    png_free(ctx, ctx->gamma_to_linear);
    png_free(ctx, ctx->gamma_from_linear);
    ctx->gamma_table = ctx->gamma_to_linear = ctx->gamma_from_linear = nullptr;
    free_table16(ctx, &ctx->gamma_16_table);
    free_table16(ctx, &ctx->gamma_16_to_linear);
    free_table16(ctx, &ctx->gamma_16_from_linear);
    ctx->lumora_gamma16_count = 0;
}

}  // namespace lumora::xform_gamma

extern "C" {

void png_build_gamma_table(png_struct *ctx) {
    if (ctx == nullptr) return;
    // Tables from an earlier build would leak (and a 16-bit array may have
    // another sub-table count).
    lumora::xform_gamma::free_gamma_tables(ctx);
    // Without a usable file gamma there is nothing to correct; every row
    // step treats missing tables as "no correction".
    if (!(ctx->file_gamma > 0.0f) || !std::isfinite(ctx->file_gamma)) return;
    bool complete = ctx->bit_depth <= 8 ? build_8bit(ctx) : build_16bit(ctx);
    // A table array with holes would be followed by the row steps: drop a
    // partial set entirely.
    if (!complete) lumora::xform_gamma::free_gamma_tables(ctx);
}

}  // extern "C"
