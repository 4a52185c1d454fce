#include "tests/write_stream/write_support.h"

#include "tests/common/decode.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>

namespace write_test {

namespace {

void sink_write(png_struct *ctx, const unsigned char *data, size_t length) {
    auto *sink = static_cast<Sink *>(png_get_io_ptr(ctx));
    if (sink->jump_at >= 0 && sink->calls == sink->jump_at) longjmp(png_jmpbuf(ctx), 1);
    ++sink->calls;
    sink->bytes.insert(sink->bytes.end(), data, data + length);
}

void sink_flush(png_struct *) {}

uint32_t be32(const unsigned char *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

png_struct *new_writer(lumora_test::Capture *capture, Sink *sink,
                       lumora_test::AllocCounter *alloc) {
    png_struct *ctx = png_create_write_struct_2(
        PNG_LUMORA_VER_STRING, capture, lumora_test::capture_error, lumora_test::capture_warning,
        alloc, alloc ? lumora_test::counting_malloc : nullptr,
        alloc ? lumora_test::counting_free : nullptr);
    if (ctx != nullptr) png_set_write_fn(ctx, sink, sink_write, sink_flush);
    return ctx;
}

std::vector<Chunk> chunks_of(const Bytes &png) {
    std::vector<Chunk> out;
    if (png.size() < 8 || std::memcmp(png.data(), png_sig, 8) != 0) {
        ADD_FAILURE() << "no PNG signature";
        return out;
    }
    size_t pos = 8;
    while (pos < png.size()) {
        if (png.size() - pos < 12) {
            ADD_FAILURE() << "truncated chunk at " << pos;
            return out;
        }
        const uint32_t length = be32(&png[pos]);
        if (length > png.size() - pos - 12) {
            ADD_FAILURE() << "chunk length past the end at " << pos;
            return out;
        }
        const unsigned char *type = &png[pos + 4];
        const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), type, 4 + length));
        EXPECT_EQ(crc, be32(type + 4 + length)) << "CRC of chunk at " << pos;
        out.push_back({std::string(reinterpret_cast<const char *>(type), 4),
                       Bytes(type + 4, type + 4 + length)});
        pos += 12 + length;
    }
    return out;
}

std::vector<std::string> names_of(const Bytes &png) {
    std::vector<std::string> names;
    for (const Chunk &c : chunks_of(png)) names.push_back(c.name);
    return names;
}

Bytes inflate_all(const Bytes &z) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return {};
    Bytes out;
    unsigned char buffer[16384];
    zs.next_in = const_cast<Bytef *>(z.data());
    zs.avail_in = static_cast<uInt>(z.size());
    int ret;
    do {
        zs.next_out = buffer;
        zs.avail_out = sizeof buffer;
        ret = inflate(&zs, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - zs.avail_out));
    } while (ret == Z_OK);
    inflateEnd(&zs);
    if (ret != Z_STREAM_END) {
        ADD_FAILURE() << "broken zlib stream";
        return {};
    }
    return out;
}

void xor_user_transform(png_struct *, png_row_info *ri, unsigned char *row) {
    for (uint32_t i = 0; i < ri->rowbytes; ++i) row[i] ^= 0x5A;
}

namespace {

// The read itself, in a frame without destructors (the reader may jump
// out); results go to plain storage filled by the caller's frame.
struct ReadState {
    png_struct *ctx;
    png_info *info;
    unsigned char **rows;
    uint32_t rowbytes;
};

bool read_header(ReadState *s, unsigned requests) {
    if (setjmp(png_jmpbuf(s->ctx))) return false;
    png_read_info(s->ctx, s->info);
    png_struct *ctx = s->ctx;
    if (requests & kPack) png_set_packing(ctx);
    if (requests & kPackswap) png_set_packswap(ctx);
    if (requests & kSwap) png_set_swap(ctx);
    if (requests & kBgr) png_set_bgr(ctx);
    if (requests & kSwapAlpha) png_set_swap_alpha(ctx);
    if (requests & kInvertAlpha) png_set_invert_alpha(ctx);
    if (requests & kInvertMono) png_set_invert_mono(ctx);
    if (requests & kShift) {
        png_sig_bits *sbit = nullptr;
        if (png_get_sBIT(ctx, s->info, &sbit) != 0) png_set_shift(ctx, sbit);
    }
    if (requests & kFillerLeading) png_set_filler(ctx, kFiller, PNG_FILLER_LEADING);
    if (requests & kFillerTrailing) png_set_filler(ctx, kFiller, PNG_FILLER_TRAILING);
    if (requests & kUser) png_set_read_user_transform_fn(ctx, xor_user_transform);
    png_set_interlace_handling(ctx);
    png_read_update_info(ctx, s->info);
    s->rowbytes = png_get_rowbytes(ctx, s->info);
    return true;
}

bool read_rows(ReadState *s) {
    if (setjmp(png_jmpbuf(s->ctx))) return false;
    png_read_image(s->ctx, s->rows);
    png_read_end(s->ctx, nullptr);
    return true;
}

}  // namespace

ReadBack read_with(const Bytes &png, unsigned requests) {
    ReadBack out;
    lumora_test::Capture capture;
    png_struct *ctx = lumora_test::new_context(&capture);
    if (ctx == nullptr) return out;
    png_info *info = png_create_info_struct(ctx);
    lumora_test::MemorySource src{png.data(), png.size(), 0};
    png_set_read_fn(ctx, &src, lumora_test::memory_read);
    ReadState s{ctx, info, nullptr, 0};
    std::vector<unsigned char *> pointers;
    if (read_header(&s, requests)) {
        out.width = png_get_image_width(ctx, info);
        out.height = png_get_image_height(ctx, info);
        out.bit_depth = png_get_bit_depth(ctx, info);
        out.color_type = png_get_color_type(ctx, info);
        out.interlace = png_get_interlace_type(ctx, info);
        out.rowbytes = s.rowbytes;
        out.rows.assign(out.height, Bytes(s.rowbytes));
        for (Bytes &r : out.rows) pointers.push_back(r.data());
        s.rows = pointers.data();
        out.ok = read_rows(&s);
    }
    if (!capture.errors.empty()) out.error = capture.errors.front();
    png_destroy_read_struct(&ctx, &info, nullptr);
    return out;
}

}  // namespace write_test
