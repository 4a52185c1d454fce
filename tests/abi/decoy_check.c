/* Linked with the decoy library ahead of liblumora: the program's own calls
 * to png_malloc, png_free and png_warning reach the decoy, while every call
 * the codec makes to them inside liblumora must reach the codec's own
 * definitions, which use the context's callbacks. */
#include "core/png.h"
#include "tests/abi/decoy.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct ours {
    int malloc;
    int free;
    int warning;
    char last_warning[128];
};

static void *our_malloc(png_struct *ctx, uint32_t size) {
    ++((struct ours *)png_get_mem_ptr(ctx))->malloc;
    return malloc(size);
}

static void our_free(png_struct *ctx, void *ptr) {
    ++((struct ours *)png_get_mem_ptr(ctx))->free;
    free(ptr);
}

static void our_warning(png_struct *ctx, const char *message) {
    struct ours *o = (struct ours *)png_get_error_ptr(ctx);
    ++o->warning;
    snprintf(o->last_warning, sizeof o->last_warning, "%s", message);
}

static int failures;

static void expect(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

int main(void) {
    struct decoy_counts *decoy = decoy_counts();
    struct ours o;
    png_struct *ctx;
    png_time_stamp t = {2006, 6, 27, 14, 5, 9};
    void *p;

    /* The decoy really is ahead of the codec in the lookup order; without
     * this the rest would prove nothing. */
    p = png_malloc(NULL, 8);
    png_free(NULL, p);
    png_warning(NULL, "to the decoy");
    if (decoy->malloc != 1 || decoy->free != 1 || decoy->warning != 1) {
        fprintf(stderr, "FAILED: the decoy library is not interposed; check the link order\n");
        return 1;
    }
    memset(decoy, 0, sizeof *decoy);
    memset(&o, 0, sizeof o);

    ctx = (png_struct *)png_create_struct_2(1, our_malloc, &o);
    if (ctx == NULL) return 1;
    png_set_mem_fn(ctx, &o, our_malloc, our_free);
    png_set_error_fn(ctx, &o, NULL, our_warning);

    /* png_malloc_warn -> png_malloc, png_zfree -> png_free. */
    p = png_malloc_warn(ctx, 64);
    expect(p != NULL && o.malloc == 2, "png_malloc_warn allocates through the context");
    png_zfree(ctx, p);
    expect(o.free == 1, "png_zfree releases through the context");

    /* png_zalloc -> png_warning. */
    expect(png_zalloc(ctx, 65536, 65537) == NULL, "overflowing png_zalloc gives NULL");
    expect(o.warning == 1 && strcmp(o.last_warning, "Potential overflow in png_zalloc()") == 0,
           "png_zalloc warns through the context");

    /* png_set_read_fn after png_set_write_fn -> two png_warning calls. */
    png_set_write_fn(ctx, NULL, NULL, NULL);
    png_set_read_fn(ctx, NULL, NULL);
    expect(o.warning == 3, "png_set_read_fn warns through the context");

    /* png_chunk_warning -> png_warning; png_convert_to_rfc1123 -> png_malloc. */
    memcpy(ctx->chunk_name, "tEXt", 5);
    png_chunk_warning(ctx, "odd");
    expect(o.warning == 4 && strcmp(o.last_warning, "tEXt: odd") == 0,
           "png_chunk_warning formats and warns through the context");
    expect(strcmp(png_convert_to_rfc1123(ctx, &t), "27 Jun 2006 14:05:09 +0000") == 0 &&
               o.malloc == 3,
           "png_convert_to_rfc1123 allocates through the context");
    png_zfree(ctx, ctx->rfc1123_text);

    expect(decoy->malloc == 0, "no call reached the decoy png_malloc");
    expect(decoy->free == 0, "no call reached the decoy png_free");
    expect(decoy->warning == 0, "no call reached the decoy png_warning");

    png_destroy_struct_2(ctx, our_free, &o);
    expect(o.malloc == o.free, "everything allocated was released");
    if (failures == 0) printf("codec calls bind to the codec's own definitions\n");
    return failures == 0 ? 0 : 1;
}
