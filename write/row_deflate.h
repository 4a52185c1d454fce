// The writer's own deflate encoder for filtered rows (write/row_deflate.cpp).
//
// A one-pass greedy encoder that knows the data is PNG rows: besides a
// hash of the next four bytes, it tries the previous pixel (distance bpp)
// and the row above (distance row length) at every position, where
// filtered rows repeat most.  Blocks of up to kRowBlockTokens tokens get
// Huffman codes from their own statistics (or are stored, when that is
// smaller); bits leave in 64-bit words.  The output is an ordinary zlib
// stream: a window field no larger than the distances need, level field 0
// (fastest), the Adler-32 of the data.  The same input always gives the
// same bytes; nothing is allocated (the caller gives the scratch memory)
// and nothing but the given memory is touched, so any thread may run it.
#ifndef LUMORA_WRITE_ROW_DEFLATE_H
#define LUMORA_WRITE_ROW_DEFLATE_H

#include <cstddef>
#include <cstdint>

namespace lumora::write {

// Bytes of scratch memory row_deflate needs.
size_t row_deflate_scratch_size();

// Output room that always suffices for `size` bytes of input.
size_t row_deflate_bound(size_t size);

// One complete zlib stream of `size` bytes at `in`, rows of `row` bytes
// (filter byte included; 0 when unknown) of pixels of `bpp` bytes (1..8),
// into at most `capacity` bytes at `out`, with `scratch`
// (row_deflate_scratch_size bytes, any content).  Its length, or 0 when
// `capacity` is below row_deflate_bound(size).
size_t row_deflate(const unsigned char *in, size_t size, size_t row, unsigned bpp,
                   unsigned char *out, size_t capacity, void *scratch);

}  // namespace lumora::write

#endif
