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
// checksums and one-call inflation of a complete zlib stream.  The
// standalone library binds them to libdeflate; the Tcl package reaches
// compression only through seldrin's table and leaves the table null, and
// the codec then does everything through the calls above.
struct WholeBufferCodec {
    // The same values as zlib's crc32 and adler32.
    uint32_t (*crc32)(uint32_t crc, const void *data, size_t length);
    uint32_t (*adler32)(uint32_t adler, const void *data, size_t length);
    // Inflates the zlib stream at `in` into exactly `out_size` bytes at
    // `out`.  True only when the stream is complete and sound, fills `out`
    // exactly, and ends at byte *in_used of the input (the rest is left).
    bool (*zlib_inflate)(const void *in, size_t in_size, void *out, size_t out_size,
                         size_t *in_used);
};

// The binding's whole-buffer calls, or null when it has none.
const WholeBufferCodec *z_whole_buffer();

// The zlib interface version the codec asks for.
constexpr const char *kZlibVersion = "1.2.3";

}  // namespace lumora

#endif
