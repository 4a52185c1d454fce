// A small PNG encoder for tests: random or given samples of any colour type,
// bit depth and interlace, with optional PLTE, tRNS, bKGD and sBIT, written
// with filter type 0 and zlib.  Independent of the codec.
#ifndef LUMORA_TESTS_PNG_ENCODE_H
#define LUMORA_TESTS_PNG_ENCODE_H

#include <cstdint>
#include <vector>

namespace lumora_test {

struct ImageSpec {
    uint32_t width = 1, height = 1;
    int bit_depth = 8, color_type = 0, interlace = 0;
    bool trns = false;   // tRNS: palette alphas, or the first pixel's colour as the key
    bool bkgd = false;   // bKGD with a mid value
    bool sbit = false;   // sBIT one below the depth
    uint32_t seed = 1;   // random samples
    // Shape of the image data, for tests of the row decoder:
    uint32_t idat_chunk = 0;   // at most this many bytes per IDAT chunk (0: one chunk)
    uint32_t rows_missing = 0; // the zlib stream ends properly this many rows early
    bool cut_stream = false;   // the compressed data stops halfway, then IEND
    std::vector<unsigned char> after_stream;  // bytes after the zlib stream, in its last IDAT
    uint32_t bytes_missing = 0;  // the zlib stream ends properly this many bytes early
    std::vector<unsigned char> extra_data;   // inflated bytes beyond the image's rows
    int filter_method = 0;       // the IHDR filter method byte
};

// Samples of the image, one uint16 per channel, pixels row-major.
std::vector<uint16_t> image_samples(const ImageSpec &spec);
// The whole datastream for those samples.
std::vector<unsigned char> encode_png(const ImageSpec &spec);
int channels_of(int color_type);

}  // namespace lumora_test

#endif
