// The effort a compression level names, and the deflate engine that serves
// it for image data held whole (write/whole_deflate.cpp).
#ifndef LUMORA_WRITE_EFFORT_H
#define LUMORA_WRITE_EFFORT_H

#include "core/png.h"
#include "write/parallel_deflate.h"

#include <cstddef>
#include <cstdint>

namespace lumora::write {

enum Effort : uint8_t {
    kEffortDefault = 0,  // levels 3..8: the filter heuristic
    kEffortFast = 1,     // levels 1, 2: a cheap filter rule
    kEffortMaximum = 2,  // level 9: the smallest of several filter strategies
};

// Filtered image data up to this size is held whole for the engine on one
// thread; several compression threads hold any size they can allocate.
constexpr uint64_t kWholeImageMax = uint64_t{64} << 20;

// The engine level for the context's settings and `size` bytes of image
// data, or 0 when only zlib's stream gives them (no engine, turned off, a
// strategy or level of zlib's own, a window smaller than the data).
int engine_level(const png_struct *ctx, uint64_t size);

// The effort of the context's compression level.
Effort effort_of(const png_struct *ctx);

// The level whose sizes rank the maximum effort's filter strategies.
int trial_level();

// Deflates the `size` held bytes at `data` in one engine call into a zlib
// stream with the header zlib would write for the settings, handed to
// `sink`; at the default effort, flat data on which zlib's search does
// clearly better (checked on strips of it) goes to zlib in one call
// instead.  False, with nothing handed out, when the engine failed.
bool deflate_whole(png_struct *ctx, const unsigned char *data, size_t size, int level,
                   StreamSink sink);

// The engine's compressed size of `size` bytes at `level` (0 when it
// failed), for ranking candidates; uses the context's parallel block.
size_t engine_size(png_struct *ctx, const unsigned char *data, size_t size, int level);

}  // namespace lumora::write

#endif
