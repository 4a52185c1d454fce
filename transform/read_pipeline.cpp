// The read pipeline: runs the compiled plan's kernels (read_kernels.h) on the
// current row, so every row comes out exactly as the output description,
// which walks the same plan, says.
#include "transform/read_pipeline.h"

#include "core/priv.h"
#include "transform/gamma_table.h"
#include "transform/gray_space.h"
#include "transform/palette_table.h"
#include "transform/read_kernels.h"
#include "transform/read_plan.h"

#include <cstdio>
#include <cstring>

namespace lumora::xform {

// Runs a compiled plan's kernels over one row, in place or from a source row into a destination,
// and answers sizing questions from the same plan without touching pixels. The kernels share the
// context's row_info, which must describe the incoming row before a run starts. Sizing goes
// through walk_plan instead and uses no kernels.
unsigned max_pixel_depth(const png_struct *ctx) {
    unsigned depth = walk_plan(ctx, ctx->width).max_depth;
    // Rounds up to whole bytes: 9 becomes 16 and 24 stays 24, while packed depths such as 4 are
    // kept.
    if (depth > 8) depth = (depth + 7) & ~7u;
    return depth;
}

png_row_info output_row(const png_struct *ctx, uint32_t width) {
    return walk_plan(ctx, width).row;
}

void release_read_transform_state(png_struct *ctx) {
    if (ctx == nullptr) return;
    free_read_plan(ctx);
    free_gray_space_tables(ctx);
    free_palette_table(ctx);
    lumora::xform_gamma::free_gamma_tables(ctx);
}

namespace {

void run_kernels(png_struct *ctx, const CompiledPlan *plan, int first, unsigned char *row) {
    png_row_info *const ri = &ctx->row_info;
    for (int i = first; i < plan->count; ++i) {
        const PlanKernel &k = plan->kernel[i];
        k.run(ctx, k, ri, row, row);
    }
}

}  // namespace

void run_read_pipeline(png_struct *ctx, unsigned char *row) {
    run_kernels(ctx, read_plan(ctx), 0, row);
}

void run_read_pipeline_into(png_struct *ctx, const unsigned char *src, unsigned char *dst) {
    const CompiledPlan *plan = read_plan(ctx);
    if (plan->count != 0 && plan->kernel[0].into) {
        const PlanKernel &k = plan->kernel[0];
        k.run(ctx, k, &ctx->row_info, src, dst);
        // Kernel 0 has already put its result in dst, so the rest start at index 1 and work there
        // in place.
        run_kernels(ctx, plan, 1, dst);
        return;
    }
    std::memcpy(dst, src, ctx->row_info.rowbytes);
    run_kernels(ctx, plan, 0, dst);
}

bool transforms_in_output_row(const png_struct *ctx) {
    if (ctx->transformations & PNG_XFORM_USER) return false;
    // 16-bit RGB chopped to 8 bits peaks at 48 against an output of 24 and fails; 8-bit gray made
    // RGB peaks at its final 24 and passes.
    return max_pixel_depth(ctx) <= output_row(ctx, ctx->width).pixel_depth;
}

}  // namespace lumora::xform

using namespace lumora::xform;

extern "C" {

void png_do_read_transformations(png_struct *ctx) {
    if (ctx->row_buffer == nullptr) {
        char message[64];
        std::snprintf(message, sizeof message, "NULL row buffer for row %ld, pass %d",
                      static_cast<long>(ctx->row_number), static_cast<int>(ctx->pass));
        png_error(ctx, message);
    }
    // Pixels start after the row's leading filter byte.
    lumora::xform::run_read_pipeline(ctx, ctx->row_buffer + 1);
}

}  // extern "C"
