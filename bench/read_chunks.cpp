// Cost of the chunk handlers on large or many ancillary chunks.
//
//   bench_read_chunks [--benchmark_min_time=0.5]
//
//   ZtxtInflate/N   - png_read_info on a file whose one zTXt chunk inflates
//                     to N MiB (chunk limits lifted): time per byte should not
//                     grow with N.
//   TextFlood/N     - png_read_info on a file of N small tEXt chunks under the
//                     default limits (1000 are kept, the rest skipped).
#include "core/png.h"

#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using Bytes = std::vector<unsigned char>;

// Cursor over a file held in memory, handed to the library as its io pointer. The vector is
// borrowed and must outlive the read.
struct Source {
    const Bytes *data;
    size_t pos;
};

void read_mem(png_struct *ctx, unsigned char *out, size_t n) {
    auto *s = static_cast<Source *>(png_get_io_ptr(ctx));
    // Comparing with the bytes left, instead of testing pos + n, cannot overflow. png_error does
    // not return, so the copy runs only when n bytes remain.
    if (s->data->size() - s->pos < n) png_error(ctx, "Read Error");
    std::memcpy(out, s->data->data() + s->pos, n);
    s->pos += n;
}

void put32(Bytes &b, uint32_t v) {
    // Most significant byte first, as PNG stores integers: 0x01020304 is appended as 1, 2, 3, 4.
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
}

void chunk(Bytes &b, const char *type, const Bytes &data) {
    put32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    // The CRC covers the type and the data but not the length field.
    uLong c = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
    // An empty vector may have a null data(), which zlib's crc32 answers with its initial value,
    // losing the CRC of the type.
    if (!data.empty()) c = crc32(c, data.data(), static_cast<uInt>(data.size()));
    put32(b, static_cast<uint32_t>(c));
}

Bytes header() {
    Bytes b = {137, 80, 78, 71, 13, 10, 26, 10};
    Bytes ihdr;
    put32(ihdr, 1);
    put32(ihdr, 1);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    chunk(b, "IHDR", ihdr);
    return b;
}

void finish(Bytes &b) { chunk(b, "IDAT", {0x78, 0x9c, 0x63, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01}); }

// Both the normal return and an error's jump end at the destroy call, so no iteration leaks its
// context.
void read_info(const Bytes &file, bool unlimited) {
    png_struct *ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, nullptr, nullptr,
                                             [](png_struct *, const char *) {});
    png_info *info = png_create_info_struct(ctx);
    Source src{&file, 0};
    png_set_read_fn(ctx, &src, read_mem);
    if (unlimited) png_set_chunk_limits(ctx, 0, 0, 0);
    if (setjmp(png_jmpbuf(ctx)) == 0) png_read_info(ctx, info);
    png_destroy_read_struct(&ctx, &info, nullptr);
}

void ZtxtInflate(benchmark::State &state) {
    size_t text = static_cast<size_t>(state.range(0)) << 20;
    Bytes plain(text);
    // The i / 31 term shifts the 26-letter cycle by one every 31 bytes; at i = 31 the sum is 218,
    // and 218 % 26 = 10 gives 'k'.
    for (size_t i = 0; i < text; ++i) plain[i] = static_cast<unsigned char>('a' + (i * 7 + i / 31) % 26);
    uLongf size = compressBound(static_cast<uLong>(text));
    // Keyword "k", its NUL and compression method 0; the zlib stream starts at offset 3.
    Bytes data = {'k', 0, 0};
    data.resize(3 + size);
    compress(data.data() + 3, &size, plain.data(), static_cast<uLong>(text));
    // compress has replaced the bound in size with the real length, so this cuts off the unused
    // tail.
    data.resize(3 + size);
    Bytes file = header();
    chunk(file, "zTXt", data);
    finish(file);
    for (auto _ : state) read_info(file, true);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text));
}
BENCHMARK(ZtxtInflate)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

void TextFlood(benchmark::State &state) {
    Bytes file = header();
    Bytes text = {'K', 'e', 'y', 0, 'v', 'a', 'l', 'u', 'e'};
    // Each chunk holds 9 data bytes and 12 of framing, 21 in all.
    for (int64_t i = 0; i < state.range(0); ++i) chunk(file, "tEXt", text);
    finish(file);
    for (auto _ : state) read_info(file, false);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(TextFlood)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
