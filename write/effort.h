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
    kEffortDefault = 0,  // levels 3..9: the filter heuristic
    kEffortFast = 1,     // levels 1, 2: a cheap filter rule
    kEffortMaximum = 2,  // asked for: the smallest of several filter strategies
};

// Filtered image data up to this size is held whole for the engine on one
// thread; several compression threads hold any size they can allocate.
constexpr uint64_t kWholeImageMax = uint64_t{64} << 20;

// The engine level for the context's settings and `size` bytes of image
// data, or 0 when only zlib's stream gives them (no engine, turned off, a
// strategy or level of zlib's own, a window smaller than the data).
int engine_level(const png_struct *ctx, uint64_t size);

// The effort asked for, or that of the context's compression level.
Effort effort_of(const png_struct *ctx);

// The zlib level the effort stands for, 1..9: the context's level unless
// an effort was asked for (fast 1, maximum 9, default the level or 6).
int effort_level(const png_struct *ctx);

// The settings whose header the engine's image data carries: the effort's
// level and the context's window, memory level and strategy; the
// context's level where zlib's stream compresses (no engine level).
DeflateSettings held_settings(const png_struct *ctx);

// The engine level of the maximum effort's final pass, beside the optimal
// parser.
constexpr int kMaximumEngineLevel = 12;

// The level that names the writer's own encoder (row_deflate.h) rather
// than one of the binding's engines; it compresses held data in one call
// only.
constexpr int kRowDeflateLevel = 200;

// The engine level for parallel pieces at `level`: the own encoder's
// pieces go to an engine.
int piece_level(int level);

// The level whose sizes rank the maximum effort's filter strategies.
int trial_level();

// Deflates the `size` held bytes at `data` in one engine call into a zlib
// stream with the header zlib would write for the settings, handed to
// `sink`; flat data on which zlib's search does clearly better (checked
// on strips of it) goes to zlib in one call instead.  False, with nothing
// handed out, when the engine failed.
bool deflate_whole(png_struct *ctx, const unsigned char *data, size_t size, int level,
                   StreamSink sink);

// zlib in one call at `level` with the context's other settings (`z`
// initialised here, ended before the return): the length of the stream
// in `out`, or 0 when it failed or did not fit.  Calls no png_* function
// but zlib's allocation hooks, which are the context's.
size_t zlib_size(png_struct *ctx, int level, int mem_level, const unsigned char *data,
                 size_t size, unsigned char *out, size_t capacity);

}  // namespace lumora::write

#endif
