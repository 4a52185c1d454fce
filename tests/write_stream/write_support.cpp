/*
 * Writes PNG datastreams into memory, splits them into chunks and inflated data, and reads them
 * back through the library. Library errors leave by longjmp, so the calls that may jump sit in
 * small helper functions that each set their own recovery point, hold no objects with destructors
 * and report failure as false. Their callers own the vectors, strings and captures, and destroy
 * the context on both outcomes, except for a record being read, whose context goes to the caller.
 * The chunk functions build on one another: names and IDAT data both come from the same checked
 * walk over the datastream.
 */
#include "tests/write_stream/write_support.h"

#include "tests/common/decode.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>

namespace write_test {

namespace {

// The jump comes before the count and the insert, so the failing call leaves the sink untouched.
// With jump_at 2, calls 0 and 1 are stored and the third jumps; calls then stays at 2, so a
// further write would jump again.
void sink_write(png_struct *ctx, const unsigned char *data, size_t length) {
    auto *sink = static_cast<Sink *>(png_get_io_ptr(ctx));
    if (sink->jump_at >= 0 && sink->calls == sink->jump_at) longjmp(png_jmpbuf(ctx), 1);
    ++sink->calls;
    sink->bytes.insert(sink->bytes.end(), data, data + length);
}

void sink_flush(png_struct *) {}

// Each byte is widened to uint32_t before shifting, which keeps a top byte of 0x80 or more out of
// a signed int's sign bit. Bytes 00 00 01 02 give 258.
uint32_t be32(const unsigned char *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

// The context keeps pointers to capture and sink, so both must outlive it. Null is returned when
// creation fails; without alloc the null functions select the library's own allocator.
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
        // A frame takes at least 12 bytes: length, type and CRC, 4 each. This check must precede
        // the length check below, whose subtraction of 12 would otherwise wrap around.
        if (png.size() - pos < 12) {
            ADD_FAILURE() << "truncated chunk at " << pos;
            return out;
        }
        const uint32_t length = be32(&png[pos]);
        // Compared by subtraction because pos + 12 + length could overflow where size_t is 32
        // bits. With 20 bytes left, a length of 8 is the largest accepted.
        if (length > png.size() - pos - 12) {
            ADD_FAILURE() << "chunk length past the end at " << pos;
            return out;
        }
        const unsigned char *type = &png[pos + 4];
        // The CRC covers the type and the data but not the length field. A mismatch is recorded as
        // a failure, yet the chunk is kept and the walk goes on.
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

Bytes idat_of(const Bytes &png) {
    Bytes z;
    for (const Chunk &c : chunks_of(png)) {
        if (c.name == "IDAT") z.insert(z.end(), c.data.begin(), c.data.end());
    }
    return z;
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
        // Only the part filled in this round is appended: with 16000 bytes of the buffer still
        // free, 384 are taken.
        out.insert(out.end(), buffer, buffer + (sizeof buffer - zs.avail_out));
    } while (ret == Z_OK);
    inflateEnd(&zs);
    if (ret != Z_STREAM_END) {
        ADD_FAILURE() << "broken zlib stream";
        return {};
    }
    return out;
}

// Xor with a constant undoes itself (0xFF becomes 0xA5, then 0xFF again), so one function serves
// both writing and reading.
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
    // Interlace handling and the requests above must be set before png_read_update_info, which
    // works them into the row size that read_with allocates from.
    png_set_interlace_handling(ctx);
    png_read_update_info(ctx, s->info);
    s->rowbytes = png_get_rowbytes(ctx, s->info);
    return true;
}

// Sets a new recovery point because the one from read_header died when that function returned.
bool read_rows(ReadState *s) {
    if (setjmp(png_jmpbuf(s->ctx))) return false;
    png_read_image(s->ctx, s->rows);
    png_read_end(s->ctx, nullptr);
    return true;
}

}  // namespace

ReadBack read_with(const Bytes &png, unsigned requests, bool mng) {
    ReadBack out;
    lumora_test::Capture capture;
    png_struct *ctx = lumora_test::new_context(&capture);
    if (ctx == nullptr) return out;
    png_info *info = png_create_info_struct(ctx);
    lumora_test::MemorySource src{png.data(), png.size(), 0};
    png_set_read_fn(ctx, &src, lumora_test::memory_read);
    if (mng) {
        png_permit_mng_features(ctx, PNG_MNG_FILTER_64);
        // Counts the 8 signature bytes as already consumed, so reading starts directly at the
        // first chunk.
        png_set_sig_bytes(ctx, 8);
    }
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
        // Pointers are collected only after the rows have their final size; resizing a row later
        // would leave them dangling.
        for (Bytes &r : out.rows) pointers.push_back(r.data());
        s.rows = pointers.data();
        out.ok = read_rows(&s);
    }
    if (!capture.errors.empty()) out.error = capture.errors.front();
    png_destroy_read_struct(&ctx, &info, nullptr);
    return out;
}

namespace {

struct RecordRead {
    png_struct *ctx;
    png_info *info;
    lumora_test::MemorySource src;
};

bool run_record_read(RecordRead *r) {
    if (setjmp(png_jmpbuf(r->ctx))) return false;
    png_set_read_fn(r->ctx, &r->src, lumora_test::memory_read);
    png_set_keep_unknown_chunks(r->ctx, PNG_CHUNK_KEEP_ALWAYS, nullptr, 0);
    png_read_png(r->ctx, r->info, PNG_TF_NONE);
    return true;
}

bool run_record_write(png_struct *ctx, png_info *info) {
    if (setjmp(png_jmpbuf(ctx))) return false;
    png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_ALWAYS, nullptr, 0);
    png_write_png(ctx, info, PNG_TF_NONE, nullptr);
    return true;
}

// The capture a record's read context reports to: it outlives the call.
lumora_test::Capture g_record_capture;

}  // namespace

bool read_record(const Bytes &png, png_struct **ctx, png_info **info, std::string *error) {
    // Clears what an earlier record reported, so that its errors aren't taken for this read's.
    g_record_capture = lumora_test::Capture{};
    *ctx = lumora_test::new_context(&g_record_capture);
    *info = png_create_info_struct(*ctx);
    RecordRead r{*ctx, *info, {png.data(), png.size(), 0}};
    const bool ok = run_record_read(&r);
    if (!ok && !g_record_capture.errors.empty()) *error = g_record_capture.errors[0];
    return ok;
}

Bytes write_record(png_info *info, std::string *error) {
    lumora_test::Capture capture;
    lumora_test::AllocCounter alloc;
    Sink sink;
    png_struct *ctx = new_writer(&capture, &sink, &alloc);
    const bool ok = ctx != nullptr && run_record_write(ctx, info);
    if (!ok && !capture.errors.empty()) *error = capture.errors[0];
    // The info is not passed along because it belongs to the caller. Destroying the context first
    // lets the count below cover everything it allocated, after a failed write as well.
    png_destroy_write_struct(&ctx, nullptr);
    EXPECT_EQ(alloc.live, 0);
    return ok ? sink.bytes : Bytes{};
}

}  // namespace write_test
