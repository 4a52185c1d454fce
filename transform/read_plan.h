// The read pipeline as a plan: which row steps run, in which order, under
// which conditions, and what each does to the row description.
//
// The pipeline (read_pipeline.cpp) runs the steps on pixels; the output
// description (read_describe.cpp) and the row buffer size walk the same plan
// without pixels.  Both ask step_runs() on the row description as the
// earlier steps left it, so the rows and their description cannot drift
// apart: what the application is told is what the steps deliver.
#ifndef LUMORA_TRANSFORM_READ_PLAN_H
#define LUMORA_TRANSFORM_READ_PLAN_H

#include "core/png.h"

#include <cstdint>

namespace lumora::xform {

// The row steps of the read pipeline, in the order they run.
enum class ReadStep : uint8_t {
    kExpand,              // palette, low-depth gray, transparent colour
    kStripAlpha,          // drop the alpha channel
    kRgbToGray,
    kGrayToRgb,           // before composition, unless the background is gray
    kBackground,          // compose onto the background
    kGamma,
    kChop,                // 16 bits to 8
    kDither,
    kInvertMono,
    kUnshift,
    kUnpack,
    kBgr,
    kPackswap,
    kGrayToRgbAfterBackground,  // after composition onto a gray background
    kFiller,
    kInvertAlpha,
    kSwapAlpha,
    kSwapBytes,
    kUser,
    kEnd
};

// Whether `step` runs on a row that the earlier steps left as `row`.
bool step_runs(const png_struct *ctx, const png_row_info &row, ReadStep step);

// What `step` does to the description of such a row (no pixels touched).
// Called only when step_runs() says the step runs.
void step_shape(const png_struct *ctx, png_row_info *row, ReadStep step);

// Palette alpha handed to palette expansion, or null for RGB rows.  The
// alpha is expanded only when tRNS expansion was asked for, and never when
// preparation has already composed the palette onto the background.
const uint8_t *palette_alpha(const png_struct *ctx);

// Transparent colour handed to gray/RGB expansion, or null.
const png_color_value *expand_trans_color(const png_struct *ctx);

// Whether the rows are composed onto the background (step kBackground).
// Palette images never are (preparation composed the palette), nor are
// images whose only alpha was stripped before composition.
bool composes_rows(const png_struct *ctx);

// The description of a row of `width` pixels as the file stores it.
png_row_info file_row(const png_struct *ctx, uint32_t width);

// Description after walking the plan from the file's row up to (not
// including) `stop`, with what the walk saw on the way.
struct ShapeWalk {
    png_row_info row;        // the description at the end of the walk
    unsigned max_depth;      // largest pixel depth of any stage, full width
    bool depth_overflow;     // a stage needs a pixel depth above 255 bits
};
ShapeWalk walk_plan(const png_struct *ctx, uint32_t width, ReadStep stop = ReadStep::kEnd);

}  // namespace lumora::xform

#endif
