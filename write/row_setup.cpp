// Row setup and the row and pass counters: the buffers made at the first
// row, picking one pass's pixels out of a full row, and advancing after each
// row until the image data is finished.
#include "write/restart_segments.h"
#include "write/writer.h"

namespace lumora::write {

uint32_t pass_columns(uint32_t width, int pass) {
    const uint32_t start = static_cast<uint32_t>(png_pass_start[pass]);
    const uint32_t inc = static_cast<uint32_t>(png_pass_inc[pass]);
    return width > start ? (width - start + inc - 1) / inc : 0;
}

uint32_t pass_rows(uint32_t height, int pass) {
    const uint32_t start = static_cast<uint32_t>(png_pass_ystart[pass]);
    const uint32_t inc = static_cast<uint32_t>(png_pass_yinc[pass]);
    return height > start ? (height - start + inc - 1) / inc : 0;
}

uint64_t image_data_size(const png_struct *ctx) {
    if (ctx->interlace_type == PNG_INTERLACE_NONE) {
        return uint64_t(ctx->height) * (row_bytes64(ctx->width, ctx->pixel_depth) + 1);
    }
    // A pass without pixels has no rows in the stream, not even filter
    // bytes.
    uint64_t total = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const uint32_t columns = pass_columns(ctx->width, pass);
        if (columns == 0) continue;
        total += uint64_t(pass_rows(ctx->height, pass)) *
                 (row_bytes64(columns, ctx->pixel_depth) + 1);
    }
    return total;
}

uint32_t current_row_width(const png_struct *ctx) {
    // When the library interlaces, the counters stay at full width and the
    // pass extraction narrows each row.
    if (ctx->interlace_type != PNG_INTERLACE_NONE &&
        (ctx->transformations & PNG_XFORM_INTERLACE) && ctx->pass < 7) {
        return pass_columns(ctx->width, ctx->pass);
    }
    return ctx->write_row_width;
}

uint32_t current_row_bytes(const png_struct *ctx) {
    return static_cast<uint32_t>(row_bytes64(current_row_width(ctx), ctx->pixel_depth));
}

void alloc_filter_row(png_struct *ctx, int type) {
    unsigned char *row = static_cast<unsigned char *>(png_malloc(ctx, ctx->rowbytes + 1));
    row[0] = static_cast<unsigned char>(type);
    filter_row(ctx, type) = row;
}

namespace {

// The bytes of one row buffer: the filter byte and the widest form a row
// takes on its way to the filter (the application's layout, the file's, or
// what a user transform says it produces).
uint32_t row_buffer_size(png_struct *ctx) {
    uint64_t widest = ctx->rowbytes;
    const uint64_t app = row_bytes64(ctx->width, unsigned(ctx->app_channels) * ctx->app_bit_depth);
    if (app > widest) widest = app;
    if (ctx->transformations & PNG_XFORM_USER) {
        const unsigned channels =
            ctx->user_transform_channels != 0 ? ctx->user_transform_channels : ctx->app_channels;
        const unsigned depth =
            ctx->user_transform_depth != 0 ? ctx->user_transform_depth : ctx->app_bit_depth;
        const uint64_t user = row_bytes64(ctx->width, channels * depth);
        if (user > widest) widest = user;
    }
    uint32_t size;
    if (!to_u32(widest + 1, &size)) png_error(ctx, "Row is too wide for a row buffer");
    return size;
}

void set_pass_counters(png_struct *ctx) {
    ctx->write_row_width = pass_columns(ctx->width, ctx->pass);
    ctx->rows_in_pass = pass_rows(ctx->height, ctx->pass);
}

// The counters at the first row of the image, and the output window.
void start_counters(png_struct *ctx) {
    ctx->pass = 0;
    ctx->row_number = 0;
    if (ctx->interlace_type != PNG_INTERLACE_NONE &&
        !(ctx->transformations & PNG_XFORM_INTERLACE)) {
        set_pass_counters(ctx);  // pass 0 always has pixels and rows
    } else {
        ctx->rows_in_pass = ctx->height;
        ctx->write_row_width = ctx->width;
    }
    start_segments(ctx);
    reset_output(ctx);
}

}  // namespace

void restart_rows(png_struct *ctx, uint32_t width, uint32_t height) {
    ctx->width = width;
    ctx->height = height;
    ctx->rowbytes = static_cast<uint32_t>(row_bytes64(width, ctx->pixel_depth));
    if (ctx->previous_row != nullptr) std::memset(ctx->previous_row, 0, ctx->lumora_row_buffer_size);
    ctx->mode &= ~PNG_MODE_AFTER_IDAT;
    ctx->lumora_hold_decided = 0;
    ctx->rows_since_flush = 0;
    start_counters(ctx);
}

}  // namespace lumora::write

using namespace lumora;
using namespace lumora::write;

extern "C" {

void png_write_start_row(png_struct *ctx) {
    if (ctx == nullptr) return;
    if (!ctx->lumora_deflate_live) png_error(ctx, "IHDR must be written before any row");
    if (ctx->row_buffer != nullptr) png_error(ctx, "Rows have already been started");

    const uint32_t size = row_buffer_size(ctx);
    ctx->lumora_row_buffer_size = size;
    ctx->row_buffer = static_cast<unsigned char *>(png_malloc(ctx, size));
    ctx->row_buffer[0] = 0;

    const uint8_t filters = ctx->enabled_filters;
    if (filters & PNG_ROWFILTER_SUB) alloc_filter_row(ctx, 1);
    if (filters & (PNG_ROWFILTER_UP | PNG_ROWFILTER_AVERAGE | PNG_ROWFILTER_PAETH)) {
        ctx->previous_row = static_cast<unsigned char *>(png_malloc(ctx, size));
        std::memset(ctx->previous_row, 0, size);
        for (int type = 2; type <= 4; ++type) {
            if (filters & kFilterBit[type]) alloc_filter_row(ctx, type);
        }
    }

    start_counters(ctx);
}

void png_do_write_interlace(png_row_info *row_info, unsigned char *row, int pass) {
    if (row_info == nullptr || row == nullptr || pass < 0 || pass >= 6) return;
    const uint32_t width = row_info->width;
    const uint32_t start = static_cast<uint32_t>(png_pass_start[pass]);
    const uint32_t inc = static_cast<uint32_t>(png_pass_inc[pass]);
    const unsigned depth = row_info->pixel_depth;
    uint32_t kept = 0;
    if (depth < 8) {
        // Packed pixels, most significant bits first: gather into a byte,
        // store it when full, and leave the unused low bits of the last
        // byte 0.
        const unsigned per_byte = 8 / depth;
        const unsigned mask = (1u << depth) - 1;
        unsigned acc = 0;
        for (uint32_t x = start; x < width; x += inc, ++kept) {
            const uint64_t bit = uint64_t(x) * depth;
            const unsigned v = (row[bit >> 3] >> (8 - depth - (bit & 7))) & mask;
            acc = (acc << depth) | v;
            if (kept % per_byte == per_byte - 1) {
                row[kept / per_byte] = static_cast<unsigned char>(acc);
                acc = 0;
            }
        }
        const unsigned left = kept % per_byte;
        if (left != 0) {
            row[kept / per_byte] = static_cast<unsigned char>(acc << (8 - left * depth));
        }
    } else {
        // Whole pixels move to the front; the destination never passes the
        // source.
        const uint32_t bytes = depth / 8;
        for (uint32_t x = start; x < width; x += inc, ++kept) {
            if (kept != x) std::memmove(row + size_t(kept) * bytes, row + size_t(x) * bytes, bytes);
        }
    }
    row_info->width = kept;
    row_info->rowbytes = row_bytes32(kept, depth);
}

void png_write_finish_row(png_struct *ctx) {
    if (ctx == nullptr || image_complete(ctx) || ctx->row_buffer == nullptr) return;
    if (++ctx->row_number < ctx->rows_in_pass) return;

    if (ctx->interlace_type != PNG_INTERLACE_NONE) {
        ctx->row_number = 0;
        if (ctx->transformations & PNG_XFORM_INTERLACE) {
            ++ctx->pass;
        } else {
            // Passes without pixels or rows have nothing in the stream.
            do {
                ++ctx->pass;
                if (ctx->pass >= 7) break;
                set_pass_counters(ctx);
            } while (ctx->write_row_width == 0 || ctx->rows_in_pass == 0);
        }
        if (ctx->pass < 7) {
            // Each pass is filtered on its own: its first row has no row
            // above it.
            if (ctx->previous_row != nullptr) {
                std::memset(ctx->previous_row, 0, ctx->lumora_row_buffer_size);
            }
            return;
        }
    }
    finish_image_data(ctx);
}

}  // extern "C"
