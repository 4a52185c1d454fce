// Writing a PNG datastream through the library: a layout, rows handed out
// by the caller, chunk data set by the caller, and the deflate and filter
// settings.  Like the decoder, the steps that can fail arm the recovery
// point in frames of their own and report the library's message.
#ifndef LUMORA_TOOL_ENCODER_H
#define LUMORA_TOOL_ENCODER_H

#include "core/png.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lumora_tool {

class Progress;

struct EncodeSettings {
    int level = 6;                     // deflate level 0..9
    int filters = PNG_ROWFILTER_ALL;   // PNG_ROWFILTER_* set
    int strategy = 0;                  // Z_DEFAULT_STRATEGY, Z_FILTERED, ...
    int mem_level = 8;
    bool interlace = false;
    int threads = 0;                   // deflate threads: 0 one per core, 1 one stream
};

// The file's layout.  Rows are given at that layout, except that samples
// below 8 bits come one byte each (the library packs them).
struct EncodeLayout {
    uint32_t width = 0, height = 0;
    int bit_depth = 8, color_type = 0;
};

// The chunks of the file: called before the first row (on a fresh record)
// and after the last (on the same record, for chunks that go after the
// image data).  Both run inside the encoder's recovery frame: they must
// hold nothing that needs destroying, since a library error jumps over
// them.
struct ChunkSource {
    void (*before)(png_struct *ctx, png_info *info, void *user) = nullptr;
    void (*after)(png_struct *ctx, png_info *info, void *user) = nullptr;
    void *user = nullptr;
};

// Hands out row y (each row is asked for once per pass, in order).  Null
// ends the encode with `row_error` as the message.
struct RowSource {
    const unsigned char *(*row)(void *user, uint32_t y) = nullptr;
    void *user = nullptr;
    const char *row_error = "cannot read the input image";
};

// Where the datastream goes: a stream, or a growing memory buffer.
struct EncodeOutput {
    FILE *fp = nullptr;
    std::vector<unsigned char> *memory = nullptr;
};

struct EncodeResult {
    bool ok = false;
    std::string error;
    std::vector<std::string> warnings;
    uint64_t bytes = 0;  // written
    int write_errno = 0;  // why the stream refused the data, when it did
};

EncodeResult encode_png(const EncodeLayout &layout, const EncodeSettings &settings,
                        const ChunkSource &chunks, const RowSource &rows,
                        const EncodeOutput &output, Progress *progress = nullptr);

}  // namespace lumora_tool

#endif
