/*
 * The "quorin" Tcl package: the lumora PNG codec as a loadable extension.
 *
 * Installed beside png.h.  Client extensions include this header (see
 * quorinDecls.h for the calls through the export table); C and C++ programs
 * that only link the codec include png.h alone.
 */
#ifndef LUMORA_QUORIN_H
#define LUMORA_QUORIN_H

#include <tcl.h>

/* png.h sits beside this header once installed. */
#ifndef LUMORA_PNG_H
#include "png.h"
#endif
#include "quorinDecls.h"

#define QUORIN_VERSION "1.2.12"

#ifdef __cplusplus
extern "C" {
#endif

/* Package entry points, called by Tcl's load command. */
PNG_API int Quorin_Init(Tcl_Interp *interp);
PNG_API int Quorin_SafeInit(Tcl_Interp *interp);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_QUORIN_H */
