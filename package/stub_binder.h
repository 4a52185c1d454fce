// Client-side binding of another package's export table, the way Tcl's own
// stub libraries do it: require the package through Tcl's table and take the
// client data it was provided with.  Shared by Seldrin_InitStubs (inside
// libquorin) and Quorin_InitStubs (the client stub library).
#ifndef LUMORA_PACKAGE_STUB_BINDER_H
#define LUMORA_PACKAGE_STUB_BINDER_H

#include <tcl.h>

namespace lumora::tcl {

// Requires `name` at `version` (exactly when `exact` is non-zero).  On
// success stores the package's table in *table and returns the version Tcl
// found.  Returns NULL and leaves *table as it was when the package is
// missing or in the wrong version (Tcl's message is then in the result) or
// when it was provided without a table (a message saying so is left there).
inline const char *bind_table(Tcl_Interp *interp, const char *name, const char *version,
                              int exact, const void **table) {
    ClientData data = nullptr;
    const char *actual = Tcl_PkgRequireEx(interp, name, version, exact, &data);
    if (actual == nullptr) return nullptr;
    if (data == nullptr) {
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, "This implementation of ", name,
                         " does not support stubs", static_cast<char *>(nullptr));
        return nullptr;
    }
    *table = data;
    return actual;
}

}  // namespace lumora::tcl

#endif
