// zlib's inflate and the codec's own streaming inflater run side by side on
// one stream, call for call, with the same input pieces and output windows.
#ifndef LUMORA_TESTS_COMMON_INFLATE_COMPARE_H
#define LUMORA_TESTS_COMMON_INFLATE_COMPARE_H

#include <cstddef>
#include <string>
#include <vector>

namespace lumora_test {

// Input arrives in pieces of the sizes in `pieces` (cycled), output windows
// have the sizes in `windows` (cycled); a call is made whenever there is
// input and room, as the row decoder makes them, until a call returns
// anything but Z_OK or the input is used up.  Returns an empty string when
// every call gave the same result code, message, counts and bytes, else
// what differed first.
std::string compare_inflaters(const unsigned char *stream, size_t size,
                              const std::vector<unsigned> &pieces,
                              const std::vector<unsigned> &windows);

}  // namespace lumora_test

#endif
