// What png_read_image's threaded decodes share (see threaded_rows.h).
#include "read/threaded_rows.h"

#include "read/reader.h"
#include "read/row_decode.h"
#include "read/rows_internal.h"
#include "read/whole_image.h"
#include "transform/read_pipeline.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace lumora::decode {

namespace {

// Whether the caller's rows are apart from one another: threads write
// them at once, and a row is the one above the next.  (One row handed in
// for every row, say, decodes sequentially.)
bool rows_apart(png_struct *ctx, unsigned char **image) {
    // The spacing is judged on the rows as the caller receives them, after the transforms, not on
    // the file's own row size.
    const uint64_t rowbytes = row_bytes64(ctx->width, xform::output_row(ctx, ctx->width).pixel_depth);
    // Sorting a copy leaves the caller's row order alone and brings the closest rows together, so
    // comparing neighbours is enough. Bottom-up or shuffled row arrays therefore pass. If the copy
    // cannot be allocated, the answer is false and the decode stays sequential.
    auto *sorted = static_cast<unsigned char **>(quiet_alloc(ctx, uint64_t{ctx->height} * sizeof *image));
    if (sorted == nullptr) return false;
    std::memcpy(sorted, image, size_t{ctx->height} * sizeof *image);
    std::sort(sorted, sorted + ctx->height);
    bool apart = sorted[0] != nullptr;
    for (uint32_t y = 1; y < ctx->height && apart; ++y) {
        // With 300-byte rows, starts at 1000 and 1300 pass, while 1000 and 1299 overlap by a byte
        // and fail. A pointer given twice has a distance of 0 and fails too.
        apart = uint64_t(sorted[y] - sorted[y - 1]) >= rowbytes;
    }
    png_free(ctx, sorted);
    return apart;
}

}  // namespace

namespace {

// At least this many bytes stand in front of a row buffer's row, whose
// pixels start on this boundary.
constexpr uint64_t kFrontMargin = 32;
// Must stay a power of two, because row_in_buffer rounds with a mask.
constexpr uintptr_t kRowAlign = 16;

}  // namespace

uint64_t row_buffer_bytes(const png_struct *ctx) {
    const unsigned max_depth = xform::max_pixel_depth(ctx);
    // The width is rounded up to a multiple of 8 pixels, so 13 columns are sized as 16.
    const uint64_t padded = (uint64_t{ctx->width} + 7) & ~uint64_t{7};
    // The 1 is the filter byte and (max_depth + 7) / 8 one whole pixel. The last two terms cover
    // the worst placement by row_in_buffer, whose pixels start at most 48 bytes into the block.
    return block_units(row_bytes64(padded, max_depth) + 1 + (max_depth + 7) / 8 + 64 +
                       kFrontMargin + kRowAlign);
}

unsigned char *row_in_buffer(unsigned char *block) {
    // For a block at address 64 this gives 97, rounded up to 112; the returned row starts at 111
    // with its filter byte.
    uintptr_t pixels = reinterpret_cast<uintptr_t>(block) + kFrontMargin + 1;
    pixels = (pixels + kRowAlign - 1) & ~(kRowAlign - 1);
    return reinterpret_cast<unsigned char *>(pixels) - 1;
}

png_row_info file_row_layout(const png_struct *ctx) {
    png_row_info ri{};
    ri.color_type = ctx->color_type;
    ri.bit_depth = ctx->bit_depth;
    ri.channels = ctx->channels;
    ri.pixel_depth = ctx->pixel_depth;
    ri.width = ctx->width;
    // Counts pixels only; the filter byte is extra.
    ri.rowbytes = static_cast<size_t>(row_bytes64(ctx->width, ctx->pixel_depth));
    return ri;
}

bool threads_allowed(png_struct *ctx, unsigned char **image) {
    const WholeBufferCodec *codec = z_whole_buffer();
    if (ctx->lumora_decode_threads == 0 || ctx->lumora_decode_threads == 1 ||
        ctx->interlace_type != PNG_INTERLACE_NONE || image == nullptr || codec == nullptr ||
        codec->crc32 == nullptr || codec->adler32 == nullptr || ctx->lumora_whole_image_off ||
        ctx->lumora_whole != nullptr || ctx->read_status_fn != nullptr ||
        rows::first_use_pending() || !image_data_untouched(ctx)) {
        return false;
    }
    // Steps that may report or call back run only sequentially.
    const uint32_t gray = ctx->transformations & PNG_XFORM_RGB_TO_GRAY;
    const bool transforms = rows_transformed(ctx);
    const bool intrapixel = (ctx->mng_features & PNG_MNG_FILTER_64) &&
                            ctx->filter_type == PNG_FILTER_METHOD_INTRAPIXEL;
    // The gray bits must be all clear or all set; a partial set goes to the sequential decode.
    if ((ctx->transformations & PNG_XFORM_USER) || intrapixel ||
        (gray != 0 && gray != PNG_XFORM_RGB_TO_GRAY) || (transforms && !ctx->lumora_rows_in_place) ||
        (ctx->color_type == PNG_COLOR_TYPE_PALETTE && ctx->palette == nullptr)) {
        return false;
    }
    // Comes last because it allocates and sorts, which the cheaper refusals above avoid.
    return rows_apart(ctx, image);
}

uint64_t threaded_size(const png_struct *ctx, uint64_t least) {
    uint64_t size = 0, image_bytes = 0, whole_max = 0;
    if (!image_data_bytes(ctx, &size) || size < least) return 0;
    // Images small enough to be inflated whole are.
    const png_row_info out = xform::output_row(ctx, ctx->width);
    // A true budget answer means the image fits whole-image inflation, hence 0 here. A 500x500
    // 8-bit RGB output from like data needs 750,500 bytes against a budget of 1,076,790 and is
    // refused; at 1000x1000, 3,001,000 exceeds 1,358,040 and goes on.
    if (!mul_u64(row_bytes64(ctx->width, out.pixel_depth), ctx->height, &image_bytes) ||
        whole_image_budget(size, image_bytes, &whole_max)) {
        return 0;
    }
    return size;
}

unsigned threads_for(const png_struct *ctx, unsigned most) {
    unsigned n = ctx->lumora_decode_threads;
    if (n == 0xFFFF) n = std::thread::hardware_concurrency();
    return n < most ? n : most;
}

bool gather_for_threads(png_struct *ctx, uint64_t size, uint64_t least, uint64_t expected) {
    // Once this has gathered, a false result from here or below leaves the bytes in the context,
    // where png_read_data serves them again.
    if (!gather_image_data(ctx, compressed_bound(size), expected)) return false;
    uint64_t compressed = 0;
    gathered_data(ctx, &compressed);
    return compressed >= least;
}

int inflate_exactly(flate::Inflater *inf, z_stream *zs, unsigned char *out, uint32_t length) {
    zs->next_out = out;
    zs->avail_out = length;
    int ret = Z_OK;
    while (zs->avail_out != 0) {
        // A stream that ends early is caught on the next pass: with 100 bytes wanted and 60
        // delivered, ret is Z_STREAM_END while 40 are still owed, so the result is -1.
        if (zs->avail_in == 0 || ret != Z_OK) return -1;
        ret = flate::inflater_run(inf, zs);
        if (ret != Z_OK && ret != Z_STREAM_END) return -1;
    }
    return ret;
}

void finish_threaded_rows(png_struct *ctx, ThreadedDecode how) {
    // This frees the gathered data, so no thread may still be reading it.
    stand_after_gathered(ctx);
    ctx->mode |= PNG_MODE_AFTER_IDAT;
    ctx->flags |= PNG_CTX_ZLIB_DONE;
    // The row state is put on the last row, so that the one png_read_finish_row call below ends
    // the image.
    ctx->row_number = ctx->height - 1;
    png_read_finish_row(ctx);
    ctx->lumora_threaded_decode = how;
}

}  // namespace lumora::decode
