// Shared pieces of the one-call layer's tests: generated files, a failing
// allocator, and decoding through lumora_decode into a vector.
#ifndef LUMORA_TESTS_IMAGE_SUPPORT_H
#define LUMORA_TESTS_IMAGE_SUPPORT_H

#include "image/lumora/image.h"
#include "tests/common/fixture.h"
#include "tests/common/png_encode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumora_test {

// An allocator table over `counter`: it counts live blocks and fails from
// call `fail_at` on.
lumora_allocator counting_allocator(AllocCounter *counter);

struct Decoded1 {
    lumora_status status = LUMORA_INVALID_ARGUMENT;
    std::string message;
    lumora_image image{};
    std::vector<unsigned char> pixels;  // rows packed at image.stride
};

// lumora_decode of `file` with `options` (defaults when null); the
// image's pixels are copied out and the image freed.
Decoded1 decode_with(const std::vector<unsigned char> &file, const lumora_decode_options *options);
Decoded1 decode_as(const std::vector<unsigned char> &file, lumora_format format);

std::string spec_name(const ImageSpec &spec);

}  // namespace lumora_test

#endif
