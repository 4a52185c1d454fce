// Text as the chunks hold it, for what the tool shows and takes: tEXt and
// zTXt hold Latin-1, iTXt holds UTF-8 (the one-call layer reads and writes
// the chunks themselves).
#ifndef LUMORA_TOOL_TEXT_CHUNKS_H
#define LUMORA_TOOL_TEXT_CHUNKS_H

#include <cstddef>
#include <string>

namespace lumora_tool {

std::string latin1_to_utf8(const std::string &latin1);
// False when `utf8` is not valid UTF-8 or holds a character beyond U+00FF.
bool utf8_to_latin1(const std::string &utf8, std::string &latin1);
bool valid_utf8(const std::string &text);
// The length of the valid UTF-8 sequence at `s[i]` (0 when none starts
// there), with its code point in `code_point` when given.
size_t utf8_sequence_length(const std::string &s, size_t i, long *code_point = nullptr);

// A keyword of 1 to 79 Latin-1 printable characters (32..126, 161..255)
// without leading, trailing or doubled spaces; `why` says what is wrong.
bool keyword_ok(const std::string &latin1, std::string &why);

}  // namespace lumora_tool

#endif
