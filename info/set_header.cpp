// Setters of the header and of the palette-bound chunks: IHDR, PLTE, tRNS
// and hIST.  The palette, transparency and histogram blocks always hold 256
// entries, whatever the count, so later code can index them by any byte; the
// record owns them and the context points at the same blocks.
#include "core/priv.h"

namespace lumora {
namespace info {
namespace {

// Widest image whose rows the codec can size and process.
constexpr uint32_t kMaxProcessWidth = 536870782u;  // 0x1FFFFF7E

bool valid_bit_depth(int d) { return d == 1 || d == 2 || d == 4 || d == 8 || d == 16; }

bool valid_color_type(int c) { return c == 0 || c == 2 || c == 3 || c == 4 || c == 6; }

bool valid_combination(int color_type, int bit_depth) {
    if (color_type == PNG_COLOR_TYPE_PALETTE) return bit_depth <= 8;
    if (color_type == 2 || color_type == 4 || color_type == 6) return bit_depth >= 8;
    return true;
}

// Filter method 64 (intrapixel differencing) is an MNG feature: accepted only
// when permitted, in a datastream without PNG signature, for RGB images.
bool filter_accepted(const png_struct *ctx, int filter_type, int color_type) {
    if (filter_type == PNG_FILTER_TYPE_BASE) return true;
    return (ctx->mng_features & PNG_MNG_FILTER_64) != 0 &&
           filter_type == PNG_FILTER_METHOD_INTRAPIXEL &&
           (ctx->mode & PNG_MODE_SIGNATURE) == 0 &&
           (color_type == PNG_COLOR_TYPE_RGB || color_type == PNG_COLOR_TYPE_RGB_ALPHA);
}

uint8_t channels_of(int color_type) {
    if (color_type == PNG_COLOR_TYPE_PALETTE) return 1;
    uint8_t n = (color_type & PNG_COLOR_MASK_COLOR) ? 3 : 1;
    if (color_type & PNG_COLOR_MASK_ALPHA) ++n;
    return n;
}

}  // namespace
}  // namespace info
}  // namespace lumora

using namespace lumora;
using namespace lumora::info;

extern "C" {

void png_set_IHDR(png_struct *ctx, png_info *info, uint32_t width, uint32_t height, int bit_depth,
                  int color_type, int interlace_type, int compression_type, int filter_type) {
    if (ctx == nullptr || info == nullptr) return;
    if (width == 0 || height == 0) png_error(ctx, "Image width or height is zero in IHDR");
    if (width > ctx->user_width_max || height > ctx->user_height_max)
        png_error(ctx, "image size exceeds user limits in IHDR");
    if (width >= 0x80000000u || height >= 0x80000000u)
        png_error(ctx, "Invalid image size in IHDR");
    if (width > kMaxProcessWidth)
        png_warning(ctx, "Width is too large for lumora to process pixels");
    if (!valid_bit_depth(bit_depth)) png_error(ctx, "Invalid bit depth in IHDR");
    if (!valid_color_type(color_type)) png_error(ctx, "Invalid color type in IHDR");
    if (!valid_combination(color_type, bit_depth))
        png_error(ctx, "Invalid color type/bit depth combination in IHDR");
    // A negative method would be stored as 255 in the 8-bit field.
    if (interlace_type < 0 || interlace_type > PNG_INTERLACE_ADAM7)
        png_error(ctx, "Unknown interlace method in IHDR");
    if (compression_type != PNG_COMPRESSION_TYPE_BASE)
        png_error(ctx, "Unknown compression method in IHDR");
    if ((ctx->mode & PNG_MODE_SIGNATURE) && ctx->mng_features != 0)
        png_warning(ctx, "MNG features are not allowed in a PNG datastream");
    if (!filter_accepted(ctx, filter_type, color_type))
        png_error(ctx, "Unknown filter method in IHDR");

    info->width = width;
    info->height = height;
    info->bit_depth = static_cast<uint8_t>(bit_depth);
    info->color_type = static_cast<uint8_t>(color_type);
    info->compression_type = static_cast<uint8_t>(compression_type);
    info->filter_type = static_cast<uint8_t>(filter_type);
    info->interlace_type = static_cast<uint8_t>(interlace_type);
    info->channels = channels_of(color_type);
    info->pixel_depth = static_cast<uint8_t>(info->bit_depth * info->channels);
    // Within the processable width the row size fits 32 bits (at most
    // 536870782 x 8 bytes).
    info->rowbytes = width > kMaxProcessWidth
                         ? 0
                         : static_cast<uint32_t>(row_bytes64(width, info->pixel_depth));
}

void png_set_PLTE(png_struct *ctx, png_info *info, const png_palette_color *palette, int count) {
    if (ctx == nullptr || info == nullptr) return;
    if (count < 0 || count > 256) {
        if (info->color_type == PNG_COLOR_TYPE_PALETTE) png_error(ctx, "Invalid palette length");
        png_warning(ctx, "Invalid palette length");
        return;
    }
    if (palette == nullptr && count > 0) return;

    png_free_data(ctx, info, PNG_OWN_PLTE, 0);
    auto *block = static_cast<png_palette_color *>(png_malloc(ctx, 256 * sizeof(png_palette_color)));
    std::memset(block, 0, 256 * sizeof(png_palette_color));
    if (count > 0) std::memcpy(block, palette, static_cast<size_t>(count) * sizeof *palette);

    ctx->palette = block;
    info->palette = block;
    ctx->palette_entries = static_cast<uint16_t>(count);
    info->palette_entries = static_cast<uint16_t>(count);
    info->owned_data |= PNG_OWN_PLTE;
    info->valid |= PNG_VALID_PLTE;
}

void png_set_hIST(png_struct *ctx, png_info *info, const uint16_t *frequencies) {
    if (ctx == nullptr || info == nullptr || frequencies == nullptr) return;
    if (info->palette_entries == 0 || info->palette_entries > 256) {
        png_warning(ctx, "Invalid palette size, hIST allocation skipped.");
        return;
    }
    png_free_data(ctx, info, PNG_OWN_HIST, 0);
    auto *block = static_cast<uint16_t *>(png_malloc_warn(ctx, 256 * sizeof(uint16_t)));
    if (block == nullptr) {
        png_warning(ctx, "Insufficient memory for hIST chunk data.");
        return;
    }
    std::memset(block, 0, 256 * sizeof(uint16_t));
    std::memcpy(block, frequencies, info->palette_entries * sizeof(uint16_t));
    ctx->histogram = block;
    info->histogram = block;
    info->owned_data |= PNG_OWN_HIST;
    info->valid |= PNG_VALID_hIST;
}

void png_set_tRNS(png_struct *ctx, png_info *info, const unsigned char *trans_alpha, int count,
                  const png_color_value *trans_color) {
    if (ctx == nullptr || info == nullptr) return;
    // The alpha block holds 256 entries and transparency_count says how many
    // are meaningful: a count outside 0..256 would send later code past it.
    if (count < 0 || count > 256) {
        png_warning(ctx, "Ignoring tRNS with an invalid entry count");
        return;
    }
    if (trans_alpha != nullptr) {
        png_free_data(ctx, info, PNG_OWN_TRNS, 0);
        auto *block = static_cast<uint8_t *>(png_malloc(ctx, 256));
        std::memset(block, 0, 256);
        if (count > 0) std::memcpy(block, trans_alpha, static_cast<size_t>(count));
        ctx->trans_alpha = block;
        info->trans_alpha = block;
        info->owned_data |= PNG_OWN_TRNS;
    }
    if (trans_color != nullptr) {
        info->trans_color = *trans_color;
        info->transparency_count = static_cast<uint16_t>(count == 0 ? 1 : count);
    } else {
        info->transparency_count = static_cast<uint16_t>(count);
    }
    info->valid |= PNG_VALID_tRNS;
}

}  // extern "C"
