// Filtering the raw rows the writer holds (parallel_image.cpp holds them):
// on several threads into the held image, or on one thread into any
// buffer, so that the maximum effort can filter several strategies at
// once (maximum_deflate.cpp).
#ifndef LUMORA_WRITE_HELD_FILTER_H
#define LUMORA_WRITE_HELD_FILTER_H

#include "core/png.h"
#include "write/writer.h"

#include <cstddef>
#include <cstdint>

namespace lumora::write {

// A held row's length word: bit 31 marks the first row of a pass.
constexpr uint32_t kFirstOfPass = 0x80000000u;

// How held raw rows are filtered: the writer's own choice among the
// enabled filters, by entropy, or one filter alone.
struct FilterChoice {
    unsigned only;  // a filter bit, or 0
    bool entropy;
    bool trial;     // by trial compression (one worker)
};

// One worker's share of the held rows (set up by filter_work, run by
// filter_rows).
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

// The bytes of memory filter_work needs for `workers` workers (zeroed by
// the caller), or 0 when that is beyond what one block can hold.
uint32_t filter_memory(const png_struct *ctx, unsigned workers, bool trial);

// Shares the held raw rows among `workers` workers filtering into `out`
// (the held image's size), with `block` (filter_memory bytes, zeroed) as
// their scratch memory.
void filter_work(const png_struct *ctx, FilterChoice choice, unsigned workers,
                 unsigned char *block, uint32_t block_size, unsigned char *out,
                 FilterWork work[]);

// Runs one worker's share.  Reads the held rows, writes only its own part
// of `out` and its scratch memory, calls no png_* function: any thread.
void filter_rows(FilterWork *w);

// Filters every held raw row into the held image on `threads` threads (a
// trial choice on one), with scratch memory in the context's parallel
// block.
void filter_raw_rows(png_struct *ctx, unsigned threads, FilterChoice choice);

// Frees the held raw rows and their lengths.
void free_raw_rows(png_struct *ctx);

}  // namespace lumora::write

#endif
