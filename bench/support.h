// Pieces the benchmark programs share: the read callback over a file held
// in memory and the files to run on.
#ifndef LUMORA_BENCH_SUPPORT_H
#define LUMORA_BENCH_SUPPORT_H

#include "core/png.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace lumora_bench {

struct Source {
    const unsigned char *data;
    size_t size, pos;
};

// io_ptr is a Source.
inline void read_mem(png_struct *ctx, unsigned char *out, size_t n) {
    auto *s = static_cast<Source *>(png_get_io_ptr(ctx));
    if (s->size - s->pos < n) png_error(ctx, "Read Error");
    std::memcpy(out, s->data + s->pos, n);
    s->pos += n;
}

// The files named on the command line (after the benchmark library took
// its options), or `defaults` when there are none.
inline std::vector<std::string> input_files(int argc, char **argv,
                                            std::vector<std::string> (*defaults)()) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) files.push_back(argv[i]);
    if (files.empty()) files = defaults();
    return files;
}

}  // namespace lumora_bench

#endif
