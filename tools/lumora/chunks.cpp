/*
 * Reads a PNG's chunk structure without decoding pixels. Both walk_chunks overloads wrap their
 * input in a Source and run the same walk, which checks the signature, then takes header, data and
 * CRC of one chunk after another until IEND or the first structural problem. A CRC mismatch is
 * only recorded on its entry. The remaining bytes are then counted, so the file size covers them
 * even after an early stop.
 */
#include "tools/lumora/chunks.h"

#include "core/png.h"

#include <cstring>

namespace lumora_tool {

namespace {

uint32_t be32(const unsigned char *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Bytes other than ASCII letters become escapes, so a damaged type cannot put control characters
// into messages. The result can be longer than four characters: a digit 1 alone turns into \x31.
std::string printable_name(const unsigned char *type) {
    std::string out;
    for (int i = 0; i < 4; ++i) {
        unsigned char c = type[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out += (char)c;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// Reads the walk's bytes from a stream or from memory.
struct Source {
    // A non-null fp selects the stream; data, size and pos serve only the memory case. Either way
    // a count below n tells the walk that the input has run out.
    FILE *fp;
    const unsigned char *data;
    size_t size, pos;
    size_t read(unsigned char *out, size_t n) {
        if (fp != nullptr) return std::fread(out, 1, n, fp);
        size_t left = size - pos;
        if (n > left) n = left;
        std::memcpy(out, data + pos, n);
        pos += n;
        return n;
    }
};

ChunkWalk walk(Source &src) {
    ChunkWalk walk;
    unsigned char sig[8];
    size_t got = src.read(sig, 8);
    walk.file_size = got;
    walk.signature_ok = got == 8 && png_sig_cmp(sig, 0, 8) == 0;
    if (!walk.signature_ok) {
        walk.problem = got < 8 ? "the file is shorter than a PNG signature" : "no PNG signature";
    }
    uint64_t pos = got;
    bool ended = false;
    while (walk.signature_ok && !ended) {
        unsigned char head[8];
        size_t n = src.read(head, 8);
        if (n == 0) {
            walk.problem = "the file ends before IEND";
            break;
        }
        ChunkEntry e;
        e.offset = pos;
        if (n < 8) {
            e.name = n > 4 ? printable_name(head + 4) : std::string("????");
            e.complete = false;
            walk.chunks.push_back(e);
            walk.problem = "the file ends inside a chunk header";
            pos += n;
            break;
        }
        e.length = be32(head);
        e.name = printable_name(head + 4);
        pos += 8;
        // PNG limits lengths to 2^31-1. Beyond that the next chunk cannot be located, so the walk
        // ends; pos already includes the 8 header bytes, which keeps the file size right.
        if (e.length > 0x7fffffffu) {
            e.complete = false;
            walk.chunks.push_back(e);
            walk.problem = "chunk " + e.name + " has an invalid length";
            break;
        }
        uLong crc = crc32(0L, Z_NULL, 0);
        crc = crc32(crc, head + 4, 4);
        unsigned char buf[65536];
        uint32_t left = e.length;
        while (left > 0) {
            // Data passes through in blocks, so memory use does not depend on the length: 100000
            // bytes are read as 65536 and then 34464.
            size_t want = left < sizeof buf ? left : sizeof buf;
            size_t r = src.read(buf, want);
            crc = crc32(crc, buf, (uInt)r);
            pos += r;
            left -= (uint32_t)r;
            if (r < want) break;
        }
        unsigned char stored[4];
        // The CRC field is read only after all the data arrived; a short read of either marks the
        // chunk incomplete.
        size_t r = left == 0 ? src.read(stored, 4) : 0;
        pos += r;
        if (left != 0 || r < 4) {
            e.complete = false;
            walk.chunks.push_back(e);
            walk.problem = "the file ends inside chunk " + e.name;
            break;
        }
        e.crc_ok = be32(stored) == (uint32_t)crc;
        walk.chunks.push_back(e);
        if (std::memcmp(head + 4, "IEND", 4) == 0) ended = true;
    }
    // The rest of the file, counted without keeping it.
    unsigned char buf[65536];
    size_t n;
    uint64_t rest = 0;
    while ((n = src.read(buf, sizeof buf)) > 0) rest += n;
    walk.file_size = pos + rest;
    // Without IEND the remaining bytes are not trailing data, and the count stays 0.
    if (ended) walk.trailing_bytes = rest;
    return walk;
}

}  // namespace

// Needs a stream that can seek, because it rewinds before and after the walk.
ChunkWalk walk_chunks(FILE *fp) {
    std::rewind(fp);
    Source src{fp, nullptr, 0, 0};
    ChunkWalk w = walk(src);
    std::rewind(fp);
    return w;
}

ChunkWalk walk_chunks(const unsigned char *data, size_t size) {
    Source src{nullptr, data, size, 0};
    return walk(src);
}

// Offsets count from the file start: IHDR's length at 8, its type at 12, its data from 16. The CRC
// and the depth and colour values are not checked here. A zero dimension returns false with out
// already filled.
bool parse_png_header(const unsigned char *b, size_t size, PngHeader &out) {
    if (size < kPngHeaderBytes || png_sig_cmp(b, 0, 8) != 0 || be32(b + 8) != 13 ||
        std::memcmp(b + 12, "IHDR", 4) != 0)
        return false;
    out.width = be32(b + 16);
    out.height = be32(b + 20);
    out.bit_depth = b[24];
    out.color_type = b[25];
    out.interlace = b[28];
    return out.width != 0 && out.height != 0 && out.width <= 0x7fffffffu && out.height <= 0x7fffffffu;
}

// The comparison is case-sensitive. Types missing from the table, such as iTXt and acTL, count as
// unknown.
bool known_chunk(const std::string &name) {
    static const char *const known[] = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "cHRM", "gAMA",
                                        "iCCP", "sBIT", "sRGB", "tEXt", "zTXt", "bKGD", "hIST",
                                        "pHYs", "sPLT", "tIME", "oFFs", "pCAL", "sCAL",
                                        "cICP", "mDCV", "cLLI", "eXIf", "mDCv", "cLLi"};
    for (const char *k : known)
        if (name == k) return true;
    return false;
}

}  // namespace lumora_tool
