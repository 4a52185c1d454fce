// The fuzz targets' read callback: serves the input from memory and raises
// "Read Error" when a read asks for more than is left.
#ifndef LUMORA_TESTS_FUZZ_MEMORY_INPUT_H
#define LUMORA_TESTS_FUZZ_MEMORY_INPUT_H

#include "core/png.h"

#include <cstdint>
#include <cstring>

namespace lumora_fuzz {

struct Input {
    const uint8_t *data;
    size_t size, pos;
};

inline void read_input(png_struct *ctx, unsigned char *out, size_t length) {
    auto *in = static_cast<Input *>(png_get_io_ptr(ctx));
    if (in->size - in->pos < length) png_error(ctx, "Read Error");
    std::memcpy(out, in->data + in->pos, length);
    in->pos += length;
}

}  // namespace lumora_fuzz

#endif
