// Restart markers (see restart_segments.h).
#include "write/restart_segments.h"

#include "write/writer.h"

namespace lumora::write {

namespace {

constexpr unsigned kRestartFilters = PNG_ROWFILTER_NONE | PNG_ROWFILTER_SUB;
// The marker's offsets are positive 31-bit numbers.
constexpr uint64_t kOffsetMax = 0x7fffffffu;
constexpr char kMarkName[5] = {'m', 'A', 'R', 'K', '\0'};
// lumora_segments_dropped: the marker dropped, the data still held (1), or
// the data too large to hold, passing straight out.
constexpr uint8_t kPassingThrough = 2;

// Rows of every segment but the first, which takes the rest as well.
uint32_t rows_per_segment(const png_struct *ctx) { return ctx->height / ctx->lumora_segments; }
uint32_t first_segment_rows(const png_struct *ctx) {
    return ctx->height - (ctx->lumora_segments - 1) * rows_per_segment(ctx);
}

void put_u32(unsigned char *at, uint32_t v) {
    at[0] = static_cast<unsigned char>(v >> 24);
    at[1] = static_cast<unsigned char>(v >> 16);
    at[2] = static_cast<unsigned char>(v >> 8);
    at[3] = static_cast<unsigned char>(v);
}

// File bytes of `length` bytes of data written as IDAT chunks of at most
// `chunk` bytes each (12 bytes of framing per chunk).
uint64_t chunked_size(uint64_t length, uint32_t chunk) {
    const uint64_t chunks = length == 0 ? 1 : (length + chunk - 1) / chunk;
    return length + 12 * chunks;
}

void write_chunks(png_struct *ctx, const unsigned char *data, uint64_t length, uint32_t chunk) {
    do {
        const uint32_t n = length < chunk ? static_cast<uint32_t>(length) : chunk;
        png_write_chunk(ctx, png_IDAT, data, n);
        ctx->mode |= PNG_MODE_IDAT;
        data += n;
        length -= n;
    } while (length != 0);
}

// The marker's offsets for the held stream, each checked: false when one
// would not fit.
bool marker_offsets_fit(const png_struct *ctx, uint32_t chunk) {
    uint64_t begin = 0;
    for (uint32_t k = 0; k + 1 < ctx->lumora_segments; ++k) {
        const uint64_t end = ctx->lumora_segment_ends[k];
        if (chunked_size(end - begin, chunk) > kOffsetMax) return false;
        begin = end;
    }
    return true;
}

void write_marker(png_struct *ctx, uint32_t chunk) {
    const uint32_t n = ctx->lumora_segments;
    unsigned char head[6] = {0, 0};  // segmentation method 0, type 0 (offsets listed)
    put_u32(head + 2, n);
    png_write_chunk_start(ctx, kMarkName, 6 + 4 * (n - 1));
    png_write_chunk_data(ctx, head, sizeof head);
    uint64_t begin = 0;
    for (uint32_t k = 0; k + 1 < n; ++k) {
        const uint64_t end = ctx->lumora_segment_ends[k];
        unsigned char offset[4];
        put_u32(offset, static_cast<uint32_t>(chunked_size(end - begin, chunk)));
        png_write_chunk_data(ctx, offset, sizeof offset);
        begin = end;
    }
    png_write_chunk_end(ctx);
}

}  // namespace

void start_segments(png_struct *ctx) {
    release_segments(ctx);
    ctx->lumora_segments_dropped = 0;
    uint32_t n = ctx->lumora_restart_segments;
    // Only the image data in IDAT is segmented, never an animation frame's.
    if (ctx->interlace_type != PNG_INTERLACE_NONE || ctx->height < 3 || n < 2 ||
        writing_frame_data(ctx)) {
        return;
    }
    if (n > ctx->height - 1) n = ctx->height - 1;
    ctx->lumora_segment_ends =
        static_cast<uint64_t *>(png_malloc(ctx, static_cast<uint32_t>(2 * n * sizeof(uint64_t))));
    ctx->lumora_segments = n;
}

bool segment_first_row(const png_struct *ctx, uint32_t row) {
    if (ctx->lumora_segments == 0) return false;
    const uint32_t first = first_segment_rows(ctx);
    return row >= first && (row - first) % rows_per_segment(ctx) == 0;
}

bool segment_last_row(const png_struct *ctx, uint32_t row) {
    return row + 1 < ctx->height && segment_first_row(ctx, row + 1);
}

uint32_t segment_row_end(const png_struct *ctx, uint32_t k) {
    return first_segment_rows(ctx) + k * rows_per_segment(ctx);
}

void limit_to_restart_filters(FilterJob *job) {
    job->candidates &= kRestartFilters;
    if (job->candidates == 0) job->candidates = PNG_ROWFILTER_NONE;
    if (job->cheap > 1) job->cheap = (job->candidates & PNG_ROWFILTER_SUB) ? 1 : 0;
}

void check_segment_start(png_struct *ctx, const unsigned char *filtered) {
    if (ctx->lumora_segments_dropped != 0 || filtered[0] <= 1 ||
        !segment_first_row(ctx, ctx->row_number)) {
        return;
    }
    ctx->lumora_segments_dropped = 1;
    png_warning(ctx, "Restart marker dropped: a segment's first row is filtered from the row above");
}

bool hold_segment_data(png_struct *ctx, const unsigned char *data, size_t length) {
    if (ctx->lumora_segments == 0 || ctx->lumora_segments_dropped == kPassingThrough) return false;
    uint64_t needed = 0;
    if (!add_u64(ctx->lumora_segment_data_size, length, &needed) || needed > 0xFFFFFFFFu) {
        // More than can be held: what is held goes out now, and the rest
        // follows it as an ordinary stream, without a marker.
        if (ctx->lumora_segment_data_size != 0) {
            write_chunks(ctx, ctx->lumora_segment_data, ctx->lumora_segment_data_size,
                         ctx->compression_buffer_size);
        }
        png_free(ctx, ctx->lumora_segment_data);
        ctx->lumora_segment_data = nullptr;
        ctx->lumora_segment_data_size = ctx->lumora_segment_data_capacity = 0;
        ctx->lumora_segments_dropped = kPassingThrough;
        return false;
    }
    ctx->lumora_segment_data_capacity =
        grow_block(ctx, &ctx->lumora_segment_data, ctx->lumora_segment_data_size,
                   ctx->lumora_segment_data_capacity, needed, 65536, 0xFFFFFFFFu);
    std::memcpy(ctx->lumora_segment_data + ctx->lumora_segment_data_size, data, length);
    ctx->lumora_segment_data_size = needed;
    return true;
}

void note_segment_end(png_struct *ctx) {
    if (ctx->lumora_segments == 0 || ctx->lumora_segments_ended >= ctx->lumora_segments) return;
    ctx->lumora_segment_ends[ctx->lumora_segments_ended++] = ctx->lumora_segment_data_size;
}

void write_segmented_data(png_struct *ctx) {
    if (ctx->lumora_segments == 0) return;
    // Nothing is held when a frame's data went to its own chunks, or when
    // the data grew too large and passed straight out.
    if (writing_frame_data(ctx) || ctx->lumora_segments_dropped == kPassingThrough) {
        release_segments(ctx);
        return;
    }
    const uint32_t chunk = ctx->compression_buffer_size;
    // Every segment's end was noted before, the last one's now.
    const bool complete = ctx->lumora_segments_ended == ctx->lumora_segments - 1;
    note_segment_end(ctx);
    const bool marked =
        complete && !ctx->lumora_segments_dropped && marker_offsets_fit(ctx, chunk);
    if (marked) write_marker(ctx, chunk);
    const unsigned char *data = ctx->lumora_segment_data;
    if (!marked) {
        write_chunks(ctx, data, ctx->lumora_segment_data_size, chunk);
    } else {
        uint64_t begin = 0;
        for (uint32_t k = 0; k < ctx->lumora_segments; ++k) {
            const uint64_t end = ctx->lumora_segment_ends[k];
            write_chunks(ctx, data + begin, end - begin, chunk);
            begin = end;
        }
    }
    release_segments(ctx);
}

void release_segments(png_struct *ctx) {
    png_free(ctx, ctx->lumora_segment_data);
    ctx->lumora_segment_data = nullptr;
    ctx->lumora_segment_data_size = ctx->lumora_segment_data_capacity = 0;
    png_free(ctx, ctx->lumora_segment_ends);
    ctx->lumora_segment_ends = nullptr;
    ctx->lumora_segments_ended = 0;
    ctx->lumora_segments = 0;
}

}  // namespace lumora::write

extern "C" void png_set_restart_segments(png_struct *ctx, int segments) {
    if (ctx == nullptr || segments < 0) return;
    ctx->lumora_restart_segments = static_cast<uint32_t>(segments > 65535 ? 65535 : segments);
}
