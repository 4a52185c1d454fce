// What one fuzz input may make the reader hold, set through the codec's own
// limit setters: at most 512 x 512 pixels (2^18) and 1 MiB per chunk, so
// that a large seed or a mutated header is refused at IHDR.  Decoding costs
// tens of nanoseconds a pixel under the sanitizers and the coverage
// instrumentation, so images of 2^20 pixels (several of the real-world
// seeds) would cost tens of milliseconds each and, with their descendants
// in the fuzzer's corpus, bring a target down to a few hundred inputs a
// second.  Shared by the fuzz targets and the push-reader comparison they
// use.
#ifndef LUMORA_TESTS_COMMON_FUZZ_LIMITS_H
#define LUMORA_TESTS_COMMON_FUZZ_LIMITS_H

#include "core/png.h"

namespace lumora_test {

constexpr uint32_t kFuzzSideMax = 512;
constexpr uint32_t kFuzzChunkBytesMax = 1u << 20;
constexpr uint32_t kFuzzTotalBytesMax = 4u << 20;
constexpr uint32_t kFuzzChunkCountMax = 100;
// Animations: a few frames of at most the pixels of one largest image.
constexpr uint32_t kFuzzFramesMax = 64;
constexpr uint64_t kFuzzFramePixelsMax = uint64_t{kFuzzSideMax} * kFuzzSideMax;

inline void apply_fuzz_limits(png_struct *ctx) {
    png_set_user_limits(ctx, kFuzzSideMax, kFuzzSideMax);
    png_set_chunk_limits(ctx, kFuzzChunkBytesMax, kFuzzTotalBytesMax, kFuzzChunkCountMax);
    png_set_animation_limits(ctx, kFuzzFramesMax, kFuzzFramePixelsMax);
}

}  // namespace lumora_test

#endif
