// Whole-image inflation for png_read_image: the image data gathered from the
// datastream, inflated in one call into one buffer, and its rows handed to
// the row decoder one by one.  When the one-call inflation refuses the
// data for any reason, the gathered bytes are read again from the start, by
// the streaming row decoder, through png_read_data: the rows, warnings and
// errors are then exactly those of streaming.
#ifndef LUMORA_READ_WHOLE_IMAGE_H
#define LUMORA_READ_WHOLE_IMAGE_H

#include "core/png.h"

#include <cstddef>
#include <cstdint>

namespace lumora::decode {

// Whole-image inflation holds the compressed image data and the inflated
// image beside the caller's rows.  It is taken only while the two together,
// with 64 KiB for everything else the decoder holds meanwhile (context,
// compression buffer, row buffers, the inflaters' state), stay within 1 MiB
// and an eighth of the image the caller receives (`image` bytes of rows);
// larger images stream into the caller's rows on the own inflater, with
// nothing but the row buffers and the inflater's state beside them.  Where
// it is taken it measures faster than streaming (one call, and small files
// gain most from that).  The most compressed data an image of `inflated`
// bytes may then have, or false when it never fits.
bool whole_image_budget(uint64_t inflated, uint64_t image, uint64_t *compressed_max);

// Called by png_read_image once the row machinery has started and before
// the first row: gathers and inflates the image data when the binding has a
// whole-buffer checksum (the standalone library), the application has not turned it off, and no
// image data has been read yet.  Afterwards whole_image_rows() says whether
// the rows come from the inflated image.
void try_whole_image(png_struct *ctx);

// Bytes of image data the rows of the image in the context need: a filter
// byte and the pixels of every row of every pass.  False when that
// overflows.
bool image_data_bytes(const png_struct *ctx, uint64_t *size);

// The rows of the next image (an animation frame) come from `rows`, its
// inflated data of `size` bytes, which passes to the whole-image state.
// False (nothing taken) when that state cannot be allocated.
bool adopt_whole_image_rows(png_struct *ctx, unsigned char *rows, uint64_t size);

// True while the rows of the image come from the inflated buffer.
bool whole_image_rows(const png_struct *ctx);

// The next inflated row (filter byte and pixels, pass_rowbytes bytes) into
// the row buffer.
void next_whole_image_row(png_struct *ctx);

// The image's rows are all read: the inflated buffer goes.
void end_whole_image_rows(png_struct *ctx);

// Bytes still to be read again from what the gathering took from the
// datastream: copies up to `length` of them and returns how many.  When
// they are used up and the gathering ended with a failed read, that read's
// error is raised now, where streaming would have met it.
size_t replay_gathered(png_struct *ctx, unsigned char *data, size_t length);

// Frees whatever the whole-image path holds (context teardown).
void free_whole_image(png_struct *ctx);

// Allocation that never raises and never warns: a failure only means the
// streaming (or sequential) decode.
void *quiet_alloc(png_struct *ctx, uint64_t size);

// ---- The gathering, for the threaded decodes (read/threaded_rows.h) ----

// True while the image data is untouched: its first chunk's header read,
// nothing of it inflated, no row read.
bool image_data_untouched(const png_struct *ctx);

// The most compressed data a zlib stream of `size` bytes can need.
uint64_t compressed_bound(uint64_t size);

// A zlib header zlib accepts (deflate, at most a 32 KiB window, no preset
// dictionary) at the start of `size` bytes.
bool plain_zlib_header(const unsigned char *data, uint64_t size);

// Gathers the image data chunks (at most `bound` bytes of data) into a
// record the context holds, as try_whole_image does; from then on
// png_read_data serves the gathered bytes first, so a decode that does not
// take them leaves the sequential decode to read them again.  True when
// the data ended at a chunk of another type with every CRC right.  Call
// only while image_data_untouched and nothing has been gathered.  Room for
// `expected` bytes (at most `bound`) is taken first, where it can be, so
// that the data is not copied again as it grows.
bool gather_image_data(png_struct *ctx, uint64_t bound, uint64_t expected = 0);

struct GatheredChunk {
    uint64_t data_at;      // where its data starts in the gathered data
    uint32_t data_length;
};
// What gather_image_data kept: the data, all chunks' in order, and each chunk.
const unsigned char *gathered_data(const png_struct *ctx, uint64_t *size);
uint32_t gathered_chunk_count(const png_struct *ctx);
GatheredChunk gathered_chunk(const png_struct *ctx, uint32_t i);

// The gathered data has been decoded in full, every row delivered: the
// datastream stands where streaming leaves it, after the data of the chunk
// that ends the zlib stream.
void stand_after_gathered(png_struct *ctx);

}  // namespace lumora::decode

#endif
