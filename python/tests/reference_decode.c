/* The one-call layer's decode of one file, for the Python module's tests:
 *   lumora_python_reference FORMAT UNPACK FILE
 * writes "width height stride\n" and then the rows to standard output, or
 * the status name and message to standard error (exit 1). */
#include "image/lumora/image.h"

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s FORMAT UNPACK FILE\n", argv[0]);
        return 2;
    }
    int format = lumora_format_from_name(argv[1]);
    if (format < 0) {
        fprintf(stderr, "unknown format %s\n", argv[1]);
        return 2;
    }
    lumora_decode_options options;
    lumora_decode_options_init(&options);
    options.format = (lumora_format)format;
    options.unpack = atoi(argv[2]);
    options.want_metadata = 0;
    lumora_source source = lumora_source_path(argv[3]);
    lumora_image *image = NULL;
    lumora_error error = {0};
    lumora_status status = lumora_decode(&source, &options, &image, &error);
    if (status != LUMORA_OK) {
        fprintf(stderr, "%s: %s\n", lumora_status_name(status), error.message);
        return 1;
    }
    printf("%u %u %zu\n", image->width, image->height, image->stride);
    const size_t size = image->size;
    const size_t written = fwrite(image->pixels, 1, size, stdout);
    lumora_image_free(image);
    return written == size && fflush(stdout) == 0 ? 0 : 1;
}
