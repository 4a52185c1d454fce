/*
 * Builds the small PNG files of the tool tests in memory: one clean image is encoded, and the
 * damaged ones are made by splitting it into chunks, marking one chunk's CRC as bad and joining
 * them again.
 */
#include "tests/tools/crafted.h"

#include "tests/common/png_chunks.h"
#include "tests/common/png_encode.h"

namespace lumora_tool_test {

namespace {

std::vector<unsigned char> with_bad_crc(const char *type) {
    std::vector<lumora_test::RawChunk> chunks = lumora_test::split_chunks(clean_png());
    // The type must be present in clean_png(), since the index found is used unchecked.
    chunks[lumora_test::find_chunk(chunks, type)].bad_crc = true;
    return lumora_test::join_chunks(chunks);
}

}  // namespace

std::vector<unsigned char> clean_png() {
    lumora_test::ImageSpec spec;
    spec.width = spec.height = 8;
    spec.color_type = 2;
    // Gives the file the sBIT chunk that bad_ancillary_crc_png() damages.
    spec.sbit = true;
    return lumora_test::encode_png(spec);
}

std::vector<unsigned char> bad_ancillary_crc_png() { return with_bad_crc("sBIT"); }
std::vector<unsigned char> bad_idat_crc_png() { return with_bad_crc("IDAT"); }

}  // namespace lumora_tool_test
