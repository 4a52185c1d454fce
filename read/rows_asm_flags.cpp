// The per-context switches of the accelerated row paths: the flag word and
// the two thresholds of the accelerated Up filter.
#include "core/png.h"

namespace {
constexpr uint32_t kDetectedBits = 0xFEu;  // PRESENT and every routine bit
constexpr uint32_t kReadRoutineBits = PNG_ASM_ROUTINE_BITS;
}  // namespace

extern "C" {

void png_init_mmx_flags(png_struct *ctx) {
    ctx->mmx_bitdepth_threshold = 0;
    ctx->mmx_rowbytes_threshold = 0;
    ctx->asm_flags |= PNG_ASM_MMX_BUILT;
    if (png_mmx_support() != 0) {
        ctx->asm_flags |= kDetectedBits;
        // Shorter or narrower rows gain nothing from the accelerated Up.
        ctx->mmx_rowbytes_threshold = 128;
        ctx->mmx_bitdepth_threshold = 9;
    } else {
        ctx->asm_flags &= ~kDetectedBits;
    }
}

void png_set_asm_flags(png_struct *ctx, uint32_t asm_flags) {
    if (ctx == nullptr) return;
    constexpr uint32_t kUsable = PNG_ASM_MMX_BUILT | PNG_ASM_MMX_PRESENT;
    uint32_t word = ctx->asm_flags & ~PNG_ASM_ROUTINE_BITS;
    if ((ctx->asm_flags & kUsable) == kUsable) word |= asm_flags & PNG_ASM_ROUTINE_BITS;
    ctx->asm_flags = word;
}

void png_set_mmx_thresholds(png_struct *ctx, uint8_t mmx_bitdepth_threshold,
                            uint32_t mmx_rowbytes_threshold) {
    if (ctx == nullptr) return;
    ctx->mmx_bitdepth_threshold = mmx_bitdepth_threshold;
    ctx->mmx_rowbytes_threshold = mmx_rowbytes_threshold;
}

uint32_t png_get_asm_flags(png_struct *ctx) { return ctx != nullptr ? ctx->asm_flags : 0; }

uint32_t png_get_asm_flagmask(int flag_select) {
    // Only the reader has accelerated routines; no other selector adds bits.
    return (flag_select & PNG_ASM_SELECT_READ) != 0 ? kReadRoutineBits : 0;
}

uint32_t png_get_mmx_flagmask(int flag_select, int *variant_id) {
    if (variant_id != nullptr) *variant_id = PNG_ASM_VARIANT_ID;
    return png_get_asm_flagmask(flag_select);
}

uint8_t png_get_mmx_bitdepth_threshold(png_struct *ctx) {
    return ctx != nullptr ? ctx->mmx_bitdepth_threshold : 0;
}

uint32_t png_get_mmx_rowbytes_threshold(png_struct *ctx) {
    return ctx != nullptr ? ctx->mmx_rowbytes_threshold : 0;
}

}  // extern "C"
