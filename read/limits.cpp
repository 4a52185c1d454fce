// Limits on what one file may make the reader keep in memory: the bytes of
// one chunk (as declared, or inflated), the total bytes of text, profiles,
// suggested palettes and unknown chunks, and the number of text, sPLT and
// unknown chunks.  They bound memory and time by what the application
// accepts rather than by what a file claims.  Data stored with the setters
// by the application is never counted.
#include "read/animation.h"
#include "read/reader.h"

namespace lumora::read {

void set_default_limits(png_struct *ctx) {
    ctx->lumora_chunk_bytes_max = kDefaultChunkBytes;
    ctx->lumora_total_bytes_max = kDefaultTotalBytes;
    ctx->lumora_chunk_count_max = kDefaultChunkCount;
    anim::set_default_limits(ctx);
}

void warn_over_limit(png_struct *ctx) {
    png_chunk_warning(ctx, "chunk data over the limit; skipped");
}

bool admits(const png_struct *ctx, uint64_t length, bool in_total, bool counted) {
    if (ctx->lumora_chunk_bytes_max != 0 && length > ctx->lumora_chunk_bytes_max) return false;
    if (counted && ctx->lumora_chunk_count_max != 0 &&
        ctx->lumora_chunks_kept >= ctx->lumora_chunk_count_max) {
        return false;
    }
    if (in_total && ctx->lumora_total_bytes_max != 0) {
        uint64_t total;
        if (!add_u64(ctx->lumora_bytes_kept, length, &total) ||
            total > ctx->lumora_total_bytes_max) {
            return false;
        }
    }
    return true;
}

uint64_t inflate_limit(const png_struct *ctx) {
    uint64_t limit = UINT64_MAX;
    if (ctx->lumora_chunk_bytes_max != 0) limit = ctx->lumora_chunk_bytes_max;
    if (ctx->lumora_total_bytes_max != 0) {
        uint64_t left = ctx->lumora_bytes_kept >= ctx->lumora_total_bytes_max
                            ? 0
                            : ctx->lumora_total_bytes_max - ctx->lumora_bytes_kept;
        if (left < limit) limit = left;
    }
    return limit;
}

void note_kept(png_struct *ctx, uint64_t bytes) {
    uint64_t total;
    ctx->lumora_bytes_kept = add_u64(ctx->lumora_bytes_kept, bytes, &total) ? total : UINT64_MAX;
}

void count_chunk_read(png_struct *ctx) {
    if (ctx->lumora_chunks_kept != UINT32_MAX) ++ctx->lumora_chunks_kept;
}

}  // namespace lumora::read

using namespace lumora::read;

extern "C" {

void png_set_chunk_limits(png_struct *ctx, uint32_t chunk_bytes, uint32_t total_bytes,
                          uint32_t chunk_count) {
    if (ctx == nullptr) return;
    ctx->lumora_chunk_bytes_max = chunk_bytes;
    ctx->lumora_total_bytes_max = total_bytes;
    ctx->lumora_chunk_count_max = chunk_count;
}

void png_get_chunk_limits(png_struct *ctx, uint32_t *chunk_bytes, uint32_t *total_bytes,
                          uint32_t *chunk_count) {
    if (ctx == nullptr) return;
    if (chunk_bytes != nullptr) *chunk_bytes = ctx->lumora_chunk_bytes_max;
    if (total_bytes != nullptr) *total_bytes = ctx->lumora_total_bytes_max;
    if (chunk_count != nullptr) *chunk_count = ctx->lumora_chunk_count_max;
}

}  // extern "C"
