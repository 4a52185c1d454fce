// The compression provider as the codec sees it: the nine zlib calls it
// makes.  Which zlib answers is decided at link time: package/zbind_direct.cpp
// (the standalone library, bound to the zlib it links) or
// package/zbind_seldrin.cpp (the Tcl package, bound to seldrin's table).
#ifndef LUMORA_CORE_ZPROVIDER_H
#define LUMORA_CORE_ZPROVIDER_H

#include <zlib.h>

namespace lumora {

uLong z_crc32(uLong crc, const Bytef *buf, uInt len);
int z_deflateInit2_(z_streamp strm, int level, int method, int window_bits, int mem_level,
                    int strategy, const char *version, int stream_size);
int z_deflate(z_streamp strm, int flush);
int z_deflateEnd(z_streamp strm);
int z_deflateReset(z_streamp strm);
int z_inflateInit_(z_streamp strm, const char *version, int stream_size);
int z_inflate(z_streamp strm, int flush);
int z_inflateEnd(z_streamp strm);
int z_inflateReset(z_streamp strm);

// The zlib interface version the codec asks for.
constexpr const char *kZlibVersion = "1.2.3";

}  // namespace lumora

#endif
