// The standalone library's deflate engines for whole image data: libdeflate
// (levels 1..12: the best sizes, from about half zlib's time at level 6)
// and ISA-L (its levels 1..3: a tenth of libdeflate's time at its fastest),
// and zopfli's optimal parser for the maximum effort.
//
// libdeflate compresses only whole streams that end in a final block.  A
// piece of a longer stream is made from one by walking its blocks with
// zlib's inflate (Z_BLOCK stops at each block boundary): the last block's
// final bit is cleared and an empty stored block, the sync-flush marker,
// ends the piece on a byte boundary.  libdeflate takes no dictionary, so
// such pieces start without history; ISA-L pieces take the window before
// them as their dictionary.
#include "core/zprovider.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zopfli/zopfli.h>

#include <cstdlib>
#include <cstring>

namespace lumora {
namespace {

bool is_isal(int level) { return level > kIsalLevel; }

size_t isal_level_buffer(int level) {
    switch (level - kIsalLevel) {
    case 1: return ISAL_DEF_LVL1_DEFAULT;
    case 2: return ISAL_DEF_LVL2_DEFAULT;
    default: return ISAL_DEF_LVL3_DEFAULT;
    }
}

size_t scratch_size(int level) {
    return is_isal(level) ? sizeof(isal_zstream) + isal_level_buffer(level) : 0;
}

size_t bound(size_t size) {
    // Stored blocks at worst: 5 bytes per 65535, the zlib frame, and room
    // for a sync flush; ISA-L's and libdeflate's own bounds are below this.
    return size + size / 8 + 1024;
}

// Starts an ISA-L stream in the caller's scratch memory.
isal_zstream *isal_stream(int level, void *scratch, uint16_t wrapper) {
    auto *z = static_cast<isal_zstream *>(scratch);
    isal_deflate_init(z);
    z->level = static_cast<uint32_t>(level - kIsalLevel);
    z->level_buf = static_cast<uint8_t *>(scratch) + sizeof(isal_zstream);
    z->level_buf_size = static_cast<uint32_t>(isal_level_buffer(level));
    z->gzip_flag = wrapper;
    return z;
}

// Runs an ISA-L stream over `size` bytes into `out`: the output length or 0.
size_t isal_run(isal_zstream *z, const unsigned char *in, size_t size, bool last, uint16_t flush,
                unsigned char *out, size_t capacity) {
    if (size > UINT32_MAX || capacity > UINT32_MAX) return 0;
    z->next_in = const_cast<uint8_t *>(in);
    z->avail_in = static_cast<uint32_t>(size);
    z->next_out = out;
    z->avail_out = static_cast<uint32_t>(capacity);
    z->end_of_stream = last ? 1 : 0;
    z->flush = flush;
    // With all the input and room for the bound, a call ends only when
    // everything is out; a few more calls cover the flush's tail.
    for (int call = 0; call < 4; ++call) {
        if (isal_deflate(z) != COMP_OK) return 0;
        const bool done = last ? z->internal_state.state == ZSTATE_END
                               : z->avail_in == 0 && z->internal_state.state == ZSTATE_NEW_HDR;
        if (done) return capacity - z->avail_out;
        if (z->avail_out == 0) return 0;
    }
    return 0;
}

// One libdeflate call (`compress` picks the zlib or raw format) on a
// compressor of its own, so that calls on several threads share nothing:
// the output length, or 0.
using LibdeflateCompress = size_t (*)(libdeflate_compressor *, const void *, size_t, void *,
                                      size_t);
size_t libdeflate_run(LibdeflateCompress compress, int level, const void *in, size_t size,
                      void *out, size_t capacity) {
    libdeflate_compressor *c = libdeflate_alloc_compressor(level);
    if (c == nullptr) return 0;
    const size_t n = compress(c, in, size, out, capacity);
    libdeflate_free_compressor(c);
    return n;
}

size_t zlib_stream(int level, const void *in, size_t size, void *out, size_t capacity,
                   void *scratch) {
    const auto *src = static_cast<const unsigned char *>(in);
    auto *dst = static_cast<unsigned char *>(out);
    if (is_isal(level)) {
        return isal_run(isal_stream(level, scratch, IGZIP_ZLIB), src, size, true, NO_FLUSH, dst,
                        capacity);
    }
    return libdeflate_run(libdeflate_zlib_compress, level, src, size, dst, capacity);
}

// Turns the complete raw deflate stream of `length` bytes at `out` into a
// piece ending in a sync flush; its new length, or 0.
size_t end_with_sync_flush(unsigned char *out, size_t length, size_t capacity) {
    z_stream z{};
    if (length > UINT32_MAX || inflateInit2(&z, -15) != Z_OK) return 0;
    z.next_in = out;
    z.avail_in = static_cast<uInt>(length);
    unsigned char sink[16384];
    uint64_t block_start = 0;  // bit offset of the current block's header
    uint64_t end = 0;          // bit offset just past the last block
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = sink;
        z.avail_out = sizeof sink;
        r = inflate(&z, Z_BLOCK);
        // At a block's end (bit 128) the first unused bit is where the next
        // block starts, or, after the last block (bit 64), the stream's
        // end before its padding; the low six bits count the bits inflate
        // holds, whole bytes too.
        if (r == Z_OK && (z.data_type & 128) != 0) {
            const uint64_t at = uint64_t{z.total_in} * 8 - (z.data_type & 63);
            if ((z.data_type & 64) != 0) {
                end = at;
            } else {
                block_start = at;
            }
        }
    }
    const bool whole = r == Z_STREAM_END && z.total_in == length && end != 0;
    inflateEnd(&z);
    if (!whole) return 0;
    out[block_start >> 3] &= static_cast<unsigned char>(~(1u << (block_start & 7)));
    // The stored block's three header bits (0) after the end-of-block
    // code, zero padding to the byte, then LEN 0 and NLEN 0xFFFF.
    const size_t header_end = static_cast<size_t>((end + 3 + 7) >> 3);
    if (header_end + 4 > capacity) return 0;
    if (header_end > length) std::memset(out + length, 0, header_end - length);
    const unsigned char lengths[4] = {0, 0, 0xFF, 0xFF};
    std::memcpy(out + header_end, lengths, 4);
    return header_end + 4;
}

size_t raw_piece(int level, const unsigned char *in, size_t size, size_t dict_size, bool last,
                 unsigned char *out, size_t capacity, void *scratch) {
    if (is_isal(level)) {
        isal_zstream *z = isal_stream(level, scratch, IGZIP_DEFLATE);
        if (dict_size != 0 &&
            isal_deflate_set_dict(z, const_cast<uint8_t *>(in - dict_size),
                                  static_cast<uint32_t>(dict_size)) != COMP_OK) {
            return 0;
        }
        return isal_run(z, in, size, last, last ? NO_FLUSH : SYNC_FLUSH, out, capacity);
    }
    const size_t n = libdeflate_run(libdeflate_deflate_compress, level, in, size, out, capacity);
    if (n == 0 || last) return n;
    return end_with_sync_flush(out, n, capacity);
}

bool dictionary(int level) { return is_isal(level); }

// zopfli through its deflate interface alone (zopfli.h): the zlib format,
// block splitting on, no output of its own.
size_t optimal_stream(int iterations, const void *in, size_t size, void *out, size_t capacity) {
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = iterations < 1 ? 1 : iterations;
    unsigned char *stream = nullptr;
    size_t length = 0;
    ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, static_cast<const unsigned char *>(in), size,
                   &stream, &length);
    const size_t n = stream != nullptr && length <= capacity ? length : 0;
    if (n != 0) std::memcpy(out, stream, n);
    std::free(stream);
    return n;
}

// zopfli works on master blocks of a million bytes: its match cache (some
// 28 bytes a byte of the block), the parser's stores and hash (a few MiB),
// and the output it grows, as large as the input at worst.
uint64_t optimal_memory(size_t size) { return (uint64_t{48} << 20) + 2 * uint64_t{size}; }

constexpr DeflateEngine kEngines = {scratch_size, bound,          zlib_stream,   raw_piece,
                                    dictionary,   optimal_stream, optimal_memory};

}  // namespace

const DeflateEngine *z_deflate_engine() { return &kEngines; }

}  // namespace lumora
