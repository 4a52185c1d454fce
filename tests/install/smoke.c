/* Built against an installed lumora only: the header by its installed
 * path, the library through pkg-config or CMake. */
#include <lumora/png.h>

#include <stdio.h>
#include <string.h>

int main(void) {
    png_struct *ctx = (png_struct *)png_create_struct(1);
    uint32_t crc;
    if (ctx == NULL) return 1;
    /* The CRC goes through the zlib the library links. */
    memcpy(ctx->chunk_name, "IEND", 5);
    png_reset_crc(ctx);
    png_calculate_crc(ctx, (const unsigned char *)"IEND", 4);
    crc = ctx->crc;
    png_destroy_struct(ctx);
    printf("lumora %s (%u), IEND CRC %08X\n", png_get_lumora_ver(NULL),
           (unsigned)png_access_version_number(), (unsigned)crc);
    return png_sig_cmp(png_sig, 0, 8) == 0 && crc == 0xAE426082u &&
                   strcmp(png_lumora_ver, PNG_LUMORA_VER_STRING) == 0
               ? 0
               : 1;
}
