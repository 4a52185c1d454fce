// Row decoding: sizing the row buffers, inflating the image data row by row
// straight into the row buffer, and advancing rows and interlace passes.
#include "read/row_decode.h"

#include "read/reader.h"
#include "read/rows_internal.h"
#include "read/pipeline_decode.h"
#include "read/segment_decode.h"
#include "read/whole_image.h"
#include "transform/read_pipeline.h"

namespace lumora::decode {

uint32_t pass_columns(const png_struct *ctx, int pass) {
    uint64_t w = ctx->width;
    uint64_t inc = static_cast<uint64_t>(png_pass_inc[pass]);
    uint64_t start = static_cast<uint64_t>(png_pass_start[pass]);
    return static_cast<uint32_t>((w + inc - start - 1) / inc);
}

uint32_t pass_rows(const png_struct *ctx, int pass) {
    uint64_t h = ctx->height;
    uint64_t inc = static_cast<uint64_t>(png_pass_yinc[pass]);
    uint64_t start = static_cast<uint64_t>(png_pass_ystart[pass]);
    return static_cast<uint32_t>((h + inc - start - 1) / inc);
}

namespace {

// At least this many bytes stand in front of row_buffer in its block.
constexpr uint32_t kFrontMargin = 32;
// The pixels (row_buffer + 1) start on this boundary, which the vector
// kernels' loads and stores prefer.
constexpr uintptr_t kRowAlign = 16;

// The row inside its block: the pixels aligned, the filter byte just before.
unsigned char *row_in_block(unsigned char *block) {
    uintptr_t pixels = reinterpret_cast<uintptr_t>(block) + kFrontMargin + 1;
    pixels = (pixels + kRowAlign - 1) & ~(kRowAlign - 1);
    return reinterpret_cast<unsigned char *>(pixels) - 1;
}

// A zlib failure in the image data: the caller's own text, or zlib's
// message with `fallback` when zlib gave none.
[[noreturn]] void inflate_failed(png_struct *ctx, const char *own_text, const char *fallback) {
    const char *msg = ctx->zlib_stream.msg;
    png_error(ctx, own_text != nullptr ? own_text : msg != nullptr ? msg : fallback);
}

void set_pass_geometry(png_struct *ctx) {
    ctx->pass_width = pass_columns(ctx, ctx->pass);
    ctx->pass_rowbytes = row_bytes32(ctx->pass_width, ctx->pixel_depth) + 1;
}

// The first pass's rows, at the width and height in the context.
void start_pass_geometry(png_struct *ctx) {
    if (ctx->interlace_type) {
        ctx->rows_in_pass = (ctx->transformations & PNG_XFORM_INTERLACE) ? ctx->height
                                                                          : pass_rows(ctx, 0);
        set_pass_geometry(ctx);
    } else {
        ctx->rows_in_pass = ctx->height;
        ctx->pass_width = ctx->width;
        ctx->pass_rowbytes = ctx->rowbytes + 1;
    }
}

}  // namespace

void start_frame_rows(png_struct *ctx, uint32_t width, uint32_t height) {
    ctx->width = width;
    ctx->height = height;
    ctx->rowbytes = row_bytes32(width, ctx->pixel_depth);
    ctx->row_number = 0;
    ctx->pass = 0;
    start_pass_geometry(ctx);
    std::memset(ctx->previous_row, 0, ctx->rowbytes + 1u);
    ctx->idat_remaining = 0;
    ctx->zlib_stream.avail_in = 0;
    ctx->lumora_stream_leftover = 0;
    ctx->lumora_rows_complete = 0;
    ctx->flags &= ~PNG_CTX_ZLIB_DONE;
}

bool row_in_pass(const png_struct *ctx) {
    const uint32_t r = ctx->row_number;
    switch (ctx->pass) {
        case 0: return (r & 7) == 0;
        case 1: return (r & 7) == 0 && ctx->width >= 5;
        case 2: return (r & 7) == 4;
        case 3: return (r & 3) == 0 && ctx->width >= 3;
        case 4: return (r & 3) == 2;
        case 5: return (r & 1) == 0 && ctx->width >= 2;
        default: return (r & 1) == 1;
    }
}

uint32_t image_run_length(const png_struct *ctx) {
    uint32_t take = ctx->compression_buffer_size;
    return take > ctx->idat_remaining ? ctx->idat_remaining : take;
}

void use_image_run(png_struct *ctx, uint32_t length) {
    ctx->zlib_stream.next_in = ctx->compression_buffer;
    ctx->zlib_stream.avail_in = length;
    ctx->idat_remaining -= length;
}

void finish_image_chunk(png_struct *ctx) {
    if (ctx->lumora_idat_finished) {
        ctx->lumora_idat_finished = 0;
        return;
    }
    png_crc_finish(ctx, 0);
}

void next_image_chunk(png_struct *ctx, const char *not_enough) {
    ctx->idat_remaining = read::read_chunk_header(ctx);
    if (!read::is_chunk(ctx, png_IDAT)) png_error(ctx, not_enough);
}

void fetch_image_data(png_struct *ctx) {
    while (ctx->idat_remaining == 0) {
        finish_image_chunk(ctx);
        next_image_chunk(ctx, "Not enough image data");
    }
    const uint32_t take = image_run_length(ctx);
    png_crc_read(ctx, ctx->compression_buffer, take);
    use_image_run(ctx, take);
}

void start_row_window(png_struct *ctx) {
    ctx->zlib_stream.next_out = ctx->row_buffer;
    ctx->zlib_stream.avail_out = ctx->pass_rowbytes;
}

bool fill_row_window(png_struct *ctx, const char *zlib_failure) {
    z_stream *zs = &ctx->zlib_stream;
    while (zs->avail_out != 0) {
        // The stream ended earlier with every row it held delivered: a row
        // that still needs data cannot get it from this datastream.
        if (ctx->flags & PNG_CTX_ZLIB_DONE) png_error(ctx, "Extra compressed data");
        if (zs->avail_in == 0) return false;
        int ret = inflate_image(ctx);
        if (ret == Z_STREAM_END) {
            if (zs->avail_out != 0) png_error(ctx, "Extra compressed data");
            // Bytes after the end of the stream are reported when the image
            // ends, so the outcome does not depend on how IDAT is split.
            ctx->lumora_stream_leftover = zs->avail_in != 0 || ctx->idat_remaining != 0;
            ctx->mode |= PNG_MODE_AFTER_IDAT;
            ctx->flags |= PNG_CTX_ZLIB_DONE;
            return true;
        }
        if (ret != Z_OK) inflate_failed(ctx, zlib_failure, "Decompression error");
    }
    return true;
}

RowStages run_row_stages(png_struct *ctx, bool deinterlace, unsigned char *target) {
    png_row_info *ri = &ctx->row_info;
    ri->color_type = ctx->color_type;
    ri->bit_depth = ctx->bit_depth;
    ri->channels = ctx->channels;
    ri->pixel_depth = ctx->pixel_depth;
    ri->width = ctx->pass_width;
    ri->rowbytes = row_bytes32(ctx->pass_width, ctx->pixel_depth);

    if (ctx->row_buffer[0] != 0) {
        png_read_filter_row(ctx, ri, ctx->row_buffer + 1, ctx->previous_row + 1,
                            ctx->row_buffer[0]);
    }
    const bool intrapixel = (ctx->mng_features & PNG_MNG_FILTER_64) &&
                            ctx->filter_type == PNG_FILTER_METHOD_INTRAPIXEL;
    const bool transforms = rows_transformed(ctx);
    RowStages stages;
    // A row that nothing rewrites becomes the previous row as it stands; any
    // other is copied first, before the steps change it.
    stages.kept = !intrapixel && !transforms && !deinterlace;
    if (!stages.kept) std::memcpy(ctx->previous_row, ctx->row_buffer, ri->rowbytes + 1u);

    if (intrapixel) png_do_read_intrapixel(ri, ctx->row_buffer + 1);
    // A full row that only the target receives is transformed there: the
    // file's row is copied once instead of the (wider) result.
    stages.into_target = transforms && !deinterlace && ctx->lumora_rows_in_place &&
                         target != nullptr;
    if (stages.into_target) {
        xform::run_read_pipeline_into(ctx, ctx->row_buffer + 1, target);
    } else if (transforms) {
        png_do_read_transformations(ctx);
    }
    return stages;
}

void settle_row(png_struct *ctx, const RowStages &stages) {
    if (!stages.kept) return;
    unsigned char *row_block = ctx->row_buffer_block, *row_start = ctx->row_buffer;
    ctx->row_buffer_block = ctx->lumora_previous_block;
    ctx->row_buffer = ctx->previous_row;
    ctx->lumora_previous_block = row_block;
    ctx->previous_row = row_start;
}

bool advance_row(png_struct *ctx) {
    if (++ctx->row_number < ctx->rows_in_pass) return false;
    if (ctx->interlace_type) {
        ctx->row_number = 0;
        std::memset(ctx->previous_row, 0, ctx->rowbytes + 1u);
        do {
            if (++ctx->pass >= 7) break;
            set_pass_geometry(ctx);
            if (ctx->transformations & PNG_XFORM_INTERLACE) break;
            ctx->rows_in_pass = pass_rows(ctx, ctx->pass);
        } while (ctx->pass_width == 0 || ctx->rows_in_pass == 0);
        if (ctx->pass < 7) return false;
    }
    return true;
}

void start_drain(png_struct *ctx) {
    ctx->zlib_stream.next_out = &ctx->lumora_drain_byte;
    ctx->zlib_stream.avail_out = 1;
}

bool drain_stream(png_struct *ctx, const char *too_much, const char *zlib_failure) {
    z_stream *zs = &ctx->zlib_stream;
    for (;;) {
        if (zs->avail_in == 0) return false;
        int ret = inflate_image(ctx);
        if (ret == Z_STREAM_END) {
            if (zs->avail_out == 0 || zs->avail_in != 0 || ctx->idat_remaining != 0) {
                png_warning(ctx, "Extra compressed data");
            }
            break;
        }
        if (ret != Z_OK) inflate_failed(ctx, zlib_failure, "Decompression Error");
        if (zs->avail_out == 0) {
            png_warning(ctx, too_much);
            break;
        }
    }
    ctx->mode |= PNG_MODE_AFTER_IDAT;
    ctx->flags |= PNG_CTX_ZLIB_DONE;
    zs->avail_out = 0;
    return true;
}

void close_image_data(png_struct *ctx, bool drained) {
    z_stream *zs = &ctx->zlib_stream;
    if (!drained && ctx->lumora_stream_leftover) png_warning(ctx, "Extra compressed data");
    if (ctx->idat_remaining != 0 || zs->avail_in != 0) png_warning(ctx, "Extra compression data");
    end_image_inflate(ctx);
    ctx->mode |= PNG_MODE_AFTER_IDAT;
    ctx->lumora_rows_complete = 1;
}

}  // namespace lumora::decode

using namespace lumora;
using namespace lumora::decode;

extern "C" {

void png_read_start_row(png_struct *ctx) {
    ctx->zlib_stream.avail_in = 0;
    png_init_read_transformations(ctx);

    start_pass_geometry(ctx);

    // The row buffer holds the widest row any requested step can produce,
    // for the width rounded up to whole groups of eight pixels (pass
    // expansion writes whole groups), with margins in front and behind.
    unsigned max_depth = xform::max_pixel_depth(ctx);
    uint64_t padded_width = (static_cast<uint64_t>(ctx->width) + 7) & ~static_cast<uint64_t>(7);
    uint64_t full_rowbytes = row_bytes64(ctx->width, ctx->pixel_depth);
    uint64_t block =
        row_bytes64(padded_width, max_depth) + 1 + (max_depth + 7) / 8 + 64 + kRowAlign;
    uint32_t block32 = 0;
    if (full_rowbytes >= 0xFFFFFFFFu || !to_u32(block, &block32)) {
        png_error(ctx, "Row has too many bytes to allocate in memory.");
    }
    ctx->row_buffer_block = static_cast<unsigned char *>(png_malloc(ctx, block32));
    ctx->row_buffer = row_in_block(ctx->row_buffer_block);

    // The previous row lives in a block of the same shape, so that rows no
    // step rewrites can trade places with it instead of being copied.
    ctx->lumora_previous_block = static_cast<unsigned char *>(png_malloc(ctx, block32));
    ctx->previous_row = row_in_block(ctx->lumora_previous_block);
    std::memset(ctx->previous_row, 0, ctx->rowbytes + 1u);
    ctx->lumora_rows_in_place = xform::transforms_in_output_row(ctx);
    ctx->flags |= PNG_CTX_ROW_INIT_DONE;
}

void png_read_update_info(png_struct *ctx, png_info *info) {
    if ((ctx->flags & PNG_CTX_ROW_INIT_DONE) == 0) {
        png_read_start_row(ctx);
    } else {
        png_warning(ctx, "Ignoring extra png_read_update_info() call; row buffer not reallocated");
    }
    png_read_transform_info(ctx, info);
}

void png_start_read_image(png_struct *ctx) {
    if ((ctx->flags & PNG_CTX_ROW_INIT_DONE) == 0) png_read_start_row(ctx);
}

void png_read_row(png_struct *ctx, unsigned char *row, unsigned char *display_row) {
    read::refuse_inside_callback(ctx);
    if ((ctx->flags & PNG_CTX_ROW_INIT_DONE) == 0) png_read_start_row(ctx);
    // Past the last row the pass tables have no entry and whatever input is
    // left is no image data.
    if (ctx->lumora_rows_complete || ctx->pass > 6) {
        png_error(ctx, "Invalid attempt to read row data after the image is complete");
    }

    const bool deinterlace = ctx->interlace_type && (ctx->transformations & PNG_XFORM_INTERLACE);
    if (deinterlace && !row_in_pass(ctx)) {
        // No data: the display row gets the pass's latest row where the
        // pass covers it (in passes 2, 4 and 6 only below that row).
        const uint32_t r = ctx->row_number;
        const bool merge = ctx->pass == 2 ? (r & 4) != 0
                         : ctx->pass == 4 ? (r & 2) != 0
                                          : ctx->pass != 6;
        if (display_row != nullptr && merge) rows::combine_display_row(ctx, display_row);
        png_read_finish_row(ctx);
        return;
    }

    if ((ctx->mode & PNG_MODE_IDAT) == 0) png_error(ctx, "Invalid attempt to read row data");

    start_row_window(ctx);
    if (whole_image_rows(ctx)) {
        next_whole_image_row(ctx);
    } else {
        while (!fill_row_window(ctx, nullptr)) fetch_image_data(ctx);
    }

    const RowStages stages =
        run_row_stages(ctx, deinterlace, display_row == nullptr ? row : nullptr);
    if (deinterlace) {
        // Without a display row the pass's pixels go straight to their
        // columns; expansion only serves the display row's runs.
        const bool scattered = display_row == nullptr && row != nullptr &&
                               rows::scatter_pass_row(ctx, row);
        if (!scattered) {
            if (ctx->pass < 6) png_do_read_interlace(ctx);
            if (display_row != nullptr) rows::combine_display_row(ctx, display_row);
            if (row != nullptr) png_combine_row(ctx, row, png_pass_mask[ctx->pass]);
        }
    } else if (!stages.into_target) {
        if (row != nullptr) png_combine_row(ctx, row, 0xff);
        if (display_row != nullptr) png_combine_row(ctx, display_row, 0xff);
    }
    settle_row(ctx, stages);

    png_read_finish_row(ctx);
    if (ctx->read_status_fn != nullptr) ctx->read_status_fn(ctx, ctx->row_number, ctx->pass);
}

void png_read_finish_row(png_struct *ctx) {
    if (!advance_row(ctx)) return;
    // The whole image inflated in one call ended exactly with its last row.
    if (whole_image_rows(ctx)) {
        end_whole_image_rows(ctx);
        ctx->mode |= PNG_MODE_AFTER_IDAT;
        ctx->flags |= PNG_CTX_ZLIB_DONE;
    }
    // End of the image data: drain the stream up to its end.
    const bool drain = (ctx->flags & PNG_CTX_ZLIB_DONE) == 0;
    if (drain) {
        start_drain(ctx);
        while (!drain_stream(ctx, "Extra compressed data.", nullptr)) fetch_image_data(ctx);
    }
    close_image_data(ctx, drain);
}

void png_read_rows(png_struct *ctx, unsigned char **rows, unsigned char **display_rows,
                   uint32_t num_rows) {
    if (rows == nullptr && display_rows == nullptr) return;
    for (uint32_t i = 0; i < num_rows; ++i) {
        png_read_row(ctx, rows != nullptr ? rows[i] : nullptr,
                     display_rows != nullptr ? display_rows[i] : nullptr);
    }
}

void png_read_image(png_struct *ctx, unsigned char **image) {
    read::refuse_inside_callback(ctx);
    int passes = png_set_interlace_handling(ctx);
    ctx->rows_in_pass = ctx->height;
    // What the first png_read_row would do first, then the whole image at
    // once where it can be.
    if ((ctx->flags & PNG_CTX_ROW_INIT_DONE) == 0) png_read_start_row(ctx);
    // Restart segments on several threads, a pipeline of inflating and
    // unfiltering, or else the whole image at once.
    if (try_segment_decode(ctx, image) || try_pipelined_decode(ctx, image)) return;
    try_whole_image(ctx);
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t i = 0; i < ctx->height; ++i) png_read_row(ctx, image[i], nullptr);
    }
}

void png_set_read_status_fn(png_struct *ctx, png_status_cb read_row_fn) {
    if (ctx == nullptr) return;
    ctx->read_status_fn = read_row_fn;
}

}  // extern "C"
