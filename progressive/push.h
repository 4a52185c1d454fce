// The progressive (push) reader: a buffering layer in front of the
// sequential reader.  Pushed pieces are gathered into whole units (the
// signature bytes, an 8-byte chunk header, the data of a chunk a handler
// reads, a 4-byte CRC, one run of image data) and each unit goes to the same
// driver steps, chunk handlers and row decoding steps the sequential reader
// runs; a state that cannot complete its unit keeps the rest of the piece
// for the next one.  A chunk no handler reads is handled at its header and
// skipped as its data arrives, so a push decode holds what a sequential one
// holds, whatever the piece size.
#ifndef LUMORA_PROGRESSIVE_PUSH_H
#define LUMORA_PROGRESSIVE_PUSH_H

#include "core/priv.h"

namespace lumora::push {

// ---- Pushed input (push_buffer.cpp) ------------------------------------------
// The read callback the chunk handlers and driver steps read through while
// a push decode runs: bytes kept from earlier pieces first, then the
// current piece.  A read beyond what has arrived is an error (only a
// sequential read function called on a push context asks for one).
void png_push_fill_buffer(png_struct *ctx, unsigned char *data, size_t length);
// The current piece becomes the input.
void png_push_restore_buffer(png_struct *ctx, unsigned char *buffer, size_t length);
// Keeps the rest of the current piece for the next one and stops the
// processing of this one.
void png_push_save_buffer(png_struct *ctx);
// Up to `max` bytes counted into the running CRC and dropped; returns how many.
size_t skip_with_crc(png_struct *ctx, size_t max);
// Up to `max` bytes copied to `out`; returns how many.
size_t take_bytes(png_struct *ctx, unsigned char *out, size_t max);
// True when `need` bytes have arrived; otherwise the piece is kept.
bool have_or_wait(png_struct *ctx, uint64_t need);

// The data of the chunk whose header was read, gathered as it arrives for
// the handler that will read it (text_chunk_buffer: `length` + 1 bytes
// allocated once).  gather() takes what has arrived and is true once all of
// it is in; the handler's reads are then served from it first, and
// end_gathered() frees what the handler did not take.
void start_gathering(png_struct *ctx, uint32_t length);
bool gather(png_struct *ctx);
void end_gathered(png_struct *ctx);

// ---- States (push_chunks.cpp, push_image.cpp) ------------------------------------
void png_process_some_data(png_struct *ctx, png_info *info);
void png_push_read_sig(png_struct *ctx, png_info *info);
void png_push_read_chunk(png_struct *ctx, png_info *info);
// The skip state: the rest of a chunk its handler skipped, then its CRC.
void png_push_crc_skip(png_struct *ctx, uint32_t length);
void png_push_crc_finish(png_struct *ctx, png_info *info);
// The image data state.
void png_push_read_IDAT(png_struct *ctx, png_info *info);
// The first image data has arrived: info callback, rows started.
void start_image_data(png_struct *ctx, png_info *info);
// Runs the row stages on the complete inflated row in the row buffer and
// delivers it (and, with interlace handling, the rows it stands for): true
// when the last row of the image has passed.
bool png_push_process_row(png_struct *ctx);
// An animation frame's data is complete (the chunk after it has arrived):
// the frame is entered, announced and its rows delivered.
void deliver_frame(png_struct *ctx, png_info *info);

// What the image data state is doing (lumora_push_image_step).
enum ImageStep : uint8_t {
    kRows = 0,    // inflating rows
    kDrain = 1,   // the last row has passed; inflating up to the stream's end
    kClosed = 2,  // the image data is complete; later IDAT bytes are skipped
};

// What follows a deferred skip (lumora_push_then).
enum AfterSkip : uint8_t {
    kNextChunk = 0,
    kImageData = 1,  // the chunk started the image data (IDAT handled as unknown)
};

// ---- Callbacks (push_callbacks.cpp) ------------------------------------------------
void png_push_have_info(png_struct *ctx, png_info *info);
void png_push_have_end(png_struct *ctx, png_info *info);
void png_push_have_row(png_struct *ctx, unsigned char *row);
void png_push_have_frame(png_struct *ctx, png_info *info, const png_frame_record *frame);

}  // namespace lumora::push

#endif
