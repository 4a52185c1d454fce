// The compression provider as the codec sees it: the zlib calls it makes.  Which zlib answers is decided at link time: package/zbind_direct.cpp
// (the standalone library, bound to the zlib it links) or
// package/zbind_seldrin.cpp (the Tcl package, bound to seldrin's table).
#ifndef LUMORA_CORE_ZPROVIDER_H
#define LUMORA_CORE_ZPROVIDER_H

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace lumora {

uLong z_crc32(uLong crc, const Bytef *buf, uInt len);
uLong z_adler32(uLong adler, const Bytef *buf, uInt len);
int z_deflateSetDictionary(z_streamp strm, const Bytef *dictionary, uInt length);
int z_deflateInit2_(z_streamp strm, int level, int method, int window_bits, int mem_level,
                    int strategy, const char *version, int stream_size);
int z_deflate(z_streamp strm, int flush);
int z_deflateEnd(z_streamp strm);
int z_deflateReset(z_streamp strm);
int z_inflateInit_(z_streamp strm, const char *version, int stream_size);
int z_inflate(z_streamp strm, int flush);
int z_inflateEnd(z_streamp strm);
int z_inflateReset(z_streamp strm);

// Whole-buffer calls a binding may offer beside the zlib ones: vectorised
// checksums.  The standalone library binds them to libdeflate (its
// inflater is not offered: it accepts streams zlib refuses, such as the
// fixed-code length symbols 286 and 287); the Tcl package reaches
// compression only through seldrin's table and leaves the table null, and
// the codec then does everything through the calls above.
struct WholeBufferCodec {
    // The same values as zlib's crc32 and adler32.
    uint32_t (*crc32)(uint32_t crc, const void *data, size_t length);
    uint32_t (*adler32)(uint32_t adler, const void *data, size_t length);
};

// The binding's whole-buffer calls, or null when it has none.
const WholeBufferCodec *z_whole_buffer();

// Deflate engines a binding may offer beside zlib's stream, for image data
// the writer holds whole.  The standalone library binds libdeflate (levels
// 1..12) and ISA-L (levels kIsalLevel + 1..3); the Tcl package reaches
// compression only through seldrin's table and offers none, and the writer
// then deflates everything with the calls above.
constexpr int kIsalLevel = 100;
struct DeflateEngine {
    // Bytes of scratch memory a call at `level` needs (the caller allocates
    // it, so the engine's large state follows the context's allocator).
    size_t (*scratch_size)(int level);
    // Output room that always suffices for `size` bytes of input.
    size_t (*bound)(size_t size);
    // One complete zlib stream of `size` bytes at `in`, into at most
    // `capacity` bytes at `out`: its length, or 0 when it failed.
    size_t (*zlib_stream)(int level, const void *in, size_t size, void *out, size_t capacity,
                          void *scratch);
    // One piece of a raw deflate stream: `size` bytes at `in`, matched
    // against the `dict_size` bytes before them where the engine can
    // (dictionary() tells), ended with a sync flush, or as the stream's
    // last block when `last`.  Its length, or 0 when it failed.  Runs on
    // any thread: nothing but the engine and the given memory is touched.
    size_t (*raw_piece)(int level, const unsigned char *in, size_t size, size_t dict_size,
                        bool last, unsigned char *out, size_t capacity, void *scratch);
    // Whether raw_piece at `level` uses the dictionary.
    bool (*dictionary)(int level);
    // The optimal parser (zopfli's deflate): one complete zlib stream of
    // `size` bytes at `in` after `iterations` rounds of its cost model,
    // copied into at most `capacity` bytes at `out`: its length, or 0 when
    // it failed or did not fit.  Far slower than any level above, and
    // usually smallest on flat data.  Its working memory (about
    // optimal_memory(size) bytes) comes from the C library's malloc, not
    // from the caller's allocator: callers ask their allocator for that
    // much first, so that a limit the caller set still holds.  Runs on any
    // thread.
    size_t (*optimal_stream)(int iterations, const void *in, size_t size, void *out,
                             size_t capacity);
    uint64_t (*optimal_memory)(size_t size);
};

// The binding's deflate engines, or null when it has none.
const DeflateEngine *z_deflate_engine();

// The zlib interface version the codec asks for.
constexpr const char *kZlibVersion = "1.2.3";

}  // namespace lumora

#endif
