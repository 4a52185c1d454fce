// The checks every ancillary handler runs before reading a chunk's data,
// driven by the chunk's rule in the chunk table.
#include "read/chunk_table.h"
#include "read/reader.h"

namespace lumora::read {

SkipReason ancillary_skip_reason(const png_struct *ctx, const png_info *info, uint32_t length,
                                 const ChunkRule &rule, uint32_t expected) {
    if ((ctx->mode & PNG_MODE_IDAT) != 0 && rule.idat == IdatRule::kReject) {
        return SkipReason::kAfterImage;
    }
    if (rule.plte == PlteRule::kSkipIfPaletteLacks && ctx->color_type == PNG_COLOR_TYPE_PALETTE &&
        (ctx->mode & PNG_MODE_PLTE) == 0) {
        return SkipReason::kPalette;
    }
    if (rule.plte == PlteRule::kSkipIfMissing && (ctx->mode & PNG_MODE_PLTE) == 0) {
        return SkipReason::kPalette;
    }
    if (rule.plte == PlteRule::kSkipAfter && (ctx->mode & PNG_MODE_PLTE) != 0) {
        return SkipReason::kPalette;
    }
    bool duplicate = false;
    if (rule.dup == DupRule::kValid) {
        duplicate = has_valid(info, rule.valid_bit);
    } else if (rule.dup == DupRule::kValidWithoutSrgb) {
        duplicate = has_valid(info, rule.valid_bit) && !has_valid(info, PNG_VALID_sRGB);
    }
    if (duplicate) return SkipReason::kDuplicate;
    if (expected != kAnyLength && length != expected) return SkipReason::kLength;
    // Nothing is allocated for a chunk over the reader's limits.
    if (rule.keep != Keep::kNothing && rule.keep != Keep::kFrame &&
        !admits(ctx, length, rule.keep != Keep::kSingle, rule.keep == Keep::kCounted)) {
        return SkipReason::kLimit;
    }
    return SkipReason::kNone;
}

bool ancillary_checks(png_struct *ctx, png_info *info, uint32_t length, const ChunkRule &rule,
                      uint32_t expected) {
    if ((ctx->mode & PNG_MODE_IHDR) == 0) png_error(ctx, rule.missing_ihdr);

    // What the checks decide, then their messages and marks in the order
    // the checks run: a chunk skipped for its place gets only that warning;
    // otherwise the palette warning of a chunk read all the same comes
    // first, and a chunk allowed after the image data ends it unless it is
    // a duplicate.
    const SkipReason why = ancillary_skip_reason(ctx, info, length, rule, expected);
    const bool placed = why != SkipReason::kAfterImage && why != SkipReason::kPalette;
    if (placed && rule.plte == PlteRule::kWarnAfter && (ctx->mode & PNG_MODE_PLTE) != 0) {
        png_warning(ctx, rule.plte_message);
    }
    if (placed && why != SkipReason::kDuplicate && rule.idat == IdatRule::kEndsImage &&
        (ctx->mode & PNG_MODE_IDAT) != 0) {
        ctx->mode |= PNG_MODE_AFTER_IDAT;
    }
    switch (why) {
    case SkipReason::kNone:
        if (rule.keep == Keep::kCounted) count_chunk_read(ctx);
        return true;
    case SkipReason::kAfterImage: png_warning(ctx, rule.after_idat); break;
    case SkipReason::kPalette: png_warning(ctx, rule.plte_message); break;
    case SkipReason::kDuplicate: png_warning(ctx, rule.duplicate); break;
    case SkipReason::kLength: png_warning(ctx, rule.bad_length); break;
    case SkipReason::kLimit: warn_over_limit(ctx); break;
    }
    png_crc_finish(ctx, length);
    return false;
}

}  // namespace lumora::read
