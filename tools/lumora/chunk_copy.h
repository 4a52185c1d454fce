// Carrying the chunks of a file that is being rewritten over to the new
// file.  Every chunk the new file keeps is copied as stored, in the order
// the file had it (the walk has checked its CRC), so the reader's limits on
// what it keeps in memory never cut what a copy keeps.  Only the chunks the
// image encoding makes (IHDR, IDAT, and the layout chunks PLTE, tRNS,
// bKGD, sBIT, hIST when the layout changed) come from the new encoding.
#ifndef LUMORA_TOOL_CHUNK_COPY_H
#define LUMORA_TOOL_CHUNK_COPY_H

#include "tools/lumora/chunks.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace lumora_tool {

// Which ancillary chunks to drop: chunk names, or "text" (tEXt, zTXt,
// iTXt), "time" (tIME), "unknown" (chunks the library does not know),
// "all" (every ancillary chunk except tRNS, which carries pixels, and those
// of kept_by_all).
struct StripSet {
    std::set<std::string> names;
    bool unknown = false;
    bool all = false;
    bool drops(const std::string &name) const;
};

// The chunks "all" leaves alone unless they are named too: cICP, mDCV and
// cLLI (how to show the pixels: PQ or HLG images look wrong without them)
// and eXIf (the orientation), draft-era names included.
bool kept_by_all(const std::string &name);

// Parses a --strip value; false with the reason in `error`.
bool parse_strip(const std::string &list, StripSet &out, std::string &error);

// The chunks whose contents follow the pixels' layout.
bool layout_chunk(const std::string &name);

// The restart marker, which describes the image data it comes with: it
// goes wherever the image data is encoded anew, and comes with the encoding.
inline bool image_data_marker(const std::string &name) { return name == "mARK"; }

// What becomes of each chunk of the input.
enum class ChunkFate {
    Copy,     // copied as stored
    Strip,    // named by --strip
    Drop,     // damaged or not copyable, dropped by --fix
    Rename,   // a draft-era name (mDCv, cLLi): copied under the final one by --fix
};

// The final name of a draft-era chunk name (mDCv -> mDCV, cLLi -> cLLI); any
// other name unchanged.
std::string final_name(const std::string &name);

// The new datastream: the input's chunks in their order, copied from `in`
// as the fates say.  With `encoded` (a datastream the encoder made), its
// IHDR and IDAT replace the input's, and with `new_layout` also its layout
// chunks (a new sBIT where the input had one, the others where its PLTE
// was, or else before the image data).  With `out` null only the size is
// counted.  False with the reason in `error` when the input cannot be read.
struct Assembly {
    FILE *in = nullptr;
    const ChunkWalk *walk = nullptr;
    const std::vector<ChunkFate> *fates = nullptr;
    const unsigned char *encoded = nullptr;
    const ChunkWalk *encoded_walk = nullptr;
    bool new_layout = false;
};
bool assemble(const Assembly &a, std::vector<unsigned char> *out, uint64_t &size, std::string &error);

}  // namespace lumora_tool

#endif
