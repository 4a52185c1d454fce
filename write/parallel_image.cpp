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
#include "write/parallel_deflate.h"
#include "write/restart_segments.h"
#include "write/row_filters.h"
#include "write/writer.h"

#include <thread>

namespace lumora::write {

namespace {

constexpr uint32_t kFirstOfPass = 0x80000000u;
constexpr unsigned kMaxFilterThreads = 64;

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
    const int level = ctx->lumora_engine_level;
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

// ---- filtering held rows -------------------------------------------------

struct FilterWork {
    const unsigned char *raw;  // rows with a 0 byte in front of each
    unsigned char *out;        // the filtered rows at the same offsets
    const uint32_t *rows;
    uint32_t first, end;       // rows of this worker
    uint64_t offset;           // where row `first` starts
    FilterJob job;
    unsigned char *scratch[5];
    const unsigned char *zero; // the row above a pass's first row
    const png_struct *restart; // the context when rows start restart segments (read only)
    // Choosing each row's filter by trial compression: the window of rows
    // filtered before it with each candidate, through the engine.
    const DeflateEngine *engine;  // null: the job's own choice
    int level;
    unsigned char *trial_in, *trial_out;
    size_t trial_capacity;
    void *trial_scratch;
};

// The window a row's trials see: deflate's 32 KiB, but at most four rows,
// so that the trials cost at most some 25 times the image data at the
// trial level, and a faster level for them.
constexpr size_t kTrialWindow = 32768;
constexpr size_t kTrialRows = 4;
constexpr int kRowTrialLevel = 3;

// The candidate whose row, after the window of output before it,
// compresses smallest (ties to the earlier filter).  The worker must be
// the only one, so that the window is filtered already.
const unsigned char *select_by_trial(FilterWork *w, unsigned char *row, const unsigned char *prev,
                                     const FilterJob &job, uint64_t at) {
    size_t window = kTrialRows * (job.n + 1) < kTrialWindow ? kTrialRows * (job.n + 1) : kTrialWindow;
    if (at < window) window = static_cast<size_t>(at);
    std::memcpy(w->trial_in, w->out + at - window, window);
    const unsigned char *best = row;
    size_t best_size = 0;
    for (int type = 0; type <= 4; ++type) {
        if (!(job.candidates & kFilterBit[type])) continue;
        unsigned char *candidate = type == 0 ? row : w->scratch[type];
        if (type != 0) apply_filter(type, row + 1, prev, candidate + 1, job.n, job.bpp);
        std::memcpy(w->trial_in + window, candidate, job.n + 1);
        const size_t size = w->engine->zlib_stream(w->level, w->trial_in, window + job.n + 1,
                                                   w->trial_out, w->trial_capacity,
                                                   w->trial_scratch);
        if (size != 0 && (best_size == 0 || size < best_size)) {
            best = candidate;
            best_size = size;
        }
    }
    return best;
}

// Runs on a worker thread: reads the held rows, writes only its own.
void filter_rows(FilterWork *w) {
    uint64_t at = w->offset;
    for (uint32_t r = w->first; r < w->end; ++r) {
        const uint32_t length = w->rows[r] & ~kFirstOfPass;
        const unsigned char *prev =
            (w->rows[r] & kFirstOfPass) != 0 ? w->zero : w->raw + at - length + 1;
        FilterJob job = w->job;
        job.n = length - 1;
        if (w->restart != nullptr && segment_first_row(w->restart, r)) {
            limit_to_restart_filters(&job);
        }
        unsigned char *row = const_cast<unsigned char *>(w->raw + at);
        const unsigned char *best = w->engine != nullptr
                                        ? select_by_trial(w, row, prev, job, at)
                                        : select_filtered_row(job, row, prev, w->scratch);
        std::memcpy(w->out + at, best, length);
        at += length;
    }
}

void run_filters(FilterWork *work, unsigned count) {
    std::thread pool[kMaxFilterThreads];
    for (unsigned i = 1; i < count; ++i) pool[i] = std::thread(filter_rows, &work[i]);
    filter_rows(&work[0]);
    for (unsigned i = 1; i < count; ++i) pool[i].join();
}

// How held raw rows are filtered: the writer's own choice among the
// enabled filters, by entropy, or one filter alone.
struct FilterChoice {
    unsigned only;  // a filter bit, or 0
    bool entropy;
    bool trial;     // by trial compression (one worker)
};

// Filters every held raw row into the held image on `threads` threads.
void filter_raw_rows(png_struct *ctx, unsigned threads, FilterChoice choice) {
    const uint32_t rows = ctx->lumora_held_row_count;
    unsigned workers = threads != 0 ? threads : std::thread::hardware_concurrency();
    if (workers == 0) workers = 1;
    if (workers > kMaxFilterThreads) workers = kMaxFilterThreads;
    if (workers > rows) workers = rows == 0 ? 1 : rows;
    if (choice.trial) workers = 1;

    // Scratch rows for each worker, and a zero row, in one block held by
    // the context; allocated before any thread starts.
    const uint64_t row_size = uint64_t{row_bytes64(ctx->width, ctx->pixel_depth)} + 1;
    const DeflateEngine *engine = choice.trial ? z_deflate_engine() : nullptr;
    const int level = kRowTrialLevel;
    size_t trial_capacity = 0, trial_scratch = 0;
    const uint64_t trial_in_room = block_units(kTrialWindow + row_size);
    uint64_t block = 0, trial = 0;
    uint32_t block32 = 0;
    if (engine != nullptr) {
        trial_capacity = engine->bound(kTrialWindow + static_cast<size_t>(row_size));
        trial_scratch = static_cast<size_t>(block_units(engine->scratch_size(level)));
        trial = trial_in_room + trial_capacity + trial_scratch;
    }
    if (!mul_u64(row_size, uint64_t{workers} * 4 + 1, &block) || !add_u64(block, trial, &block) ||
        !to_u32(block, &block32)) {
        png_error(ctx, "Image too large for parallel filtering");
    }
    release_parallel_state(ctx);
    ctx->lumora_parallel_block = static_cast<unsigned char *>(png_malloc(ctx, block32));
    std::memset(ctx->lumora_parallel_block, 0, block32);

    png_row_info layout{};
    layout.pixel_depth = ctx->pixel_depth;
    layout.rowbytes = 0;
    FilterWork work[kMaxFilterThreads];
    const uint32_t share = (rows + workers - 1) / workers;
    uint64_t offset = 0;
    uint32_t row = 0;
    for (unsigned i = 0; i < workers; ++i) {
        FilterWork &w = work[i];
        w.raw = ctx->lumora_held_raw;
        w.out = ctx->lumora_held_image;
        w.rows = ctx->lumora_held_rows;
        w.first = row;
        w.end = row + share < rows ? row + share : rows;
        w.offset = offset;
        w.job = filter_job(ctx, &layout);
        w.restart = ctx->lumora_segments != 0 ? ctx : nullptr;
        if (choice.only != 0) w.job.candidates = choice.only;
        w.job.entropy = choice.entropy;
        w.engine = engine;
        w.level = level;
        w.trial_capacity = trial_capacity;
        // The trial memory (one worker) after every scratch row; the
        // scratch memory first, for its alignment.
        unsigned char *trial_block = ctx->lumora_parallel_block + (block32 - trial);
        w.trial_scratch = trial_block;
        w.trial_in = trial_block + trial_scratch;
        w.trial_out = w.trial_in + trial_in_room;
        w.zero = ctx->lumora_parallel_block;
        for (int type = 1; type <= 4; ++type) {
            w.scratch[type] = ctx->lumora_parallel_block + row_size * (1 + i * 4 + (type - 1));
            w.scratch[type][0] = static_cast<unsigned char>(type);
        }
        w.scratch[0] = nullptr;
        for (uint32_t r = w.first; r < w.end; ++r) offset += ctx->lumora_held_rows[r] & ~kFirstOfPass;
        row = w.end;
    }
    run_filters(work, workers);
    release_parallel_state(ctx);
}

void free_raw_rows(png_struct *ctx) {
    png_free(ctx, ctx->lumora_held_raw);
    ctx->lumora_held_raw = nullptr;
    png_free(ctx, ctx->lumora_held_rows);
    ctx->lumora_held_rows = nullptr;
    ctx->lumora_held_row_count = 0;
}

// Filters the held raw rows, if any, and frees them.
void filter_held_rows(png_struct *ctx, unsigned threads) {
    if (ctx->lumora_held_raw == nullptr) return;
    filter_raw_rows(ctx, threads, FilterChoice{0, false, false});
    free_raw_rows(ctx);
}

// The maximum effort's filter strategies: the heuristic, the least
// entropy per row, the smallest trial compression per row, and each
// enabled filter alone, ranked by the engine's size at the trial level;
// the best few are ranked again at the final level, whose order now and
// then differs, and the held image is left filtered by the smallest.
void filter_smallest(png_struct *ctx, unsigned threads) {
    png_row_info layout{};
    layout.pixel_depth = ctx->pixel_depth;
    const unsigned candidates = filter_job(ctx, &layout).candidates;
    constexpr int kFinalists = 2;
    FilterChoice best[kFinalists] = {};
    size_t best_size[kFinalists] = {};
    int count = 0;
    if ((candidates & (candidates - 1)) != 0) {
        for (int type = -3; type <= 4; ++type) {
            const FilterChoice choice{type < 0 ? 0u : kFilterBit[type], type == -2, type == -1};
            if (type >= 0 && !(candidates & choice.only)) continue;
            filter_raw_rows(ctx, threads, choice);
            const size_t size =
                engine_size(ctx, ctx->lumora_held_image, ctx->lumora_held_used, trial_level());
            if (size == 0) continue;
            // Kept in order of size, the first found first among equals.
            int at = count < kFinalists ? count++ : kFinalists;
            while (at > 0 && size < best_size[at - 1]) {
                if (at < kFinalists) {
                    best[at] = best[at - 1];
                    best_size[at] = best_size[at - 1];
                }
                --at;
            }
            if (at < kFinalists) {
                best[at] = choice;
                best_size[at] = size;
            }
        }
    }
    FilterChoice final_choice = best[0];
    if (count > 1) {
        size_t final_size = 0;
        for (int i = 0; i < count; ++i) {
            filter_raw_rows(ctx, threads, best[i]);
            const size_t size = engine_size(ctx, ctx->lumora_held_image, ctx->lumora_held_used,
                                            ctx->lumora_engine_level);
            if (size != 0 && (final_size == 0 || size < final_size)) {
                final_choice = best[i];
                final_size = size;
            }
        }
    }
    filter_raw_rows(ctx, threads, final_choice);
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
    if (level != 0 && ctx->lumora_effort == kEffortMaximum && ctx->lumora_held_raw != nullptr) {
        filter_smallest(ctx, threads);
    } else {
        filter_held_rows(ctx, threads);
    }
    const uint64_t size = ctx->lumora_held_used;
    if (in_pieces(ctx, size)) {
        const DeflateSettings settings{ctx->compression_level, ctx->compression_window_bits,
                                       ctx->compression_mem_level, ctx->compression_strategy};
        // Restart segments end at whole rows: their ends in the filtered data.
        const uint32_t segments = ctx->lumora_segments;
        // (They follow the stream ends in the same allocation.)
        uint64_t *row_ends = ctx->lumora_segment_ends + segments;
        PieceCuts cuts{row_ends, segments, segment_done};
        const uint64_t row = segments != 0 ? size / ctx->height : 0;
        for (uint32_t k = 0; k < segments; ++k) {
            row_ends[k] = uint64_t{segment_row_end(ctx, k)} * row;
        }
        deflate_in_parallel(ctx, ctx->lumora_held_image, size, settings, level, threads, sink,
                            nullptr, segments != 0 ? &cuts : nullptr);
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
    png_free(ctx, ctx->lumora_held_raw);
    ctx->lumora_held_raw = nullptr;
    png_free(ctx, ctx->lumora_held_rows);
    ctx->lumora_held_rows = nullptr;
    ctx->lumora_held_row_count = 0;
}

}  // namespace lumora::write

extern "C" void png_set_compression_threads(png_struct *ctx, int threads) {
    if (ctx == nullptr || threads < 0) return;
    ctx->lumora_compression_threads = static_cast<uint16_t>(threads > 64 ? 64 : threads);
}
