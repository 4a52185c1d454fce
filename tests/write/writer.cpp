#include "tests/write/writer.h"

#include <zlib.h>

namespace lumora_test {

void sink_write(png_struct *ctx, const unsigned char *data, size_t length) {
    auto *s = static_cast<Sink *>(png_get_io_ptr(ctx));
    if (s->calls++ == s->fail_at) png_error(ctx, "cut");
    s->bytes.insert(s->bytes.end(), data, data + length);
}

void sink_flush(png_struct *ctx) { ++static_cast<Sink *>(png_get_io_ptr(ctx))->flushes; }

png_struct *new_writer(Capture *cap, Sink *sink, AllocCounter *alloc) {
    png_struct *ctx = png_create_write_struct_2(PNG_LUMORA_VER_STRING, cap, capture_error,
                                                capture_warning, alloc,
                                                alloc ? counting_malloc : nullptr,
                                                alloc ? counting_free : nullptr);
    if (ctx != nullptr) png_set_write_fn(ctx, sink, sink_write, sink_flush);
    return ctx;
}

static uint32_t be32(const unsigned char *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

std::vector<Chunk> parse_chunks(const std::vector<unsigned char> &bytes, size_t offset) {
    std::vector<Chunk> out;
    size_t pos = offset;
    while (pos + 12 <= bytes.size()) {
        const uint32_t length = be32(&bytes[pos]);
        if (pos + 12 + size_t(length) > bytes.size()) break;
        Chunk c;
        c.name.assign(reinterpret_cast<const char *>(&bytes[pos + 4]), 4);
        c.data.assign(bytes.begin() + pos + 8, bytes.begin() + pos + 8 + length);
        const uLong crc = crc32(0, &bytes[pos + 4], 4 + length);
        c.crc_ok = crc == be32(&bytes[pos + 8 + length]);
        out.push_back(std::move(c));
        pos += 12 + size_t(length);
    }
    EXPECT_EQ(pos, bytes.size()) << "trailing bytes after the last chunk";
    return out;
}

std::vector<unsigned char> idat_stream(const std::vector<Chunk> &chunks) {
    std::vector<unsigned char> out;
    for (const Chunk &c : chunks) {
        if (c.name == "IDAT") out.insert(out.end(), c.data.begin(), c.data.end());
    }
    return out;
}

}  // namespace lumora_test
