// Ownership of the gamma tables png_build_gamma_table attaches to a context.
#ifndef LUMORA_TRANSFORM_GAMMA_TABLE_H
#define LUMORA_TRANSFORM_GAMMA_TABLE_H

#include "core/png.h"

namespace lumora::xform_gamma {

// Frees every gamma table of the context (8-bit and 16-bit, partly built
// ones too) and clears the pointers.  The read context's destroyer calls it;
// calling it again is harmless.
void free_gamma_tables(png_struct *ctx);

}  // namespace lumora::xform_gamma

#endif
