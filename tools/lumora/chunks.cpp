/*
 * Reads a PNG stream chunk by chunk without decoding it and records what is stored there.
 * walk_chunks checks the signature, then for each chunk reads the header, runs the data through
 * the CRC and compares the stored value. It stops at IEND or at the first damage that hides where
 * the next chunk begins, leaving the reason in `problem`. The bytes that remain are then counted,
 * so the file size is complete even after an early stop.
 */
#include "tools/lumora/chunks.h"

#include "core/png.h"

#include <cstring>

namespace lumora_tool {

namespace {

uint32_t be32(const unsigned char *p) {
    // PNG integers are big-endian: 00 00 01 02 gives 258. The casts come before the shifts because
    // a top byte of 0x80 or more would overflow a signed int.
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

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

}  // namespace

ChunkWalk walk_chunks(FILE *fp) {
    ChunkWalk walk;
    std::rewind(fp);
    unsigned char sig[8];
    size_t got = std::fread(sig, 1, 8, fp);
    walk.file_size = got;
    walk.signature_ok = got == 8 && png_sig_cmp(sig, 0, 8) == 0;
    if (!walk.signature_ok) {
        walk.problem = got < 8 ? "the file is shorter than a PNG signature" : "no PNG signature";
    }
    // Counts the bytes consumed so far. An IHDR with 13 data bytes at offset 8 moves it to 16, 29
    // and 33, the offset of the next chunk.
    uint64_t pos = got;
    bool ended = false;
    while (walk.signature_ok && !ended) {
        unsigned char head[8];
        size_t n = std::fread(head, 1, 8, fp);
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
        // PNG limits a length to 2^31 - 1. Beyond that the next header cannot be located, so the
        // walk ends here.
        if (e.length > 0x7fffffffu) {
            e.complete = false;
            walk.chunks.push_back(e);
            walk.problem = "chunk " + e.name + " has an invalid length";
            break;
        }
        uLong crc = crc32(0L, Z_NULL, 0);
        // The CRC covers the type and the data but not the length field.
        crc = crc32(crc, head + 4, 4);
        unsigned char buf[65536];
        uint32_t left = e.length;
        while (left > 0) {
            size_t want = left < sizeof buf ? left : sizeof buf;
            size_t r = std::fread(buf, 1, want, fp);
            crc = crc32(crc, buf, (uInt)r);
            pos += r;
            left -= (uint32_t)r;
            // A short read leaves `left` above zero, which the test below takes as a file that
            // ends inside the chunk.
            if (r < want) break;
        }
        unsigned char stored[4];
        size_t r = left == 0 ? std::fread(stored, 1, 4, fp) : 0;
        pos += r;
        if (left != 0 || r < 4) {
            e.complete = false;
            walk.chunks.push_back(e);
            walk.problem = "the file ends inside chunk " + e.name;
            break;
        }
        // A mismatch is only recorded. The length was still usable, so the walk goes on.
        e.crc_ok = be32(stored) == (uint32_t)crc;
        walk.chunks.push_back(e);
        if (std::memcmp(head + 4, "IEND", 4) == 0) ended = true;
    }
    // The rest of the file, counted without keeping it.
    unsigned char buf[65536];
    size_t n;
    uint64_t rest = 0;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) rest += n;
    walk.file_size = pos + rest;
    // Without IEND the remaining bytes are not trailing data, so they count only towards the file
    // size.
    if (ended) walk.trailing_bytes = rest;
    std::rewind(fp);
    return walk;
}

}  // namespace lumora_tool
