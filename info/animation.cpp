// The animation's acTL in the information record: frames and plays, and
// whether the static image is frame 0.
#include "core/priv.h"

extern "C" {

uint32_t png_set_acTL(png_struct *ctx, png_info *info, uint32_t num_frames, uint32_t num_plays) {
    if (ctx == nullptr || info == nullptr) return 0;
    // Both counts must fit in 31 bits. Zero frames are refused, but zero plays are valid and mean
    // endless looping in APNG.
    if (num_frames == 0 || num_frames > 0x7FFFFFFFu || num_plays > 0x7FFFFFFFu) {
        png_warning(ctx, "Invalid acTL data");
        return 0;
    }
    info->num_frames = num_frames;
    info->num_plays = num_plays;
    info->valid |= PNG_VALID_acTL;
    return 1;
}

uint32_t png_get_acTL(png_struct *ctx, png_info *info, uint32_t *num_frames,
                      uint32_t *num_plays) {
    // Without an acTL the outputs are left untouched; a null output pointer is skipped.
    if (ctx == nullptr || info == nullptr || (info->valid & PNG_VALID_acTL) == 0) return 0;
    if (num_frames != nullptr) *num_frames = info->num_frames;
    if (num_plays != nullptr) *num_plays = info->num_plays;
    return PNG_VALID_acTL;
}

// A result of 0 can mean either that there is no acTL or that the static image is not a frame.
int png_get_static_frame(png_struct *ctx, png_info *info) {
    if (ctx == nullptr || info == nullptr || (info->valid & PNG_VALID_acTL) == 0) return 0;
    return info->static_frame;
}

}  // extern "C"
