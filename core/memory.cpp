// Memory: the record layer (contexts and information records made before a
// context exists to hold the allocator) and the general layer that every
// other allocation of the codec, zlib's included, goes through.
#include "core/priv.h"

#include <cstdlib>

namespace lumora {
namespace {

size_t record_size(int kind) {
    if (kind == kKindContext) return sizeof(png_struct);
    if (kind == kKindInfo) return sizeof(png_info);
    return 0;
}

// The record layer hands its callbacks a stand-in context that only answers
// png_get_mem_ptr (and the *_default helpers, which read nothing).
void init_stand_in(png_struct *tmp, void *mem_ptr) {
    std::memset(tmp, 0, sizeof *tmp);
    tmp->mem_ptr = mem_ptr;
}

}  // namespace
}  // namespace lumora

using namespace lumora;

extern "C" {

void *png_create_struct_2(int kind, png_malloc_cb malloc_fn, void *mem_ptr) {
    size_t size = record_size(kind);
    if (size == 0) return nullptr;
    void *record;
    if (malloc_fn != nullptr) {
        png_struct tmp;
        init_stand_in(&tmp, mem_ptr);
        record = malloc_fn(&tmp, static_cast<uint32_t>(size));
    } else {
        record = std::malloc(size);
    }
    if (record != nullptr) std::memset(record, 0, size);
    return record;
}

void *png_create_struct(int kind) { return png_create_struct_2(kind, nullptr, nullptr); }

void png_destroy_struct_2(void *record, png_free_cb free_fn, void *mem_ptr) {
    if (record == nullptr) return;
    if (free_fn != nullptr) {
        png_struct tmp;
        init_stand_in(&tmp, mem_ptr);
        free_fn(&tmp, record);
    } else {
        std::free(record);
    }
}

void png_destroy_struct(void *record) { png_destroy_struct_2(record, nullptr, nullptr); }

void *png_malloc(png_struct *ctx, uint32_t size) {
    if (ctx == nullptr || size == 0) return nullptr;
    void *p = ctx->malloc_fn != nullptr ? ctx->malloc_fn(ctx, size) : std::malloc(size);
    if (p == nullptr && (ctx->flags & PNG_CTX_MALLOC_NULL_OK) == 0) {
        png_error(ctx, "Out of Memory!");
    }
    return p;
}

void *png_malloc_warn(png_struct *ctx, uint32_t size) {
    if (ctx == nullptr) return nullptr;
    uint32_t saved = ctx->flags;
    ctx->flags |= PNG_CTX_MALLOC_NULL_OK;
    void *p = png_malloc(ctx, size);
    ctx->flags = saved;
    return p;
}

void *png_malloc_default(png_struct *ctx, uint32_t size) {
    if (ctx == nullptr || size == 0) return nullptr;
    return std::malloc(size);
}

void png_free(png_struct *ctx, void *ptr) {
    if (ctx == nullptr || ptr == nullptr) return;
    if (ctx->free_fn != nullptr) {
        ctx->free_fn(ctx, ptr);
    } else {
        std::free(ptr);
    }
}

void png_free_default(png_struct *ctx, void *ptr) {
    if (ctx == nullptr || ptr == nullptr) return;
    std::free(ptr);
}

void png_set_mem_fn(png_struct *ctx, void *mem_ptr, png_malloc_cb malloc_fn,
                    png_free_cb free_fn) {
    ctx->mem_ptr = mem_ptr;
    ctx->malloc_fn = malloc_fn;
    ctx->free_fn = free_fn;
}

void *png_get_mem_ptr(png_struct *ctx) { return ctx->mem_ptr; }

void *png_memcpy_check(png_struct *, void *dest, const void *src, uint32_t length) {
    return std::memcpy(dest, src, length);
}

void *png_memset_check(png_struct *, void *dest, int value, uint32_t length) {
    return std::memset(dest, value, length);
}

void *png_zalloc(void *opaque, unsigned items, unsigned size) {
    png_struct *ctx = static_cast<png_struct *>(opaque);
    if (size != 0 && 4294967295u / size < items) {
        png_warning(ctx, "Potential overflow in png_zalloc()");
        return nullptr;
    }
    // zlib reports its own memory errors; never raise "Out of Memory!" from
    // inside it.
    uint32_t saved = ctx->flags;
    ctx->flags |= PNG_CTX_MALLOC_NULL_OK;
    void *p = png_malloc(ctx, items * size);
    ctx->flags = saved;
    return p;
}

void png_zfree(void *opaque, void *ptr) { png_free(static_cast<png_struct *>(opaque), ptr); }

}  // extern "C"
