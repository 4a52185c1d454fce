// Entry points of the quorin package.  Loading binds Tcl's stub tables,
// binds seldrin's table (the codec's zlib), creates the script commands
// quorin::probe, quorin::decode and quorin::encode, and provides the
// package with its export table.  Nothing else needs setting up: the codec
// keeps no other process-wide state that wants initialising.
#include "package/quorinInt.h"
#include "package/script_commands.h"

namespace {

int init_package(Tcl_Interp *interp, bool safe) {
    if (Tcl_InitStubs(interp, "8.1", 0) == nullptr) return TCL_ERROR;
    if (Seldrin_InitStubs(interp, "1.2.3", 1) == nullptr) return TCL_ERROR;
    quorin_script::create_commands(interp, safe);
    // Tcl stores the client data as a plain pointer; nobody writes through it.
    void *table = const_cast<QuorinStubs *>(&quorinStubs);
    return Tcl_PkgProvideEx(interp, "quorin", png_lumora_ver, table) == TCL_OK ? TCL_OK
                                                                               : TCL_ERROR;
}

}  // namespace

extern "C" {

int Quorin_Init(Tcl_Interp *interp) { return init_package(interp, false); }

// A safe interpreter gets the same package; its script commands read and
// write only bytes and channels it already holds, never files by name.
int Quorin_SafeInit(Tcl_Interp *interp) { return init_package(interp, true); }

}  // extern "C"
