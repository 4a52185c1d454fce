// libquorin as a client of the compression provider: the pointer to
// seldrin's export table and the call that binds it at package load.
#include "package/quorinInt.h"
#include "package/stub_binder.h"

extern "C" {

const SeldrinStubs *seldrinStubsPtr = nullptr;

const char *Seldrin_InitStubs(Tcl_Interp *interp, const char *version, int exact) {
    const void *table = seldrinStubsPtr;
    const char *actual = lumora::tcl::bind_table(interp, "seldrin", version, exact, &table);
    if (actual != nullptr) seldrinStubsPtr = static_cast<const SeldrinStubs *>(table);
    return actual;
}

}  // extern "C"
