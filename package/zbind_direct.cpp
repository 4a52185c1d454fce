// Provider binding of the standalone library: the slots are the zlib this
// library links, and the whole-buffer calls libdeflate.  C and C++ programs
// therefore need no Tcl.
//
// The codec asks for interface version "1.2.3"; zlib accepts any request
// whose major digit matches its own, so a newer zlib serves it unchanged.
#include "core/zprovider.h"

#include <libdeflate.h>

namespace lumora {
namespace {

uint32_t deflate_crc32(uint32_t crc, const void *data, size_t length) {
    return libdeflate_crc32(crc, data, length);
}

uint32_t deflate_adler32(uint32_t adler, const void *data, size_t length) {
    return libdeflate_adler32(adler, data, length);
}

constexpr WholeBufferCodec kLibdeflate = {deflate_crc32, deflate_adler32};

}  // namespace

const WholeBufferCodec *z_whole_buffer() { return &kLibdeflate; }

uLong z_crc32(uLong crc, const Bytef *buf, uInt len) { return ::crc32(crc, buf, len); }
uLong z_adler32(uLong adler, const Bytef *buf, uInt len) { return ::adler32(adler, buf, len); }
int z_deflateSetDictionary(z_streamp strm, const Bytef *dictionary, uInt length) {
    return ::deflateSetDictionary(strm, dictionary, length);
}
int z_deflateInit2_(z_streamp strm, int level, int method, int window_bits, int mem_level,
                    int strategy, const char *version, int stream_size) {
    return ::deflateInit2_(strm, level, method, window_bits, mem_level, strategy, version,
                           stream_size);
}
int z_deflate(z_streamp strm, int flush) { return ::deflate(strm, flush); }
int z_deflateEnd(z_streamp strm) { return ::deflateEnd(strm); }
int z_deflateReset(z_streamp strm) { return ::deflateReset(strm); }
int z_inflateInit_(z_streamp strm, const char *version, int stream_size) {
    return ::inflateInit_(strm, version, stream_size);
}
int z_inflate(z_streamp strm, int flush) { return ::inflate(strm, flush); }
int z_inflateEnd(z_streamp strm) { return ::inflateEnd(strm); }
int z_inflateReset(z_streamp strm) { return ::inflateReset(strm); }

}  // namespace lumora
