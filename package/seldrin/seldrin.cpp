// The "seldrin" 1.2.3 package: the system zlib, offered to other Tcl
// extensions through an export table instead of by symbol name.  quorin
// binds this table at load and makes every compression call through it.
#include <tcl.h>

#include "package/seldrin/seldrinDecls.h"

namespace {

const SeldrinStubs kSeldrinStubs = {
    TCL_STUB_MAGIC,
    nullptr,
    &::zlibVersion,
    &::zError,
    &::crc32,
    &::adler32,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    &::deflateInit_,
    &::deflateInit2_,
    &::deflate,
    &::deflateEnd,
    &::deflateSetDictionary,
    &::deflateCopy,
    &::deflateReset,
    &::deflateParams,
    &::compress,
    &::compress2,
    &::inflateInit_,
    &::inflateInit2_,
    &::inflate,
    &::inflateEnd,
    &::inflateSetDictionary,
    &::inflateSync,
    &::inflateReset,
    &::uncompress,
};

int provide(Tcl_Interp *interp) {
    if (Tcl_InitStubs(interp, "8.1", 0) == nullptr) return TCL_ERROR;
    // Tcl keeps the client data as a plain pointer; the table itself is
    // never written through it.
    void *table = const_cast<SeldrinStubs *>(&kSeldrinStubs);
    return Tcl_PkgProvideEx(interp, "seldrin", "1.2.3", table) == TCL_OK ? TCL_OK : TCL_ERROR;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int Seldrin_Init(Tcl_Interp *interp) {
    return provide(interp);
}

// zlib touches no interpreter state, so safe interpreters get the same table.
__attribute__((visibility("default"))) int Seldrin_SafeInit(Tcl_Interp *interp) {
    return provide(interp);
}

}  // extern "C"
