// Provider binding of the Tcl package: every zlib call of the codec goes
// through seldrin's export table, bound at package load.
//
// libquorin also exports the codec under its png_* names, so a program can
// call into it without ever loading the package.  Then there is no table,
// and each call fails the way zlib reports an unusable stream: the init
// calls with Z_VERSION_ERROR (creation fails with its "zlib version" message),
// the stream calls with Z_STREAM_ERROR and a message in the stream, crc32
// with 0.
#include "core/zprovider.h"
#include "package/quorinInt.h"

namespace lumora {
namespace {

int no_provider(z_streamp strm) {
    // zlib's own messages are static texts too; nobody writes through msg.
    if (strm != nullptr) strm->msg = const_cast<char *>("compression provider seldrin is not loaded");
    return Z_STREAM_ERROR;
}

}  // namespace

uLong z_crc32(uLong crc, const Bytef *buf, uInt len) {
    const SeldrinStubs *t = seldrinStubsPtr;
    return t != nullptr ? t->crc32Ptr(crc, buf, len) : 0;
}

uLong z_adler32(uLong adler, const Bytef *buf, uInt len) {
    const SeldrinStubs *t = seldrinStubsPtr;
    return t != nullptr ? t->adler32Ptr(adler, buf, len) : 0;
}

int z_deflateSetDictionary(z_streamp strm, const Bytef *dictionary, uInt length) {
    const SeldrinStubs *t = seldrinStubsPtr;
    return t != nullptr ? t->deflateSetDictionaryPtr(strm, dictionary, length) : no_provider(strm);
}

int z_deflateInit2_(z_streamp strm, int level, int method, int window_bits, int mem_level,
                    int strategy, const char *version, int stream_size) {
    const SeldrinStubs *t = seldrinStubsPtr;
    if (t == nullptr) return Z_VERSION_ERROR;
    return t->deflateInit2_Ptr(strm, level, method, window_bits, mem_level, strategy, version,
                               stream_size);
}

int z_deflate(z_streamp strm, int flush) {
    const SeldrinStubs *t = seldrinStubsPtr;
    return t != nullptr ? t->deflatePtr(strm, flush) : no_provider(strm);
}

int z_deflateEnd(z_streamp strm) {
    const SeldrinStubs *t = seldrinStubsPtr;
    return t != nullptr ? t->deflateEndPtr(strm) : no_provider(strm);
}

int z_deflateReset(z_streamp strm) {
    const SeldrinStubs *t = seldrinStubsPtr;
    return t != nullptr ? t->deflateResetPtr(strm) : no_provider(strm);
}

int z_inflateInit_(z_streamp strm, const char *version, int stream_size) {
    const SeldrinStubs *t = seldrinStubsPtr;
    return t != nullptr ? t->inflateInit_Ptr(strm, version, stream_size) : Z_VERSION_ERROR;
}

int z_inflate(z_streamp strm, int flush) {
    const SeldrinStubs *t = seldrinStubsPtr;
    return t != nullptr ? t->inflatePtr(strm, flush) : no_provider(strm);
}

int z_inflateEnd(z_streamp strm) {
    const SeldrinStubs *t = seldrinStubsPtr;
    return t != nullptr ? t->inflateEndPtr(strm) : no_provider(strm);
}

// Compression is reached only through seldrin's table.
const WholeBufferCodec *z_whole_buffer() { return nullptr; }
const DeflateEngine *z_deflate_engine() { return nullptr; }

int z_inflateReset(z_streamp strm) {
    const SeldrinStubs *t = seldrinStubsPtr;
    return t != nullptr ? t->inflateResetPtr(strm) : no_provider(strm);
}

}  // namespace lumora
