// The maximum effort: the filter strategies of the writer (its heuristic,
// the least entropy per row, the smallest trial compression per row, and
// each enabled filter alone) ranked by the engine's size at the trial
// level, and the best two compressed by the final pass: libdeflate's
// strongest level, zlib's level 9 with its largest memory, and zopfli's
// optimal parser, the smallest stream of all kept.  On the real-world
// corpus the final pass's winner is each of the three on some files:
// zopfli on flat images (up to a tenth smaller than libdeflate 12 there),
// libdeflate 12 on photos and gradients (zopfli's block splitting into at
// most 15 blocks per master block loses there, and zopfli runs there only
// on small data: see optimal_pays), zlib on a few runs of one colour.
//
// Threads: the strategies run side by side, one worker each (a worker
// filters the whole image with its strategy into a buffer of its own and
// ranks it), then the two finalists, one worker each.  Everything the
// workers use (buffers, scratch rows, zlib streams) is allocated and
// initialised in the calling thread before they start and released after
// they are joined; the workers call the engines and zlib's deflate only,
// so no error is raised while one runs.  Which strategy wins depends only
// on the sizes (ties to the earlier one), so every thread count gives the
// same file.
//
// Memory: a buffer of the image data's size and the engine's bound of it
// per ranking worker (no more workers than fit kRankingMemory beside the
// first), and per finalist a buffer and two outputs; zopfli's own working
// memory comes from the C library, so the caller's allocator is asked for
// as much first and zopfli is left out when it refuses.
#include "write/maximum_deflate.h"

#include "write/effort.h"
#include "write/held_filter.h"
#include "write/writer.h"

#include <atomic>
#include <cstring>
#include <new>
#include <thread>
#include <type_traits>

namespace lumora::write {

namespace {

constexpr unsigned kMaxWorkers = 64;
constexpr int kStrategies = 8;
constexpr int kFinalists = 2;
// What the ranking workers beyond the first may hold together.
constexpr uint64_t kRankingMemory = uint64_t{512} << 20;

// Strategy i: 0 the heuristic, 1 least entropy, 2 trial compression, 3..7
// filter type i - 3 alone.
FilterChoice strategy(int i) {
    const int type = i - 3;
    return FilterChoice{type < 0 ? 0u : kFilterBit[type], i == 1, i == 2};
}

// Rounds of zopfli's cost model: its own default (15) on small data, fewer
// as the data grows, where each round costs seconds and gains little.
int optimal_iterations(size_t size) {
    if (size < (size_t{1} << 20)) return 15;
    if (size < (size_t{4} << 20)) return 5;
    return 2;
}

// Whether zlib 9 and zopfli run after libdeflate 12 made `engine` bytes
// of `size`: on small data, and on flat data up to 16 MiB (the stream
// under an eighth of the data), where they win (zopfli by up to a tenth).
// On busy data (photos, gradients) neither was smaller than libdeflate 12
// on the corpus, and zopfli takes some two seconds a megabyte there, a
// minute for a 12-megapixel photo.
constexpr size_t kZlibAlwaysMax = size_t{8} << 20;

bool others_pay(size_t size, size_t engine) {
    if (size <= (size_t{1} << 20)) return true;
    return size <= (size_t{16} << 20) && engine != 0 && engine <= size / 8;
}

struct Slot {
    unsigned char *filtered;  // the image filtered by the slot's strategy
    unsigned char *out[2];
    unsigned char *filter_block;
    void *scratch;            // the engine's scratch memory
    z_stream zs;              // final pass: zlib level 9, initialised by the caller
    bool zlib_ready, optimal;
    int strategy;             // final pass: the finalist's strategy, -1 the held rows
    size_t length;            // final pass: the smallest stream, in out[best]
    int best;
};

struct Work {
    const png_struct *ctx;    // read only: the held rows and the layout
    const DeflateEngine *engine;
    const unsigned char *held;  // the held image as filtered already
    size_t size, capacity;
    uint32_t filter_block_size;
    int count;                // strategies or finalists to run
    int choice[kStrategies];  // ranking: the strategy of each job
    size_t rank[kStrategies]; // ranking: each job's size (0: failed)
    Slot slot[kMaxWorkers];
    std::atomic<int> next;
};
static_assert(std::is_trivially_destructible<Work>::value, "freed with png_free, never destroyed");

// Filters the held raw rows with strategy `s` into the slot's buffer.
void filter_into(Work *w, Slot &slot, int s) {
    FilterWork fw;
    filter_work(w->ctx, strategy(s), 1, slot.filter_block, w->filter_block_size, slot.filtered,
                &fw);
    filter_rows(&fw);
}

void rank_worker(Work *w, unsigned id) {
    Slot &slot = w->slot[id];
    for (;;) {
        const int job = w->next.fetch_add(1, std::memory_order_relaxed);
        if (job >= w->count) return;
        filter_into(w, slot, w->choice[job]);
        w->rank[job] = w->engine->zlib_stream(trial_level(), slot.filtered, w->size, slot.out[0],
                                              w->capacity, slot.scratch);
    }
}

void final_worker(Work *w, unsigned id) {
    for (;;) {
        const int job = w->next.fetch_add(1, std::memory_order_relaxed);
        if (job >= w->count) return;
        Slot &slot = w->slot[job];
        const unsigned char *data = w->held;
        if (slot.strategy >= 0) {
            filter_into(w, slot, slot.strategy);
            data = slot.filtered;
        }
        slot.best = 0;
        slot.length = w->engine->zlib_stream(kMaximumEngineLevel, data, w->size, slot.out[0],
                                             w->capacity, slot.scratch);
        const auto keep = [&](size_t n) {
            if (n >= 6 && (slot.length < 6 || n < slot.length)) {
                slot.best = 1 - slot.best;
                slot.length = n;
            }
        };
        const bool others = others_pay(w->size, slot.length);
        // zlib 9 also on busy data up to kZlibAlwaysMax, where it costs
        // about a second at most and now and then wins (an interlaced
        // 16-bit image, 0.9 % smaller than libdeflate 12).
        if ((others || w->size <= kZlibAlwaysMax) && slot.zlib_ready && w->size <= 0xFFFFFFFFu &&
            w->capacity <= 0xFFFFFFFFu) {
            slot.zs.next_in = const_cast<Bytef *>(data);
            slot.zs.avail_in = static_cast<uInt>(w->size);
            slot.zs.next_out = slot.out[1 - slot.best];
            slot.zs.avail_out = static_cast<uInt>(w->capacity);
            if (z_deflate(&slot.zs, Z_FINISH) == Z_STREAM_END) {
                keep(w->capacity - slot.zs.avail_out);
            }
        }
        if (others && slot.optimal) {
            keep(w->engine->optimal_stream(optimal_iterations(w->size), data, w->size,
                                           slot.out[1 - slot.best], w->capacity));
        }
    }
}

// Runs `worker` on `workers` threads, the calling thread one of them.
void run(Work *w, unsigned workers, void (*worker)(Work *, unsigned)) {
    w->next.store(0, std::memory_order_relaxed);
    std::thread pool[kMaxWorkers];
    for (unsigned i = 1; i < workers; ++i) pool[i] = std::thread(worker, w, i);
    worker(w, 0);
    for (unsigned i = 1; i < workers; ++i) pool[i].join();
}

// Lays out `slots` slots of `buffers` data buffers (0 or 1) and `outputs`
// outputs each after the Work record in one block held by the context;
// null when it is too large or the allocator refuses.
Work *allocate(png_struct *ctx, const DeflateEngine *engine, size_t size, unsigned slots,
               unsigned buffers, unsigned outputs) {
    const uint64_t capacity = block_units(engine->bound(size));
    const uint32_t filter_block = filter_memory(ctx, 1, true);
    const uint64_t scratch = block_units(engine->scratch_size(kMaximumEngineLevel) >
                                                 engine->scratch_size(trial_level())
                                             ? engine->scratch_size(kMaximumEngineLevel)
                                             : engine->scratch_size(trial_level()));
    uint64_t slot = 0, total = 0;
    uint32_t total32 = 0;
    if (filter_block == 0 || !mul_u64(block_units(size), buffers, &slot) ||
        !mul_u64(capacity, outputs, &total) || !add_u64(slot, total, &slot) ||
        !add_u64(slot, block_units(filter_block) + scratch, &slot) ||
        !mul_u64(slot, slots, &total) || !add_u64(total, block_units(sizeof(Work)), &total) ||
        !to_u32(total, &total32)) {
        return nullptr;
    }
    release_parallel_state(ctx);
    unsigned char *block = static_cast<unsigned char *>(png_malloc_warn(ctx, total32));
    if (block == nullptr) return nullptr;
    ctx->lumora_parallel_block = block;
    std::memset(block, 0, total32);
    Work *w = new (block) Work{};
    w->ctx = ctx;
    w->engine = engine;
    w->held = ctx->lumora_held_image;
    w->size = size;
    w->capacity = static_cast<size_t>(capacity);
    w->filter_block_size = filter_block;
    unsigned char *at = block + block_units(sizeof(Work));
    for (unsigned i = 0; i < slots; ++i) {
        Slot &s = w->slot[i];
        s.scratch = at;
        at += scratch;
        s.filter_block = at;
        at += block_units(filter_block);
        s.filtered = buffers != 0 ? at : nullptr;
        at += buffers != 0 ? block_units(size) : 0;
        for (unsigned o = 0; o < outputs; ++o) {
            s.out[o] = at;
            at += capacity;
        }
        s.strategy = -1;
    }
    return w;
}

unsigned thread_count(unsigned threads) {
    unsigned n = threads != 0 ? threads : std::thread::hardware_concurrency();
    if (n == 0) n = 1;
    return n > kMaxWorkers ? kMaxWorkers : n;
}

// The strategies ranked: up to kFinalists of them, best first, in
// `finalist`; their number, or -1 when the ranking could not run.
int rank_strategies(png_struct *ctx, const DeflateEngine *engine, size_t size, unsigned threads,
                    int finalist[kFinalists]) {
    png_row_info layout{};
    layout.pixel_depth = ctx->pixel_depth;
    const unsigned candidates = filter_job(ctx, &layout).candidates;
    int choice[kStrategies];
    int count = 0;
    for (int i = 0; i < kStrategies; ++i) {
        const FilterChoice c = strategy(i);
        if (c.only != 0 && !(candidates & c.only)) continue;
        choice[count++] = i;
    }
    // One filter enabled: every strategy gives the same rows.
    if ((candidates & (candidates - 1)) == 0) count = 1;
    unsigned slots = thread_count(threads);
    if (slots > static_cast<unsigned>(count)) slots = static_cast<unsigned>(count);
    const uint64_t per_slot = 2 * uint64_t{size} + (64u << 10);
    if (slots > 1 && per_slot * (slots - 1) > kRankingMemory) {
        slots = static_cast<unsigned>(kRankingMemory / per_slot) + 1;
    }
    Work *w = allocate(ctx, engine, size, slots, 1, 1);
    if (w == nullptr && slots > 1) w = allocate(ctx, engine, size, slots = 1, 1, 1);
    if (w == nullptr) return -1;
    w->count = count;
    std::memcpy(w->choice, choice, sizeof choice);
    if (count > 1) run(w, slots, rank_worker);
    // Kept in order of size, the earlier strategy first among equals.
    int found = 0;
    size_t best[kFinalists] = {};
    for (int j = 0; j < count; ++j) {
        const size_t n = count == 1 ? 1 : w->rank[j];
        if (n == 0) continue;
        int at = found < kFinalists ? found++ : kFinalists;
        while (at > 0 && n < best[at - 1]) {
            if (at < kFinalists) {
                best[at] = best[at - 1];
                finalist[at] = finalist[at - 1];
            }
            --at;
        }
        if (at < kFinalists) {
            best[at] = n;
            finalist[at] = w->choice[j];
        }
    }
    release_parallel_state(ctx);
    return found;
}

}  // namespace

bool deflate_maximum(png_struct *ctx, unsigned threads, StreamSink sink) {
    const DeflateEngine *engine = z_deflate_engine();
    const uint64_t size64 = ctx->lumora_held_used;
    if (engine == nullptr || size64 == 0 || size64 > kWholeImageMax) return false;
    const size_t size = static_cast<size_t>(size64);
    const bool raw = ctx->lumora_held_raw != nullptr;
    int finalist[kFinalists] = {-1, -1};
    int finalists = 1;
    if (raw) {
        finalists = rank_strategies(ctx, engine, size, threads, finalist);
        if (finalists <= 0) return false;
    }
    Work *w = allocate(ctx, engine, size, static_cast<unsigned>(finalists), raw ? 1 : 0, 2);
    if (w == nullptr) return false;
    w->count = finalists;
    for (int f = 0; f < finalists; ++f) {
        Slot &s = w->slot[f];
        s.strategy = finalist[f];
        s.zs.zalloc = png_zalloc;
        s.zs.zfree = png_zfree;
        s.zs.opaque = ctx;
        s.zlib_ready = z_deflateInit2_(&s.zs, 9, Z_DEFLATED, ctx->compression_window_bits, 9,
                                       ctx->compression_strategy, kZlibVersion,
                                       static_cast<int>(sizeof(z_stream))) == Z_OK;
        // zopfli's memory, asked of the caller's allocator first.
        uint32_t probe = 0;
        if (to_u32(engine->optimal_memory(size), &probe)) {
            void *room = png_malloc_warn(ctx, probe);
            s.optimal = room != nullptr;
            png_free(ctx, room);
        }
    }
    unsigned workers = thread_count(threads);
    if (workers > static_cast<unsigned>(finalists)) workers = static_cast<unsigned>(finalists);
    run(w, workers, final_worker);
    int winner = -1;
    for (int f = 0; f < finalists; ++f) {
        Slot &s = w->slot[f];
        if (s.zlib_ready) z_deflateEnd(&s.zs);
        s.zlib_ready = false;
        if (s.length >= 6 && (winner < 0 || s.length < w->slot[winner].length)) winner = f;
    }
    if (winner < 0) {
        release_parallel_state(ctx);
        return false;
    }
    unsigned char *out = w->slot[winner].out[w->slot[winner].best];
    const size_t length = w->slot[winner].length;
    // The header zlib would write for the maximum's level 9 and the window
    // asked for (every engine's distances stay within it, see
    // engine_level).
    zlib_header(held_settings(ctx), ctx->compression_window_bits, out);
    sink(ctx, out, length, nullptr);
    release_parallel_state(ctx);
    return true;
}

}  // namespace lumora::write
