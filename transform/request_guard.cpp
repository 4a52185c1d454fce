// Gate shared by every read transformation request (see request_guard.h).
#include "transform/request_guard.h"

#include "core/priv.h"

namespace lumora::xform {

bool request_allowed(png_struct *ctx) {
    if ((ctx->flags & PNG_CTX_ROW_INIT_DONE) == 0) return true;
    png_warning(ctx, kLateRequestWarning);
    return false;
}

}  // namespace lumora::xform
