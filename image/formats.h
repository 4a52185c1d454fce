// The pixel formats: their layout, and the codec's transformation requests
// that turn a file's rows into them (reading) or them into the file's rows
// (writing).
#ifndef LUMORA_IMAGE_FORMATS_H
#define LUMORA_IMAGE_FORMATS_H

#include "core/png.h"
#include "image/call.h"
#include "image/lumora/image.h"

#include <cstdint>

namespace lumora {
namespace image {

struct FormatLayout {
    int channels;      // samples per pixel
    int sample_bytes;  // 1 or 2
    int color_type;    // the PNG colour type of the samples (before byte order)
};

// The layout of a converted format; false for NATIVE and unknown values.
bool converted_layout(lumora_format format, FormatLayout *out);
int channels_of(int color_type);

// Bytes in one row; false on overflow.
bool row_bytes(uint32_t width, int channels, int bit_depth, bool unpacked, uint64_t *out);

// The bytes `height` rows `stride` apart span at `data` when each holds
// `row` bytes: stride x (height - 1) + row.  False when the sum overflows,
// exceeds the largest object (PTRDIFF_MAX) or runs past the end of the
// address space from `data`.
bool rows_extent(const void *data, size_t stride, uint32_t height, uint64_t row, size_t *out);

// Checks a pixel view before a byte of it is read: pixels given, 1 to
// 2^31-1 pixels each way, a known format (NATIVE: a valid colour type and
// depth), a stride of at least a row, and rows that lie within the address
// space.  Null when the view is sound (its row size and extent in *row and
// *extent), else what is wrong.
const char *pixels_problem(const lumora_pixels *px, uint64_t *row, size_t *extent);

// What a decode asks of the codec, from the file's header.
struct ReadRequest {
    lumora_format format;
    bool unpack;
    double screen_gamma;
    bool compose;
    uint8_t background[3];
};

// Issues the requests on a context that has read the header (inside the
// caller's recovery frame).
void request_read_format(png_struct *ctx, png_info *info, const ReadRequest &request);

// What the file's rows are for writing pixels of `format` (converted
// formats only), and the write requests that convert them.
void request_write_format(png_struct *ctx, lumora_format format);

// The codec row steps the layer adds (user transforms).
void premultiply_row(png_struct *ctx, png_row_info *row, unsigned char *data);
void unpremultiply_row(png_struct *ctx, png_row_info *row, unsigned char *data);
void widen_row(png_struct *ctx, png_row_info *row, unsigned char *data);

}  // namespace image
}  // namespace lumora

#endif
