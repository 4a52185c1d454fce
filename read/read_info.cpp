// The reading driver up to the image data: the signature, then every chunk
// before the first IDAT, dispatched to its handler.
#include "read/chunk_table.h"
#include "read/reader.h"

namespace lumora::read {

void dispatch_chunk(png_struct *ctx, png_info *info, uint32_t length) {
    const ChunkRule *r = find_rule(ctx->chunk_name);
    if (r != nullptr) {
        r->handler(ctx, info, length);
    } else {
        png_handle_unknown(ctx, info, length);
    }
}

}  // namespace lumora::read

using namespace lumora;
using namespace lumora::read;

namespace {

void read_signature(png_struct *ctx, png_info *info) {
    unsigned int checked = ctx->sig_bytes;
    if (checked >= 8) return;
    unsigned char local[8] = {0};
    unsigned char *sig = info != nullptr ? info->signature : local;
    png_read_data(ctx, sig + checked, 8 - checked);
    ctx->sig_bytes = 8;
    if (png_sig_cmp(sig, checked, 8 - checked) != 0) {
        if (checked < 4 && png_sig_cmp(sig, checked, 4 - checked) != 0) {
            png_error(ctx, "Not a PNG file");
        }
        png_error(ctx, "PNG file corrupted by ASCII conversion");
    }
    if (checked < 3) ctx->mode |= PNG_MODE_SIGNATURE;
}

// The checks of an IDAT chunk met before the image data.
void check_first_idat(png_struct *ctx) {
    if ((ctx->mode & PNG_MODE_IHDR) == 0) png_error(ctx, "Missing IHDR before IDAT");
    if (ctx->color_type == PNG_COLOR_TYPE_PALETTE && (ctx->mode & PNG_MODE_PLTE) == 0) {
        png_error(ctx, "Missing PLTE before IDAT");
    }
}

}  // namespace

extern "C" {

void png_read_info(png_struct *ctx, png_info *info) {
    if (ctx == nullptr) return;
    read_signature(ctx, info);

    for (;;) {
        bool idat;
        const uint32_t length = read_driver_chunk_header(ctx, &idat);

        if (is_chunk(ctx, png_IHDR)) {
            png_handle_IHDR(ctx, info, length);
        } else if (is_chunk(ctx, png_IEND)) {
            png_handle_IEND(ctx, info, length);
        } else if (png_handle_as_unknown(ctx, reinterpret_cast<unsigned char *>(ctx->chunk_name))) {
            if (idat) ctx->mode |= PNG_MODE_IDAT;
            png_handle_unknown(ctx, info, length);
            if (is_chunk(ctx, png_PLTE)) ctx->mode |= PNG_MODE_PLTE;
            if (idat) {
                // The chunk's data went to png_handle_unknown.
                check_first_idat(ctx);
                return;
            }
        } else if (idat) {
            check_first_idat(ctx);
            ctx->idat_remaining = length;
            ctx->mode |= PNG_MODE_IDAT;
            return;
        } else {
            dispatch_chunk(ctx, info, length);
        }
    }
}

}  // extern "C"
