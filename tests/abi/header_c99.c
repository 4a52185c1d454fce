/* The public headers (png.h and the one-call lumora/image.h) compiled as strict C99 (-std=c99 -pedantic -Werror),
 * and the record layout a C compiler sees checked against the sizes the
 * library allocates. */
#include "core/png.h"
#include "image/lumora/image.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Size requested by the latest sizing_malloc call; each check reads it straight after its own
   png_create_struct_2, before another call can overwrite it. */
static uint32_t allocated;

static void *sizing_malloc(png_struct *ctx, uint32_t size) {
    (void)ctx;
    allocated = size;
    return malloc(size);
}

/* Control must not come back from here to png_error, so the handler leaves through the jump buffer
   in ctx; the value 1 sends main into the else branch of its setjmp. */
static void jumping_error(png_struct *ctx, const char *message) {
    (void)message;
    longjmp(png_jmpbuf(ctx), 1);
}

int main(void) {
    png_struct *ctx;
    png_info *info;
    volatile int raised = 0;

    if (png_access_version_number() != PNG_LUMORA_VER ||
        strcmp(png_lumora_ver, PNG_LUMORA_VER_STRING) != 0) {
        fprintf(stderr, "version mismatch between header and library\n");
        return 1;
    }
    if (offsetof(png_struct, jump_buffer) != 0) return 1;

    /* Type 1 yields a png_struct and type 2 a png_info. The size is compared before the record is
       used, because a layout mismatch would make later access through the header wrong. */
    ctx = (png_struct *)png_create_struct_2(1, sizing_malloc, NULL);
    if (ctx == NULL || allocated != sizeof(png_struct)) {
        fprintf(stderr, "png_struct: C sees %u bytes, the library %u\n",
                (unsigned)sizeof(png_struct), (unsigned)allocated);
        return 1;
    }
    info = (png_info *)png_create_struct_2(2, sizing_malloc, NULL);
    if (info == NULL || allocated != sizeof(png_info)) {
        fprintf(stderr, "png_info: C sees %u bytes, the library %u\n",
                (unsigned)sizeof(png_info), (unsigned)allocated);
        return 1;
    }

    /* The order matters: jumping_error has to be registered and setjmp has to fill the buffer
       before png_error is raised. */
    png_set_error_fn(ctx, NULL, jumping_error, NULL);
    if (setjmp(png_jmpbuf(ctx)) == 0) {
        png_error(ctx, "from C");
    } else {
        raised = 1;
    }
    png_destroy_struct(info);
    png_destroy_struct(ctx);
    if (!raised) return 1;
    printf("C99 header check passed\n");
    return 0;
}
