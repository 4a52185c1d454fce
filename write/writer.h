// Internal pieces shared by the writer's units: the deflate stream, the
// compressed-object helper for the text and profile emitters, and the row
// geometry of the passes.
#ifndef LUMORA_WRITE_WRITER_H
#define LUMORA_WRITE_WRITER_H

#include "core/priv.h"

namespace lumora::write {

// ---------------------------------------------------------------------------
// The deflate stream (write/deflate_stream.cpp).  One stream per context,
// initialised by png_write_IHDR with the caller's or the default parameters;
// every compressed object (the image data, each text or profile) is one
// complete zlib stream, after which the stream is reset.
// ---------------------------------------------------------------------------

// Initialises the stream for the image the context describes (IHDR fields
// and enabled_filters set).  A failing initialisation is an error.
void init_deflate(png_struct *ctx);

// Called whenever the compression buffer is full: it must take the whole
// buffer (compression_buffer_size bytes).  The loop resets the output
// window afterwards.
using BufferSink = void (*)(png_struct *ctx, void *datum);

// Runs deflate over the stream's pending input (next_in / avail_in) with
// `flush`: Z_NO_FLUSH until the input is taken, Z_SYNC_FLUSH or Z_FULL_FLUSH until the
// flushed data is out of zlib, Z_FINISH until the stream has ended.  Full
// buffers go to `sink`; what is left in the buffer stays there
// (compression_buffer_size - avail_out bytes).  zlib failures are errors.
void deflate_run(png_struct *ctx, int flush, BufferSink sink, void *datum);

// Points the output window at the whole compression buffer.
void reset_output(png_struct *ctx);

// Resets the stream after a finished object, ready for the next one.
void end_object(png_struct *ctx);

// Deflates `length` bytes as one complete zlib stream with the parameters
// chosen at IHDR, for the compressed text and profile chunks.  The result is
// held by the context (ctx->lumora_compressed, `ctx->lumora_compressed_length`
// bytes, the returned length) until release_compressed, so an error in
// between (writing the chunk, say) leaves it to the context's teardown.
// Usage in an emitter:
//     uint32_t n = compress_bytes(ctx, text, text_length);
//     png_write_chunk_start(ctx, png_zTXt, prefix + n);
//     ... prefix ...
//     png_write_chunk_data(ctx, ctx->lumora_compressed, n);
//     png_write_chunk_end(ctx);
//     release_compressed(ctx);
uint32_t compress_bytes(png_struct *ctx, const unsigned char *data, size_t length);
void release_compressed(png_struct *ctx);

// Grows the block at *block, which holds `length` bytes in `capacity`, to
// hold `needed` bytes (at most `limit`): doubled, and at least `floor`
// bytes, so appending costs amortised linear time.  The held bytes are
// kept; the new capacity is returned (`capacity` when it was enough).
uint64_t grow_block(png_struct *ctx, unsigned char **block, uint64_t length, uint64_t capacity,
                    uint64_t needed, uint64_t floor, uint64_t limit);

// ---------------------------------------------------------------------------
// Image data (write/image_data.cpp): the one path from a filtered row to
// IDAT chunks.
// ---------------------------------------------------------------------------

// Deflates one filtered row (filter byte included), writing full buffers
// as IDAT chunks.
void compress_row(png_struct *ctx, const unsigned char *filtered, uint32_t length);

// Finishes the image's zlib stream after its last row: the rest goes out as
// IDAT chunks, the stream is reset for the chunks that follow, and the
// image is marked complete.
void finish_image_data(png_struct *ctx);

// The warning for rows handed in after the image is complete.
void warn_extra_row(png_struct *ctx);

// The tail of png_write_filtered_row once the row is in the image data: the
// row becomes the previous row, the counters advance (finishing the image
// data after the last row) and the flush interval is kept.
void row_written(png_struct *ctx);

// ---------------------------------------------------------------------------
// Filter selection (write/filter_select.cpp), shared by the row path and
// the parallel filtering of a held image.
// ---------------------------------------------------------------------------

struct FilterJob {
    unsigned candidates;         // filter bits tried
    size_t n, bpp;               // row bytes, bytes per pixel
    const png_struct *weighted;  // the context whose weights apply, or null
    int cheap;                   // the fast effort's one filter (0..4), or -1 to score
    bool entropy;                // rank by the filtered bytes' entropy, not their sum
};
// The candidates and sizes for rows laid out as `row_info` says.
FilterJob filter_job(const png_struct *ctx, const png_row_info *row_info);
// Filters the row at none_row + 1 (none_row[0] is 0) with each candidate
// into scratch[type] (type 1..4, the filter byte first) and returns the
// winner: none_row or one of the scratch rows.  `prev` is the previous row
// of the pass (zero at its first row).  Touches nothing else, so threads
// may run it with scratch rows of their own.
unsigned char *select_filtered_row(const FilterJob &job, unsigned char *none_row,
                                   const unsigned char *prev, unsigned char *const scratch[5]);

// ---------------------------------------------------------------------------
// Row geometry (write/row_setup.cpp).
// ---------------------------------------------------------------------------

// Pixels per row and rows of Adam7 pass `pass` of a width x height image.
uint32_t pass_columns(uint32_t width, int pass);
uint32_t pass_rows(uint32_t height, int pass);

// The uncompressed size of the image data: filter bytes and row bytes of
// every row of every pass the image has, in 64 bits.
uint64_t image_data_size(const png_struct *ctx);

// The filter-set bit of each filter type 0..4.
constexpr uint8_t kFilterBit[5] = {PNG_ROWFILTER_NONE, PNG_ROWFILTER_SUB, PNG_ROWFILTER_UP,
                                   PNG_ROWFILTER_AVERAGE, PNG_ROWFILTER_PAETH};

// The scratch row of filter type 1..4 (sub_row ... paeth_row).
inline unsigned char *&filter_row(png_struct *ctx, int type) {
    switch (type) {
    case 1: return ctx->sub_row;
    case 2: return ctx->up_row;
    case 3: return ctx->average_row;
    default: return ctx->paeth_row;
    }
}

// Allocates the scratch row of filter type 1..4: rowbytes + 1 bytes, the
// first holding the type.
void alloc_filter_row(png_struct *ctx, int type);

// Pixels and bytes (without the filter byte) of a row of the current pass
// as the file holds it: what every row handed to the filter must be.
uint32_t current_row_width(const png_struct *ctx);
uint32_t current_row_bytes(const png_struct *ctx);
// Raises an error unless the row is laid out as the file holds rows of the
// current pass and fits the row buffer.
void check_row_layout(png_struct *ctx, const png_row_info *ri);

// The rows begin again, for an animation frame of `width` x `height`
// pixels (within the image, so the row buffers hold its rows): counters,
// the previous row, the held-image decision and the image data's mark.
void restart_rows(png_struct *ctx, uint32_t width, uint32_t height);

// ---------------------------------------------------------------------------
// Animation (write/frames.cpp).
// ---------------------------------------------------------------------------
// acTL, when the record declares an animation.
void write_actl(png_struct *ctx, const png_info *info);
// One fdAT chunk of the current frame's image data.
void write_frame_data(png_struct *ctx, const unsigned char *data, size_t length);
// Refuses an animation with another number of frames than declared.
void check_frame_count(png_struct *ctx);
// The image data goes into fdAT chunks (a frame after the static image).
inline bool writing_frame_data(const png_struct *ctx) { return ctx->lumora_anim_write_kind == 2; }

// True once the image data stream has been finished (every row written).
inline bool image_complete(const png_struct *ctx) {
    return (ctx->mode & PNG_MODE_AFTER_IDAT) != 0;
}

}  // namespace lumora::write

#endif
