// The own deflate encoder for filtered rows (see row_deflate.h).
//
// Matching: one pass, greedy.  At each position the candidates are the
// previous pixel (distance bpp: runs and flat areas, which the Sub and Up
// filters turn into runs of zeros), the row above (distance row: what
// repeats from row to row) and the last position with the same next four
// bytes (a hash of 2^15 entries holding one position each).  The longest
// match of at least 3 bytes wins, the earlier candidate among equals; a
// match is taken whole and its bytes are not entered into the hash.
//
// Blocks: every kRowBlockTokens tokens end a block.  Its literal/length
// and distance codes are Huffman codes of the block's own counts, limited
// to 15 bits by halving the counts until the tree is shallow enough
// (always complete codes, which every inflater takes), and sent with the
// code-length code's run-length symbols.  Where the block would be larger
// than storing its bytes, it is stored.
//
// Bits are gathered in a 64-bit word and leave 32 at a time.
#include "write/row_deflate.h"

#include "core/deflate_tables.h"
#include "write/parallel_deflate.h"

#include <algorithm>
#include <cstring>

namespace lumora::write {

namespace {

constexpr size_t kWindow = 32768;
constexpr size_t kMinMatch = 3, kMaxMatch = 258;
constexpr unsigned kHashBits = 15;
constexpr size_t kRowBlockTokens = 32768;
constexpr int kLitLenCodes = 286, kDistCodes = 30, kLengthCodes = 19;
constexpr int kEndOfBlock = 256;

using deflate::kDistBase;
using deflate::kDistExtra;
using deflate::kLengthBase;
using deflate::kLengthExtra;
// The order in which the code-length code's lengths are sent.
constexpr const uint8_t (&kLengthOrder)[kLengthCodes] = deflate::kCodeLengthOrder;

// Length code (0..28) of each match length - 3.
struct LengthCodes {
    uint8_t code[256];
    constexpr LengthCodes() : code() {
        for (int c = 0; c < 29; ++c)
            for (int l = kLengthBase[c]; l < (c == 28 ? 259 : kLengthBase[c + 1]) && l <= 258; ++l)
                code[l - 3] = static_cast<uint8_t>(c);
    }
};
constexpr LengthCodes kLengthCode;

// Distance code (0..29) of distance - 1: the first 256 directly, the rest
// by (distance - 1) >> 7, as zlib does.
struct DistCodes {
    uint8_t code[512];
    constexpr DistCodes() : code() {
        for (int c = 0; c < 30; ++c) {
            const int end = c == 29 ? 32769 : kDistBase[c + 1];
            for (int d = kDistBase[c]; d < end; ++d) {
                if (d - 1 < 256) code[d - 1] = static_cast<uint8_t>(c);
                else code[256 + ((d - 1) >> 7)] = static_cast<uint8_t>(c);
            }
        }
    }
};
constexpr DistCodes kDistCode;

int dist_code(size_t dist) {
    return dist - 1 < 256 ? kDistCode.code[dist - 1] : kDistCode.code[256 + ((dist - 1) >> 7)];
}

// A token: a literal byte, or a match (bit 31) of length - 3 (bits 15..22)
// and distance - 1 (bits 0..14).
constexpr uint32_t kMatch = 0x80000000u;

struct Scratch {
    uint32_t head[size_t{1} << kHashBits];  // position + 1 of the last four bytes hashed there
    uint32_t tokens[kRowBlockTokens];
};

uint32_t hash4(const unsigned char *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return (v * 2654435761u) >> (32 - kHashBits);
}

// Bytes equal at a and b, up to `limit`.
size_t match_length(const unsigned char *a, const unsigned char *b, size_t limit) {
    size_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) return n + static_cast<size_t>(__builtin_ctzll(x ^ y) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// ---- bit output ----------------------------------------------------------

struct Bits {
    unsigned char *out;
    size_t pos, capacity;
    uint64_t acc;
    unsigned count;
    bool overflow;

    void put(uint32_t bits, unsigned n) {  // n <= 32
        acc |= uint64_t{bits} << count;
        count += n;
        if (count >= 32) {
            if (pos + 4 > capacity) {
                overflow = true;
            } else {
                for (int i = 0; i < 4; ++i) out[pos + i] = static_cast<unsigned char>(acc >> (8 * i));
                pos += 4;
            }
            acc >>= 32;
            count -= 32;
        }
    }
    // Pads to a byte boundary and writes every whole byte held.
    void align() {
        put(0, (8 - count % 8) % 8);
        while (count > 0) {
            if (pos + 1 > capacity) overflow = true;
            else out[pos++] = static_cast<unsigned char>(acc);
            acc >>= 8;
            count -= 8;
        }
    }
};

// ---- Huffman codes -------------------------------------------------------

// Code lengths for the counts `freq` of `n` symbols, none longer than
// `max_bits`, into `len` (0 for unused symbols).  At least two symbols get
// a code (unused ones added as needed), so the code is always complete.
void code_lengths(const uint32_t *freq, int n, int max_bits, uint8_t *len) {
    int sym[kLitLenCodes];
    uint32_t weight[kLitLenCodes];
    int count = 0;
    for (int s = 0; s < n; ++s) {
        len[s] = 0;
        if (freq[s] != 0) sym[count++] = s;
    }
    for (int s = 0; count < 2 && s < n; ++s)
        if (freq[s] == 0) sym[count++] = s;
    for (int i = 0; i < count; ++i) weight[i] = freq[sym[i]] != 0 ? freq[sym[i]] : 1;
    // Ascending weight, ties by symbol, so that every run builds the same tree.
    for (;;) {
        int order[kLitLenCodes];
        for (int i = 0; i < count; ++i) order[i] = i;
        std::sort(order, order + count, [&](int a, int b) {
            return weight[a] != weight[b] ? weight[a] < weight[b] : sym[a] < sym[b];
        });
        // Two queues: the sorted leaves, and internal nodes in order of creation.
        uint64_t node_weight[2 * kLitLenCodes];
        int parent[2 * kLitLenCodes];
        for (int i = 0; i < count; ++i) node_weight[i] = weight[order[i]];
        int leaf = 0, inner = count, made = count;
        const auto take = [&]() {
            if (leaf < count && (inner >= made || node_weight[leaf] <= node_weight[inner])) return leaf++;
            return inner++;
        };
        while (made < 2 * count - 1) {
            const int a = take(), b = take();
            node_weight[made] = node_weight[a] + node_weight[b];
            parent[a] = parent[b] = made;
            ++made;
        }
        int depth[2 * kLitLenCodes];
        depth[made - 1] = 0;
        int deepest = 0;
        for (int i = made - 2; i >= 0; --i) {
            depth[i] = depth[parent[i]] + 1;
            if (i < count) deepest = std::max(deepest, depth[i]);
        }
        if (deepest <= max_bits) {
            for (int i = 0; i < count; ++i) len[sym[order[i]]] = static_cast<uint8_t>(depth[i]);
            return;
        }
        // Too deep: flatter counts, and again.
        for (int i = 0; i < count; ++i) weight[i] = (weight[i] >> 1) | 1;
    }
}

// Canonical codes of the lengths, bit-reversed for LSB-first output.
void canonical_codes(const uint8_t *len, int n, uint16_t *code) {
    uint16_t count[16] = {}, next[16] = {};
    for (int s = 0; s < n; ++s) ++count[len[s]];
    count[0] = 0;
    uint16_t c = 0;
    for (int bits = 1; bits < 16; ++bits) {
        c = static_cast<uint16_t>((c + count[bits - 1]) << 1);
        next[bits] = c;
    }
    for (int s = 0; s < n; ++s) {
        if (len[s] == 0) continue;
        uint16_t v = next[len[s]]++, r = 0;
        for (int b = 0; b < len[s]; ++b) r = static_cast<uint16_t>((r << 1) | ((v >> b) & 1));
        code[s] = r;
    }
}

// ---- blocks --------------------------------------------------------------

// The code-length symbols (with their extra bits in bits 8..) that send
// `lens` (the literal/length lengths, then the distance lengths).
int length_symbols(const uint8_t *lens, int n, uint16_t *out) {
    int m = 0;
    for (int i = 0; i < n;) {
        const uint8_t v = lens[i];
        int run = 1;
        while (i + run < n && lens[i + run] == v) ++run;
        int left = run;
        if (v == 0) {
            while (left >= 11) {
                const int k = std::min(left, 138);
                out[m++] = static_cast<uint16_t>(18 | (k - 11) << 8);
                left -= k;
            }
            if (left >= 3) {
                out[m++] = static_cast<uint16_t>(17 | (left - 3) << 8);
                left = 0;
            }
        } else {
            out[m++] = v;
            --left;
            while (left >= 3) {
                const int k = std::min(left, 6);
                out[m++] = static_cast<uint16_t>(16 | (k - 3) << 8);
                left -= k;
            }
        }
        while (left-- > 0) out[m++] = v;
        i += run;
    }
    return m;
}

constexpr uint8_t kSymbolExtra[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};

// Writes the tokens of data[begin, end) as one block: Huffman-coded, or
// stored where that is smaller.
void write_block(Bits &bits, const uint32_t *tokens, size_t count, const unsigned char *data,
                 size_t begin, size_t end, bool last) {
    uint32_t lit_freq[kLitLenCodes] = {}, dist_freq[kDistCodes] = {};
    for (size_t t = 0; t < count; ++t) {
        const uint32_t k = tokens[t];
        if (k & kMatch) {
            ++lit_freq[257 + kLengthCode.code[(k >> 15) & 0xFF]];
            ++dist_freq[dist_code((k & 0x7FFF) + 1)];
        } else {
            ++lit_freq[k];
        }
    }
    lit_freq[kEndOfBlock] = 1;
    uint8_t lit_len[kLitLenCodes], dist_len[kDistCodes];
    code_lengths(lit_freq, kLitLenCodes, 15, lit_len);
    code_lengths(dist_freq, kDistCodes, 15, dist_len);
    int hlit = kLitLenCodes, hdist = kDistCodes;
    while (hlit > 257 && lit_len[hlit - 1] == 0) --hlit;
    while (hdist > 1 && dist_len[hdist - 1] == 0) --hdist;
    // The lengths as sent: the literal/length codes', then the distance codes'.
    uint8_t lens[kLitLenCodes + kDistCodes];
    std::memcpy(lens, lit_len, static_cast<size_t>(hlit));
    std::memcpy(lens + hlit, dist_len, static_cast<size_t>(hdist));
    uint16_t symbols[kLitLenCodes + kDistCodes];
    const int nsym = length_symbols(lens, hlit + hdist, symbols);
    uint32_t cl_freq[kLengthCodes] = {};
    for (int i = 0; i < nsym; ++i) ++cl_freq[symbols[i] & 0xFF];
    uint8_t cl_len[kLengthCodes];
    code_lengths(cl_freq, kLengthCodes, 7, cl_len);
    int hclen = kLengthCodes;
    while (hclen > 4 && cl_len[kLengthOrder[hclen - 1]] == 0) --hclen;

    // The coded block's size in bits against the stored block's.
    uint64_t coded = 3 + 5 + 5 + 4 + 3 * uint64_t(hclen);
    for (int i = 0; i < nsym; ++i) coded += cl_len[symbols[i] & 0xFF] + kSymbolExtra[symbols[i] & 0xFF];
    for (int s = 0; s < kLitLenCodes; ++s) coded += uint64_t{lit_freq[s]} * lit_len[s];
    for (int c = 0; c < 29; ++c) coded += uint64_t{lit_freq[257 + c]} * kLengthExtra[c];
    for (int d = 0; d < kDistCodes; ++d) coded += uint64_t{dist_freq[d]} * (dist_len[d] + kDistExtra[d]);
    const uint64_t span = end - begin;
    const uint64_t pieces = span == 0 ? 1 : (span + 65534) / 65535;
    const uint64_t stored = pieces * (3 + 7 + 32) + 8 * span;

    if (stored <= coded) {
        for (uint64_t p = 0; p < pieces; ++p) {
            const size_t at = begin + static_cast<size_t>(p) * 65535;
            const size_t n = std::min<size_t>(65535, end - at);
            bits.put((last && p + 1 == pieces) ? 1 : 0, 3);
            bits.align();
            if (bits.pos + 4 + n > bits.capacity) {
                bits.overflow = true;
                return;
            }
            unsigned char *o = bits.out + bits.pos;
            o[0] = static_cast<unsigned char>(n);
            o[1] = static_cast<unsigned char>(n >> 8);
            o[2] = static_cast<unsigned char>(~n);
            o[3] = static_cast<unsigned char>(~n >> 8);
            if (n != 0) std::memcpy(o + 4, data + at, n);
            bits.pos += 4 + n;
        }
        return;
    }
    uint16_t lit_code[kLitLenCodes] = {}, dist_codes[kDistCodes] = {}, cl_code[kLengthCodes] = {};
    canonical_codes(lit_len, kLitLenCodes, lit_code);
    canonical_codes(dist_len, kDistCodes, dist_codes);
    canonical_codes(cl_len, kLengthCodes, cl_code);
    bits.put(last ? 5 : 4, 3);  // BFINAL, BTYPE 2 (dynamic)
    bits.put(static_cast<uint32_t>(hlit - 257), 5);
    bits.put(static_cast<uint32_t>(hdist - 1), 5);
    bits.put(static_cast<uint32_t>(hclen - 4), 4);
    for (int i = 0; i < hclen; ++i) bits.put(cl_len[kLengthOrder[i]], 3);
    for (int i = 0; i < nsym; ++i) {
        const int s = symbols[i] & 0xFF;
        bits.put(cl_code[s], cl_len[s]);
        if (kSymbolExtra[s] != 0) bits.put(symbols[i] >> 8, kSymbolExtra[s]);
    }
    for (size_t t = 0; t < count; ++t) {
        const uint32_t k = tokens[t];
        if (!(k & kMatch)) {
            bits.put(lit_code[k], lit_len[k]);
            continue;
        }
        const uint32_t l = (k >> 15) & 0xFF, d = (k & 0x7FFF) + 1;
        const int lc = kLengthCode.code[l];
        bits.put(lit_code[257 + lc], lit_len[257 + lc]);
        if (kLengthExtra[lc] != 0) bits.put(l + 3 - kLengthBase[lc], kLengthExtra[lc]);
        const int dc = dist_code(d);
        bits.put(dist_codes[dc], dist_len[dc]);
        if (kDistExtra[dc] != 0) bits.put(d - kDistBase[dc], kDistExtra[dc]);
    }
    bits.put(lit_code[kEndOfBlock], lit_len[kEndOfBlock]);
}

}  // namespace

size_t row_deflate_scratch_size() { return sizeof(Scratch); }

size_t row_deflate_bound(size_t size) {
    // Stored blocks at worst (every block is at most its stored size, 5
    // bytes and a partial byte for each piece of at most 65535 bytes; a
    // block of literals spans at least kRowBlockTokens bytes), the frame.
    return size + 6 * (size / kRowBlockTokens + size / 65535 + 2) + 16;
}

size_t row_deflate(const unsigned char *in, size_t size, size_t row, unsigned bpp,
                   unsigned char *out, size_t capacity, void *scratch_memory) {
    if (capacity < row_deflate_bound(size) || bpp == 0 || bpp > 8) return 0;
    auto *scratch = static_cast<Scratch *>(scratch_memory);
    std::memset(scratch->head, 0, sizeof scratch->head);
    // The window: the smallest that holds every distance (at least 512
    // bytes, as zlib writes).
    int window_bits = 9;
    while (window_bits < 15 && (size_t{1} << window_bits) < size) ++window_bits;
    const size_t window = std::min(kWindow, size_t{1} << window_bits);
    const unsigned cmf = static_cast<unsigned>(window_bits - 8) << 4 | 8;
    unsigned flg = 0;  // level field 0: the fastest
    flg += 31 - (cmf * 256 + flg) % 31;
    out[0] = static_cast<unsigned char>(cmf);
    out[1] = static_cast<unsigned char>(flg);
    Bits bits{out, 2, capacity - 4, 0, 0, false};

    size_t count = 0, block = 0, i = 0;
    while (i < size) {
        const size_t limit = std::min(kMaxMatch, size - i);
        size_t best = 0, best_dist = 0;
        const auto consider = [&](size_t dist) {
            if (dist == 0 || dist > i || dist > window) return;
            const size_t n = match_length(in + i, in + i - dist, limit);
            if (n > best) {
                best = n;
                best_dist = dist;
            }
        };
        if (limit >= kMinMatch) {
            consider(bpp);
            if (row != bpp) consider(row);
            if (limit >= 4) {
                uint32_t &slot = scratch->head[hash4(in + i)];
                if (slot != 0) consider(i + 1 - slot);
                slot = static_cast<uint32_t>(i + 1);
            }
        }
        if (best >= kMinMatch) {
            scratch->tokens[count++] =
                kMatch | static_cast<uint32_t>(best - 3) << 15 | static_cast<uint32_t>(best_dist - 1);
            i += best;
        } else {
            scratch->tokens[count++] = in[i];
            ++i;
        }
        if (count == kRowBlockTokens && i < size) {
            write_block(bits, scratch->tokens, count, in, block, i, false);
            block = i;
            count = 0;
        }
    }
    write_block(bits, scratch->tokens, count, in, block, size, true);
    bits.align();
    if (bits.overflow) return 0;
    const uint32_t adler = adler32_of(in, size);
    for (int k = 0; k < 4; ++k) out[bits.pos + k] = static_cast<unsigned char>(adler >> (24 - 8 * k));
    return bits.pos + 4;
}

}  // namespace lumora::write
