// Write context lifecycle: creation with the version handshake, the older
// in-place initialisers, and teardown.
#include "core/lifecycle.h"
#include "write/parallel_image.h"
#include "write/restart_segments.h"
#include "write/writer.h"

using namespace lumora;

namespace {

// The defaults every write context starts from, after the record is clear
// and its memory and error functions are set: width and height limits, the
// compression buffer, the default output callbacks and the unweighted
// heuristic with neutral costs.
void prepare_write_context(png_struct *ctx) {
    ctx->user_width_max = kDefaultUserMax;
    ctx->user_height_max = kDefaultUserMax;
    ctx->compression_buffer_size = kDefaultCompressionBufferSize;
    ctx->compression_buffer =
        static_cast<unsigned char *>(png_malloc(ctx, kDefaultCompressionBufferSize));
    png_set_write_fn(ctx, nullptr, nullptr, nullptr);
    png_set_filter_heuristics(ctx, PNG_SELECT_DEFAULT, 1, nullptr, nullptr);
    ctx->lumora_compression_threads = 1;
}

// Everything a write context allocates for itself.  Null pointers are
// skipped by png_free; each pointer is cleared.
void release_write_state(png_struct *ctx) {
    lumora::write::release_held_image(ctx);
    lumora::write::release_parallel_state(ctx);
    lumora::write::release_segments(ctx);
    if (ctx->lumora_deflate_live) {
        z_deflateEnd(&ctx->zlib_stream);
        ctx->lumora_deflate_live = 0;
    }
    unsigned char **buffers[] = {&ctx->compression_buffer, &ctx->row_buffer,
                                 &ctx->previous_row,       &ctx->sub_row,
                                 &ctx->up_row,             &ctx->average_row,
                                 &ctx->paeth_row,          &ctx->lumora_compressed};
    for (unsigned char **b : buffers) {
        png_free(ctx, *b);
        *b = nullptr;
    }
    png_free(ctx, ctx->rfc1123_text);
    ctx->rfc1123_text = nullptr;
    png_free(ctx, ctx->filter_history);
    ctx->filter_history = nullptr;
    uint16_t **tables[] = {&ctx->filter_weights, &ctx->filter_weights_inverse,
                           &ctx->filter_costs, &ctx->filter_costs_inverse};
    for (uint16_t **t : tables) {
        png_free(ctx, *t);
        *t = nullptr;
    }
    // Released with the context even when no information record was
    // destroyed (which is where the keep list is dropped otherwise).
    png_free(ctx, ctx->keep_list);
    ctx->keep_list = nullptr;
    ctx->keep_list_count = 0;
}

}  // namespace

extern "C" {

png_struct *png_create_write_struct_2(const char *user_version, void *error_ptr,
                                      png_error_cb error_fn, png_error_cb warning_fn,
                                      void *mem_ptr, png_malloc_cb malloc_fn,
                                      png_free_cb free_fn) {
    png_struct *ctx =
        static_cast<png_struct *>(png_create_struct_2(kKindContext, malloc_fn, mem_ptr));
    if (ctx == nullptr) return nullptr;

    png_init_mmx_flags(ctx);

    // Creation's own recovery point: any error below frees whatever was
    // allocated so far and yields null.
    if (setjmp(ctx->jump_buffer)) {
        release_write_state(ctx);
        png_destroy_struct_2(ctx, free_fn, mem_ptr);
        return nullptr;
    }

    configure_new_context(ctx, user_version, error_ptr, error_fn, warning_fn, mem_ptr, malloc_fn,
                          free_fn);

    prepare_write_context(ctx);
    arm_creator_abort(ctx);
    return ctx;
}

png_struct *png_create_write_struct(const char *user_version, void *error_ptr,
                                    png_error_cb error_fn, png_error_cb warning_fn) {
    return png_create_write_struct_2(user_version, error_ptr, error_fn, warning_fn, nullptr,
                                     nullptr, nullptr);
}

void png_write_init(png_struct *ctx) { png_write_init_2(ctx, "1.0.6 or earlier", 0, 0); }

void png_write_init_2(png_struct *ctx, const char *user_version, size_t struct_size,
                      size_t info_size) {
    if (ctx == nullptr) return;
    if (struct_size >= sizeof(png_struct) && info_size >= sizeof(png_info)) {
        png_write_init_3(&ctx, user_version, struct_size);
        return;
    }
    refuse_small_records(ctx, user_version, struct_size < sizeof(png_struct),
                         "The png struct allocated by the application for writing is too small.",
                         "The info struct allocated by the application for writing is too small.");
}

void png_write_init_3(png_struct **ctx_ptr, const char *user_version, size_t struct_size) {
    if (ctx_ptr == nullptr || *ctx_ptr == nullptr) return;
    png_struct *ctx = reinit_record(ctx_ptr, struct_size);
    if (ctx == nullptr) return;
    if (version_text_differs(user_version)) {
        png_warning(ctx, "Application uses deprecated png_write_init() and should be recompiled.");
    }
    png_init_mmx_flags(ctx);
    prepare_write_context(ctx);
}

void png_write_destroy(png_struct *ctx) {
    if (ctx == nullptr) return;
    release_write_state(ctx);

    clear_destroyed_context(ctx);
}

void png_destroy_write_struct(png_struct **ctx_ptr, png_info **info_ptr) {
    png_struct *ctx = ctx_ptr != nullptr ? *ctx_ptr : nullptr;
    if (ctx == nullptr) return;
    png_free_cb free_fn = ctx->free_fn;
    void *mem_ptr = ctx->mem_ptr;

    if (info_ptr != nullptr && *info_ptr != nullptr) {
        png_info_destroy(ctx, *info_ptr);
        png_destroy_struct_2(*info_ptr, free_fn, mem_ptr);
        *info_ptr = nullptr;
    }
    png_write_destroy(ctx);
    // The release callback may look for its datum through the context.
    ctx->mem_ptr = mem_ptr;
    png_destroy_struct_2(ctx, free_fn, mem_ptr);
    *ctx_ptr = nullptr;
}

}  // extern "C"
