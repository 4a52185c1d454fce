// iCCP: the profile's name, its NUL, the method byte 0 and the deflated
// profile.
#include "core/priv.h"
#include "write/keyword_chunk.h"

extern "C" {

void png_write_iCCP(png_struct *ctx, const char *name, int compression_type,
                    const unsigned char *profile, int profile_length) {
    if (ctx == nullptr) return;
    char keyword[lumora::write::kKeywordMax + 1];
    const size_t key_len = lumora::write::keyword_to_local(ctx, name, keyword);
    if (key_len == 0) {
        png_warning(ctx, "Empty keyword in iCCP chunk");
        return;
    }
    // A chunk without a zlib stream would be refused by every reader.
    if (profile == nullptr || profile_length <= 0) {
        png_warning(ctx, "Empty profile in iCCP chunk");
        return;
    }
    if (compression_type != 0) png_warning(ctx, "Unknown compression type in iCCP chunk");
    lumora::write::write_deflated(ctx, png_iCCP, keyword, key_len, profile,
                                  static_cast<size_t>(profile_length));
}

}  // extern "C"
