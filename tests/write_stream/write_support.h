// Support for the writing tests: a write context over a memory sink (which
// can jump out at a chosen call), the chunks of a datastream, inflation,
// and a read of a datastream with chosen read requests.
#ifndef LUMORA_TESTS_WRITE_STREAM_WRITE_SUPPORT_H
#define LUMORA_TESTS_WRITE_STREAM_WRITE_SUPPORT_H

#include "core/png.h"
#include "tests/common/fixture.h"

#include <string>
#include <vector>

namespace write_test {

using Bytes = std::vector<unsigned char>;

// The written datastream.  With jump_at >= 0 the write callback jumps to
// the context's recovery point at that call (0-based) instead of storing.
struct Sink {
    Bytes bytes;
    long calls = 0;
    long jump_at = -1;
};

// A write context writing into `sink`, with capturing callbacks and, when
// `alloc` is given, the counting allocator.
png_struct *new_writer(lumora_test::Capture *capture, Sink *sink,
                       lumora_test::AllocCounter *alloc = nullptr);

struct Chunk {
    std::string name;
    Bytes data;
};
// The chunks after the signature; a broken frame or CRC is a test failure.
std::vector<Chunk> chunks_of(const Bytes &png);
// Names only, in order.
std::vector<std::string> names_of(const Bytes &png);
// The data of every IDAT chunk, joined: the zlib stream.
Bytes idat_of(const Bytes &png);

// A whole zlib stream inflated (empty, after a test failure, when broken).
Bytes inflate_all(const Bytes &z);

// Read requests, as bits, matching the write requests of the same name.
enum Request : unsigned {
    kPack = 1u << 0,
    kPackswap = 1u << 1,
    kSwap = 1u << 2,
    kBgr = 1u << 3,
    kSwapAlpha = 1u << 4,
    kInvertAlpha = 1u << 5,
    kShift = 1u << 6,
    kFillerLeading = 1u << 7,
    kFillerTrailing = 1u << 8,
    kInvertMono = 1u << 9,
    kUser = 1u << 10,
};
// The filler value both directions use.
constexpr uint32_t kFiller = 0xCD;
// The user transform both directions use: every byte of the row xor 0x5A.
void xor_user_transform(png_struct *ctx, png_row_info *ri, unsigned char *row);

struct ReadBack {
    bool ok = false;
    std::string error;
    uint32_t width = 0, height = 0;
    int bit_depth = 0, color_type = 0, interlace = 0;
    uint32_t rowbytes = 0;
    std::vector<Bytes> rows;
};
// Reads `png` with `requests` (kShift uses the file's sBIT), interlacing
// undone by the library.  With `mng` the datastream is one embedded in an
// MNG stream: no signature, intrapixel differencing permitted.
ReadBack read_with(const Bytes &png, unsigned requests, bool mng = false);

// A datastream read into a record with png_read_png (no transformations,
// unknown chunks kept); the record belongs to *ctx (destroy both with
// png_destroy_read_struct).  False, with the error, when reading failed.
bool read_record(const Bytes &png, png_struct **ctx, png_info **info, std::string *error);
// The record written with png_write_png (unknown chunks kept); empty, with
// the error, when writing failed.  Nothing stays allocated.
Bytes write_record(png_info *info, std::string *error);

}  // namespace write_test

#endif
