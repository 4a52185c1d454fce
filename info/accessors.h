// Helpers of the accessors of chunk data: whether the record holds a
// chunk, and an output filled only when the caller asked for it.
#ifndef LUMORA_INFO_ACCESSORS_H
#define LUMORA_INFO_ACCESSORS_H

#include "core/priv.h"

namespace lumora {
namespace info {

inline bool has(const png_struct *ctx, const png_info *info, uint32_t bit) {
    return ctx != nullptr && info != nullptr && (info->valid & bit) != 0;
}

template <class T, class U>
void put(T *out, U value) {
    if (out != nullptr) *out = static_cast<T>(value);
}

}  // namespace info
}  // namespace lumora

#endif
