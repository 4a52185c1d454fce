// The image data path: filtered rows into the deflate stream, full
// compression buffers out as IDAT chunks, flushing, and the end of the
// stream after the last row.  The first IDAT's zlib header is tightened to
// the smallest window that covers the whole image data.
#include "write/parallel_image.h"
#include "write/restart_segments.h"
#include "write/writer.h"

namespace lumora::write {
namespace {

void write_full_buffer(png_struct *ctx, void *) {
    png_write_IDAT(ctx, ctx->compression_buffer, ctx->compression_buffer_size);
}

// Writes what the compression buffer holds, if anything, as one IDAT chunk.
void write_buffered(png_struct *ctx) {
    const uint32_t held = ctx->compression_buffer_size - ctx->zlib_stream.avail_out;
    if (held == 0) return;
    png_write_IDAT(ctx, ctx->compression_buffer, held);
    reset_output(ctx);
}

// The zlib header (CMF, FLG) of the image data's stream, checked and given
// the smallest window that still covers every byte the stream holds: the
// distances deflate emits never reach past the start of the data.
void tighten_zlib_header(png_struct *ctx, unsigned char *data, size_t length) {
    if (length < 1) return;
    const unsigned cmf = data[0];
    if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7) {
        png_error(ctx, "Invalid zlib compression method or flags in IDAT");
    }
    if (length < 2 || ctx->width >= 16384 || ctx->height >= 16384) return;
    const uint64_t total = image_data_size(ctx);
    unsigned code = cmf >> 4;
    uint64_t half_window = uint64_t(1) << (code + 7);
    while (total <= half_window && half_window >= 256) {
        --code;
        half_window >>= 1;
    }
    const unsigned tightened = (code << 4) | 8;
    if (tightened == cmf) return;
    const unsigned level_bits = data[1] & 0xE0;
    data[0] = static_cast<unsigned char>(tightened);
    data[1] = static_cast<unsigned char>(level_bits + 31 - ((tightened * 256 + level_bits) % 31));
}

}  // namespace

namespace {

// The end of a restart segment in the one stream: a full flush, so the next
// segment starts on a byte boundary with nothing to look back on, and the
// segment's data out of the compression buffer.
void end_stream_segment(png_struct *ctx) {
    deflate_run(ctx, Z_FULL_FLUSH, write_full_buffer, nullptr);
    write_buffered(ctx);
    note_segment_end(ctx);
}

// A parallel piece that ends a segment is out of the sink: what the
// compression buffer holds goes with it.
void end_piece_segment(png_struct *ctx, void *) {
    write_buffered(ctx);
    note_segment_end(ctx);
}

}  // namespace

void compress_row(png_struct *ctx, const unsigned char *filtered, uint32_t length) {
    z_stream *z = &ctx->zlib_stream;
    z->next_in = const_cast<Bytef *>(filtered);
    z->avail_in = length;
    deflate_run(ctx, Z_NO_FLUSH, write_full_buffer, nullptr);
}

// The parallel stream's bytes into the compression buffer, full buffers out
// as IDAT chunks, like the one stream's.
void buffer_stream_bytes(png_struct *ctx, const unsigned char *data, size_t length, void *) {
    z_stream *z = &ctx->zlib_stream;
    while (length > 0) {
        const size_t n = length < z->avail_out ? length : z->avail_out;
        std::memcpy(z->next_out, data, n);
        z->next_out += n;
        z->avail_out -= static_cast<uInt>(n);
        data += n;
        length -= n;
        if (z->avail_out == 0) {
            write_full_buffer(ctx, nullptr);
            reset_output(ctx);
        }
    }
}

void finish_image_data(png_struct *ctx) {
    if (!deflate_held_image(ctx, buffer_stream_bytes, end_piece_segment)) {
        deflate_run(ctx, Z_FINISH, write_full_buffer, nullptr);
    }
    write_buffered(ctx);
    write_segmented_data(ctx);
    end_object(ctx);
    ctx->mode |= PNG_MODE_AFTER_IDAT;
}

void warn_extra_row(png_struct *ctx) {
    png_warning(ctx, "Ignoring a row after the end of the image data");
}

}  // namespace lumora::write

using namespace lumora;
using namespace lumora::write;

extern "C" {

void png_write_filtered_row(png_struct *ctx, unsigned char *filtered_row) {
    if (ctx == nullptr || filtered_row == nullptr) return;
    if (image_complete(ctx)) {
        warn_extra_row(ctx);
        return;
    }
    if (ctx->row_buffer == nullptr) png_error(ctx, "Rows have not been started");

    const uint32_t length = current_row_bytes(ctx) + 1;
    check_segment_start(ctx, filtered_row);
    if (!hold_row(ctx, filtered_row, length)) {
        compress_row(ctx, filtered_row, length);
        if (segment_last_row(ctx, ctx->row_number)) end_stream_segment(ctx);
    }
    row_written(ctx);
}

}  // extern "C"

namespace lumora::write {

void row_written(png_struct *ctx) {
    // The raw row just written is the next row's previous row.
    if (ctx->previous_row != nullptr) {
        unsigned char *t = ctx->previous_row;
        ctx->previous_row = ctx->row_buffer;
        ctx->row_buffer = t;
    }
    png_write_finish_row(ctx);

    ++ctx->rows_since_flush;
    if (ctx->flush_interval != 0 && ctx->rows_since_flush >= ctx->flush_interval) {
        png_write_flush(ctx);
    }
}

}  // namespace lumora::write

extern "C" {

void png_write_IDAT(png_struct *ctx, unsigned char *data, size_t length) {
    if (ctx == nullptr) return;
    // An animation frame's image data goes into fdAT chunks instead, its
    // first one starting a zlib stream of its own.
    const bool frame = writing_frame_data(ctx);
    const bool first = frame ? !ctx->lumora_anim_has_data
                             : !(ctx->mode & PNG_MODE_IDAT) && ctx->lumora_segment_data_size == 0;
    if (first && ctx->compression_type == PNG_COMPRESSION_TYPE_BASE) {
        tighten_zlib_header(ctx, data, length);
    }
    if (frame) {
        write_frame_data(ctx, data, length);
        return;
    }
    // Restart segments hold the stream until the marker can be written.
    if (hold_segment_data(ctx, data, length)) return;
    png_write_chunk(ctx, png_IDAT, data, length);
    ctx->mode |= PNG_MODE_IDAT;
}

void png_write_flush(png_struct *ctx) {
    if (ctx == nullptr || ctx->row_buffer == nullptr || image_complete(ctx)) return;
    // A flush needs the rows in the stream: held rows go there now.
    stream_held_rows(ctx);
    deflate_run(ctx, Z_SYNC_FLUSH, write_full_buffer, nullptr);
    write_buffered(ctx);
    ctx->rows_since_flush = 0;
    png_flush(ctx);
}

}  // extern "C"
