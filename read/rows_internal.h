// Internal interface of row reconstruction: the process-wide processor
// check, and the kernels that the public row routines dispatch to.
#ifndef LUMORA_READ_ROWS_INTERNAL_H
#define LUMORA_READ_ROWS_INTERNAL_H

#include "core/priv.h"

#include <cstddef>
#include <cstdint>

// The SSE2 kernels exist only where SSE2 is part of the baseline: every
// x86-64 processor has it, so nothing further is checked at run time.
#if defined(__x86_64__) && defined(__SSE2__)
#define LUMORA_ROWS_SSE2 1
#else
#define LUMORA_ROWS_SSE2 0
#endif

namespace lumora::rows {

// Runs at the start of every row routine: when no detection has happened
// yet in this process, warns once and detects.
void check_first_use(png_struct *ctx);
// True while check_first_use would still warn (no detection yet).
bool first_use_pending();
// The processor's MMX answer, detected at the first call (png_mmx_support).
int mmx_answer();

// Which path a row takes: the accelerated Up (flag and both thresholds) and
// the accelerated pass expansion (flag alone, kernel sizes only).  Always
// false where no accelerated kernels are built.
bool fast_up_selected(const png_struct *ctx, const png_row_info *row_info);
bool fast_expand_selected(const png_struct *ctx, unsigned bytes_per_pixel, unsigned repeat);

// Generic reconstruction of Sub, Average and Paeth (Up is in the
// dispatcher).  `n` bytes, pixels of `bpp` bytes (1 for packed pixels).
void unfilter_sub(unsigned char *row, size_t n, unsigned bpp);
void unfilter_avg(unsigned char *row, const unsigned char *prev, size_t n, unsigned bpp);
void unfilter_paeth(unsigned char *row, const unsigned char *prev, size_t n, unsigned bpp);

#if LUMORA_ROWS_SSE2
// Up over `n` bytes, the accelerated kernel.
void unfilter_up_sse2(unsigned char *row, const unsigned char *prev, size_t n);

// Vector Sub/Average/Paeth for the pixel sizes where they beat the scalar
// loops; return false (having done nothing) for other sizes.
bool unfilter_sub_sse2(unsigned char *row, size_t n, unsigned bpp);
bool unfilter_avg_sse2(unsigned char *row, const unsigned char *prev, size_t n, unsigned bpp);
bool unfilter_paeth_sse2(unsigned char *row, const unsigned char *prev, size_t n, unsigned bpp);

// Accelerated in-place expansion of `width` pixels of `bpp` bytes (1, 2, 3,
// 4 or 8) each repeated `repeat` times (2, 4 or 8); false for anything else.
bool expand_pass_sse2(unsigned char *row, uint32_t width, unsigned bpp, unsigned repeat);
#endif

// Puts the pixels of the current pass row (row_buffer + 1, before pass
// expansion, byte-sized pixels of row_info) at their own columns of `row`,
// leaving every other column as it was: what expansion followed by
// png_combine_row under png_pass_mask[pass] gives, without the expansion.
// False (nothing done) for packed pixels or pass 6.
bool scatter_pass_row(png_struct *ctx, unsigned char *row);

// png_combine_row for a row that pass expansion widened (passes 0 to 5 with
// interlace handling): its packed pixels were repeated into the bits after
// the image's last pixel, which belong to no pixel, so those bits of `row`
// keep the values the caller's row has.
void combine_widened_row(png_struct *ctx, unsigned char *row, int mask);
// The display row's merge of the current pass's row with interlace
// handling: widened rows (passes 0 to 5) as above, pass 6's rows (the
// file's rows) whole, both under the pass's display mask.  The sequential
// and the progressive reader merge display rows through this one rule.
void combine_display_row(png_struct *ctx, unsigned char *row);

}  // namespace lumora::rows

#endif
