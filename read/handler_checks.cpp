// The checks every ancillary handler runs before reading a chunk's data,
// driven by the chunk's rule in the chunk table.
#include "read/chunk_table.h"
#include "read/reader.h"

namespace lumora::read {

bool ancillary_checks(png_struct *ctx, png_info *info, uint32_t length, const ChunkRule &rule,
                      uint32_t expected) {
    if ((ctx->mode & PNG_MODE_IHDR) == 0) png_error(ctx, rule.missing_ihdr);

    if ((ctx->mode & PNG_MODE_IDAT) != 0 && rule.idat == IdatRule::kReject) {
        png_warning(ctx, rule.after_idat);
        png_crc_finish(ctx, length);
        return false;
    }

    switch (rule.plte) {
    case PlteRule::kNone:
        break;
    case PlteRule::kWarnAfter:
        if (ctx->mode & PNG_MODE_PLTE) png_warning(ctx, rule.plte_message);
        break;
    case PlteRule::kSkipIfPaletteLacks:
        if (ctx->color_type == PNG_COLOR_TYPE_PALETTE && (ctx->mode & PNG_MODE_PLTE) == 0) {
            png_warning(ctx, rule.plte_message);
            png_crc_finish(ctx, length);
            return false;
        }
        break;
    case PlteRule::kSkipIfMissing:
        if ((ctx->mode & PNG_MODE_PLTE) == 0) {
            png_warning(ctx, rule.plte_message);
            png_crc_finish(ctx, length);
            return false;
        }
        break;
    }

    bool duplicate = false;
    if (rule.dup == DupRule::kValid) {
        duplicate = has_valid(info, rule.valid_bit);
    } else if (rule.dup == DupRule::kValidWithoutSrgb) {
        duplicate = has_valid(info, rule.valid_bit) && !has_valid(info, PNG_VALID_sRGB);
    }
    if (duplicate) {
        png_warning(ctx, rule.duplicate);
        png_crc_finish(ctx, length);
        return false;
    }

    // Chunks allowed after the image data end it (tIME after its duplicate
    // test, which comes first).
    if (rule.idat == IdatRule::kEndsImage && (ctx->mode & PNG_MODE_IDAT) != 0) {
        ctx->mode |= PNG_MODE_AFTER_IDAT;
    }

    if (expected != kAnyLength && length != expected) {
        png_warning(ctx, rule.bad_length);
        png_crc_finish(ctx, length);
        return false;
    }

    // Nothing is allocated for a chunk over the reader's limits.
    if (rule.keep != Keep::kNothing &&
        !admits(ctx, length, rule.keep != Keep::kSingle, rule.keep == Keep::kCounted)) {
        warn_over_limit(ctx);
        png_crc_finish(ctx, length);
        return false;
    }
    return true;
}

}  // namespace lumora::read
