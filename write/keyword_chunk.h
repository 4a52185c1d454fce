// Shared pieces of the keyword-bearing emitters (tEXt, zTXt, iCCP, sPLT,
// pCAL): the normalised keyword, and the chunk size they may write.
#ifndef LUMORA_WRITE_KEYWORD_CHUNK_H
#define LUMORA_WRITE_KEYWORD_CHUNK_H

#include "core/png.h"

#include <cstddef>
#include <cstdint>

namespace lumora::write {

// Longest keyword the PNG standard allows.
constexpr size_t kKeywordMax = 79;

// png_check_keyword into a buffer of the caller's, the heap copy freed at
// once: an emitter then holds no allocation while it writes (a write
// callback that jumps out, or a failing write, leaks nothing).  Returns the
// length, 0 (with `out` empty) when the keyword was refused.  A null key
// gives 0 without a warning.
size_t keyword_to_local(png_struct *ctx, const char *key, char (&out)[kKeywordMax + 1]);

// True when a chunk of `length` data bytes can be written (at most
// 2^31 - 1, which a long text or profile can pass); otherwise warns and
// returns false, and the emitter writes nothing.
bool chunk_length_ok(png_struct *ctx, uint64_t length);

// A chunk of `name` (zTXt, iCCP): the keyword and its NUL, the method byte
// 0 (deflate, the only method), then `length` bytes deflated.
void write_deflated(png_struct *ctx, const char *name, const char *key, size_t key_len,
                    const unsigned char *bytes, size_t length);

}  // namespace lumora::write

#endif
