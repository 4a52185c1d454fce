// The PNG signature: the exported constant, comparison against it, and the
// count of signature bytes the application consumed before handing the
// stream over.
#include "core/priv.h"

extern "C" {

const unsigned char png_sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};

void png_set_sig_bytes(png_struct *ctx, int count) {
    if (count > 8) png_error(ctx, "Too many bytes for PNG signature.");
    ctx->sig_bytes = static_cast<uint8_t>(count < 0 ? 0 : count);
}

int png_sig_cmp(const unsigned char *sig, size_t start, size_t count) {
    if (count > 8) count = 8;
    if (count == 0 || start > 7) return -1;
    if (start + count > 8) count = 8 - start;
    for (size_t i = start; i < start + count; ++i) {
        if (sig[i] != png_sig[i]) return static_cast<int>(sig[i]) - static_cast<int>(png_sig[i]);
    }
    return 0;
}

int png_check_sig(const unsigned char *sig, int count) {
    // A negative count names no bytes; taken as a size it would become a
    // huge count and compare bytes the caller never offered.
    if (count <= 0) return 0;
    return png_sig_cmp(sig, 0, static_cast<size_t>(count)) == 0 ? 1 : 0;
}

}  // extern "C"
