// Internal entry points of the read transformation setup for the row
// machinery (row buffer sizing, context teardown) and for tests.
#ifndef LUMORA_TRANSFORM_READ_PIPELINE_H
#define LUMORA_TRANSFORM_READ_PIPELINE_H

#include "core/png.h"

#include <cstdint>

namespace lumora::xform {

// The largest pixel depth, in bits, that the row has at any stage of the
// read pipeline for the requests and image in `ctx`: the row buffer must
// hold the full width at this depth.  Call after png_init_read_transformations
// (it reads what preparation settled).  Depths of 8 bits or more are whole
// bytes (rounded up), so the byte size rule never undercounts.
unsigned max_pixel_depth(const png_struct *ctx);

// The description the pipeline leaves in row_info for a row of `width`
// pixels: the layout png_read_transform_info reports.
png_row_info output_row(const png_struct *ctx, uint32_t width);

// True when no stage of the pipeline is wider than its result and no
// application callback sees the row: a full-width row can then be
// transformed in a buffer of exactly the output row's size, the caller's own.
bool transforms_in_output_row(const png_struct *ctx);

// Runs the requested steps on `row` (described by the context's row_info).
void run_read_pipeline(png_struct *ctx, unsigned char *row);

// The same for the row at `src`, with the result in `dst` (a full output
// row; transforms_in_output_row must hold).  A palette expansion to RGBA
// writes straight into `dst`; otherwise the row is copied there first.
void run_read_pipeline_into(png_struct *ctx, const unsigned char *src, unsigned char *dst);

// Frees what preparation allocated for the pipeline, the gamma tables
// included.  The read context's destroyer calls it; calling it again is
// harmless.
void release_read_transform_state(png_struct *ctx);

}  // namespace lumora::xform

#endif
