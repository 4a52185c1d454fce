// A look at the image data as stored, for `info -v`: the zlib header, the
// compressed and inflated sizes and the filter type of every row, read
// straight from the IDAT chunks (the decoder does not expose them).
#ifndef LUMORA_TOOL_IMAGE_DATA_H
#define LUMORA_TOOL_IMAGE_DATA_H

#include "tools/lumora/chunks.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace lumora_tool {

struct ImageGeometry {
    uint32_t width, height;
    int bit_depth, color_type;
    bool interlaced;
};

struct ImageDataDetail {
    bool examined = false;
    int idat_chunks = 0;
    uint64_t compressed = 0;  // bytes in the IDAT chunks
    uint64_t expected = 0;    // filtered rows the header calls for (with their filter bytes)
    uint64_t inflated = 0;    // what the stream gave, up to a little past `expected`
    bool zlib_header_ok = false;
    uint32_t window = 0;      // bytes
    int level_hint = 0;       // FLEVEL: 0 fastest .. 3 maximum compression
    uint64_t filters[5] = {0, 0, 0, 0, 0};  // rows per filter type
    uint64_t bad_filters = 0;                // rows with a type above 4
    std::string problem;  // why the look stopped early, if it did
};

// Reads the IDAT chunks `walk` found in `fp` (rewound afterwards).
ImageDataDetail examine_image_data(FILE *fp, const ChunkWalk &walk, const ImageGeometry &g);

const char *level_hint_name(int level);
const char *filter_type_name(int type);

}  // namespace lumora_tool

#endif
