// Parallel compression of a whole filtered image: the data is cut into
// pieces at fixed offsets, each piece is deflated on its own thread with the
// window of data before it as the dictionary and ended with a sync flush
// (the last with finish), and the pieces join into one zlib stream with the
// combined Adler-32.  The pieces depend only on the data and the settings,
// so every thread count gives the same stream.
#ifndef LUMORA_WRITE_PARALLEL_DEFLATE_H
#define LUMORA_WRITE_PARALLEL_DEFLATE_H

#include "core/png.h"

#include <cstddef>
#include <cstdint>

namespace lumora::write {

// Pieces are at least this long.
constexpr size_t kParallelPieceMin = size_t{256} << 10;

// The length of every piece but the last for `size` bytes of data, with
// pieces that start with the window before them as their dictionary, or
// (`no_dictionary`) without: those are longer, so that what their starts
// lose stays small.
size_t parallel_piece_length(uint64_t size, bool no_dictionary = false);

// `size` rounded up to whole 64-byte units: parts of one allocated block
// laid out in such sizes each start aligned (the engines' scratch memory
// wants it).
constexpr uint64_t block_units(uint64_t size) { return (size + 63) / 64 * 64; }

struct DeflateSettings {
    int level, window_bits, mem_level, strategy;
};

// The zlib header deflate writes for these settings and window.
void zlib_header(const DeflateSettings &settings, int window_bits, unsigned char out[2]);

// Receives the stream in order, in the calling thread.
using StreamSink = void (*)(png_struct *ctx, const unsigned char *data, size_t length,
                            void *datum);

// Called after the sink has had a piece's bytes.
using PieceDone = void (*)(png_struct *ctx, void *datum);

// Pieces cut where the caller says (restart segments): `ends[i]` is where
// piece i ends (the last at the end of the data).  Such pieces start with
// no dictionary and end with a full flush, and `done` follows each piece
// but the last.
struct PieceCuts {
    const uint64_t *ends;
    uint32_t count;
    PieceDone done;
};

// Deflates `size` bytes at `data` with `threads` threads (0: one per core)
// and hands the zlib stream to `sink`.  Errors (a zlib failure, memory)
// are raised only after every thread has been joined.
// The pieces go to zlib, or to the deflate engine at `engine_level` when
// it is not 0.  The pieces are of parallel_piece_length, or `cuts` when
// not null.
void deflate_in_parallel(png_struct *ctx, const unsigned char *data, size_t size,
                         const DeflateSettings &settings, int engine_level, unsigned threads,
                         StreamSink sink, void *datum, const PieceCuts *cuts = nullptr);

// Frees what an interrupted deflate_in_parallel left in the context (the
// write context's destroyer calls it; harmless when there is nothing).
void release_parallel_state(png_struct *ctx);

// Adler-32 of `length` bytes (the binding's whole-buffer checksum where it
// has one, zlib's otherwise).  Calls no png_* function: any thread.
uint32_t adler32_of(const unsigned char *data, size_t length);

// Adler-32 of two pieces one after the other, from the checksums of each
// and the length of the second.
uint32_t adler32_join(uint32_t first, uint32_t second, uint64_t second_length);

}  // namespace lumora::write

#endif
