// Row decoding pieces shared by the sequential and the progressive reader.
#ifndef LUMORA_READ_ROW_DECODE_H
#define LUMORA_READ_ROW_DECODE_H

#include "core/png.h"

namespace lumora::decode {

// Pixels in a row of interlace pass `pass`, and rows in that pass.
uint32_t pass_columns(const png_struct *ctx, int pass);
uint32_t pass_rows(const png_struct *ctx, int pass);

// Makes compressed image data available to the inflate stream: moves to
// the next IDAT chunk when the current one is used up ("Not enough image
// data" when another chunk comes instead) and reads at most one compression
// buffer of it.
void fetch_image_data(png_struct *ctx);

}  // namespace lumora::decode

#endif
