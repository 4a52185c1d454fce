// A walk over the chunks of a PNG file as stored: every chunk's name,
// length, position and whether its CRC matches, independent of what the
// decoder makes of them.
#ifndef LUMORA_TOOL_CHUNKS_H
#define LUMORA_TOOL_CHUNKS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lumora_tool {

struct ChunkEntry {
    std::string name;     // the four type bytes (printable or escaped)
    uint64_t offset = 0;  // of the length field, from the start of the file
    uint32_t length = 0;
    bool crc_ok = false;
    bool complete = true;  // false when the file ends inside the chunk
};

struct ChunkWalk {
    bool signature_ok = false;
    std::vector<ChunkEntry> chunks;
    uint64_t file_size = 0;
    uint64_t trailing_bytes = 0;  // bytes after IEND
    std::string problem;          // why the walk stopped early, if it did
};

// Walks the stream from its start; leaves it rewound.
ChunkWalk walk_chunks(FILE *fp);

}  // namespace lumora_tool

#endif
