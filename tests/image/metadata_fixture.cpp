/*
 * Builds a small palette PNG and splices metadata chunks into it one at a time. Each insertion
 * makes a whole new file that replaces `png`, so the next one works on the result, and the anchor
 * chunk named in each call decides where the new chunk lands. Chunk order matters in PNG: gAMA and
 * cHRM go ahead of PLTE, while hIST must stand between PLTE and IDAT. The metadata tests spell out
 * these same values, so a change here needs a matching change there.
 */
#include "tests/image/metadata_fixture.h"

#include "tests/common/png_chunks.h"
#include "tests/common/png_encode.h"

#include <string>

namespace lumora_test {

namespace {

std::vector<unsigned char> bytes(const std::string &s) { return {s.begin(), s.end()}; }

// A literal with its embedded NULs.
#define LITERAL(text) std::string(text, sizeof(text) - 1)

// PNG integers are stored with the high byte first: 45455 is 0xB18F and becomes 0, 0, 0xB1, 0x8F.
std::vector<unsigned char> be32s(std::initializer_list<uint32_t> values) {
    std::vector<unsigned char> out;
    for (uint32_t v : values)
        for (int s = 24; s >= 0; s -= 8) out.push_back((unsigned char)(v >> s));
    return out;
}

}  // namespace

std::vector<unsigned char> metadata_png(int interlace) {
    ImageSpec s;
    s.width = 9;
    s.height = 7;
    s.bit_depth = 4;
    s.color_type = 3;
    s.interlace = interlace;
    s.trns = true;
    s.bkgd = true;
    s.sbit = true;
    s.seed = 5;
    std::vector<unsigned char> png = encode_png(s);
    auto before_plte = [&](const std::string &type, std::vector<unsigned char> data) {
        png = insert_chunk(png, "PLTE", RawChunk{type, std::move(data), false});
    };
    // gAMA and cHRM hold their values times 100000, so 45455 means 0.45455.
    before_plte("gAMA", be32s({45455}));
    before_plte("cHRM", be32s({31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000}));
    // hIST: entry i counts i + 1, one per palette entry.
    std::vector<RawChunk> chunks = split_chunks(png);
    // A PLTE entry takes three bytes.
    const size_t entries = chunks[find_chunk(chunks, "PLTE")].data.size() / 3;
    std::vector<unsigned char> hist;
    // Each count is a 16-bit number. A 4-bit image has at most 16 entries, so the high byte can
    // stay 0.
    for (size_t i = 0; i < entries; ++i) hist.insert(hist.end(), {0, (unsigned char)(i + 1)});
    png = insert_chunk(png, "IDAT", RawChunk{"hIST", hist, false});
    // sPLT "shades", depth 8: two entries of red, green, blue, alpha and a
    // two-byte frequency.
    std::vector<unsigned char> splt = bytes(LITERAL("shades\0\x08"));
    splt.insert(splt.end(), {10, 20, 30, 255, 0, 7, 40, 50, 60, 128, 1, 0});
    png = insert_chunk(png, "IDAT", RawChunk{"sPLT", splt, false});
    png = insert_chunk(png, "IDAT", RawChunk{"pHYs", {0, 0, 0x0b, 0x13, 0, 0, 0x0b, 0x13, 1}, false});
    // The cast gives -3 as 0xFFFFFFFD, the two's complement form that oFFs stores.
    std::vector<unsigned char> offs = be32s({5, (uint32_t)-3});
    offs.push_back(0);
    png = insert_chunk(png, "IDAT", RawChunk{"oFFs", offs, false});
    png = insert_chunk(png, "IDAT", RawChunk{"tEXt", bytes(LITERAL("Title\0A tree")), false});
    // The first NUL ends the key, the second is the compression method.
    std::vector<unsigned char> z = bytes(LITERAL("Comment\0\0"));
    std::vector<unsigned char> zs = zlib_compress("compressed words");
    z.insert(z.end(), zs.begin(), zs.end());
    png = insert_chunk(png, "IDAT", RawChunk{"zTXt", z, false});
    png = insert_chunk(png, "IDAT",
                       RawChunk{"iTXt", bytes(LITERAL("Author\0\0\0de\0Autor\0J\xc3\xb6rg")),
                                false});
    png = insert_chunk(png, "IDAT", RawChunk{"ruSt", {1, 2, 3, 4}, false});
    // After the key come compression flag 1, method 0, the language and an empty translated key.
    std::vector<unsigned char> it = bytes(LITERAL("Description\0\1\0en\0\0"));
    std::vector<unsigned char> its = zlib_compress("a long description, squeezed");
    it.insert(it.end(), its.begin(), its.end());
    // Anchoring at IEND puts the chunk after the image data.
    png = insert_chunk(png, "IEND", RawChunk{"iTXt", it, false});
    png = insert_chunk(png, "IEND", RawChunk{"tIME", {0x07, 0xe6, 12, 31, 23, 59, 58}, false});
    return png;
}

}  // namespace lumora_test
