// Filtering held raw rows (see held_filter.h).
#include "write/held_filter.h"

#include "write/effort.h"
#include "write/parallel_deflate.h"
#include "write/restart_segments.h"
#include "write/row_filters.h"

#include <cstring>
#include <thread>

namespace lumora::write {

namespace {

// Turns the held raw rows into filtered rows at the same offsets in an output buffer.
// Filter_raw_rows picks the worker count, takes one scratch block, has filter_work divide rows and
// scratch among the workers, then runs filter_rows for each share and waits for them. Workers
// share the raw rows read-only and write disjoint ranges of the output, so they need no locks.
// Choosing by trial compression reads back output already filtered, which ties it to a single
// worker.
constexpr unsigned kMaxFilterThreads = 64;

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
    // Rows of 1001 bytes give a window of 4004; rows of 10000 bytes would give 40000 and are held
    // to 32768.
    size_t window = kTrialRows * (job.n + 1) < kTrialWindow ? kTrialRows * (job.n + 1) : kTrialWindow;
    // Near the start fewer filtered bytes exist than the window asks for; the first row, at offset
    // 0, is tried with no window.
    if (at < window) window = static_cast<size_t>(at);
    std::memcpy(w->trial_in, w->out + at - window, window);
    const unsigned char *best = row;
    // Zero stands for no result yet, and a trial that returns 0 is passed over. If every trial
    // does, the unfiltered row with its 0 filter byte is returned.
    size_t best_size = 0;
    for (int type = 0; type <= 4; ++type) {
        if (!(job.candidates & kFilterBit[type])) continue;
        unsigned char *candidate = type == 0 ? row : w->scratch[type];
        if (type != 0) apply_filter(type, row + 1, prev, candidate + 1, job.n, job.bpp);
        std::memcpy(w->trial_in + window, candidate, job.n + 1);
        // The window is the same for each candidate, so the sizes differ only through the row at
        // its end, matches into earlier rows included.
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

void run_filters(FilterWork *work, unsigned count) {
    std::thread pool[kMaxFilterThreads];
    // The calling thread takes share 0 itself, so slot 0 of the pool stays empty and a count of 1
    // starts no thread.
    for (unsigned i = 1; i < count; ++i) pool[i] = std::thread(filter_rows, &work[i]);
    filter_rows(&work[0]);
    for (unsigned i = 1; i < count; ++i) pool[i].join();
}

uint64_t row_size(const png_struct *ctx) {
    // Sized for a full-width row plus its filter byte, so the narrower rows of interlace passes
    // fit too.
    return uint64_t{row_bytes64(ctx->width, ctx->pixel_depth)} + 1;
}

// The trial memory of one worker: its scratch memory first (for its
// alignment), then the window and row, then the output.
struct TrialMemory {
    size_t capacity = 0, scratch = 0;
    uint64_t in_room = 0, total = 0;
};
TrialMemory trial_memory(const png_struct *ctx, const DeflateEngine *engine) {
    TrialMemory m;
    // Without an engine all sizes stay 0, and the block then holds just the filter rows.
    if (engine == nullptr) return m;
    m.in_room = block_units(kTrialWindow + row_size(ctx));
    m.capacity = engine->bound(kTrialWindow + static_cast<size_t>(row_size(ctx)));
    m.scratch = static_cast<size_t>(block_units(engine->scratch_size(kRowTrialLevel)));
    m.total = m.in_room + m.capacity + m.scratch;
    return m;
}

}  // namespace

void filter_rows(FilterWork *w) {
    uint64_t at = w->offset;
    for (uint32_t r = w->first; r < w->end; ++r) {
        const uint32_t length = w->rows[r] & ~kFirstOfPass;
        // Prediction uses the raw row above, not its filtered form. Rows of one pass have equal
        // length, so with length 101 at offset 303 the row above starts at 202 and its pixels at
        // 203.
        const unsigned char *prev =
            (w->rows[r] & kFirstOfPass) != 0 ? w->zero : w->raw + at - length + 1;
        FilterJob job = w->job;
        job.n = length - 1;
        // A restart segment's first row may not look at the row above.
        if (w->restart != nullptr && segment_first_row(w->restart, r)) {
            // Narrows this row's copy of the job; the next row starts again from the worker's full
            // set.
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

uint32_t filter_memory(const png_struct *ctx, unsigned workers, bool trial) {
    // Scratch rows for each worker and a zero row; the trial memory after
    // them (one worker).
    const TrialMemory t = trial_memory(ctx, trial ? z_deflate_engine() : nullptr);
    uint64_t block = 0;
    uint32_t block32 = 0;
    // One zero row plus four scratch rows per worker: 4 workers and 1001-byte rows need 17 rows,
    // 17017 bytes before rounding. Overflow in any step gives 0.
    if (!mul_u64(row_size(ctx), uint64_t{workers} * 4 + 1, &block) ||
        !add_u64(block_units(block), t.total, &block) || !to_u32(block, &block32)) {
        return 0;
    }
    return block32;
}

void filter_work(const png_struct *ctx, FilterChoice choice, unsigned workers,
                 unsigned char *block, uint32_t block_size, unsigned char *out,
                 FilterWork work[]) {
    const uint32_t rows = ctx->lumora_held_row_count;
    const uint64_t rsize = row_size(ctx);
    const DeflateEngine *engine = choice.trial ? z_deflate_engine() : nullptr;
    const TrialMemory t = trial_memory(ctx, engine);
    png_row_info layout{};
    layout.pixel_depth = ctx->pixel_depth;
    // Left at 0 because row lengths vary between passes; filter_rows sets the job's length for
    // each row.
    layout.rowbytes = 0;
    // Rounded up, so 10 rows over 4 workers split 3, 3, 3, 1. With 9 rows over 8 workers the last
    // three get empty ranges.
    const uint32_t share = (rows + workers - 1) / workers;
    uint64_t offset = 0;
    uint32_t row = 0;
    for (unsigned i = 0; i < workers; ++i) {
        FilterWork &w = work[i];
        w.raw = ctx->lumora_held_raw;
        w.out = out;
        w.rows = ctx->lumora_held_rows;
        w.first = row;
        w.end = row + share < rows ? row + share : rows;
        w.offset = offset;
        w.job = filter_job(ctx, &layout);
        w.restart = ctx->lumora_segments != 0 ? ctx : nullptr;
        if (choice.only != 0) w.job.candidates = choice.only;
        w.job.entropy = choice.entropy;
        w.engine = engine;
        w.level = kRowTrialLevel;
        w.trial_capacity = t.capacity;
        // The trial memory sits at the very end of the block, so block_size must be what
        // filter_memory returned for the same workers and trial choice.
        unsigned char *trial_block = block + (block_size - t.total);
        w.trial_scratch = trial_block;
        w.trial_in = trial_block + t.scratch;
        w.trial_out = w.trial_in + t.in_room;
        w.zero = block;
        for (int type = 1; type <= 4; ++type) {
            // Row 0 of the block is the shared zero row. With 101-byte rows, worker 1's scratch
            // for filter 2 starts at 101 * 6 = 606.
            w.scratch[type] = block + rsize * (1 + i * 4 + (type - 1));
            // Set once here: filters write from the second byte on, so the type byte survives to
            // be copied out with each winning row.
            w.scratch[type][0] = static_cast<unsigned char>(type);
        }
        w.scratch[0] = nullptr;
        // Summing the stored lengths finds where the next worker starts, since rows of different
        // passes differ in size.
        for (uint32_t r = w.first; r < w.end; ++r) offset += ctx->lumora_held_rows[r] & ~kFirstOfPass;
        row = w.end;
    }
}

void filter_raw_rows(png_struct *ctx, unsigned threads, FilterChoice choice) {
    const uint32_t rows = ctx->lumora_held_row_count;
    unsigned workers = threads != 0 ? threads : std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown.
    if (workers == 0) workers = 1;
    if (workers > kMaxFilterThreads) workers = kMaxFilterThreads;
    if (workers > rows) workers = rows == 0 ? 1 : rows;
    // Further workers would read windows not yet filtered and share the one set of trial buffers.
    if (choice.trial) workers = 1;
    const uint32_t block32 = filter_memory(ctx, workers, choice.trial);
    if (block32 == 0) png_error(ctx, "Image too large for parallel filtering");
    release_parallel_state(ctx);
    ctx->lumora_parallel_block = static_cast<unsigned char *>(png_malloc(ctx, block32));
    // The zero row depends on this: it stands in for the row above at the start of each pass.
    std::memset(ctx->lumora_parallel_block, 0, block32);
    FilterWork work[kMaxFilterThreads];
    filter_work(ctx, choice, workers, ctx->lumora_parallel_block, block32, ctx->lumora_held_image,
                work);
    run_filters(work, workers);
    // Runs only after every worker has been joined, as their scratch pointers lead into this
    // block.
    release_parallel_state(ctx);
}

void free_raw_rows(png_struct *ctx) {
    png_free(ctx, ctx->lumora_held_raw);
    ctx->lumora_held_raw = nullptr;
    png_free(ctx, ctx->lumora_held_rows);
    ctx->lumora_held_rows = nullptr;
    ctx->lumora_held_row_count = 0;
}

}  // namespace lumora::write
