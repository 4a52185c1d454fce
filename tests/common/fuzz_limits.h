// What one fuzz input may make the reader hold, set through the codec's own
// limit setters: at most 1024 x 1024 pixels (2^20) and 1 MiB per chunk, so
// a large seed or a mutated header is refused at IHDR and no single input
// costs more than a few milliseconds.  Shared by the fuzz targets and the
// push-reader comparison they use.
#ifndef LUMORA_TESTS_COMMON_FUZZ_LIMITS_H
#define LUMORA_TESTS_COMMON_FUZZ_LIMITS_H

#include "core/png.h"

namespace lumora_test {

constexpr uint32_t kFuzzSideMax = 1024;
constexpr uint32_t kFuzzChunkBytesMax = 1u << 20;
constexpr uint32_t kFuzzTotalBytesMax = 4u << 20;
constexpr uint32_t kFuzzChunkCountMax = 100;

inline void apply_fuzz_limits(png_struct *ctx) {
    png_set_user_limits(ctx, kFuzzSideMax, kFuzzSideMax);
    png_set_chunk_limits(ctx, kFuzzChunkBytesMax, kFuzzTotalBytesMax, kFuzzChunkCountMax);
}

}  // namespace lumora_test

#endif
