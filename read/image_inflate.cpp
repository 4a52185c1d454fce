// The inflater behind the image data of the row decoder and the push
// reader.  Where the binding offers whole-buffer calls (the standalone
// library) and the application has not asked for zlib all the way
// (png_set_whole_image_inflate(ctx, 0)), each image stream runs on the
// codec's own streaming inflater, which gives zlib's outcomes call for call
// (read/inflate_stream.h); otherwise, and when its state cannot be
// allocated before the stream starts, on zlib.  The choice is made once per
// stream, at its first call, and holds until the stream is closed.
#include "read/inflate_stream.h"
#include "read/reader.h"
#include "read/row_decode.h"

namespace lumora::decode {
namespace {

enum Engine : uint8_t { kUndecided = 0, kZlib = 1, kOwn = 2 };

void choose_engine(png_struct *ctx) {
    ctx->lumora_inflate_engine = kZlib;
    const WholeBufferCodec *codec = z_whole_buffer();
    if (codec == nullptr || codec->adler32 == nullptr || ctx->lumora_whole_image_off) return;
    uint32_t size = 0;
    if (!to_u32(flate::inflater_size(), &size)) return;
    // Nothing is inflated yet, so failing here only means zlib.
    void *memory = png_malloc_warn(ctx, size);
    if (memory == nullptr) return;
    ctx->lumora_inflater = flate::inflater_init(memory, codec->adler32);
    ctx->lumora_inflate_engine = kOwn;
}

}  // namespace

int inflate_image(png_struct *ctx) {
    if (ctx->lumora_inflate_engine == kUndecided) choose_engine(ctx);
    if (ctx->lumora_inflate_engine == kOwn) {
        return flate::inflater_run(static_cast<flate::Inflater *>(ctx->lumora_inflater),
                                   &ctx->zlib_stream);
    }
    return z_inflate(&ctx->zlib_stream, Z_PARTIAL_FLUSH);
}

void end_image_inflate(png_struct *ctx) {
    free_image_inflater(ctx);
    z_inflateReset(&ctx->zlib_stream);
}

void free_image_inflater(png_struct *ctx) {
    png_free(ctx, ctx->lumora_inflater);
    ctx->lumora_inflater = nullptr;
    ctx->lumora_inflate_engine = kUndecided;
}

}  // namespace lumora::decode
