// The IHDR emitter: checks the header, fixes the row geometry, picks the
// default filters and initialises the deflate stream.
#include "write/writer.h"

using namespace lumora;
using namespace lumora::write;

namespace {

// Channels of a valid colour type and bit depth; raises the error for an
// invalid pair.
uint8_t channels_for(png_struct *ctx, int color_type, int bit_depth) {
    const bool depth8or16 = bit_depth == 8 || bit_depth == 16;
    // No case has a break: a valid pair returns, and the others rely on png_error not returning.
    // Were it to return, control would fall into the next colour type's checks.
    switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
        if (bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || depth8or16) return 1;
        png_error(ctx, "Invalid bit depth for grayscale image");
    case PNG_COLOR_TYPE_RGB:
        if (depth8or16) return 3;
        png_error(ctx, "Invalid bit depth for RGB image");
    case PNG_COLOR_TYPE_PALETTE:
        if (bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8) return 1;
        png_error(ctx, "Invalid bit depth for paletted image");
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        if (depth8or16) return 2;
        png_error(ctx, "Invalid bit depth for grayscale+alpha image");
    case PNG_COLOR_TYPE_RGB_ALPHA:
        if (depth8or16) return 4;
        png_error(ctx, "Invalid bit depth for RGBA image");
    default:
        png_error(ctx, "Invalid image color type specified");
    }
}

int checked_filter_method(png_struct *ctx, int filter_type, int color_type) {
    // The intrapixel method belongs to MNG, so it needs the feature bit, an RGB or RGBA image and
    // a stream without the PNG signature. The mode bits are read here, before png_write_IHDR
    // overwrites them.
    const bool intrapixel_allowed = (ctx->mng_features & PNG_MNG_FILTER_64) != 0 &&
                                    (ctx->mode & PNG_MODE_SIGNATURE) == 0 &&
                                    (color_type == PNG_COLOR_TYPE_RGB ||
                                     color_type == PNG_COLOR_TYPE_RGB_ALPHA);
    if (filter_type == PNG_FILTER_METHOD_INTRAPIXEL && intrapixel_allowed) return filter_type;
    // An unusable method is replaced by the base one with a warning, and the header is still
    // written.
    if (filter_type != PNG_FILTER_TYPE_BASE) {
        png_warning(ctx, "Invalid filter type specified");
    }
    return PNG_FILTER_TYPE_BASE;
}

}  // namespace

extern "C" {

void png_write_IHDR(png_struct *ctx, uint32_t width, uint32_t height, int bit_depth,
                    int color_type, int compression_type, int filter_type, int interlace_type) {
    if (ctx == nullptr) return;
    // One header per datastream: a second one would re-initialise (and
    // leak) the stream the first set up.
    if (ctx->lumora_deflate_live) png_error(ctx, "IHDR has already been written");

    // The checks that raise errors all come before the first store into ctx, so a refused header
    // leaves the earlier geometry in place.
    const uint8_t channels = channels_for(ctx, color_type, bit_depth);
    if (width == 0 || height == 0) png_error(ctx, "Image width or height is zero in IHDR");
    // PNG limits both dimensions to 31 bits, so 0x7FFFFFFF is the largest accepted.
    if (width >= 0x80000000u || height >= 0x80000000u)
        png_error(ctx, "Invalid image size in IHDR");
    // At most 4 channels of 16 bits, or 64, so the later narrowing to 8 bits loses nothing.
    const unsigned pixel_depth = channels * static_cast<unsigned>(bit_depth);
    // Every buffer of a row holds its filter byte too; the whole must fit
    // a 32-bit size.
    const uint64_t rowbytes = row_bytes64(width, pixel_depth);
    // The sum is made in 64 bits so that it cannot wrap. A legal width can still fail here:
    // 0x7FFFFFFF pixels of 64 bits need about 17 GB per row.
    if (rowbytes + 1 > 0xFFFFFFFFu) png_error(ctx, "Width is too large for lumora to process pixels");

    if (compression_type != PNG_COMPRESSION_TYPE_BASE) {
        png_warning(ctx, "Invalid compression type specified");
        compression_type = PNG_COMPRESSION_TYPE_BASE;
    }
    filter_type = checked_filter_method(ctx, filter_type, color_type);
    // The cast turns a negative value into a very large one, so a single comparison catches both
    // ends of the range.
    if (static_cast<unsigned>(interlace_type) > PNG_INTERLACE_ADAM7) {
        png_warning(ctx, "Invalid interlace type specified");
        interlace_type = PNG_INTERLACE_ADAM7;
    }

    ctx->width = width;
    ctx->height = height;
    ctx->bit_depth = static_cast<uint8_t>(bit_depth);
    ctx->color_type = static_cast<uint8_t>(color_type);
    ctx->interlace_type = static_cast<uint8_t>(interlace_type);
    ctx->filter_type = static_cast<uint8_t>(filter_type);
    ctx->compression_type = static_cast<uint8_t>(compression_type);
    ctx->channels = channels;
    ctx->pixel_depth = static_cast<uint8_t>(pixel_depth);
    ctx->rowbytes = static_cast<uint32_t>(rowbytes);
    ctx->write_row_width = width;
    // The application's layout starts out equal to the file's. png_write_sBIT takes its limits
    // from app_bit_depth, not from bit_depth.
    ctx->app_bit_depth = ctx->bit_depth;
    ctx->app_channels = channels;
    // A plain assignment, not an OR: it clears the signature bit and any other stage bits left in
    // mode.
    ctx->mode = PNG_MODE_IHDR;

    // Two 4-byte sizes and five single bytes make the 13 bytes of IHDR. The method bytes come from
    // the corrected variables, so the file agrees with what ctx holds.
    unsigned char data[13];
    png_save_uint_32(data, width);
    png_save_uint_32(data + 4, height);
    data[8] = static_cast<unsigned char>(bit_depth);
    data[9] = static_cast<unsigned char>(color_type);
    data[10] = static_cast<unsigned char>(compression_type);
    data[11] = static_cast<unsigned char>(filter_type);
    data[12] = static_cast<unsigned char>(interlace_type);
    png_write_chunk(ctx, png_IHDR, data, sizeof data);

    // Filters already chosen are kept. Otherwise an 8-bit RGB image gets all of them, while a
    // 4-bit gray or an indexed one gets only None.
    if (ctx->enabled_filters == 0) {
        // Palette indices and packed samples are not numbers whose
        // differences predict anything.
        ctx->enabled_filters = (color_type == PNG_COLOR_TYPE_PALETTE || bit_depth < 8)
                                   ? PNG_ROWFILTER_NONE
                                   : PNG_ROWFILTER_ALL;
    }
    init_deflate(ctx);
    ctx->mode = PNG_MODE_IHDR;
}

}  // extern "C"
