/*
 * Builds the small PNG files and single chunks that the tool tests feed to lumora. The damaged
 * files start from clean_png(), which is split into chunks, has one CRC marked as wrong and is
 * joined again, so they differ from the clean file in that CRC alone.
 */
#include "tests/tools/crafted.h"

#include "tests/common/png_chunks.h"
#include "tests/common/png_encode.h"

namespace lumora_tool_test {

namespace {

std::vector<unsigned char> with_bad_crc(const char *type) {
    std::vector<lumora_test::RawChunk> chunks = lumora_test::split_chunks(clean_png());
    chunks[lumora_test::find_chunk(chunks, type)].bad_crc = true;
    return lumora_test::join_chunks(chunks);
}

}  // namespace

std::vector<unsigned char> clean_png() {
    lumora_test::ImageSpec spec;
    spec.width = spec.height = 8;
    spec.color_type = 2;
    // bad_ancillary_crc_png() looks this chunk up and marks it, so the clean file must contain it.
    spec.sbit = true;
    return lumora_test::encode_png(spec);
}

lumora_test::RawChunk raw_chunk(const std::string &type, const std::string &data, bool bad_crc) {
    lumora_test::RawChunk c;
    c.type = type;
    c.data.assign(data.begin(), data.end());
    c.bad_crc = bad_crc;
    return c;
}

std::string be32(uint32_t v) {
    return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}

lumora_test::RawChunk ihdr_chunk(uint32_t width, uint32_t height, int bit_depth, int color_type,
                                 int interlace) {
    // 4 + 4 + 5 = 13 bytes. The two zeros are the compression and filter methods; the braces keep
    // them as characters, not as an end of string.
    return raw_chunk("IHDR", be32(width) + be32(height) +
                                 std::string{(char)bit_depth, (char)color_type, 0, 0, (char)interlace});
}

ChunkList ancillary_of(const std::vector<unsigned char> &png) {
    ChunkList out;
    // A lower-case first letter marks an ancillary chunk: sBIT is kept, IHDR is not.
    for (const lumora_test::RawChunk &c : lumora_test::split_chunks(png))
        if (c.type[0] >= 'a') out.emplace_back(c.type, c.data);
    return out;
}

std::vector<unsigned char> bad_ancillary_crc_png() { return with_bad_crc("sBIT"); }
std::vector<unsigned char> bad_idat_crc_png() { return with_bad_crc("IDAT"); }

}  // namespace lumora_tool_test
