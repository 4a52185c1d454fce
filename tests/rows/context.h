// Contexts for the row tests, set up to take one particular path.
#ifndef LUMORA_TESTS_ROWS_CONTEXT_H
#define LUMORA_TESTS_ROWS_CONTEXT_H

#include "tests/common/fixture.h"

namespace rows_test {

enum class Path {
    Generic,      // asm_flags 0, as for a context of the older initialisation
    Accelerated,  // every routine bit and both thresholds 0
    Defaults,     // what the creators set up (thresholds 9 and 128)
};

inline const char *path_name(Path p) {
    return p == Path::Generic ? "generic" : p == Path::Accelerated ? "accelerated" : "defaults";
}

// A context made by the older initialisation (png_read_init_3 on a bare
// record), which leaves asm_flags and both thresholds 0.  Free it with
// lumora_test::free_context.
inline png_struct *older_context(lumora_test::Capture *cap) {
    png_struct *ctx = static_cast<png_struct *>(png_create_struct(1));
    png_read_init_3(&ctx, PNG_LUMORA_VER_STRING, sizeof(png_struct));
    png_set_error_fn(ctx, cap, lumora_test::capture_error, lumora_test::capture_warning);
    return ctx;
}

// Detection has run before the context exists, so the row routines give no
// first-use warning here (that warning has tests of its own).
inline png_struct *rows_context(lumora_test::Capture *cap, Path path) {
    png_mmx_support();
    if (path == Path::Generic) return older_context(cap);
    png_struct *ctx = lumora_test::new_context(cap);
    png_init_mmx_flags(ctx);
    if (path == Path::Accelerated) png_set_mmx_thresholds(ctx, 0, 0);
    return ctx;
}

constexpr Path kAllPaths[] = {Path::Generic, Path::Accelerated, Path::Defaults};

}  // namespace rows_test

#endif
