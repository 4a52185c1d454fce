// Fuzz target of the codec's own streaming inflater against zlib.  The
// input is inflated by both side by side, call for call, in input pieces
// and output windows whose sizes come from its first byte (every result
// code, message, count and byte must agree); and read as a PNG by the
// sequential reader on zlib all the way and on the own inflater, and pushed
// to the progressive reader (on the own inflater), where the rows, the
// warnings and the error texts must agree.  Any difference aborts.  Built
// as a libFuzzer target with clang (-DLUMORA_FUZZ=ON), and otherwise as a
// replay program that the test suite runs over the corpus.
#include "tests/common/inflate_compare.h"
#include "tests/common/push_equivalence.h"

#include <cstdio>
#include <cstdlib>

using namespace lumora_test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    static const unsigned kPieces[] = {1, 7, 8192, 100000};
    static const unsigned kWindows[] = {1, 5, 258, 1201, 65536};
    const std::vector<unsigned> pieces = {kPieces[data[0] & 3], kPieces[(data[0] >> 2) & 3]};
    const std::vector<unsigned> windows = {kWindows[(data[0] >> 4) % 5], kWindows[(data[0] >> 5) % 5]};
    std::string d = compare_inflaters(data + 1, size - 1, pieces, windows);
    if (!d.empty()) {
        std::fprintf(stderr, "own inflater and zlib differ: %s\n", d.c_str());
        std::abort();
    }

    const std::vector<unsigned char> file(data, data + size);
    for (int variant = 0; variant < 2; ++variant) {
        ReadSetup setup;
        setup.fuzz_limits = true;
        setup.rgba8 = variant == 1;
        ReadSetup on_zlib = setup;
        on_zlib.zlib_only = true;
        const Observed zlib = read_sequential(file, on_zlib);
        d = exact_difference(zlib, read_sequential(file, setup));
        if (d.empty()) d = difference(zlib, read_pushed(file, setup, pieces_of(file.size(), 4096)), false);
        if (!d.empty()) {
            std::fprintf(stderr, "reads on the own inflater and on zlib differ (variant %d): %s\n",
                         variant, d.c_str());
            std::abort();
        }
    }
    return 0;
}
