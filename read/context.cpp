// Read context lifecycle: creation with the version handshake, the older
// in-place initialisers, and teardown.
#include "core/lifecycle.h"
#include "read/animation.h"
#include "read/reader.h"
#include "read/restart_marker.h"
#include "read/row_decode.h"
#include "read/whole_image.h"
#include "transform/read_pipeline.h"

#include <cstdio>
#include <cstdlib>

using namespace lumora;
using namespace lumora::read;

namespace {

struct ZlibMessages {
    const char *memory;
    const char *version;
};

// Compression buffer, inflate stream and default read callback, shared by
// creation and the older initialiser (which words the zlib errors shorter).
void prepare_stream(png_struct *ctx, const ZlibMessages &messages) {
    ctx->compression_buffer_size = kDefaultCompressionBufferSize;
    ctx->compression_buffer = static_cast<unsigned char *>(png_malloc(ctx, kDefaultCompressionBufferSize));
    ctx->zlib_stream.zalloc = png_zalloc;
    ctx->zlib_stream.zfree = png_zfree;
    ctx->zlib_stream.opaque = ctx;
    switch (z_inflateInit_(&ctx->zlib_stream, kZlibVersion, static_cast<int>(sizeof(z_stream)))) {
    case Z_OK:
        break;
    case Z_MEM_ERROR:
    case Z_STREAM_ERROR:
        png_error(ctx, messages.memory);
    case Z_VERSION_ERROR:
        png_error(ctx, messages.version);
    default:
        png_error(ctx, "Unknown zlib error");
    }
    ctx->zlib_stream.next_out = ctx->compression_buffer;
    ctx->zlib_stream.avail_out = ctx->compression_buffer_size;
    png_set_read_fn(ctx, nullptr, nullptr);
}

}  // namespace

extern "C" {

png_struct *png_create_read_struct_2(const char *user_version, void *error_ptr,
                                     png_error_cb error_fn, png_error_cb warning_fn,
                                     void *mem_ptr, png_malloc_cb malloc_fn, png_free_cb free_fn) {
    png_struct *ctx = static_cast<png_struct *>(png_create_struct_2(kKindContext, malloc_fn, mem_ptr));
    if (ctx == nullptr) return nullptr;

    png_init_mmx_flags(ctx);
    ctx->user_width_max = kDefaultUserMax;
    ctx->user_height_max = kDefaultUserMax;
    set_default_limits(ctx);

    // Creation's own recovery point: any error below frees the partial
    // context and yields null.
    if (setjmp(ctx->jump_buffer)) {
        png_free(ctx, ctx->compression_buffer);
        ctx->compression_buffer = nullptr;
        png_destroy_struct_2(ctx, free_fn, mem_ptr);
        return nullptr;
    }

    configure_new_context(ctx, user_version, error_ptr, error_fn, warning_fn, mem_ptr, malloc_fn,
                          free_fn);

    prepare_stream(ctx, ZlibMessages{"zlib memory error", "zlib version error"});

    arm_creator_abort(ctx);
    return ctx;
}

png_struct *png_create_read_struct(const char *user_version, void *error_ptr,
                                   png_error_cb error_fn, png_error_cb warning_fn) {
    return png_create_read_struct_2(user_version, error_ptr, error_fn, warning_fn, nullptr,
                                    nullptr, nullptr);
}

void png_read_init(png_struct *ctx) { png_read_init_2(ctx, "1.0.6 or earlier", 0, 0); }

void png_read_init_2(png_struct *ctx, const char *user_version, size_t struct_size,
                     size_t info_size) {
    if (ctx == nullptr) return;
    if (struct_size >= sizeof(png_struct) && info_size >= sizeof(png_info)) {
        png_read_init_3(&ctx, user_version, struct_size);
        return;
    }
    refuse_small_records(ctx, user_version, struct_size < sizeof(png_struct),
                         "The png struct allocated by the application for reading is too small.",
                         "The info struct allocated by application for reading is too small.");
}

void png_read_init_3(png_struct **ctx_ptr, const char *user_version, size_t struct_size) {
    if (ctx_ptr == nullptr || *ctx_ptr == nullptr) return;
    png_struct *ctx = reinit_record(ctx_ptr, struct_size);
    if (ctx == nullptr) return;
    if (version_text_differs(user_version)) {
        png_warning(ctx, "Application uses deprecated png_read_init() and should be recompiled.");
    }

    ctx->user_width_max = kDefaultUserMax;
    ctx->user_height_max = kDefaultUserMax;
    set_default_limits(ctx);
    prepare_stream(ctx, ZlibMessages{"zlib memory", "zlib version"});
}

void png_read_destroy(png_struct *ctx, png_info *info, png_info *end_info) {
    if (ctx == nullptr) return;
    if (info != nullptr) png_info_destroy(ctx, info);
    if (end_info != nullptr) png_info_destroy(ctx, end_info);

    png_free(ctx, ctx->compression_buffer);
    lumora::decode::free_whole_image(ctx);
    lumora::read::free_restart_marker(ctx);
    lumora::anim::free_frame_data(ctx);
    lumora::decode::free_image_inflater(ctx);
    png_free(ctx, ctx->row_buffer_block);
    // The row decoder keeps the previous row inside a block of its own.
    png_free(ctx, ctx->lumora_previous_block != nullptr ? ctx->lumora_previous_block
                                                        : ctx->previous_row);
    png_free(ctx, ctx->dither_lookup);
    png_free(ctx, ctx->dither_map);
    // Palette reduction's scratch tables: released by the reduction itself,
    // still here only when it was interrupted by an error.
    png_free(ctx, ctx->dither_order);
    png_free(ctx, ctx->dither_index_to_palette);
    png_free(ctx, ctx->dither_palette_to_index);
    // Gamma tables and the rgb-to-gray colour-space tables.
    lumora::xform::release_read_transform_state(ctx);

    // The information record owns these; the context frees them only when
    // its own bits say so.
    if (ctx->owned_data & PNG_OWN_PLTE) png_zfree(ctx, ctx->palette);
    if (ctx->owned_data & PNG_OWN_TRNS) png_free(ctx, ctx->trans_alpha);
    if (ctx->owned_data & PNG_OWN_HIST) png_free(ctx, ctx->histogram);
    ctx->owned_data &= ~(PNG_OWN_PLTE | PNG_OWN_TRNS | PNG_OWN_HIST);

    png_free(ctx, ctx->rfc1123_text);
    z_inflateEnd(&ctx->zlib_stream);
    png_free(ctx, ctx->save_buffer);
    png_free(ctx, ctx->text_chunk_buffer);

    // Released with the context even when no information record was
    // destroyed (which is where the keep list is dropped otherwise), and
    // whatever a handler held when an error left it.
    png_free(ctx, ctx->keep_list);
    free_all_held(ctx);

    clear_destroyed_context(ctx);
}

void png_destroy_read_struct(png_struct **ctx_ptr, png_info **info_ptr, png_info **end_info_ptr) {
    png_struct *ctx = ctx_ptr != nullptr ? *ctx_ptr : nullptr;
    if (ctx == nullptr) return;
    png_info *info = info_ptr != nullptr ? *info_ptr : nullptr;
    png_info *end_info = end_info_ptr != nullptr ? *end_info_ptr : nullptr;

    png_free_cb free_fn = ctx->free_fn;
    void *mem_ptr = ctx->mem_ptr;

    png_read_destroy(ctx, info, end_info);
    // The release callback may look for its datum through the context.
    ctx->mem_ptr = mem_ptr;

    if (info != nullptr) {
        png_free_data(ctx, info, PNG_OWN_TEXT, -1);
        png_destroy_struct_2(info, free_fn, mem_ptr);
        *info_ptr = nullptr;
    }
    if (end_info != nullptr) {
        png_free_data(ctx, end_info, PNG_OWN_TEXT, -1);
        png_destroy_struct_2(end_info, free_fn, mem_ptr);
        *end_info_ptr = nullptr;
    }
    png_destroy_struct_2(ctx, free_fn, mem_ptr);
    *ctx_ptr = nullptr;
}

}  // extern "C"
