// Checking a rewritten datastream against its input before it replaces
// anything: the same pixels, and the same ancillary chunks.
#ifndef LUMORA_TOOL_VERIFY_H
#define LUMORA_TOOL_VERIFY_H

#include "tools/lumora/chunk_copy.h"
#include "tools/lumora/chunks.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace lumora_tool {

// Both are decoded expanded to RGBA (palette, gray and transparency
// expanded, 16-bit samples kept) and compared row by row; an 8-bit sample
// equals a 16-bit one whose two bytes are both that value.  `original` is
// read from its start; `candidate` is a memory buffer.  False with the
// reason in `error` when they differ or one fails to decode.
bool same_pixels(FILE *original, const unsigned char *candidate, size_t size, std::string &error);

// Every ancillary chunk of the input whose fate is Copy appears in the
// candidate with the same type and data, in the same order and on the same
// side of the image data, and the candidate holds no other (the layout
// chunks aside when `new_layout`); every chunk of the candidate has a
// right CRC.
bool same_chunks(FILE *original, const ChunkWalk &walk, const std::vector<ChunkFate> &fates,
                 bool new_layout, const unsigned char *candidate, size_t size, std::string &error);

}  // namespace lumora_tool

#endif
