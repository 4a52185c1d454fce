/* lumora-info: prints the library version and decodes PNG files: the
 * built-in example image, or every file named on the command line.  For
 * each it reports the header, the text chunks and the average colour of the
 * image decoded to 8-bit RGBA. */
#define _POSIX_C_SOURCE 200809L /* fmemopen */

#include "core/png.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A 4x4 8-bit gray image with a tEXt chunk, made for this tool. */
static const unsigned char example_png[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00, 0x8C,
    0x9A, 0xC1, 0xA2, 0x00, 0x00, 0x00, 0x14, 0x74, 0x45, 0x58, 0x74, 0x54, 0x69, 0x74, 0x6C,
    0x65, 0x00, 0x6C, 0x75, 0x6D, 0x6F, 0x72, 0x61, 0x20, 0x65, 0x78, 0x61, 0x6D, 0x70, 0x6C,
    0x65, 0x9D, 0xC4, 0xBF, 0x77, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA,
    0x63, 0x60, 0x08, 0x5D, 0xF5, 0x9F, 0x01, 0x95, 0x00, 0x00, 0x49, 0x20, 0x07, 0xF9, 0x8D,
    0x5E, 0xE7, 0xC5, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82,
};

static const char *color_name(int color_type) {
    switch (color_type) {
        case PNG_COLOR_TYPE_GRAY: return "gray";
        case PNG_COLOR_TYPE_RGB: return "RGB";
        case PNG_COLOR_TYPE_PALETTE: return "palette";
        case PNG_COLOR_TYPE_GRAY_ALPHA: return "gray+alpha";
        case PNG_COLOR_TYPE_RGB_ALPHA: return "RGBA";
        default: return "unknown";
    }
}

/* What one decode collects; it lives outside the frame that arms the
 * recovery point, so its values are defined after an error. */
struct decode_state {
    png_struct *ctx;
    png_info *info;
    unsigned char *pixels;
    unsigned char **rows;
};

static void release(struct decode_state *st) {
    free(st->rows);
    free(st->pixels);
    png_destroy_read_struct(&st->ctx, &st->info, NULL);
}

/* Decodes the stream to 8-bit RGBA and reports what it found.  Returns 0
 * for a good PNG datastream, 1 otherwise (the library has then printed the
 * reason on standard error). */
static int inspect(const char *label, FILE *fp) {
    static struct decode_state st;
    memset(&st, 0, sizeof st);
    st.ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, NULL, NULL, NULL);
    st.info = st.ctx ? png_create_info_struct(st.ctx) : NULL;
    if (st.info == NULL) {
        release(&st);
        return 1;
    }
    if (setjmp(png_jmpbuf(st.ctx))) {
        printf("%s: not a valid PNG datastream\n", label);
        release(&st);
        return 1;
    }
    png_init_io(st.ctx, fp);
    png_read_info(st.ctx, st.info);

    uint32_t width, height;
    int depth, color_type, interlace;
    png_get_IHDR(st.ctx, st.info, &width, &height, &depth, &color_type, &interlace, NULL, NULL);
    printf("%s: PNG signature ok, %ux%u, %d-bit %s%s\n", label, width, height, depth,
           color_name(color_type), interlace ? ", interlaced" : "");
    png_text_entry *text = NULL;
    int num_text = png_get_text(st.ctx, st.info, &text, NULL);
    for (int i = 0; i < num_text; ++i) printf("  text %s: %s\n", text[i].key, text[i].text);

    png_set_expand(st.ctx);
    png_set_strip_16(st.ctx);
    png_set_gray_to_rgb(st.ctx);
    png_set_add_alpha(st.ctx, 0xff, PNG_FILLER_TRAILING);
    png_set_interlace_handling(st.ctx);
    png_read_update_info(st.ctx, st.info);
    size_t rowbytes = png_get_rowbytes(st.ctx, st.info);
    st.pixels = malloc(rowbytes * height);
    st.rows = malloc(sizeof *st.rows * height);
    if (st.pixels == NULL || st.rows == NULL) png_error(st.ctx, "out of memory for the image");
    for (uint32_t y = 0; y < height; ++y) st.rows[y] = st.pixels + y * rowbytes;
    png_read_image(st.ctx, st.rows);
    png_read_end(st.ctx, st.info);

    unsigned long long sum[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < rowbytes * height; ++i) sum[i % 4] += st.pixels[i];
    unsigned long long n = (unsigned long long)width * height;
    printf("  decoded %llu pixels, average RGBA %llu %llu %llu %llu\n", n, sum[0] / n,
           sum[1] / n, sum[2] / n, sum[3] / n);
    release(&st);
    return 0;
}

static void usage(FILE *out) {
    fputs("usage: lumora-info [FILE...]\n"
          "Prints the lumora version and decodes each FILE (or a built-in example\n"
          "image when no FILE is given), reporting its header, text and average colour.\n",
          out);
}

int main(int argc, char **argv) {
    int failures = 0;
    int i;

    if (argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        usage(stdout);
        return 0;
    }
    printf("lumora %s (version number %u)\n", png_get_lumora_ver(NULL),
           (unsigned)png_access_version_number());

    if (argc < 2) {
        FILE *fp = fmemopen((void *)example_png, sizeof example_png, "rb");
        if (fp == NULL) {
            perror("fmemopen");
            return 2;
        }
        failures += inspect("built-in example", fp);
        fclose(fp);
    }
    for (i = 1; i < argc; ++i) {
        FILE *fp = fopen(argv[i], "rb");
        if (fp == NULL) {
            fprintf(stderr, "%s: %s\n", argv[i], strerror(errno));
            ++failures;
            continue;
        }
        failures += inspect(argv[i], fp);
        fclose(fp);
    }
    return failures == 0 ? 0 : 1;
}
