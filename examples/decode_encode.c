/*
 * Decoding and encoding in one call: read a PNG file as 8-bit RGBA, report
 * its size and average colour, and write it back with the smallest exact
 * layout (lossless_reduce) and its metadata.
 *
 *   cc decode_encode.c $(pkg-config --cflags --libs lumora) -o decode_encode
 *   ./decode_encode in.png out.png
 */
#include <lumora/image.h>

#include <stdio.h>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s in.png out.png\n", argv[0]);
        return 2;
    }
    lumora_source source = lumora_source_path(argv[1]);
    lumora_decode_options options;
    lumora_decode_options_init(&options);
    options.format = LUMORA_FORMAT_RGBA8;

    lumora_error error = {0};
    lumora_image *image = NULL;
    if (lumora_decode(&source, &options, &image, &error) != LUMORA_OK) {
        fprintf(stderr, "%s: %s (%s)\n", argv[1], error.message, lumora_status_name(error.status));
        return 1;
    }
    unsigned long sum[4] = {0, 0, 0, 0};
    for (uint32_t y = 0; y < image->height; ++y) {
        const unsigned char *row = image->pixels + y * image->stride;
        for (uint32_t x = 0; x < image->width * 4; ++x) sum[x % 4] += row[x];
    }
    unsigned long n = (unsigned long)image->width * image->height;
    printf("%ux%u, average RGBA %lu %lu %lu %lu\n", image->width, image->height, sum[0] / n,
           sum[1] / n, sum[2] / n, sum[3] / n);

    lumora_encode_options write;
    lumora_encode_options_init(&write);
    write.lossless_reduce = 1;
    write.metadata = &image->metadata;
    lumora_pixels view = lumora_image_view(image);
    lumora_status status = lumora_encode_path(&view, &write, argv[2], &error);
    lumora_image_free(image);
    if (status != LUMORA_OK) {
        fprintf(stderr, "%s: %s\n", argv[2], error.message);
        return 1;
    }
    return 0;
}
