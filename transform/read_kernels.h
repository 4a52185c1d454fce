// The read plan compiled: when rows start, the stages of read_plan.h that
// run for this image and these requests are resolved once into a short list
// of kernels, one per stage or one fused kernel for a run of stages, with
// every table those kernels read built then.  Each row runs the list front
// to back; no kernel tests a request flag or builds a table per row.
//
// The list is found by walking the same stages, conditions and shapes as
// the output description and the row buffer size (walk_plan), so the rows
// cannot drift from what the application is told.  A fused kernel is taken
// only when every other stage it passes over is one that changes nothing on
// the row it would see, and when it leaves the shape the stages would.
#ifndef LUMORA_TRANSFORM_READ_KERNELS_H
#define LUMORA_TRANSFORM_READ_KERNELS_H

#include "core/png.h"
#include "transform/read_plan.h"
#include "transform/widen_lookup.h"

#include <cstdint>

namespace lumora::xform {

struct PaletteTable;
struct PlanKernel;

// One kernel on the row described by `ri`: from `src` into `dst`.  Kernels
// that may write into another row say so (PlanKernel::into); every other
// kernel is only called with `src` == `dst`.
using KernelFn = void (*)(png_struct *ctx, const PlanKernel &kernel, png_row_info *ri,
                          const unsigned char *src, unsigned char *dst);

struct PlanKernel {
    KernelFn run;
    ReadStep first;  // the stages it stands for, first to last
    ReadStep last;
    bool into;       // may read one row and write another
};

struct CompiledPlan {
    uint8_t count;
    PlanKernel kernel[static_cast<int>(ReadStep::kEnd)];
    // Tables of the kernels, built at compile time.
    PaletteTable *palette;                    // palette expansion, or null
    lumora::xform_gamma::Record4 gray_fill[256];  // gray to RGB plus filler
};

// The context's compiled plan, compiled on first use (preparation compiles
// it when rows start).  Compiling reads what preparation settled.
const CompiledPlan *read_plan(png_struct *ctx);

// Compiles the plan anew (after preparation) and frees any earlier one.
void compile_read_plan(png_struct *ctx);

// Frees the compiled plan and its tables (harmless when there is none).
void free_read_plan(png_struct *ctx);

}  // namespace lumora::xform

#endif
