// Byte input and output: every byte the sequential reader takes and the
// writer emits passes through one callback each.  The defaults work on the
// standard I/O stream stored in io_ptr by png_init_io.
#include "core/priv.h"
#include "read/whole_image.h"

#include <cstdio>

extern "C" {

void png_read_data(png_struct *ctx, unsigned char *data, size_t length) {
    // Bytes the whole-image path took from the datastream come first.
    if (ctx->lumora_whole != nullptr) {
        const size_t replayed = lumora::decode::replay_gathered(ctx, data, length);
        if (replayed == length) return;
        data += replayed;
        length -= replayed;
    }
    if (ctx->read_data_fn == nullptr) png_error(ctx, "Call to NULL read function");
    ctx->read_data_fn(ctx, data, length);
}

void png_default_read_data(png_struct *ctx, unsigned char *data, size_t length) {
    // A fresh context has the default function but no stream yet; handing a
    // null stream to fread would crash, so it is reported as a failed read.
    FILE *fp = static_cast<FILE *>(ctx->io_ptr);
    if (fp == nullptr || std::fread(data, 1, length, fp) != length) {
        png_error(ctx, "Read Error");
    }
}

void png_set_read_fn(png_struct *ctx, void *io_ptr, png_read_cb read_fn) {
    if (ctx == nullptr) return;
    ctx->io_ptr = io_ptr;
    ctx->read_data_fn = read_fn != nullptr ? read_fn : png_default_read_data;
    if (ctx->write_data_fn != nullptr) {
        ctx->write_data_fn = nullptr;
        png_warning(ctx, "It's an error to set both read_data_fn and write_data_fn in the ");
        png_warning(ctx, "same structure.  Resetting write_data_fn to NULL.");
    }
    ctx->flush_fn = nullptr;
}

void png_write_data(png_struct *ctx, const unsigned char *data, size_t length) {
    if (ctx->write_data_fn == nullptr) png_error(ctx, "Call to NULL write function");
    ctx->write_data_fn(ctx, data, length);
}

void png_default_write_data(png_struct *ctx, const unsigned char *data, size_t length) {
    FILE *fp = static_cast<FILE *>(ctx->io_ptr);
    if (fp == nullptr || std::fwrite(data, 1, length, fp) != length) {
        png_error(ctx, "Write Error");
    }
}

void png_flush(png_struct *ctx) {
    if (ctx->flush_fn != nullptr) ctx->flush_fn(ctx);
}

void png_default_flush(png_struct *ctx) {
    FILE *fp = static_cast<FILE *>(ctx->io_ptr);
    if (fp != nullptr) std::fflush(fp);
}

void png_set_write_fn(png_struct *ctx, void *io_ptr, png_write_cb write_fn,
                      png_flush_cb flush_fn) {
    if (ctx == nullptr) return;
    ctx->io_ptr = io_ptr;
    ctx->write_data_fn = write_fn != nullptr ? write_fn : png_default_write_data;
    ctx->flush_fn = flush_fn != nullptr ? flush_fn : png_default_flush;
    if (ctx->read_data_fn != nullptr) {
        ctx->read_data_fn = nullptr;
        png_warning(ctx, "Attempted to set both read_data_fn and write_data_fn in");
        png_warning(ctx, "the same structure.  Resetting read_data_fn to NULL.");
    }
}

void png_init_io(png_struct *ctx, FILE *fp) { ctx->io_ptr = fp; }

void *png_get_io_ptr(png_struct *ctx) { return ctx->io_ptr; }

}  // extern "C"
