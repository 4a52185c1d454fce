// Setters that act on the codec context rather than on an information
// record: the chunk keep list, the user chunk callback, the compression
// buffer, the size limits and the MNG permissions.
#include "core/priv.h"

namespace lumora {
namespace info {
namespace {

// Bytes of one keep-list entry: the 4-byte chunk type and the keep value.
constexpr uint32_t kKeepEntryBytes = 5;

}  // namespace
}  // namespace info
}  // namespace lumora

using namespace lumora;
using namespace lumora::info;

extern "C" {

void png_set_keep_unknown_chunks(png_struct *ctx, int keep, const unsigned char *chunk_list,
                                 int count) {
    if (ctx == nullptr || count < 0) return;
    if (count == 0) {
        // The default for every chunk not in the list.
        if (keep == PNG_CHUNK_KEEP_IF_SAFE || keep == PNG_CHUNK_KEEP_ALWAYS)
            ctx->flags |= PNG_CTX_KEEP_UNKNOWN;
        else
            ctx->flags &= ~PNG_CTX_KEEP_UNKNOWN;
        if (keep == PNG_CHUNK_KEEP_ALWAYS)
            ctx->flags |= PNG_CTX_KEEP_UNSAFE;
        else
            ctx->flags &= ~PNG_CTX_KEEP_UNSAFE;
        return;
    }
    if (chunk_list == nullptr) return;

    const int old_count = ctx->keep_list_count > 0 ? ctx->keep_list_count : 0;
    const int64_t total = static_cast<int64_t>(old_count) + count;
    uint64_t bytes64;
    uint32_t bytes;
    // A list too long to describe cannot be allocated either.
    if (total > INT32_MAX || !mul_u64(static_cast<uint64_t>(total), kKeepEntryBytes, &bytes64) ||
        !to_u32(bytes64, &bytes))
        png_error(ctx, "Out of Memory!");

    // The new list is complete before the old one goes, so a failed
    // allocation leaves the context as it was.
    auto *list = static_cast<unsigned char *>(png_malloc(ctx, bytes));
    const size_t old_bytes = static_cast<size_t>(old_count) * kKeepEntryBytes;
    if (old_bytes != 0) std::memcpy(list, ctx->keep_list, old_bytes);
    unsigned char *added = list + old_bytes;
    std::memcpy(added, chunk_list, static_cast<size_t>(count) * kKeepEntryBytes);
    for (int i = 0; i < count; ++i) added[i * kKeepEntryBytes + 4] = static_cast<unsigned char>(keep);

    png_free(ctx, ctx->keep_list);
    ctx->keep_list = list;
    ctx->keep_list_count = static_cast<int>(total);
    ctx->owned_data |= PNG_OWN_LIST;
}

void png_set_read_user_chunk_fn(png_struct *ctx, void *user_chunk_ptr,
                                png_user_chunk_cb read_user_chunk_fn) {
    if (ctx == nullptr) return;
    ctx->user_chunk_ptr = user_chunk_ptr;
    ctx->read_user_chunk_fn = read_user_chunk_fn;
}

void png_set_compression_buffer_size(png_struct *ctx, uint32_t size) {
    if (ctx == nullptr) return;
    // Every user of the buffer expects one to exist.
    if (size == 0) {
        png_warning(ctx, "Ignoring request for a compression buffer of 0 bytes");
        return;
    }
    // A writer's stream puts its output in the buffer from IHDR on; output
    // not yet written would be lost with the old buffer.
    if (ctx->lumora_deflate_live) {
        png_warning(ctx, "Ignoring a compression buffer size set after IHDR");
        return;
    }
    // Allocated before the old one is released: if it fails, the context
    // keeps a working buffer.
    auto *buffer = static_cast<unsigned char *>(png_malloc(ctx, size));
    png_free(ctx, ctx->compression_buffer);
    ctx->compression_buffer = buffer;
    ctx->compression_buffer_size = size;
    ctx->zlib_stream.next_out = buffer;
    ctx->zlib_stream.avail_out = size;
}

void png_set_user_limits(png_struct *ctx, uint32_t width_max, uint32_t height_max) {
    if (ctx == nullptr) return;
    ctx->user_width_max = width_max;
    ctx->user_height_max = height_max;
}

void png_permit_empty_plte(png_struct *ctx, int permitted) {
    if (ctx == nullptr) return;
    ctx->mng_features = (ctx->mng_features & ~PNG_MNG_EMPTY_PLTE) |
                        ((permitted & 1) ? PNG_MNG_EMPTY_PLTE : 0u);
}

uint32_t png_permit_mng_features(png_struct *ctx, uint32_t mask) {
    if (ctx == nullptr) return 0;
    ctx->mng_features = mask & PNG_MNG_ALL;
    return ctx->mng_features;
}

}  // extern "C"
