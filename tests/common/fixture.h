// Test support: capturing callbacks, a counting (and optionally failing)
// allocator, a context fixture with the creators' defaults, and a helper
// that runs code under a recovery point.
#ifndef LUMORA_TESTS_FIXTURE_H
#define LUMORA_TESTS_FIXTURE_H

#include "core/png.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumora_test {

// Messages that reached the callbacks of a context.
struct Capture {
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
};

// Allocator that counts what is live and can fail from the Nth call on.
struct AllocCounter {
    long live = 0;      // blocks allocated and not yet released
    long calls = 0;     // allocation calls so far
    long fail_at = -1;  // the call index (0-based) from which calls fail; -1 never
    bool fail_once = false;  // fail only the call at fail_at
};

// One allocation or release counted in `a`: the codec's callbacks below
// and the one-call layer's allocator tables share them.
void *counted_alloc(AllocCounter *a, size_t size);
void counted_free(AllocCounter *a, void *ptr);

// Callbacks storing into the Capture found through png_get_error_ptr.  The
// error callback records the message, then jumps to the context's recovery
// point itself (so the default line is not printed).
void capture_error(png_struct *ctx, const char *msg);
void capture_warning(png_struct *ctx, const char *msg);

// Allocation callbacks that use the AllocCounter found through
// png_get_mem_ptr.
void *counting_malloc(png_struct *ctx, uint32_t size);
void counting_free(png_struct *ctx, void *ptr);

// A context with the creators' defaults, with capturing callbacks and,
// when `alloc` is given, the counting allocator.  Free it with
// free_context.
png_struct *new_context(Capture *capture, AllocCounter *alloc = nullptr);
void free_context(png_struct *ctx);

// Runs fn() under a recovery point on ctx; true when an error was raised.
// fn's own frames must be free of destructors an error could skip (that is
// the codec's rule; test lambdas passed here only call the codec).
template <class F>
bool raises(png_struct *ctx, F &&fn) {
    if (setjmp(png_jmpbuf(ctx))) return true;
    fn();
    return false;
}

// Switches LC_NUMERIC to a locale with a decimal comma and returns the
// locale it replaced; empty (nothing changed) when none is installed.
std::string switch_to_decimal_comma_locale();

// Whole file read into memory; empty when it does not exist.
std::vector<unsigned char> read_file(const std::string &path);
// The rows of a tab-separated file after its header line, split into columns.
std::vector<std::vector<std::string>> read_tsv(const std::string &path);
// Path below the corpus folder, e.g. corpus_path("pngsuite/basn0g01.png").
std::string corpus_path(const std::string &relative);
bool corpus_available();

}  // namespace lumora_test

#endif
