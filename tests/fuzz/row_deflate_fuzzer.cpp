// Fuzz target of the writer's own deflate encoder for filtered rows: the
// input's first bytes choose the pixel size, the row length and a shape
// (the bytes as they are; stretched into runs; each byte repeated at a
// distance the input names, up to the window; a row pattern repeated
// with changes), the rest is the data.  The stream must inflate with zlib
// to exactly the data, within the window its header declares, and come
// out the same a second time; anything else aborts.  Built as a libFuzzer
// target with clang (-DLUMORA_FUZZ=ON), and otherwise as a replay program
// that the test suite runs over the corpus.
#include "write/row_deflate.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The data of the chosen shape, at most 1 MiB.
Bytes shape(unsigned kind, size_t distance, const uint8_t *data, size_t size) {
    Bytes out;
    switch (kind) {
    case 0: out.assign(data, data + size); break;
    case 1:  // runs: each byte repeated by the next byte's count
        for (size_t i = 0; i + 1 < size && out.size() < (1u << 20); i += 2)
            out.insert(out.end(), size_t{data[i + 1]} * 4 + 1, data[i]);
        break;
    case 2:  // long matches at `distance`
        out.assign(data, data + size);
        while (out.size() < 4 * distance + 1000 && out.size() < (1u << 20) && !out.empty()) {
            const size_t from = out.size() > distance ? out.size() - distance : 0;
            for (size_t k = 0; k < 700 && out.size() < (1u << 20); ++k) out.push_back(out[from + k % distance]);
            out.push_back(static_cast<unsigned char>(out.size()));
        }
        break;
    default:  // rows: the input as one row, repeated with one byte changed each time
        for (size_t r = 0; r < 64 && size != 0; ++r) {
            out.insert(out.end(), data, data + size);
            out[out.size() - 1 - r % size] ^= static_cast<unsigned char>(r);
        }
        break;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    const unsigned bpp = 1 + (data[0] & 7);
    const unsigned kind = (data[0] >> 3) & 3;
    const size_t row = (size_t{data[1]} << 8 | data[2]) % 40000;
    const size_t distance = 1 + ((size_t{data[3]} << 7) % 32768);
    const Bytes in = shape(kind, distance, data + 4, size - 4);
    static std::vector<unsigned char> scratch(lumora::write::row_deflate_scratch_size());
    Bytes out(lumora::write::row_deflate_bound(in.size())), again(out.size());
    const size_t n = lumora::write::row_deflate(in.data(), in.size(), row, bpp, out.data(),
                                                out.size(), scratch.data());
    const size_t m = lumora::write::row_deflate(in.data(), in.size(), row, bpp, again.data(),
                                                again.size(), scratch.data());
    if (n == 0 || n != m || std::memcmp(out.data(), again.data(), n) != 0) {
        std::fprintf(stderr, "row_deflate failed or differs the second time (%zu, %zu)\n", n, m);
        std::abort();
    }
    // Inflated with no more window than the header declares.
    z_stream z{};
    if (inflateInit2(&z, (out[0] >> 4) + 8) != Z_OK) std::abort();
    Bytes back(in.size() + 1);
    z.next_in = out.data();
    z.avail_in = static_cast<uInt>(n);
    z.next_out = back.data();
    z.avail_out = static_cast<uInt>(back.size());
    const int r = inflate(&z, Z_FINISH);
    const bool same = r == Z_STREAM_END && z.total_out == in.size() && z.avail_in == 0 &&
                      (in.empty() || std::memcmp(back.data(), in.data(), in.size()) == 0);
    inflateEnd(&z);
    if (!same) {
        std::fprintf(stderr, "row_deflate's stream does not inflate to its data (%d)\n", r);
        std::abort();
    }
    return 0;
}
