// Lookup in the chunk keep list: entries of 4 type bytes and 1 keep byte,
// appended by png_set_keep_unknown_chunks.  The entry added last wins.
#include "core/priv.h"

namespace lumora {
namespace {
constexpr int kKeepEntryBytes = 5;
}  // namespace
}  // namespace lumora

extern "C" {

int png_handle_as_unknown(png_struct *ctx, const unsigned char *chunk_type) {
    if (ctx == nullptr || chunk_type == nullptr || ctx->keep_list_count <= 0 ||
        ctx->keep_list == nullptr) {
        return 0;
    }
    for (int i = ctx->keep_list_count - 1; i >= 0; --i) {
        const unsigned char *entry = ctx->keep_list + static_cast<size_t>(i) * lumora::kKeepEntryBytes;
        if (std::memcmp(entry, chunk_type, 4) == 0) return entry[4];
    }
    return 0;
}

}  // extern "C"
