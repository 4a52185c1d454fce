// Emitters of the measurement and time chunks: pHYs, oFFs, sCAL and tIME.
#include "write/writer.h"

#include <clocale>
#include <cmath>
#include <cstdio>

using namespace lumora;

namespace {

// "%12.12e" with '.' as the decimal point whatever the process's locale
// (a Tcl or GUI application may have switched to a decimal comma), so the
// chunk reads the same everywhere.  Returns the length.
size_t format_scal_number(char *out, size_t capacity, double v) {
    int n = std::snprintf(out, capacity, "%12.12e", v);
    if (n < 0 || size_t(n) >= capacity) return 0;
    const char *point = std::localeconv()->decimal_point;
    const size_t point_length = point != nullptr ? std::strlen(point) : 0;
    if (point_length == 0 || (point_length == 1 && point[0] == '.')) return size_t(n);
    char *at = std::strstr(out, point);
    if (at == nullptr) return size_t(n);
    *at = '.';
    std::memmove(at + 1, at + point_length, std::strlen(at + point_length) + 1);
    return size_t(n) - (point_length - 1);
}

// Two 32-bit numbers and a unit byte (pHYs, oFFs); the unit is written as
// given, its low 8 bits.
void write_pair_with_unit(png_struct *ctx, const char *name, uint32_t x, uint32_t y, int unit) {
    unsigned char data[9];
    png_save_uint_32(data, x);
    png_save_uint_32(data + 4, y);
    data[8] = static_cast<unsigned char>(unit);
    png_write_chunk(ctx, name, data, 9);
}

bool valid_scal_value(double v) { return std::isfinite(v) && v > 0.0; }

}  // namespace

extern "C" {

void png_write_pHYs(png_struct *ctx, uint32_t x_pixels_per_unit, uint32_t y_pixels_per_unit,
                    int unit) {
    if (ctx == nullptr) return;
    if (unit < 0 || unit > 1) png_warning(ctx, "Unrecognized unit type for pHYs chunk");
    write_pair_with_unit(ctx, png_pHYs, x_pixels_per_unit, y_pixels_per_unit, unit);
}

void png_write_oFFs(png_struct *ctx, int32_t x_offset, int32_t y_offset, int unit) {
    if (ctx == nullptr) return;
    if (unit < 0 || unit > 1) png_warning(ctx, "Unrecognized unit type for oFFs chunk");
    write_pair_with_unit(ctx, png_oFFs, static_cast<uint32_t>(x_offset),
                         static_cast<uint32_t>(y_offset), unit);
}

void png_write_sCAL(png_struct *ctx, int unit, double width, double height) {
    if (ctx == nullptr) return;
    // Units are 1 (metres) and 2 (radians); both sizes positive.
    if ((unit != 1 && unit != 2) || !valid_scal_value(width) || !valid_scal_value(height)) {
        png_warning(ctx, "Invalid sCAL data");
        return;
    }
    // Each number takes at most 19 characters ("1.000000000000e+308").
    char data[1 + 32 + 32];
    data[0] = static_cast<char>(unit);
    const size_t w = format_scal_number(data + 1, 32, width);
    data[1 + w] = '\0';
    const size_t h = format_scal_number(data + 2 + w, 32, height);
    png_write_chunk(ctx, png_sCAL, reinterpret_cast<const unsigned char *>(data), 2 + w + h);
}

void png_write_tIME(png_struct *ctx, const png_time_stamp *mod_time) {
    if (ctx == nullptr || mod_time == nullptr) return;
    const png_time_stamp &t = *mod_time;
    if (t.month == 0 || t.month > 12 || t.day == 0 || t.day > 31 || t.hour > 23 ||
        t.minute > 59 || t.second > 60) {
        png_warning(ctx, "Invalid time specified for tIME chunk");
        return;
    }
    unsigned char data[7];
    png_save_uint_16(data, t.year);
    data[2] = t.month;
    data[3] = t.day;
    data[4] = t.hour;
    data[5] = t.minute;
    data[6] = t.second;
    png_write_chunk(ctx, png_tIME, data, 7);
}

}  // extern "C"
