// The reading driver up to the image data: the signature, then every chunk
// before the first IDAT, dispatched to its handler.  The progressive reader
// runs the same steps on the units it gathers.
#include "read/chunk_table.h"
#include "read/animation.h"
#include "read/reader.h"

namespace lumora::read {

void dispatch_chunk(png_struct *ctx, png_info *info, uint32_t length) {
    const ChunkRule *r = find_rule(ctx, ctx->chunk_name);
    if (r != nullptr) {
        r->handler(ctx, info, length);
    } else {
        png_handle_unknown(ctx, info, length);
    }
}

void check_signature(png_struct *ctx, const unsigned char *sig, unsigned checked, unsigned from,
                     unsigned to) {
    if (to <= from || png_sig_cmp(sig, from, to - from) == 0) return;
    // Every byte before `from` matched, so whether the first four bytes
    // (those the application did not check) match is known as soon as a
    // mismatch is.
    const unsigned head_end = to < 4 ? to : 4;
    if (checked < head_end && png_sig_cmp(sig, checked, head_end - checked) != 0) {
        png_error(ctx, "Not a PNG file");
    }
    png_error(ctx, "PNG file corrupted by ASCII conversion");
}

void signature_complete(png_struct *ctx, unsigned checked) {
    ctx->sig_bytes = 8;
    if (checked < 3) ctx->mode |= PNG_MODE_SIGNATURE;
}

void refuse_inside_callback(png_struct *ctx) {
    if (ctx->lumora_in_push_callback) {
        png_error(ctx, "Sequential read function called from a progressive reader callback");
    }
}

namespace {

// The checks of an IDAT chunk met before the image data.
void check_first_idat(png_struct *ctx) {
    if ((ctx->mode & PNG_MODE_IHDR) == 0) png_error(ctx, "Missing IHDR before IDAT");
    if (ctx->color_type == PNG_COLOR_TYPE_PALETTE && (ctx->mode & PNG_MODE_PLTE) == 0) {
        png_error(ctx, "Missing PLTE before IDAT");
    }
}

}  // namespace

bool dispatch_before_image(png_struct *ctx, png_info *info, uint32_t length, bool idat) {
    if (is_chunk(ctx, png_IHDR)) {
        png_handle_IHDR(ctx, info, length);
    } else if (is_chunk(ctx, png_IEND)) {
        png_handle_IEND(ctx, info, length);
    } else if (png_handle_as_unknown(ctx, reinterpret_cast<unsigned char *>(ctx->chunk_name))) {
        if (idat) ctx->mode |= PNG_MODE_IDAT;
        png_handle_unknown(ctx, info, length);
        if (is_chunk(ctx, png_PLTE)) ctx->mode |= PNG_MODE_PLTE;
        if (idat) {
            // The chunk's data and CRC went to png_handle_unknown; the row
            // decoder goes on with the next chunk.
            check_first_idat(ctx);
            ctx->lumora_idat_finished = 1;
            return true;
        }
    } else if (idat) {
        check_first_idat(ctx);
        ctx->idat_remaining = length;
        ctx->mode |= PNG_MODE_IDAT;
        return true;
    } else {
        dispatch_chunk(ctx, info, length);
    }
    return false;
}

namespace {

// The most data a handler of a critical or fixed-layout chunk reads (a
// whole palette, 768 bytes): a longer such chunk is skipped or refused
// before any of it is read.
constexpr uint32_t kLongestFixedRead = 1024;

DataUse unknown_data_use(const png_struct *ctx, uint32_t length) {
    // A chunk png_handle_unknown refuses is refused before its data.
    if (!chunk_name_valid(reinterpret_cast<const unsigned char *>(ctx->chunk_name)) ||
        !unknown_critical_allowed(ctx)) {
        return DataUse::kSkipped;
    }
    return unknown_fate(ctx, length) == UnknownFate::kRead ? DataUse::kRead : DataUse::kSkipped;
}

}  // namespace

DataUse chunk_data_use(png_struct *ctx, const png_info *info, uint32_t length, bool idat) {
    if (is_chunk(ctx, png_IHDR) || is_chunk(ctx, png_IEND)) {
        return length > kLongestFixedRead ? DataUse::kSkipped : DataUse::kRead;
    }
    if (png_handle_as_unknown(ctx, reinterpret_cast<unsigned char *>(ctx->chunk_name))) {
        return unknown_data_use(ctx, length);
    }
    if (idat) {
        // After the image data an IDAT is refused or empty.
        return (ctx->mode & PNG_MODE_IDAT) == 0 ? DataUse::kImageData : DataUse::kSkipped;
    }
    const ChunkRule *r = find_rule(ctx, ctx->chunk_name);
    if (r == nullptr) return unknown_data_use(ctx, length);
    if (r->keep == Keep::kFrame) {
        return anim::gathers(ctx, length) ? DataUse::kRead : DataUse::kSkipped;
    }
    if (r->keep == Keep::kNothing) {
        return length > kLongestFixedRead ? DataUse::kSkipped : DataUse::kRead;
    }
    // The missing header is an error before any data.
    if ((ctx->mode & PNG_MODE_IHDR) == 0) return DataUse::kSkipped;
    return ancillary_skip_reason(ctx, info, length, *r, kAnyLength) == SkipReason::kNone
               ? DataUse::kRead
               : DataUse::kSkipped;
}

}  // namespace lumora::read

using namespace lumora;
using namespace lumora::read;

extern "C" {

void png_read_info(png_struct *ctx, png_info *info) {
    if (ctx == nullptr) return;
    refuse_inside_callback(ctx);
    const unsigned checked = ctx->sig_bytes;
    if (checked < 8) {
        unsigned char local[8] = {0};
        unsigned char *sig = info != nullptr ? info->signature : local;
        png_read_data(ctx, sig + checked, 8 - checked);
        check_signature(ctx, sig, checked, checked, 8);
        signature_complete(ctx, checked);
    }

    for (;;) {
        bool idat;
        const uint32_t length = read_driver_chunk_header(ctx, &idat);
        if (dispatch_before_image(ctx, info, length, idat)) return;
    }
}

}  // extern "C"
