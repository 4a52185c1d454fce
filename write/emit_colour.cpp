// Emitters of the colour-space chunks: gAMA, cHRM (floating and fixed
// point) and sRGB.  Values PNG cannot hold (gamma at or below 0, beyond
// the 31-bit fixed-point range, NaN, chromaticities outside their ranges)
// give a warning and no chunk.
#include "write/writer.h"


using namespace lumora;

namespace {

// Fixed point: value x 100000, rounded.  The caller has checked that the
// value is finite and within 0 .. 21474.83647.
int32_t to_fixed(double v) { return static_cast<int32_t>(v * 100000.0 + 0.5); }

constexpr double kMaxFixedValue = 2147483647.0 / 100000.0;

void write_gamma(png_struct *ctx, int32_t fixed) {
    unsigned char data[4];
    png_save_int_32(data, fixed);
    png_write_chunk(ctx, png_gAMA, data, 4);
}

void write_chromaticities(png_struct *ctx, const int32_t (&values)[8]) {
    unsigned char data[32];
    for (int i = 0; i < 8; ++i) png_save_int_32(data + 4 * i, values[i]);
    png_write_chunk(ctx, png_cHRM, data, 32);
}

// A primary's chromaticity: both coordinates non-negative (and not NaN),
// their sum at most 1.
bool valid_primary(double x, double y) { return x >= 0.0 && y >= 0.0 && x + y <= 1.0; }

bool valid_fixed_primary(int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && int64_t(x) + y <= 100000;
}

}  // namespace

extern "C" {

void png_write_gAMA(png_struct *ctx, double file_gamma) {
    if (ctx == nullptr) return;
    // Also refuses NaN, and gammas so small that they round to 0.
    if (!(file_gamma > 0.0 && file_gamma <= kMaxFixedValue) || to_fixed(file_gamma) < 1) {
        png_warning(ctx, "Invalid gamma value specified for gAMA chunk");
        return;
    }
    write_gamma(ctx, to_fixed(file_gamma));
}

void png_write_gAMA_fixed(png_struct *ctx, int32_t file_gamma) {
    if (ctx == nullptr) return;
    if (file_gamma <= 0) {
        png_warning(ctx, "Invalid gamma value specified for gAMA chunk");
        return;
    }
    write_gamma(ctx, file_gamma);
}

void png_write_cHRM(png_struct *ctx, double white_x, double white_y, double red_x, double red_y,
                    double green_x, double green_y, double blue_x, double blue_y) {
    if (ctx == nullptr) return;
    if (!(white_x >= 0.0 && white_x <= 0.8 && white_y >= 0.0 && white_y <= 0.8 &&
          white_x + white_y <= 1.0)) {
        png_warning(ctx, "Invalid cHRM white point specified");
        return;
    }
    if (!valid_primary(red_x, red_y)) {
        png_warning(ctx, "Invalid cHRM red point specified");
        return;
    }
    if (!valid_primary(green_x, green_y)) {
        png_warning(ctx, "Invalid cHRM green point specified");
        return;
    }
    if (!valid_primary(blue_x, blue_y)) {
        png_warning(ctx, "Invalid cHRM blue point specified");
        return;
    }
    const int32_t values[8] = {to_fixed(white_x), to_fixed(white_y), to_fixed(red_x),
                               to_fixed(red_y),   to_fixed(green_x), to_fixed(green_y),
                               to_fixed(blue_x),  to_fixed(blue_y)};
    write_chromaticities(ctx, values);
}

void png_write_cHRM_fixed(png_struct *ctx, int32_t white_x, int32_t white_y, int32_t red_x,
                          int32_t red_y, int32_t green_x, int32_t green_y, int32_t blue_x,
                          int32_t blue_y) {
    if (ctx == nullptr) return;
    // Sums in 64 bits: two large values must not wrap into a small sum.
    if (white_x < 0 || white_y < 0 || white_x > 80000 || white_y > 80000 ||
        int64_t(white_x) + white_y > 100000) {
        png_warning(ctx, "Invalid fixed cHRM white point specified");
        return;
    }
    if (!valid_fixed_primary(red_x, red_y)) {
        png_warning(ctx, "Invalid cHRM fixed red point specified");
        return;
    }
    if (!valid_fixed_primary(green_x, green_y)) {
        png_warning(ctx, "Invalid fixed cHRM green point specified");
        return;
    }
    if (!valid_fixed_primary(blue_x, blue_y)) {
        png_warning(ctx, "Invalid fixed cHRM blue point specified");
        return;
    }
    const int32_t values[8] = {white_x, white_y, red_x, red_y, green_x, green_y, blue_x, blue_y};
    write_chromaticities(ctx, values);
}

void png_write_sRGB(png_struct *ctx, int intent) {
    if (ctx == nullptr) return;
    if (intent < 0 || intent > 3) png_warning(ctx, "Invalid sRGB rendering intent specified");
    const unsigned char data[1] = {static_cast<unsigned char>(intent)};
    png_write_chunk(ctx, png_sRGB, data, 1);
}

}  // extern "C"
