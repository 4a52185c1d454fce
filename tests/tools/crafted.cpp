#include "tests/tools/crafted.h"

#include "tests/common/png_encode.h"

#include <cstring>

namespace lumora_tool_test {

size_t chunk_offset(const std::vector<unsigned char> &png, const char *name) {
    size_t pos = 8;
    while (pos + 12 <= png.size()) {
        size_t len = (size_t)png[pos] << 24 | (size_t)png[pos + 1] << 16 | (size_t)png[pos + 2] << 8 | png[pos + 3];
        if (std::memcmp(&png[pos + 4], name, 4) == 0) return pos;
        pos += 12 + len;
    }
    return 0;
}

namespace {

std::vector<unsigned char> with_bad_crc(const char *name) {
    std::vector<unsigned char> png = clean_png();
    size_t at = chunk_offset(png, name);
    size_t len = (size_t)png[at + 2] << 8 | png[at + 3];
    png[at + 8 + len] ^= 0x55;  // first CRC byte
    return png;
}

}  // namespace

std::vector<unsigned char> clean_png() {
    lumora_test::ImageSpec spec;
    spec.width = spec.height = 8;
    spec.color_type = 2;
    spec.sbit = true;
    return lumora_test::encode_png(spec);
}

std::vector<unsigned char> bad_ancillary_crc_png() { return with_bad_crc("sBIT"); }
std::vector<unsigned char> bad_idat_crc_png() { return with_bad_crc("IDAT"); }

}  // namespace lumora_tool_test
