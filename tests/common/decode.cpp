/*
 * Decodes a PNG held in memory into a Decoded record, and supplies a read callback that fails at a
 * chosen byte. decode_png creates a context, arms setjmp and runs the read calls in order: header,
 * optional RGBA requests, update, size queries, rows, end. An error raised on the way lands in the
 * else branch, which reports the captured message, and both outcomes share the cleanup at the end.
 */
#include "tests/common/decode.h"

#include <cstring>

namespace lumora_test {

void cut_read(png_struct *ctx, unsigned char *out, size_t length) {
    auto *src = static_cast<CutSource *>(png_get_io_ptr(ctx));
    // A read ending exactly at cut succeeds. With pos 8, cut 10 and length 4, 12 > 10 raises the
    // error and none of the four bytes is delivered; the copy below relies on png_error not
    // returning.
    if (src->pos + length > src->cut || src->pos + length > src->data->size()) {
        png_error(ctx, "cut");
    }
    std::memcpy(out, src->data->data() + src->pos, length);
    src->pos += length;
}

namespace {

// Everything the decode touches after the recovery point is armed lives
// here, in memory, so its values are well defined after a longjmp.
struct DecodeState {
    Capture capture;
    MemorySource source;
    png_struct *ctx = nullptr;
    png_info *info = nullptr;
    std::vector<unsigned char *> rows;
};

}  // namespace

void request_rgba8(png_struct *ctx) {
    png_set_expand(ctx);
    png_set_strip_16(ctx);
    png_set_gray_to_rgb(ctx);
    png_set_add_alpha(ctx, 0xff, PNG_FILLER_TRAILING);
}

Decoded decode_png(const std::vector<unsigned char> &file, Mode mode, Via via,
                   AllocCounter *alloc) {
    Decoded out;
    DecodeState *st = new DecodeState;
    st->source = MemorySource{file.data(), file.size(), 0};
    st->ctx = png_create_read_struct_2(PNG_LUMORA_VER_STRING, &st->capture, capture_error,
                                       capture_warning, alloc,
                                       alloc ? counting_malloc : nullptr,
                                       alloc ? counting_free : nullptr);
    if (st->ctx == nullptr) {
        out.error = "context creation failed";
        delete st;
        return out;
    }
    if (setjmp(png_jmpbuf(st->ctx)) == 0) {
        png_struct *ctx = st->ctx;
        st->info = png_create_info_struct(ctx);
        if (st->info == nullptr) png_error(ctx, "no info record");
        png_set_read_fn(ctx, &st->source, memory_read);
        png_read_info(ctx, st->info);
        // Conversions have to be requested after the header is read and before
        // png_read_update_info, so that the getters below describe the converted rows.
        if (mode == Mode::Rgba8) request_rgba8(ctx);
        int passes = png_set_interlace_handling(ctx);
        png_read_update_info(ctx, st->info);
        out.width = png_get_image_width(ctx, st->info);
        out.height = png_get_image_height(ctx, st->info);
        out.bit_depth = png_get_bit_depth(ctx, st->info);
        out.color_type = png_get_color_type(ctx, st->info);
        out.interlace = png_get_interlace_type(ctx, st->info);
        out.channels = png_get_channels(ctx, st->info);
        out.rowbytes = png_get_rowbytes(ctx, st->info);
        // Damaged headers can ask for huge images; the tests' images are small.
        if (uint64_t(out.rowbytes) * out.height > (uint64_t(256) << 20)) {
            // The product is formed in 64 bits because 65536 rows of 65536 bytes would come to 0
            // in 32. Exactly 256 MiB still passes.
            png_error(ctx, "image too large for a test decode");
        }
        out.pixels.assign(size_t(out.rowbytes) * out.height, 0);
        st->rows.resize(out.height);
        // Row pointers are taken once pixels has its final size, since a reallocation would
        // invalidate them.
        for (uint32_t y = 0; y < out.height; ++y) st->rows[y] = out.pixels.data() + size_t(y) * out.rowbytes;
        if (via == Via::Image) {
            png_read_image(ctx, st->rows.data());
        } else {
            for (int p = 0; p < passes; ++p) {
                for (uint32_t y = 0; y < out.height; ++y) png_read_row(ctx, st->rows[y], nullptr);
            }
        }
        png_read_end(ctx, nullptr);
        // Set only after png_read_end, so an error raised behind the last row still fails the
        // decode.
        out.ok = true;
    } else {
        out.ok = false;
        out.error = st->capture.errors.empty() ? "unknown error" : st->capture.errors.back();
    }
    out.warnings = st->capture.warnings;
    png_destroy_read_struct(&st->ctx, &st->info, nullptr);
    delete st;
    return out;
}

}  // namespace lumora_test
