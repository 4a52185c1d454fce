// Entry points of the quorin package.  Loading binds Tcl's stub tables,
// binds seldrin's table (the codec's zlib) and provides the package with its
// export table.  Nothing else needs setting up: the codec keeps no other
// process-wide state that wants initialising.
#include "package/quorinInt.h"

namespace {

int init_package(Tcl_Interp *interp) {
    if (Tcl_InitStubs(interp, "8.1", 0) == nullptr) return TCL_ERROR;
    if (Seldrin_InitStubs(interp, "1.2.3", 1) == nullptr) return TCL_ERROR;
    // Tcl stores the client data as a plain pointer; nobody writes through it.
    void *table = const_cast<QuorinStubs *>(&quorinStubs);
    return Tcl_PkgProvideEx(interp, "quorin", png_lumora_ver, table) == TCL_OK ? TCL_OK
                                                                               : TCL_ERROR;
}

}  // namespace

extern "C" {

int Quorin_Init(Tcl_Interp *interp) { return init_package(interp); }

// The codec touches no interpreter state and no files of its own, so a safe
// interpreter gets exactly the same package.
int Quorin_SafeInit(Tcl_Interp *interp) { return init_package(interp); }

}  // extern "C"
