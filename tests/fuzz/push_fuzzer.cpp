// Fuzz target of the push reader: one input is read by the sequential
// reader and pushed to the progressive reader in pieces whose sizes come
// from the input's last bytes (for a PNG, its IEND CRC), as stored and with
// colour transformations; any difference in rows or outcome aborts.  Built
// as a libFuzzer target with clang (-DLUMORA_FUZZ=ON), and otherwise as a
// replay program that the test suite runs over the corpus.
#include "tests/common/push_equivalence.h"

#include <cstdio>
#include <cstdlib>

using namespace lumora_test;

namespace {

// Piece ends drawn from a generator seeded by the input's last bytes: runs
// of pieces of 1 to `longest` bytes.
std::vector<size_t> cuts_from(const uint8_t *data, size_t size) {
    uint32_t seed = 0;
    for (size_t i = size >= 4 ? size - 4 : 0; i < size; ++i) seed = (seed << 8) | data[i];
    static const size_t kLongest[] = {1, 7, 64, 4096};
    const size_t longest = kLongest[seed & 3];
    std::vector<size_t> cuts;
    size_t at = 0;
    uint32_t state = seed | 1;
    while (cuts.size() < 100000) {
        state = state * 1664525u + 1013904223u;
        at += 1 + (state >> 8) % longest;
        if (at >= size) break;
        cuts.push_back(at);
    }
    return cuts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<unsigned char> file(data, data + size);
    const std::vector<size_t> cuts = cuts_from(data, size);
    for (int variant = 0; variant < 2; ++variant) {
        ReadSetup setup;
        setup.fuzz_limits = true;
        setup.keep_unknown = true;
        setup.rgba8 = variant == 1;
        const Observed seq = read_sequential(file, setup);
        const Observed push = read_pushed(file, setup, cuts);
        const std::string d = difference(seq, push, false);
        if (!d.empty()) {
            std::fprintf(stderr, "push and sequential readers differ (variant %d): %s\n", variant,
                         d.c_str());
            std::abort();
        }
    }
    return 0;
}
