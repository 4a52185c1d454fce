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
// The same walk over a datastream in memory.
ChunkWalk walk_chunks(const unsigned char *data, size_t size);

// The image header, from the first 33 bytes of a file (signature and IHDR).
struct PngHeader {
    uint32_t width = 0, height = 0;
    int bit_depth = 0, color_type = 0, interlace = 0;
};
constexpr size_t kPngHeaderBytes = 33;
// False unless the bytes start with the signature and a well-formed IHDR.
bool parse_png_header(const unsigned char *bytes, size_t size, PngHeader &out);

// Whether the library reads a chunk of this type itself (as opposed to
// handing it over as an unknown chunk).
bool known_chunk(const std::string &name);
// Whether the chunk may be copied into a file whose critical chunks
// changed (bit 5 of the fourth letter).
inline bool safe_to_copy(const std::string &name) { return name.size() == 4 && (name[3] & 0x20) != 0; }
inline bool ancillary(const std::string &name) { return !name.empty() && (name[0] & 0x20) != 0; }

}  // namespace lumora_tool

#endif
