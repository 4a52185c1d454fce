// Carrying the chunks of a file that is being rewritten over to the new
// file: the layout chunks (PLTE, tRNS, bKGD, sBIT, hIST) from the reduced
// image, every other chunk from the records the reader filled, in the same
// place before or after the image data, unless the user strips it.
#ifndef LUMORA_TOOL_CHUNK_COPY_H
#define LUMORA_TOOL_CHUNK_COPY_H

#include "core/png.h"
#include "tools/lumora/image.h"

#include <set>
#include <string>

namespace lumora_tool {

// Which ancillary chunks to drop: chunk names, or "text" (tEXt, zTXt,
// iTXt), "time" (tIME), "unknown" (chunks the library does not know),
// "all" (every ancillary chunk except tRNS, which carries pixels).
struct StripSet {
    std::set<std::string> names;
    bool unknown = false;
    bool all = false;
    bool drops(const char *name, bool is_unknown) const;
};

// Parses a --strip value; false with the reason in `error`.
bool parse_strip(const std::string &list, StripSet &out, std::string &error);

struct ChunkCopy {
    png_struct *read_ctx;
    png_info *read_info;   // chunks before the image data
    png_info *read_end;    // chunks after it
    const Image *image;    // the layout chunks, as reduced
    std::set<std::string> present;  // chunk names found in the file
    StripSet strip;
    bool layout_changed;   // unknown chunks that are not safe to copy are dropped
};

// ChunkSource callbacks; `user` is a ChunkCopy.
void copy_chunks_before(png_struct *ctx, png_info *info, void *user);
void copy_chunks_after(png_struct *ctx, png_info *info, void *user);

}  // namespace lumora_tool

#endif
