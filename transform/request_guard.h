// Gate shared by every read transformation request.
//
// The row buffers are sized, and the palette and background prepared, once
// when the row machinery starts (PNG_CTX_ROW_INIT_DONE).  A request made
// after that would change rows the buffers were not sized for, so every
// request asks this gate first and does nothing when it says no.  The only
// exception is the interlace bit png_read_image sets on itself.
#ifndef LUMORA_TRANSFORM_REQUEST_GUARD_H
#define LUMORA_TRANSFORM_REQUEST_GUARD_H

#include "core/png.h"

namespace lumora::xform {

// The warning a late request gives.
constexpr const char kLateRequestWarning[] =
    "Ignoring transformation requested after the row machinery started";

// True when a transformation request may still change the context.  False,
// after warning kLateRequestWarning, once rows have started.
bool request_allowed(png_struct *ctx);

}  // namespace lumora::xform

#endif
