// The reading driver after the image data: the rest of the last IDAT chunk,
// then every chunk up to and including IEND.  The progressive reader
// dispatches the chunks after its image data the same way.
#include "read/reader.h"

namespace lumora::read {

void dispatch_after_image(png_struct *ctx, png_info *info, uint32_t length, bool idat) {
    // Empty IDAT chunks right after the image data are harmless; any other
    // IDAT is a second run of image data.
    const bool second_run = idat && (length > 0 || (ctx->mode & PNG_MODE_CHUNK_AFTER_IDAT) != 0);

    if (is_chunk(ctx, png_IHDR)) {
        png_handle_IHDR(ctx, info, length);
    } else if (is_chunk(ctx, png_IEND)) {
        png_handle_IEND(ctx, info, length);
    } else if (png_handle_as_unknown(ctx, reinterpret_cast<unsigned char *>(ctx->chunk_name))) {
        if (second_run) png_error(ctx, "Too many IDAT's found");
        png_handle_unknown(ctx, info, length);
        if (is_chunk(ctx, png_PLTE)) ctx->mode |= PNG_MODE_PLTE;
    } else if (idat) {
        if (second_run) png_error(ctx, "Too many IDAT's found");
        png_crc_finish(ctx, 0);
    } else {
        dispatch_chunk(ctx, info, length);
    }
}

}  // namespace lumora::read

using namespace lumora;
using namespace lumora::read;

extern "C" {

void png_read_end(png_struct *ctx, png_info *info) {
    if (ctx == nullptr) return;
    refuse_inside_callback(ctx);
    // Whatever the row decoder left of the last IDAT chunk, and its CRC
    // (unless a frame step finished it).
    if (!ctx->lumora_anim_past_image) png_crc_finish(ctx, ctx->idat_remaining);
    ctx->idat_remaining = 0;

    while ((ctx->mode & PNG_MODE_IEND) == 0) {
        bool idat;
        const uint32_t length = read_driver_chunk_header(ctx, &idat);
        dispatch_after_image(ctx, info, length, idat);
    }
}

}  // extern "C"
