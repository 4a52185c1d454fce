// Emitters of cICP, mDCV, cLLI and eXIf.  The values are checked by the
// same rules as the setters' before anything is written: a value the
// chunk cannot carry gives a warning naming the field and no chunk.
#include "core/colour_volume.h"
#include "write/writer.h"

using namespace lumora;

extern "C" {

void png_write_cICP(png_struct *ctx, int primaries, int transfer, int matrix, int full_range) {
    if (ctx == nullptr) return;
    if (const char *problem = cicp_problem(primaries, transfer, matrix, full_range)) {
        png_warning(ctx, problem);
        return;
    }
    const unsigned char data[4] = {static_cast<unsigned char>(primaries),
                                   static_cast<unsigned char>(transfer),
                                   static_cast<unsigned char>(matrix),
                                   static_cast<unsigned char>(full_range)};
    png_write_chunk(ctx, png_cICP, data, 4);
}

void png_write_mDCV_fixed(png_struct *ctx, uint32_t white_x, uint32_t white_y, uint32_t red_x,
                          uint32_t red_y, uint32_t green_x, uint32_t green_y, uint32_t blue_x,
                          uint32_t blue_y, uint32_t max_luminance, uint32_t min_luminance) {
    if (ctx == nullptr) return;
    const uint32_t xy[8] = {white_x, white_y, red_x, red_y, green_x, green_y, blue_x, blue_y};
    if (const char *problem = mdcv_problem(xy, max_luminance, min_luminance)) {
        png_warning(ctx, problem);
        return;
    }
    // The chunk's order: red, green, blue, white.
    const uint32_t in_file[8] = {red_x, red_y, green_x, green_y, blue_x, blue_y, white_x, white_y};
    unsigned char data[24];
    for (int i = 0; i < 8; ++i) png_save_uint_16(data + 2 * i, in_file[i]);
    png_save_uint_32(data + 16, max_luminance);
    png_save_uint_32(data + 20, min_luminance);
    png_write_chunk(ctx, png_mDCV, data, 24);
}

void png_write_cLLI_fixed(png_struct *ctx, uint32_t max_cll, uint32_t max_fall) {
    if (ctx == nullptr) return;
    if (const char *problem = clli_problem(max_cll, max_fall)) {
        png_warning(ctx, problem);
        return;
    }
    unsigned char data[8];
    png_save_uint_32(data, max_cll);
    png_save_uint_32(data + 4, max_fall);
    png_write_chunk(ctx, png_cLLI, data, 8);
}

void png_write_eXIf(png_struct *ctx, const unsigned char *exif, uint32_t length) {
    if (ctx == nullptr) return;
    if (const char *problem = exif_problem(exif, length)) {
        png_warning(ctx, problem);
        return;
    }
    png_write_chunk(ctx, png_eXIf, exif, length);
}

}  // extern "C"
