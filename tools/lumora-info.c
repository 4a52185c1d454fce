/* lumora-info: prints the library version and inspects PNG files: the
 * built-in example image, or every file named on the command line.
 *
 * Each input is handed to inspect() as an open stream, the form the
 * library's default I/O reads from (png_init_io), so a fuller decode can
 * take the place of the signature check without changing the rest. */
#define _POSIX_C_SOURCE 200809L /* fmemopen */

#include "core/png.h"

#include <errno.h>
#include <stdio.h>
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

/* Returns 0 when the stream holds a PNG datastream, 1 otherwise. */
static int inspect(const char *label, FILE *fp) {
    unsigned char sig[8];
    size_t got = fread(sig, 1, sizeof sig, fp);
    if (got < sizeof sig || png_sig_cmp(sig, 0, sizeof sig) != 0) {
        if (got > 0 && png_check_sig(sig, (int)got) && got < sizeof sig) {
            printf("%s: truncated PNG signature (%u of 8 bytes)\n", label, (unsigned)got);
        } else {
            printf("%s: not a PNG file\n", label);
        }
        return 1;
    }
    printf("%s: PNG signature ok\n", label);
    return 0;
}

static void usage(FILE *out) {
    fputs("usage: lumora-info [FILE...]\n"
          "Prints the lumora version and checks the PNG signature of each FILE,\n"
          "or of a built-in example image when no FILE is given.\n",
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
