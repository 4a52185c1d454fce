// Write settings: the filters rows may use, the deflate parameters, the
// flush interval and the row callbacks.  They are stored here and take
// effect at IHDR (deflate) or at the next row (filters, flushing).
#include "write/writer.h"

using namespace lumora;
using namespace lumora::write;

namespace {

// The set of filters a png_set_filter argument selects.
uint8_t filter_set_of(png_struct *ctx, int filters) {
    int low = filters & 0xFF;
    if (low <= 4) return kFilterBit[low];
    if (low < 8) {
        png_warning(ctx, "Unknown row filter for method 0");
        return PNG_ROWFILTER_NONE;
    }
    return static_cast<uint8_t>(low);
}

}  // namespace

extern "C" {

void png_set_filter(png_struct *ctx, int method, int filters) {
    if (ctx == nullptr) return;
    const bool intrapixel = (ctx->mng_features & PNG_MNG_FILTER_64) != 0 &&
                            method == PNG_FILTER_METHOD_INTRAPIXEL;
    if (method != 0 && !intrapixel) png_error(ctx, "Unknown custom filter method");

    ctx->enabled_filters = filter_set_of(ctx, filters);
    if (ctx->row_buffer == nullptr) return;  // rows have not started

    // Rows have started: newly enabled filters get their scratch rows now.
    // Up, Average and Paeth also need the previous row, which exists only
    // when one of them was enabled when rows started.
    static const char *const kTooLate[5] = {nullptr, nullptr, "Can't add Up filter after starting",
                                            "Can't add Average filter after starting",
                                            "Can't add Paeth filter after starting"};
    for (int type = 1; type <= 4; ++type) {
        if ((ctx->enabled_filters & kFilterBit[type]) == 0 || filter_row(ctx, type) != nullptr)
            continue;
        if (type >= 2 && ctx->previous_row == nullptr) {
            png_warning(ctx, kTooLate[type]);
            ctx->enabled_filters = static_cast<uint8_t>(ctx->enabled_filters & ~kFilterBit[type]);
            continue;
        }
        alloc_filter_row(ctx, type);
    }
    if ((ctx->enabled_filters & PNG_ROWFILTER_ALL) == 0) ctx->enabled_filters = PNG_ROWFILTER_NONE;
}

void png_set_compression_level(png_struct *ctx, int level) {
    if (ctx == nullptr) return;
    ctx->flags |= PNG_CTX_ZLIB_LEVEL_SET;
    ctx->compression_level = level;
}

void png_set_compression_mem_level(png_struct *ctx, int mem_level) {
    if (ctx == nullptr) return;
    ctx->flags |= PNG_CTX_ZLIB_MEM_LEVEL_SET;
    ctx->compression_mem_level = mem_level;
}

void png_set_compression_strategy(png_struct *ctx, int strategy) {
    if (ctx == nullptr) return;
    ctx->flags |= PNG_CTX_ZLIB_STRATEGY_SET;
    ctx->compression_strategy = strategy;
}

void png_set_compression_window_bits(png_struct *ctx, int window_bits) {
    if (ctx == nullptr) return;
    // zlib reads other values as raw deflate (-8..-15) or gzip (24..31)
    // streams, neither of which belongs in a PNG: the value is kept within
    // the zlib window sizes, 512 bytes to 32K.
    if (window_bits > 15) {
        png_warning(ctx, "Only compression windows <= 32k supported by PNG");
        window_bits = 15;
    } else if (window_bits < 8) {
        png_warning(ctx, "Only compression windows >= 256 supported by PNG");
        window_bits = 9;
    } else if (window_bits == 8) {
        png_warning(ctx, "Compression window is being reset to 512");
        window_bits = 9;
    }
    ctx->flags |= PNG_CTX_ZLIB_WINDOW_BITS_SET;
    ctx->compression_window_bits = window_bits;
}

void png_set_compression_method(png_struct *ctx, int method) {
    if (ctx == nullptr) return;
    if (method != 8) png_warning(ctx, "Only compression method 8 is supported by PNG");
    ctx->flags |= PNG_CTX_ZLIB_METHOD_SET;
    ctx->compression_method = method;
}

void png_set_flush(png_struct *ctx, int rows) {
    if (ctx == nullptr) return;
    ctx->flush_interval = rows < 0 ? 0u : static_cast<uint32_t>(rows);
}

void png_set_write_status_fn(png_struct *ctx, png_status_cb write_row_fn) {
    if (ctx == nullptr) return;
    ctx->write_status_fn = write_row_fn;
}

void png_set_write_user_transform_fn(png_struct *ctx, png_user_transform_cb fn) {
    if (ctx == nullptr) return;
    ctx->transformations |= PNG_XFORM_USER;
    ctx->write_user_transform_fn = fn;
}

}  // extern "C"
