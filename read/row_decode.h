// Row decoding pieces shared by the sequential and the progressive reader:
// the sequential reader pulls each piece of image data when a step needs
// it, the progressive reader runs the same steps when the piece has
// arrived, so both inflate the same runs and reach the same outcome.
#ifndef LUMORA_READ_ROW_DECODE_H
#define LUMORA_READ_ROW_DECODE_H

#include "core/png.h"

namespace lumora::decode {

// Whether any transform step (or alpha stripping) rewrites the file's rows.
inline bool rows_transformed(const png_struct *ctx) {
    return ctx->transformations != 0 || (ctx->flags & PNG_CTX_STRIP_ALPHA) != 0;
}

// Pixels in a row of interlace pass `pass`, and rows in that pass.
uint32_t pass_columns(const png_struct *ctx, int pass);
uint32_t pass_rows(const png_struct *ctx, int pass);

// With interlace handling every pass spans the image's rows: whether
// row_number of the current pass holds pixels of that pass.
bool row_in_pass(const png_struct *ctx);

// ---- Image data, one run at a time ---------------------------------------
// The bytes of the current IDAT chunk that make the next run: at most one
// compression buffer.
uint32_t image_run_length(const png_struct *ctx);
// The run of that length, now in compression_buffer (CRC counted), becomes
// the inflate stream's input.
void use_image_run(png_struct *ctx, uint32_t length);
// The current IDAT chunk is used up: its CRC (4 bytes), unless an IDAT
// handled as unknown has had it read.
void finish_image_chunk(png_struct *ctx);
// The next chunk's header (8 bytes), which must be IDAT (`not_enough` is the
// error otherwise); idat_remaining becomes its length.
void next_image_chunk(png_struct *ctx, const char *not_enough);
// Sequential: makes input available, pulling the next run (and moving to the
// next IDAT chunk, "Not enough image data" when another chunk comes).
void fetch_image_data(png_struct *ctx);

// ---- The inflater ------------------------------------------------------------
// inflate(Z_PARTIAL_FLUSH) of the image stream on the context's zlib_stream
// windows, by the inflater chosen for the stream (read/image_inflate.cpp).
int inflate_image(png_struct *ctx);
// The image stream is closed: zlib's stream reset, the own inflater freed.
void end_image_inflate(png_struct *ctx);
// Frees the own inflater (also at context teardown).
void free_image_inflater(png_struct *ctx);

// ---- One row ----------------------------------------------------------------
// Points the output window at the row buffer for the next row.
void start_row_window(png_struct *ctx);
// Inflates the stream's input into the row window: true when the row is
// complete, false when the input ran out first.  Errors as the sequential
// reader gives them (the stream ending early, zlib failures); a zlib
// failure raises `zlib_failure` when given, else zlib's message.
bool fill_row_window(png_struct *ctx, const char *zlib_failure);

// What the stages did to a complete inflated row.
struct RowStages {
    bool kept;         // nothing rewrote it: it becomes the previous row as it is
    bool into_target;  // the transformed row went straight to the target
};
// The stages of a complete inflated row: unfiltering, keeping the previous
// row, the intrapixel step and the read transformations (into `target` when
// the row goes only there whole; null for none).
RowStages run_row_stages(png_struct *ctx, bool deinterlace, unsigned char *target);
// After the row has been delivered: the row becomes the previous row.
void settle_row(png_struct *ctx, const RowStages &stages);
// Advances row and pass: true when the last row of the image has passed.
bool advance_row(png_struct *ctx);

// ---- Animation frames ---------------------------------------------------------
// The rows started (png_read_start_row) for the image: the row state begins
// again for a frame of `width` x `height` pixels (no wider or taller than
// the image, so the row buffers hold its rows).
void start_frame_rows(png_struct *ctx, uint32_t width, uint32_t height);

// ---- End of the image data ----------------------------------------------------
// Starts draining the stream up to its end into a spare byte.
void start_drain(png_struct *ctx);
// Drains with the stream's input: true when done (the stream ended, or held
// more data than the image: warning `too_much`), false when the input ran
// out first.  A zlib failure raises `zlib_failure` when given, else zlib's
// message.
bool drain_stream(png_struct *ctx, const char *too_much, const char *zlib_failure);
// The remaining warnings, the inflate reset and the mode bits; `drained`
// tells whether the stream was drained after the last row.
void close_image_data(png_struct *ctx, bool drained);

}  // namespace lumora::decode

#endif
