/*
 * Takes a PNG apart into type and data pairs and writes such pairs back out as a datastream,
 * working out the length and CRC fields anew. insert_chunk is a split, a search and a join in a
 * row, so a CRC that was wrong in the PNG it is given comes out right. Two further helpers make
 * zlib streams, from a text or from a long run of zeros.
 */
#include "tests/common/png_chunks.h"

#include <zlib.h>

namespace lumora_test {
namespace {

void put32(std::vector<unsigned char> &o, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) o.push_back(static_cast<unsigned char>(v >> s));
}

uint32_t get32(const unsigned char *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

std::vector<RawChunk> split_chunks(const std::vector<unsigned char> &png) {
    std::vector<RawChunk> out;
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const uint32_t length = get32(png.data() + at);
        // The loop condition has already left room for the 12 bytes of length, type and CRC, so
        // the subtraction cannot wrap, however large the declared length.
        if (png.size() - at - 12 < length) break;
        RawChunk c;
        c.type.assign(reinterpret_cast<const char *>(png.data() + at + 4), 4);
        c.data.assign(png.begin() + at + 8, png.begin() + at + 8 + length);
        out.push_back(c);
        at += 12 + size_t(length);
    }
    return out;
}

std::vector<unsigned char> join_chunks(const std::vector<RawChunk> &chunks) {
    std::vector<unsigned char> out = {137, 80, 78, 71, 13, 10, 26, 10};
    for (const RawChunk &c : chunks) {
        put32(out, static_cast<uint32_t>(c.data.size()));
        const size_t start = out.size();
        out.insert(out.end(), c.type.begin(), c.type.end());
        out.insert(out.end(), c.data.begin(), c.data.end());
        // The CRC covers type and data but not the length, hence `start` is taken after put32;
        // flipping the lowest bit gives a value sure to mismatch.
        uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
        put32(out, static_cast<uint32_t>(crc) ^ (c.bad_crc ? 1u : 0u));
    }
    return out;
}

size_t find_chunk(const std::vector<RawChunk> &chunks, const std::string &type, size_t from) {
    for (size_t i = from; i < chunks.size(); ++i) {
        if (chunks[i].type == type) return i;
    }
    return chunks.size();
}

std::vector<unsigned char> insert_chunk(const std::vector<unsigned char> &png, const std::string &at,
                                        RawChunk chunk, bool after_run) {
    std::vector<RawChunk> chunks = split_chunks(png);
    size_t i = find_chunk(chunks, at);
    // With the run at indexes 2 to 4, i moves from 2 to 4 and then to 5, the place just behind it.
    if (after_run) {
        while (i + 1 < chunks.size() && chunks[i + 1].type == at) ++i;
        ++i;
    }
    chunks.insert(chunks.begin() + long(i), std::move(chunk));
    return join_chunks(chunks);
}

std::vector<unsigned char> chunk_header(const std::string &type, uint32_t length) {
    std::vector<unsigned char> out;
    put32(out, length);
    out.insert(out.end(), type.begin(), type.end());
    return out;
}

std::vector<unsigned char> zlib_compress(const std::string &text) {
    uLongf n = compressBound(static_cast<uLong>(text.size()));
    std::vector<unsigned char> z(n);
    compress2(z.data(), &n, reinterpret_cast<const Bytef *>(text.data()),
              static_cast<uLong>(text.size()), 6);
    z.resize(n);
    return z;
}

std::string zlib_zeros(unsigned mebibytes) {
    z_stream z{};
    deflateInit(&z, 9);
    std::vector<unsigned char> in(1u << 20, 0), out(1u << 16);
    std::string s;
    // One round more than there are mebibytes: the last has no input and finishes the stream. A
    // full output buffer may mean more is pending, so deflate runs again before new input is set.
    for (unsigned i = 0; i <= mebibytes; ++i) {
        const bool last = i == mebibytes;
        z.next_in = in.data();
        z.avail_in = last ? 0 : static_cast<uInt>(in.size());
        int rc;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            s.append(reinterpret_cast<const char *>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
    }
    deflateEnd(&z);
    return s;
}

}  // namespace lumora_test
