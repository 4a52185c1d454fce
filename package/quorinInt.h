// Declarations shared by the sources of libquorin: the export table, the
// entry points and the binding to seldrin.  Not installed.
#ifndef LUMORA_PACKAGE_QUORIN_INT_H
#define LUMORA_PACKAGE_QUORIN_INT_H

#include <tcl.h>

#include "core/png.h"
#include "package/quorinDecls.h"
#include "package/seldrin/seldrinDecls.h"

extern "C" {

PNG_API extern const QuorinStubs quorinStubs;

PNG_API int Quorin_Init(Tcl_Interp *interp);
PNG_API int Quorin_SafeInit(Tcl_Interp *interp);

// Set at package load by Seldrin_InitStubs; NULL until then.  Every call into
// the compression provider reads it (zbind_seldrin.cpp).  Both stay inside
// libquorin (not exported), so no other library's pointer of the same name
// can stand in for ours.
extern const SeldrinStubs *seldrinStubsPtr;
const char *Seldrin_InitStubs(Tcl_Interp *interp, const char *version, int exact);

}  // extern "C"

#endif
