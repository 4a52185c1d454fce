// Accessors of the header values, of the values computed from pHYs and
// oFFs, and of context settings.  None allocates; a NULL context or record
// gives 0.
#include "core/priv.h"

namespace lumora {
namespace info {
namespace {

bool usable(const png_struct *ctx, const png_info *info) {
    return ctx != nullptr && info != nullptr;
}

// usable comes first, so a null record is never read. The unnamed namespace keeps this helper
// apart from the one of the same name in get_chunks.cpp.
bool has(const png_struct *ctx, const png_info *info, uint32_t bit) {
    return usable(ctx, info) && (info->valid & bit) != 0;
}

// Compared with phys_unit, while the two constants below are compared with offset_unit; the equal
// values of 1 belong to different fields.
constexpr uint8_t kUnitMetre = 1;
constexpr uint8_t kUnitMicrometre = 1;
constexpr uint8_t kUnitPixel = 0;
// Must match the constant in set_header.cpp. At 8 bytes a pixel this width needs 4294966256 bytes,
// which still fits 32 bits.
constexpr uint32_t kMaxProcessWidth = 536870782u;

}  // namespace
}  // namespace info
}  // namespace lumora

using namespace lumora::info;

extern "C" {

// The mask may hold several bits, and the result keeps those that are set. A nonzero result means
// at least one is present; compare it with the mask to require all.
uint32_t png_get_valid(png_struct *ctx, png_info *info, uint32_t mask) {
    return usable(ctx, info) ? info->valid & mask : 0;
}

// Also 0 for a real record when png_set_IHDR got a width above kMaxProcessWidth, so check it
// before sizing a buffer.
uint32_t png_get_rowbytes(png_struct *ctx, png_info *info) {
    return usable(ctx, info) ? info->rowbytes : 0;
}

unsigned char **png_get_rows(png_struct *ctx, png_info *info) {
    return usable(ctx, info) ? info->rows : nullptr;
}

uint32_t png_get_image_width(png_struct *ctx, png_info *info) {
    return usable(ctx, info) ? info->width : 0;
}

uint32_t png_get_image_height(png_struct *ctx, png_info *info) {
    return usable(ctx, info) ? info->height : 0;
}

uint8_t png_get_bit_depth(png_struct *ctx, png_info *info) {
    return usable(ctx, info) ? info->bit_depth : 0;
}

// 0 is also a colour type that png_set_IHDR accepts, so it does not by itself show that a pointer
// was null. The same holds for the interlace, compression and filter getters.
uint8_t png_get_color_type(png_struct *ctx, png_info *info) {
    return usable(ctx, info) ? info->color_type : 0;
}

uint8_t png_get_filter_type(png_struct *ctx, png_info *info) {
    return usable(ctx, info) ? info->filter_type : 0;
}

uint8_t png_get_interlace_type(png_struct *ctx, png_info *info) {
    return usable(ctx, info) ? info->interlace_type : 0;
}

uint8_t png_get_compression_type(png_struct *ctx, png_info *info) {
    return usable(ctx, info) ? info->compression_type : 0;
}

// png_set_IHDR stores 1 to 4 here, for example 3 + 1 = 4 for colour type 6, so after it 0 can only
// mean a null argument.
uint8_t png_get_channels(png_struct *ctx, png_info *info) {
    return usable(ctx, info) ? info->channels : 0;
}

unsigned char *png_get_signature(png_struct *ctx, png_info *info) {
    return usable(ctx, info) ? info->signature : nullptr;
}

// The first four outputs are required and the last three optional. Returns 1 on success, not a
// valid bit. Values are stored as the checks proceed, so outputs may already be written when
// png_error is called.
uint32_t png_get_IHDR(png_struct *ctx, png_info *info, uint32_t *width, uint32_t *height,
                      int *bit_depth, int *color_type, int *interlace_type, int *compression_type,
                      int *filter_type) {
    if (!usable(ctx, info) || width == nullptr || height == nullptr || bit_depth == nullptr ||
        color_type == nullptr)
        return 0;
    *width = info->width;
    *height = info->height;
    *bit_depth = info->bit_depth;
    if (info->bit_depth == 0 || info->bit_depth > 16) png_error(ctx, "Invalid bit depth");
    *color_type = info->color_type;
    if (info->color_type > 6) png_error(ctx, "Invalid color type");
    if (compression_type != nullptr) *compression_type = info->compression_type;
    if (filter_type != nullptr) *filter_type = info->filter_type;
    if (interlace_type != nullptr) *interlace_type = info->interlace_type;
    // Sizes are limited to 31 bits: seen as signed they must be positive.
    if (static_cast<int32_t>(info->width) <= 0) png_error(ctx, "Invalid image width");
    if (static_cast<int32_t>(info->height) <= 0) png_error(ctx, "Invalid image height");
    // Only a warning: the size is still reported and the call succeeds.
    if (info->width > kMaxProcessWidth)
        png_warning(ctx, "Width too large for lumora to process image data.");
    return 1;
}

// 0 covers a missing chunk and a unit other than the metre; png_get_pHYs tells these cases apart.
uint32_t png_get_x_pixels_per_meter(png_struct *ctx, png_info *info) {
    if (!has(ctx, info, PNG_VALID_pHYs) || info->phys_unit != kUnitMetre) return 0;
    return info->x_pixels_per_unit;
}

uint32_t png_get_y_pixels_per_meter(png_struct *ctx, png_info *info) {
    if (!has(ctx, info, PNG_VALID_pHYs) || info->phys_unit != kUnitMetre) return 0;
    return info->y_pixels_per_unit;
}

// One number can answer only for square pixels: 2835 by 2835 gives 2835, while 2835 by 2834 gives
// 0.
uint32_t png_get_pixels_per_meter(png_struct *ctx, png_info *info) {
    if (!has(ctx, info, PNG_VALID_pHYs) || info->phys_unit != kUnitMetre) return 0;
    if (info->x_pixels_per_unit != info->y_pixels_per_unit) return 0;
    return info->x_pixels_per_unit;
}

// The unit is not tested because it cancels out in the ratio. With 2000 pixels per unit in x and
// 1000 in y the result is 0.5. A zero x would divide by zero, so it gives 0 instead.
float png_get_pixel_aspect_ratio(png_struct *ctx, png_info *info) {
    if (!has(ctx, info, PNG_VALID_pHYs) || info->x_pixels_per_unit == 0) return 0.0f;
    return static_cast<float>(info->y_pixels_per_unit) /
           static_cast<float>(info->x_pixels_per_unit);
}

// The offset is signed and 0 is a possible offset, so callers that must detect absence should use
// png_get_oFFs.
int32_t png_get_x_offset_microns(png_struct *ctx, png_info *info) {
    if (!has(ctx, info, PNG_VALID_oFFs) || info->offset_unit != kUnitMicrometre) return 0;
    return info->x_offset;
}

int32_t png_get_y_offset_microns(png_struct *ctx, png_info *info) {
    if (!has(ctx, info, PNG_VALID_oFFs) || info->offset_unit != kUnitMicrometre) return 0;
    return info->y_offset;
}

// Answers only when the stored unit is the pixel; no conversion from micrometres is attempted, so
// for one record at most one of the two x getters can be nonzero.
int32_t png_get_x_offset_pixels(png_struct *ctx, png_info *info) {
    if (!has(ctx, info, PNG_VALID_oFFs) || info->offset_unit != kUnitPixel) return 0;
    return info->x_offset;
}

int32_t png_get_y_offset_pixels(png_struct *ctx, png_info *info) {
    if (!has(ctx, info, PNG_VALID_oFFs) || info->offset_unit != kUnitPixel) return 0;
    return info->y_offset;
}

uint8_t png_get_rgb_to_gray_status(png_struct *ctx) {
    return ctx != nullptr ? ctx->rgb_to_gray_status : 0;
}

// Returns the pointer last given to png_set_read_user_chunk_fn, unchanged.
void *png_get_user_chunk_ptr(png_struct *ctx) {
    return ctx != nullptr ? ctx->user_chunk_ptr : nullptr;
}

// A size refused by png_set_compression_buffer_size, such as 0, leaves this value as it was.
uint32_t png_get_compression_buffer_size(png_struct *ctx) {
    return ctx != nullptr ? ctx->compression_buffer_size : 0;
}

// The width limit that png_set_IHDR enforces; a width equal to it is still accepted.
uint32_t png_get_user_width_max(png_struct *ctx) {
    return ctx != nullptr ? ctx->user_width_max : 0;
}

uint32_t png_get_user_height_max(png_struct *ctx) {
    return ctx != nullptr ? ctx->user_height_max : 0;
}

void png_squelch_warnings(void) {}

}  // extern "C"
