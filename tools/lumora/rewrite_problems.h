// What a rewrite of a file would lose or change, found from the decoder's
// warnings (each placed on the chunk the reader was in) and the chunk walk:
// a chunk the reader rejected, which --fix drops; damage in the image data
// the decoder worked around, which --fix repairs by writing the image as
// decoded; damage no rewrite mends.  Chunks the reader skipped only for its
// caps are no problem as long as the tool's own budget holds them (the
// rewrite copies them as stored): the caps are raised to that budget, and a
// chunk beyond it is a problem that names the budget.
#ifndef LUMORA_TOOL_REWRITE_PROBLEMS_H
#define LUMORA_TOOL_REWRITE_PROBLEMS_H

#include "tools/lumora/chunks.h"
#include "tools/lumora/read_png.h"

#include <string>
#include <vector>

namespace lumora_tool {

struct Problem {
    std::string text;
    long chunk = -1;     // the input chunk to drop, or -1
    bool image = false;  // the image is rewritten from the decoded pixels
    bool fixable = true;
    bool rename = false; // a draft-era chunk name: --fix writes the final name
};

// "zTXt chunk at byte 33: " and the message, without the chunk name the
// library may have put in front of it.
std::string about_chunk(const ChunkEntry &c, const std::string &message);

// The problems of a file the decoder has read to its end.
// Warnings that a chunk's data passed the reader's caps name `cap_reason`
// (the limit that set the caps).
std::vector<Problem> problems_of(const ReadResult &d, const ChunkWalk &walk,
                                 const std::string &cap_reason);

// The reason a file is kept: the first problem, how many more, and whether
// --fix would rewrite it.
std::string kept_reason(const std::vector<Problem> &problems, bool fix);

// One line per chunk --fix drops and per repair it makes.
std::vector<std::string> fix_lines(const std::vector<Problem> &problems, const ChunkWalk &walk);

}  // namespace lumora_tool

#endif
