// Tables that keep rgb-to-gray in the colour space the rest of the read
// pipeline expects.
//
// rgb-to-gray weighs colour pixels in linear light: to linear through
// gamma_to_linear, back through gamma_from_linear, which goes to display
// space.  Pixels it finds gray keep their own value.  For an image whose
// rows are corrected later (gamma or composition steps) that would correct
// colour pixels twice and gray ones once, so the conversion returns to the
// file's space instead.  For a palette image, whose palette preparation
// already brought to display space, the conversion leaves from display
// space instead of from the file's.  Either way every pixel reaches display
// space exactly once.
#ifndef LUMORA_TRANSFORM_GRAY_SPACE_H
#define LUMORA_TRANSFORM_GRAY_SPACE_H

#include "core/png.h"

namespace lumora::xform {

// Builds the replacement tables for the context's image, when rgb-to-gray
// is requested and the gamma tables it would use exist.  Run by preparation
// after the gamma tables are built.
void build_gray_space_tables(png_struct *ctx);

// Frees them; harmless when there are none.
void free_gray_space_tables(png_struct *ctx);

}  // namespace lumora::xform

#endif
