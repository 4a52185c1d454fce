// The compressed payloads of a file's text and profile chunks (zTXt, iCCP,
// compressed iTXt), checked without holding them: recompress copies these
// chunks as stored, so it only needs to know that each inflates, and the
// reader is given a small stand-in for each instead of the payload itself
// (a chunk that inflates to gigabytes then costs the reader a few bytes).
#ifndef LUMORA_TOOL_COMPRESSED_CHUNKS_H
#define LUMORA_TOOL_COMPRESSED_CHUNKS_H

#include "tools/lumora/chunks.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lumora_tool {

// What a zlib stream of a chunk inflates to, found through a small buffer.
struct InflateCount {
    bool ok = false;         // the stream ended, its check value right
    std::string problem;     // why not (zlib's message, or that it ends early)
    uint64_t inflated = 0;   // bytes produced (up to the problem)
    unsigned char head[4] = {0, 0, 0, 0};  // the first of them
};

// Inflates `length` bytes of `fp` from `offset`, counting and keeping none.
InflateCount inflate_count(FILE *fp, uint64_t offset, uint64_t length);

// The bytes the reader gets in place of the stored chunk at `offset`
// (`stored_size` bytes, header and CRC included): a whole chunk, or none
// to hide the chunk.
struct StandIn {
    uint64_t offset = 0, stored_size = 0;
    std::vector<unsigned char> bytes;
};

// A compressed payload that does not inflate: the chunk, and why.
struct PayloadProblem {
    size_t chunk = 0;
    std::string text;
};

// Checks the compressed payload of every zTXt, iCCP and compressed iTXt
// chunk of the walk whose CRC is right and gives its stand-in, in file
// order: the chunk's own prefix (keyword, method) over a tiny stream that
// the reader takes as it would the real one (for a profile, one whose size
// field fits or overruns as the real one does).  A payload that does not
// inflate is hidden from the reader and, unless an iTXt (whose text the
// rewrite never reads), listed in `problems`; chunks `hidden` marks are
// hidden without a check.
std::vector<StandIn> compressed_stand_ins(FILE *fp, const ChunkWalk &walk,
                                          const std::vector<bool> &hidden,
                                          std::vector<PayloadProblem> &problems);

}  // namespace lumora_tool

#endif
