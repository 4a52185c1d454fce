// Helpers shared by the setters of the information record: checked-size
// allocation of arrays and copies of caller texts.  Every size here comes
// from caller values, so it is computed in 64 bits and refused (NULL result)
// when it does not fit the 32-bit allocation size.
#ifndef LUMORA_INFO_STORE_H
#define LUMORA_INFO_STORE_H

#include "core/priv.h"

namespace lumora {
namespace info {

// Bytes of `count` elements of `elem` bytes, or false when that overflows.
inline bool array_bytes(uint64_t count, uint64_t elem, uint32_t *out) {
    uint64_t bytes;
    return mul_u64(count, elem, &bytes) && to_u32(bytes, out);
}

// An array of `count` T from png_malloc_warn, cleared; NULL when the size
// overflows, is 0, or memory ran out.
template <class T>
T *alloc_array_warn(png_struct *ctx, uint64_t count) {
    uint32_t bytes;
    if (!array_bytes(count, sizeof(T), &bytes) || bytes == 0) return nullptr;
    T *p = static_cast<T *>(png_malloc_warn(ctx, bytes));
    if (p != nullptr) std::memset(p, 0, bytes);
    return p;
}

// Length of a caller text plus its NUL, or false when it does not fit.
inline bool text_bytes(const char *text, uint32_t *out) {
    uint64_t n;
    return add_u64(std::strlen(text), 1, &n) && to_u32(n, out);
}

// A copy of a caller text (with its NUL) from png_malloc_warn; NULL on
// failure.
inline char *copy_text_warn(png_struct *ctx, const char *text) {
    uint32_t bytes;
    if (!text_bytes(text, &bytes)) return nullptr;
    char *p = static_cast<char *>(png_malloc_warn(ctx, bytes));
    if (p != nullptr) std::memcpy(p, text, bytes);
    return p;
}

}  // namespace info
}  // namespace lumora

#endif
