// Pending buffers: the handler buffers that must stay reachable from the
// context while a call that may raise an error runs.
#include "read/reader.h"

namespace lumora::read {

void hold(png_struct *ctx, void *p) {
    if (p == nullptr) return;
    for (void *&slot : ctx->lumora_read_pending) {
        if (slot == nullptr) {
            slot = p;
            return;
        }
    }
    // Handlers hold at most three buffers at a time; running out of slots is
    // a fault of this library, never of the input.
    png_free(ctx, p);
    png_error(ctx, "Too many pending chunk buffers");
}

void release(png_struct *ctx, void *p) {
    if (p == nullptr) return;
    for (void *&slot : ctx->lumora_read_pending) {
        if (slot == p) {
            slot = nullptr;
            return;
        }
    }
}

void free_held(png_struct *ctx, void *p) {
    release(ctx, p);
    png_free(ctx, p);
}

bool is_held(const png_struct *ctx, const void *p) {
    if (p == nullptr) return false;
    for (const void *slot : ctx->lumora_read_pending) {
        if (slot == p) return true;
    }
    return false;
}

void free_all_held(png_struct *ctx) {
    for (void *&slot : ctx->lumora_read_pending) {
        void *p = slot;
        slot = nullptr;
        png_free(ctx, p);
    }
}

void *alloc_held(png_struct *ctx, uint64_t size) {
    uint32_t n;
    if (!to_u32(size, &n)) png_error(ctx, "Out of Memory!");
    void *p = png_malloc(ctx, n);
    hold(ctx, p);
    return p;
}

void *alloc_held_warn(png_struct *ctx, uint64_t size) {
    uint32_t n;
    if (!to_u32(size, &n)) return nullptr;
    void *p = png_malloc_warn(ctx, n);
    hold(ctx, p);
    return p;
}

}  // namespace lumora::read
