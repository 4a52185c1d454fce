// Rows handed in by the application: picked for the current pass, converted
// to the file's layout, filtered and compressed.
#include "core/priv.h"
#include "write/writer.h"

namespace {

// Whether image row `r` of width `w` belongs to `pass` when the library
// does the interlacing (the application hands in every row of every pass).
bool row_in_pass(uint32_t r, uint32_t w, unsigned pass) {
    switch (pass) {
        case 0: return (r & 7) == 0;
        case 1: return (r & 7) == 0 && w >= 5;
        case 2: return (r & 7) == 4;
        case 3: return (r & 3) == 0 && w >= 3;
        case 4: return (r & 3) == 2;
        case 5: return (r & 1) == 0 && w >= 2;
        default: return (r & 1) != 0;
    }
}

bool library_interlaces(const png_struct *ctx) {
    return ctx->interlace_type != 0 && (ctx->transformations & PNG_XFORM_INTERLACE) != 0;
}

// Picks the pass's pixels out of the full row.  Extraction reads packed
// pixels first-pixel-high; rows the application supplies packswapped are
// brought into that order for it and back, so the pipeline's own packswap
// step still sees the application's layout.
void extract_pass(png_struct *ctx, unsigned char *row) {
    png_row_info *const ri = &ctx->row_info;
    const bool swapped = (ctx->transformations & PNG_XFORM_PACKSWAP) != 0 && ri->bit_depth < 8;
    if (swapped) png_do_packswap(ri, row);
    png_do_write_interlace(ri, row, ctx->pass);
    if (swapped) png_do_packswap(ri, row);
}

}  // namespace

extern "C" {

void png_write_row(png_struct *ctx, const unsigned char *row) {
    if (ctx == nullptr) return;
    if (lumora::write::image_complete(ctx)) {
        lumora::write::warn_extra_row(ctx);
        return;
    }
    if (ctx->row_number == 0 && ctx->pass == 0 && ctx->row_buffer == nullptr) {
        if ((ctx->mode & PNG_MODE_WROTE_INFO_BEFORE_PLTE) == 0)
            png_error(ctx, "png_write_info was never called before png_write_row.");
        if (ctx->color_type == PNG_COLOR_TYPE_PALETTE && (ctx->mode & PNG_MODE_PLTE) == 0)
            png_error(ctx, "Valid palette required for paletted images");
        png_write_start_row(ctx);
    }
    if (library_interlaces(ctx) && !row_in_pass(ctx->row_number, ctx->width, ctx->pass)) {
        png_write_finish_row(ctx);
        return;
    }
    if (row == nullptr) png_error(ctx, "Invalid row pointer");

    png_row_info *const ri = &ctx->row_info;
    ri->color_type = ctx->color_type;
    ri->width = ctx->write_row_width;
    ri->channels = ctx->app_channels;
    ri->bit_depth = ctx->app_bit_depth;
    ri->pixel_depth = static_cast<uint8_t>(ri->channels * ri->bit_depth);
    const uint64_t bytes = lumora::row_bytes64(ri->width, unsigned{ri->channels} * ri->bit_depth);
    if (bytes + 1 > ctx->lumora_row_buffer_size)
        png_error(ctx, "Row is larger than the row buffer");
    ri->rowbytes = static_cast<uint32_t>(bytes);
    unsigned char *const data = ctx->row_buffer + 1;
    std::memcpy(data, row, ri->rowbytes);

    if (library_interlaces(ctx) && ctx->pass < 6) {
        extract_pass(ctx, data);
        if (ri->width == 0) {
            png_write_finish_row(ctx);
            return;
        }
    }
    if (ctx->transformations != 0) png_do_write_transformations(ctx);
    // The pipeline must leave exactly the file's row for the pass, checked
    // before intrapixel differencing walks it.
    lumora::write::check_row_layout(ctx, ri);
    if ((ctx->mng_features & PNG_MNG_FILTER_64) != 0 &&
        ctx->filter_type == PNG_FILTER_METHOD_INTRAPIXEL)
        png_do_write_intrapixel(ri, data);
    png_write_find_filter(ctx, ri);
    if (ctx->write_status_fn != nullptr) ctx->write_status_fn(ctx, ctx->row_number, ctx->pass);
}

void png_write_rows(png_struct *ctx, unsigned char **rows, uint32_t num_rows) {
    if (ctx == nullptr || rows == nullptr) return;
    for (uint32_t i = 0; i < num_rows; ++i) png_write_row(ctx, rows[i]);
}

void png_write_image(png_struct *ctx, unsigned char **image) {
    if (ctx == nullptr || image == nullptr) return;
    const int passes = png_set_interlace_handling(ctx);
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < ctx->height; ++y) png_write_row(ctx, image[y]);
}

}  // extern "C"
