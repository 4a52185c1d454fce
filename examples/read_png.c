/*
 * The canonical read loop: open a PNG file, read its header, ask for 8-bit
 * RGBA rows, decode the whole image and report what was found.  Errors come
 * back to the setjmp below; after one, only the destroy call is valid.
 *
 *   cc read_png.c $(pkg-config --cflags --libs lumora) -o read_png
 *   ./read_png image.png
 */
#include <lumora/png.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s file.png\n", argv[0]);
        return 2;
    }
    FILE *fp = fopen(argv[1], "rb");
    if (fp == NULL) {
        perror(argv[1]);
        return 1;
    }

    png_struct *ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, NULL, NULL, NULL);
    png_info *info = ctx ? png_create_info_struct(ctx) : NULL;
    if (info == NULL) {
        png_destroy_read_struct(&ctx, NULL, NULL);
        fclose(fp);
        return 1;
    }

    /* Everything the error path frees must be reachable from here, so it is
     * declared before setjmp and only assigned afterwards. */
    unsigned char *volatile pixels = NULL;
    unsigned char **volatile rows = NULL;
    if (setjmp(png_jmpbuf(ctx))) {
        /* The library has printed the reason on standard error. */
        free(rows);
        free(pixels);
        png_destroy_read_struct(&ctx, &info, NULL);
        fclose(fp);
        return 1;
    }

    png_init_io(ctx, fp);
    png_read_info(ctx, info);

    /* Whatever the file holds, deliver 8-bit RGBA. */
    png_set_expand(ctx);
    png_set_strip_16(ctx);
    png_set_gray_to_rgb(ctx);
    png_set_add_alpha(ctx, 0xff, PNG_FILLER_TRAILING);
    png_set_interlace_handling(ctx);
    png_read_update_info(ctx, info);

    uint32_t width = png_get_image_width(ctx, info);
    uint32_t height = png_get_image_height(ctx, info);
    size_t rowbytes = png_get_rowbytes(ctx, info);
    pixels = malloc(rowbytes * height);
    rows = malloc(sizeof *rows * height);
    if (pixels == NULL || rows == NULL) png_error(ctx, "out of memory for the image");
    for (uint32_t y = 0; y < height; ++y) rows[y] = pixels + y * rowbytes;

    png_read_image(ctx, rows);
    png_read_end(ctx, NULL);

    /* Report the size and the average colour. */
    unsigned long long sum[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < rowbytes * height; ++i) sum[i % 4] += pixels[i];
    unsigned long long n = (unsigned long long)width * height;
    printf("%s: %ux%u, average RGBA %llu %llu %llu %llu\n", argv[1], width, height,
           sum[0] / n, sum[1] / n, sum[2] / n, sum[3] / n);

    free(rows);
    free(pixels);
    png_destroy_read_struct(&ctx, &info, NULL);
    fclose(fp);
    return 0;
}
