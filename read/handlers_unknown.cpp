// Chunks the reader does not know, or was told to treat as unknown: kept
// in the information record, handed to the application's chunk callback,
// or skipped.
#include "read/reader.h"
#include "read/restart_marker.h"

namespace lumora::read {

bool unknown_critical_allowed(const png_struct *ctx) {
    const unsigned char *name = reinterpret_cast<const unsigned char *>(ctx->chunk_name);
    return chunk_is_ancillary(ctx) ||
           png_handle_as_unknown(const_cast<png_struct *>(ctx), name) == PNG_CHUNK_KEEP_ALWAYS ||
           ctx->read_user_chunk_fn != nullptr;
}

UnknownFate unknown_fate(const png_struct *ctx, uint32_t length) {
    if ((ctx->flags & PNG_CTX_KEEP_UNKNOWN) == 0 && ctx->read_user_chunk_fn == nullptr) {
        return UnknownFate::kSkipped;
    }
    return admits(ctx, length, true, true) ? UnknownFate::kRead : UnknownFate::kOverLimit;
}

}  // namespace lumora::read

using namespace lumora;
using namespace lumora::read;

extern "C" {

void png_handle_unknown(png_struct *ctx, png_info *info, uint32_t length) {
    // Any chunk but IDAT after the image data ends it.
    if ((ctx->mode & PNG_MODE_IDAT) != 0 && !is_chunk(ctx, png_IDAT)) {
        ctx->mode |= PNG_MODE_AFTER_IDAT;
    }
    const unsigned char *name = reinterpret_cast<const unsigned char *>(ctx->chunk_name);
    png_check_chunk_name(ctx, name);

    const bool critical = !chunk_is_ancillary(ctx);
    const bool always = png_handle_as_unknown(ctx, name) == PNG_CHUNK_KEEP_ALWAYS;
    const png_user_chunk_cb callback = ctx->read_user_chunk_fn;
    if (!unknown_critical_allowed(ctx)) png_chunk_error(ctx, "unknown critical chunk");

    const UnknownFate fate = unknown_fate(ctx, length);
    // A restart marker is noted on the way (the push reader may leave the
    // skip to itself: it decodes sequentially anyway).
    const bool marker = restart_marker_chunk(ctx) && !ctx->lumora_defer_skip;
    if (fate != UnknownFate::kRead) {
        if (fate == UnknownFate::kOverLimit) warn_over_limit(ctx);
        if (marker) {
            skip_restart_marker(ctx, length);
        } else {
            png_crc_finish(ctx, length);
        }
        return;
    }

    png_unknown_record chunk;
    std::memcpy(chunk.name, ctx->chunk_name, 4);
    chunk.name[4] = '\0';
    chunk.data = read_chunk_bytes(ctx, length, nullptr);
    if (marker) parse_restart_marker(ctx, chunk.data, length);
    chunk.size = length;
    chunk.location = 0;

    bool store = true;
    if (callback != nullptr) {
        if (callback(ctx, &chunk) > 0) {
            store = false;  // the application has dealt with it
        } else if (critical && !always) {
            free_held(ctx, chunk.data);
            png_chunk_error(ctx, "unknown critical chunk");
        }
    }
    if (store) {
        png_set_unknown_chunks(ctx, info, &chunk, 1);
        note_kept(ctx, length);
        count_chunk_read(ctx);
    }
    free_held(ctx, chunk.data);
    const bool crc_ok = png_crc_finish(ctx, 0) == 0;
    if (marker) settle_restart_marker(ctx, crc_ok);
}

}  // extern "C"
