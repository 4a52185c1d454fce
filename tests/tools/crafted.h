// Small PNG files for the tool tests, made with the test encoder and then
// damaged on purpose.
#ifndef LUMORA_TESTS_TOOLS_CRAFTED_H
#define LUMORA_TESTS_TOOLS_CRAFTED_H

#include "tests/common/png_chunks.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lumora_tool_test {

// A clean 8x8 8-bit RGB file with an sBIT chunk.
std::vector<unsigned char> clean_png();
// The same with the sBIT chunk's CRC wrong: decodes with a warning.
std::vector<unsigned char> bad_ancillary_crc_png();
// The same with the IDAT chunk's CRC wrong: fails with "IDAT: CRC error".
std::vector<unsigned char> bad_idat_crc_png();

// A chunk of `type` holding `data`.
lumora_test::RawChunk raw_chunk(const std::string &type, const std::string &data, bool bad_crc = false);
// Four bytes, big-endian.
std::string be32(uint32_t v);
// The ancillary chunks of a datastream, type and data, in order.
using ChunkList = std::vector<std::pair<std::string, std::vector<unsigned char>>>;
ChunkList ancillary_of(const std::vector<unsigned char> &png);

// An IHDR chunk.
lumora_test::RawChunk ihdr_chunk(uint32_t width, uint32_t height, int bit_depth, int color_type,
                                 int interlace = 0);

}  // namespace lumora_tool_test

#endif
