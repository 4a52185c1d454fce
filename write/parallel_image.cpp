// The image data held whole: when the application asks for more than one
// compression thread, the rows of an image big enough for two pieces are
// held instead of deflated as they come, and after the last row they go
// through deflate_in_parallel; on one thread, where the binding has a
// deflate engine and the settings allow it, image data up to
// kWholeImageMax is held and deflated by the engine in one call.  Rows
// that reach the row path unfiltered (png_write_find_filter with the
// unweighted heuristic) are held as they are and filtered on the threads
// (at the maximum effort with several strategies, the smallest kept); rows
// handed in filtered are held filtered.  Rows that cannot be held (no
// memory, a flush interval) take the one stream.
#include "write/parallel_image.h"

#include "write/effort.h"
#include "write/held_filter.h"
#include "write/maximum_deflate.h"
#include "write/parallel_deflate.h"
#include "write/restart_segments.h"
#include "write/writer.h"

namespace lumora::write {

namespace {


void *quiet_alloc(png_struct *ctx, uint64_t size) {
    uint32_t size32 = 0;
    if (size == 0 || !to_u32(size, &size32)) return nullptr;
    return png_malloc_warn(ctx, size32);
}

// Whether the held image goes to deflate_in_parallel: several threads
// asked for and data for at least two pieces.  The maximum effort keeps
// one stream where it can: pieces cost a little of the size it is for
// (the threads still filter and try the strategies).
bool in_pieces(const png_struct *ctx, uint64_t size) {
    // Restart segments are the pieces, on several threads or where the
    // engine would take the image whole; otherwise they go through zlib's
    // one stream, flushed at each segment's end.
    if (ctx->lumora_segments != 0) {
        return ctx->lumora_compression_threads != 1 ||
               (ctx->lumora_engine_level != 0 && size <= kWholeImageMax);
    }
    if (ctx->lumora_compression_threads == 1) return false;
    const int level = piece_level(ctx->lumora_engine_level);
    if (level != 0 && ctx->lumora_effort == kEffortMaximum && size <= kWholeImageMax) return false;
    const DeflateEngine *engine = level != 0 ? z_deflate_engine() : nullptr;
    const bool no_dictionary = engine != nullptr && !engine->dictionary(level);
    return size >= 2 * uint64_t{parallel_piece_length(size, no_dictionary)};
}

// No engine and none of its efforts: the rows take zlib's one stream.
void without_engine(png_struct *ctx) {
    ctx->lumora_engine_level = 0;
    ctx->lumora_effort = kEffortDefault;
}

// Decided once, at the first row: hold the image or not, and whether its
// rows arrive unfiltered.
void decide(png_struct *ctx, bool raw_rows) {
    ctx->lumora_hold_decided = 1;
    without_engine(ctx);
    if (ctx->flush_interval != 0 || ctx->compression_method != Z_DEFLATED ||
        ctx->zlib_stream.total_in != 0) {
        return;
    }
    const uint64_t size = image_data_size(ctx);
    const int level = engine_level(ctx, size);
    ctx->lumora_engine_level = level;
    // The efforts' filter rules come with the engine.
    if (level != 0) ctx->lumora_effort = effort_of(ctx);
    const bool pieces = in_pieces(ctx, size);
    if (!pieces && (level == 0 || size > kWholeImageMax)) {
        without_engine(ctx);
        return;
    }
    ctx->lumora_held_image = static_cast<unsigned char *>(quiet_alloc(ctx, size));
    if (ctx->lumora_held_image == nullptr) {
        without_engine(ctx);
        return;
    }
    ctx->lumora_held_size = size;
    ctx->lumora_held_used = 0;
    if (!raw_rows || ctx->filter_heuristic == PNG_SELECT_WEIGHTED) return;
    // On one thread rows are filtered as they come, but for the maximum
    // effort's trials.
    if (!pieces && ctx->lumora_effort != kEffortMaximum) return;
    // Rows of every pass: at most twice the height (and one per pass more).
    const uint64_t rows = ctx->interlace_type ? 2 * uint64_t{ctx->height} + 7 : ctx->height;
    ctx->lumora_held_raw = static_cast<unsigned char *>(quiet_alloc(ctx, size));
    ctx->lumora_held_rows = static_cast<uint32_t *>(quiet_alloc(ctx, rows * sizeof(uint32_t)));
    ctx->lumora_held_row_capacity = static_cast<uint32_t>(rows);
    ctx->lumora_held_row_count = 0;
    if (ctx->lumora_held_raw == nullptr || ctx->lumora_held_rows == nullptr) {
        png_free(ctx, ctx->lumora_held_raw);
        png_free(ctx, ctx->lumora_held_rows);
        ctx->lumora_held_raw = nullptr;
        ctx->lumora_held_rows = nullptr;
    }
}

// Filters the held raw rows, if any, and frees them.
void filter_held_rows(png_struct *ctx, unsigned threads) {
    if (ctx->lumora_held_raw == nullptr) return;
    filter_raw_rows(ctx, threads, FilterChoice{0, false, false});
    free_raw_rows(ctx);
}

}  // namespace

bool hold_raw_row(png_struct *ctx) {
    if (!ctx->lumora_hold_decided) decide(ctx, true);
    if (ctx->lumora_held_raw == nullptr) return false;
    const uint32_t length = current_row_bytes(ctx) + 1;
    if (ctx->lumora_held_size - ctx->lumora_held_used < length ||
        ctx->lumora_held_row_count == ctx->lumora_held_row_capacity) {
        png_error(ctx, "Image data beyond the image's size");
    }
    unsigned char *at = ctx->lumora_held_raw + ctx->lumora_held_used;
    at[0] = 0;
    std::memcpy(at + 1, ctx->row_buffer + 1, length - 1);
    // A pass's first row has the zero row above it.  With interlace
    // handling the pass's rows keep their image row numbers, so the first
    // is the first after a change of pass, not row 0.
    const bool first = ctx->lumora_held_row_count == 0 || ctx->pass != ctx->lumora_held_pass;
    ctx->lumora_held_pass = ctx->pass;
    ctx->lumora_held_rows[ctx->lumora_held_row_count++] = length | (first ? kFirstOfPass : 0);
    ctx->lumora_held_used += length;
    row_written(ctx);
    return true;
}

bool hold_row(png_struct *ctx, const unsigned char *filtered, uint32_t length) {
    if (!ctx->lumora_hold_decided) decide(ctx, false);
    if (ctx->lumora_held_image == nullptr) return false;
    // Unfiltered rows held so far are filtered first, in order.
    filter_held_rows(ctx, 1);
    // The geometry gives exactly image_data_size bytes of rows; a row beyond
    // it would be a fault of the row counters, and goes nowhere.
    if (ctx->lumora_held_size - ctx->lumora_held_used < length) {
        png_error(ctx, "Image data beyond the image's size");
    }
    std::memcpy(ctx->lumora_held_image + ctx->lumora_held_used, filtered, length);
    ctx->lumora_held_used += length;
    return true;
}

bool deflate_held_image(png_struct *ctx, StreamSink sink, PieceDone segment_done) {
    if (ctx->lumora_held_image == nullptr) return false;
    const unsigned threads = ctx->lumora_compression_threads;
    const int level = ctx->lumora_engine_level;
    const uint64_t size = ctx->lumora_held_used;
    // The maximum effort writes one stream of its own choosing: restart
    // segments take the pieces' path, which flushes at their ends.
    if (level != 0 && ctx->lumora_effort == kEffortMaximum && ctx->lumora_segments == 0 &&
        !in_pieces(ctx, size) && deflate_maximum(ctx, threads, sink)) {
        release_held_image(ctx);
        return true;
    }
    filter_held_rows(ctx, threads);
    if (in_pieces(ctx, size)) {
        // Restart segments end at whole rows: their ends in the filtered data.
        const uint32_t segments = ctx->lumora_segments;
        // (They follow the stream ends in the same allocation.)
        uint64_t *row_ends = ctx->lumora_segment_ends + segments;
        PieceCuts cuts{row_ends, segments, segment_done};
        const uint64_t row = segments != 0 ? size / ctx->height : 0;
        for (uint32_t k = 0; k < segments; ++k) {
            row_ends[k] = uint64_t{segment_row_end(ctx, k)} * row;
        }
        deflate_in_parallel(ctx, ctx->lumora_held_image, size, held_settings(ctx),
                            piece_level(level), threads, sink, nullptr,
                            segments != 0 ? &cuts : nullptr);
    } else if (level == 0 || !deflate_whole(ctx, ctx->lumora_held_image, size, level, sink)) {
        // The engine could not run (no memory): the rows go to zlib's stream.
        stream_held_rows(ctx);
        return false;
    }
    release_held_image(ctx);
    return true;
}

void stream_held_rows(png_struct *ctx) {
    if (ctx->lumora_held_image == nullptr) return;
    filter_held_rows(ctx, 1);
    // Handed to the one stream as they are; the held copy goes afterwards
    // (an error in between leaves it to the teardown).
    const unsigned char *at = ctx->lumora_held_image;
    uint64_t left = ctx->lumora_held_used;
    while (left > 0) {
        const uint32_t n = left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left);
        compress_row(ctx, at, n);
        at += n;
        left -= n;
    }
    release_held_image(ctx);
}

void release_held_image(png_struct *ctx) {
    png_free(ctx, ctx->lumora_held_image);
    ctx->lumora_held_image = nullptr;
    ctx->lumora_held_size = ctx->lumora_held_used = 0;
    free_raw_rows(ctx);
}

}  // namespace lumora::write

extern "C" void png_set_compression_threads(png_struct *ctx, int threads) {
    if (ctx == nullptr || threads < 0) return;
    ctx->lumora_compression_threads = static_cast<uint16_t>(threads > 64 ? 64 : threads);
}
