// SHA-256 of a byte buffer, as lowercase hex, for comparing decodes with
// the corpus reference hashes.
#ifndef LUMORA_TESTS_SHA256_H
#define LUMORA_TESTS_SHA256_H

#include <cstddef>
#include <string>

namespace lumora_test {
std::string sha256_hex(const unsigned char *data, size_t length);
}

#endif
