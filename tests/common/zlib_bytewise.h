// The strictest check of a zlib stream: inflated with the window its
// header declares, one output byte per call.
#ifndef LUMORA_TESTS_COMMON_ZLIB_BYTEWISE_H
#define LUMORA_TESTS_COMMON_ZLIB_BYTEWISE_H

#include <string>
#include <vector>

namespace lumora_test {

// Inflates `stream` into *out.  False, with zlib's message (or "bytes
// after the stream"), when it fails, does not end, or does not end at the
// end of `stream`.
bool inflate_bytewise(const std::vector<unsigned char> &stream, std::vector<unsigned char> *out,
                      std::string *message);

}  // namespace lumora_test

#endif
