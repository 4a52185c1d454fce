// Reset of the context's decompression stream between compressed chunks.
#include "core/priv.h"

extern "C" {

int png_reset_zstream(png_struct *ctx) { return lumora::z_inflateReset(&ctx->zlib_stream); }

}  // extern "C"
