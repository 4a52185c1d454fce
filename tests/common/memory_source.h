// A read callback over bytes held in memory, shared by the tests, the fuzz
// targets and the benchmarks: it raises "Read Error" when a read asks for
// more than is left.
#ifndef LUMORA_TESTS_COMMON_MEMORY_SOURCE_H
#define LUMORA_TESTS_COMMON_MEMORY_SOURCE_H

#include "core/png.h"

#include <cstddef>
#include <cstring>

namespace lumora_test {

// What io_ptr points at for memory_read.
struct MemorySource {
    const unsigned char *data;
    size_t size;
    size_t pos;
};

inline void memory_read(png_struct *ctx, unsigned char *out, size_t length) {
    auto *src = static_cast<MemorySource *>(png_get_io_ptr(ctx));
    if (src->size - src->pos < length) png_error(ctx, "Read Error");
    std::memcpy(out, src->data + src->pos, length);
    src->pos += length;
}

}  // namespace lumora_test

#endif
