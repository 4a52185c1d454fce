// A whole-image decode through the public interface, for conformance and
// description tests: the canonical read loop with a memory source.
#ifndef LUMORA_TESTS_DECODE_H
#define LUMORA_TESTS_DECODE_H

#include "tests/common/memory_source.h"
#include "core/png.h"
#include "tests/common/fixture.h"

#include <string>
#include <vector>

namespace lumora_test {

enum class Mode {
    Raw,    // the file's own samples, interlacing undone
    Rgba8,  // expand, tRNS to alpha, 16 to 8 bits, gray to RGB, opaque filler
};
enum class Via {
    Image,  // png_read_image
    Rows,   // png_read_row for every row of every pass
};

struct Decoded {
    bool ok = false;
    std::string error;                 // the error message when !ok
    std::vector<std::string> warnings;
    uint32_t width = 0, height = 0;
    int bit_depth = 0, color_type = 0, interlace = 0, channels = 0;
    uint32_t rowbytes = 0;             // png_get_rowbytes after png_read_update_info
    std::vector<unsigned char> pixels; // height * rowbytes
};

// The Rgba8 requests: expand, tRNS to alpha, 16 to 8 bits, gray to RGB,
// opaque filler.
void request_rgba8(png_struct *ctx);

// Decodes `file` held in memory.  `alloc`, when given, becomes the
// context's allocator.
Decoded decode_png(const std::vector<unsigned char> &file, Mode mode, Via via = Via::Image,
                   AllocCounter *alloc = nullptr);

// Read callback over a memory buffer that raises the error "cut" instead of
// delivering byte `cut` or any after it (io_ptr is a CutSource).
struct CutSource {
    const std::vector<unsigned char> *data;
    size_t pos;
    size_t cut;
};
void cut_read(png_struct *ctx, unsigned char *out, size_t length);

}  // namespace lumora_test

#endif
