// The client stub library, libquorinstub.a: linked into every extension that
// calls the codec through quorin's export table.  Each such extension gets
// its own (hidden) copy of the pointer, as with Tcl's own stub libraries.
#include <tcl.h>

#include "core/png.h"
#include "package/quorinDecls.h"
#include "package/stub_binder.h"

extern "C" {

const QuorinStubs *quorinStubsPtr = nullptr;

const char *Quorin_InitStubs(Tcl_Interp *interp, const char *version, int exact) {
    const void *table = quorinStubsPtr;
    const char *actual = lumora::tcl::bind_table(interp, "quorin", version, exact, &table);
    if (actual != nullptr) quorinStubsPtr = static_cast<const QuorinStubs *>(table);
    return actual;
}

}  // extern "C"
