// Checking that two PNG datastreams hold the same pixels: both are decoded
// expanded to RGBA (palette, gray and transparency expanded, 16-bit samples
// kept) and compared row by row; an 8-bit sample equals a 16-bit one whose
// two bytes are both that value.
#ifndef LUMORA_TOOL_VERIFY_H
#define LUMORA_TOOL_VERIFY_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace lumora_tool {

// `original` is read from its start; `candidate` is a memory buffer.
// False with the reason in `error` when they differ or one fails to decode.
bool same_pixels(FILE *original, const unsigned char *candidate, size_t size, std::string &error);

}  // namespace lumora_tool

#endif
