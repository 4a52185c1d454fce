/* Decoy definitions of png_warning, png_malloc and png_free.  Each counts
 * its calls and otherwise behaves plausibly. */
#include "core/png.h"
#include "tests/abi/decoy.h"

#include <stdlib.h>

static struct decoy_counts counts;

struct decoy_counts *decoy_counts(void) { return &counts; }

void png_warning(png_struct *ctx, const char *message) {
    (void)ctx;
    (void)message;
    ++counts.warning;
}

void *png_malloc(png_struct *ctx, uint32_t size) {
    (void)ctx;
    ++counts.malloc;
    return malloc(size != 0 ? size : 1);
}

void png_free(png_struct *ctx, void *ptr) {
    (void)ctx;
    ++counts.free;
    free(ptr);
}
