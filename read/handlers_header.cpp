// Handlers of the critical chunks the reader parses itself: IHDR, PLTE and
// IEND.  The image data (IDAT) is the driver's and the row decoder's.
#include "read/animation.h"
#include "read/chunk_table.h"
#include "read/reader.h"

using namespace lumora;
using namespace lumora::read;

namespace {

// Samples per pixel by colour type; 0 for a type png_set_IHDR rejects.
constexpr uint8_t channels_of(uint8_t color_type) {
    // A palette pixel is a single index, so it counts as one sample although it stands for three
    // colours.
    switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 0;
    }
}

constexpr uint32_t kIhdrLength = 13;
constexpr uint32_t kMaxPaletteBytes = 256 * 3;

}  // namespace

extern "C" {

void png_handle_IHDR(png_struct *ctx, png_info *info, uint32_t length) {
    // Errors here are fatal, as png_error does not return: without a sound header no later chunk
    // can be interpreted.
    if (ctx->mode & PNG_MODE_IHDR) png_error(ctx, "Out of place IHDR");
    if (length != kIhdrLength) png_error(ctx, "Invalid IHDR chunk");
    ctx->mode |= PNG_MODE_IHDR;

    unsigned char buf[kIhdrLength];
    png_crc_read(ctx, buf, kIhdrLength);
    png_crc_finish(ctx, 0);

    // png_get_uint_31 raises an error for values above 0x7FFFFFFF, so neither dimension can turn
    // negative when taken as signed.
    uint32_t width = png_get_uint_31(ctx, buf);
    uint32_t height = png_get_uint_31(ctx, buf + 4);
    ctx->width = width;
    ctx->height = height;
    ctx->bit_depth = buf[8];
    ctx->color_type = buf[9];
    ctx->compression_type = buf[10];
    ctx->filter_type = buf[11];
    ctx->interlace_type = buf[12];

    // An unknown colour type keeps the channel count it had; png_set_IHDR
    // rejects it just below.
    if (uint8_t channels = channels_of(ctx->color_type)) ctx->channels = channels;
    // Bits per pixel: RGB with alpha at 16 bits gives 4 * 16 = 64, so a row 100 pixels wide takes
    // 800 bytes.
    ctx->pixel_depth = static_cast<uint8_t>(ctx->channels * ctx->bit_depth);
    ctx->rowbytes = row_bytes32(ctx->width, ctx->pixel_depth);

    png_set_IHDR(ctx, info, width, height, ctx->bit_depth, ctx->color_type, ctx->interlace_type,
                 ctx->compression_type, ctx->filter_type);
}

void png_handle_PLTE(png_struct *ctx, png_info *info, uint32_t length) {
    const ChunkRule &r = rule(Chunk::PLTE);
    // PLTE does its own checks because it is critical: a missing IHDR or a second PLTE stops the
    // read, while one after the image data is merely skipped.
    if ((ctx->mode & PNG_MODE_IHDR) == 0) png_error(ctx, r.missing_ihdr);
    if (ctx->mode & PNG_MODE_IDAT) {
        png_warning(ctx, r.after_idat);
        png_crc_finish(ctx, length);
        return;
    }
    if (ctx->mode & PNG_MODE_PLTE) png_error(ctx, r.duplicate);

    // A rejected palette still counts as seen.
    ctx->mode |= PNG_MODE_PLTE;

    // Gray images, with or without alpha, have no use for a palette.
    if ((ctx->color_type & PNG_COLOR_MASK_COLOR) == 0) {
        png_warning(ctx, "Ignoring PLTE chunk in grayscale PNG");
        png_crc_finish(ctx, length);
        return;
    }
    // A bad length is fatal only when the pixels are palette indexes. For RGB the palette is just
    // a suggestion and can be skipped. The upper limit also keeps the read inside bytes.
    if (length > kMaxPaletteBytes || length % 3 != 0) {
        if (ctx->color_type == PNG_COLOR_TYPE_PALETTE) png_error(ctx, r.bad_length);
        png_warning(ctx, r.bad_length);
        png_crc_finish(ctx, length);
        return;
    }

    unsigned char bytes[kMaxPaletteBytes];
    png_crc_read(ctx, bytes, length);
    png_crc_finish(ctx, 0);  // a critical chunk's data is used as the policy allows

    // Exact, since lengths not divisible by 3 were refused; 768 bytes give the full 256 entries.
    int count = static_cast<int>(length / 3);
    png_palette_color palette[256];
    for (int i = 0; i < count; ++i) {
        palette[i].red = bytes[3 * i];
        palette[i].green = bytes[3 * i + 1];
        palette[i].blue = bytes[3 * i + 2];
    }
    png_set_PLTE(ctx, info, palette, count);

    // Matters when tRNS came before PLTE, which its handler only warns about. The context and the
    // record each keep a count, and each is cut separately: 10 alpha values with a 4-colour
    // palette become 4.
    if (ctx->color_type == PNG_COLOR_TYPE_PALETTE && has_valid(info, PNG_VALID_tRNS)) {
        if (ctx->transparency_count > count) {
            png_warning(ctx, "Truncating incorrect tRNS chunk length");
            ctx->transparency_count = static_cast<uint16_t>(count);
        }
        if (count < info->transparency_count) {
            png_warning(ctx, "Truncating incorrect info tRNS chunk length");
            info->transparency_count = static_cast<uint16_t>(count);
        }
    }
}

void png_handle_IEND(png_struct *ctx, png_info *info, uint32_t length) {
    // Both bits are required, so the masked mode is compared with the whole mask; a header without
    // image data is an error.
    constexpr uint32_t kNeeded = PNG_MODE_IHDR | PNG_MODE_IDAT;
    if ((ctx->mode & kNeeded) != kNeeded) png_error(ctx, "No image in file");
    // Set before the animation check, which therefore runs with the end of the file already
    // marked.
    ctx->mode |= PNG_MODE_AFTER_IDAT | PNG_MODE_IEND;
    lumora::anim::check_at_end(ctx);
    // A wrong length only warns, and whatever data the chunk carries is skipped with its CRC.
    if (length != rule(Chunk::IEND).length) png_warning(ctx, rule(Chunk::IEND).bad_length);
    png_crc_finish(ctx, length);
}

}  // extern "C"
