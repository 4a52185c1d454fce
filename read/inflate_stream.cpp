// The image data's own streaming inflater (see inflate_stream.h).
//
// The step walk below is zlib's, step for step: every place where zlib
// waits for input (a bit count it needs), refuses the stream (with which
// text), or stops because the output window is full is here at the same
// point in the same order.  The tables are built differently (a 10-bit
// first level for literals and lengths, 8-bit for distances, one second
// level below), which nothing outside can see: a code is taken once all of
// its bits are there, whatever the table looks like, and a code zlib marks
// invalid is invalid here after the same number of bits.
#include "read/inflate_stream.h"

#include "core/deflate_tables.h"

#include <cstring>
#include <new>

namespace lumora::flate {

namespace {

enum Mode : uint8_t {
    kHead,      // the two header bytes
    kDictId,    // the preset dictionary's checksum
    kDict,      // waiting for a dictionary that never comes
    kType,      // a block header's first three bits, or the check after the last block
    kStored,    // a stored block's lengths
    kCopy,      // a stored block's bytes
    kTable,     // a dynamic block's counts
    kLenLens,   // the code length code's lengths
    kCodeLens,  // the literal/length and distance code lengths
    kLen,       // a literal/length code
    kLenExt,    // a length's extra bits
    kDist,      // a distance code
    kDistExt,   // a distance's extra bits
    kMatch,     // copying a match
    kLit,       // writing a literal
    kCheck,     // the adler32 after the last block
    kDone,
    kBad,
};

// A table entry: what the code means (op), how many bits it takes at this
// level (bits) and its value (a literal, a base, or where a second level
// starts).
struct Code {
    uint8_t op;
    uint8_t bits;
    uint16_t val;
};
static_assert(sizeof(Code) == 4, "table entries are one word");

constexpr uint8_t kOpLiteral = 0x00;
constexpr uint8_t kOpBase = 0x10;  // length or distance base; low 4 bits: extra bits
constexpr uint8_t kOpEnd = 0x20;   // end of block
constexpr uint8_t kOpBad = 0x40;   // a code zlib refuses
constexpr uint8_t kOpLink = 0x80;  // second level; low 4 bits: its index bits

constexpr unsigned kLenRoot = 10;
constexpr unsigned kDistRoot = 8;
constexpr unsigned kCodeRoot = 7;
// Largest tables these roots can need for a complete code, second levels
// sized by the longest code below each first-level entry.  Codes are
// assigned in order of length, so the long codes fill the last first-level
// entries one length after the other: every second level holds codes of
// one length (one entry per code) except the one where each length gives
// way to the next, whose sizes are at most 2, 4, ... up to the longest.
// Literal/length: 1024 + 286 + (2 + 4 + 8 + 16 + 32) = 1372; distance:
// 256 + 30 + (2 + 4 + ... + 128) = 540.
constexpr unsigned kLenTableSize = 1536;
constexpr unsigned kDistTableSize = 640;
constexpr unsigned kCodeTableSize = 128;

constexpr uint32_t kHistory = 32768;
constexpr uint32_t kBufferSize = 2 * kHistory;
// Behind the buffer: room for the word-sized match copies' overrun.
constexpr uint32_t kSlack = 64;

// Where the fast loop may run: a whole symbol of at most 48 bits after one
// 8-byte load.  It runs up to the last byte of output room; a match longer
// than the room left is cut there and finished by the step walk.
constexpr unsigned kFastInput = 8;

using deflate::kCodeLengthOrder;
using deflate::kDistBase;
using deflate::kDistExtra;
using deflate::kLengthBase;
using deflate::kLengthExtra;

enum class Kind { kCodes, kLens, kDists };

Code symbol_code(Kind kind, unsigned sym) {
    switch (kind) {
        case Kind::kCodes: return {kOpLiteral, 0, static_cast<uint16_t>(sym)};
        case Kind::kLens:
            if (sym < 256) return {kOpLiteral, 0, static_cast<uint16_t>(sym)};
            if (sym == 256) return {kOpEnd, 0, 0};
            if (sym < 286) {
                return {static_cast<uint8_t>(kOpBase | kLengthExtra[sym - 257]), 0, kLengthBase[sym - 257]};
            }
            return {kOpBad, 0, 0};
        case Kind::kDists:
            if (sym < 30) return {static_cast<uint8_t>(kOpBase | kDistExtra[sym]), 0, kDistBase[sym]};
            return {kOpBad, 0, 0};
    }
    return {kOpBad, 0, 0};
}

unsigned reverse_bits(unsigned code, unsigned length) {
    unsigned r = 0;
    for (unsigned i = 0; i < length; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

// Builds the decoding table of `n` code lengths, refusing them exactly
// where zlib does: an over-subscribed set always, an incomplete one unless
// it is a literal/length or distance code of a single one-bit code.  No
// codes at all give a table where every code is invalid after one bit.
bool build_table(Kind kind, const uint16_t *lens, unsigned n, unsigned root_wanted, Code *table,
                 unsigned capacity, unsigned *root_out) {
    unsigned count[16] = {};
    for (unsigned i = 0; i < n; ++i) ++count[lens[i]];
    unsigned max = 15;
    while (max >= 1 && count[max] == 0) --max;
    if (max == 0) {
        table[0] = table[1] = {kOpBad, 1, 0};
        *root_out = 1;
        return true;
    }
    unsigned min = 1;
    while (min < max && count[min] == 0) ++min;
    int left = 1;
    for (unsigned len = 1; len <= 15; ++len) {
        left <<= 1;
        left -= static_cast<int>(count[len]);
        if (left < 0) return false;
    }
    if (left > 0 && (kind == Kind::kCodes || max != 1)) return false;
    unsigned root = root_wanted;
    if (root > max) root = max;
    if (root < min) root = min;

    unsigned next_code[16] = {};
    unsigned code = 0;
    count[0] = 0;
    for (unsigned len = 1; len <= 15; ++len) {
        code = (code + count[len - 1]) << 1;
        next_code[len] = code;
    }
    const unsigned root_size = 1u << root;
    // The one hole an incomplete single-code set leaves is invalid after
    // one bit, as in zlib (root is then 1).
    for (unsigned i = 0; i < root_size; ++i) table[i] = {kOpBad, static_cast<uint8_t>(root), 0};

    // Second levels: sized by the longest code below each first-level entry.
    uint8_t longest[1u << kLenRoot] = {};
    uint16_t codes[320];
    for (unsigned sym = 0; sym < n; ++sym) {
        const unsigned len = lens[sym];
        if (len == 0) continue;
        codes[sym] = static_cast<uint16_t>(reverse_bits(next_code[len]++, len));
        if (len > root) {
            uint8_t &l = longest[codes[sym] & (root_size - 1)];
            if (len > l) l = static_cast<uint8_t>(len);
        }
    }
    unsigned used = root_size;
    for (unsigned i = 0; i < root_size; ++i) {
        if (longest[i] == 0) continue;
        const unsigned sub_bits = longest[i] - root;
        if (used + (1u << sub_bits) > capacity) return false;
        table[i] = {static_cast<uint8_t>(kOpLink | sub_bits), static_cast<uint8_t>(root),
                    static_cast<uint16_t>(used)};
        used += 1u << sub_bits;
    }
    for (unsigned sym = 0; sym < n; ++sym) {
        const unsigned len = lens[sym];
        if (len == 0) continue;
        Code c = symbol_code(kind, sym);
        const unsigned r = codes[sym];
        if (len <= root) {
            c.bits = static_cast<uint8_t>(len);
            for (unsigned i = r; i < root_size; i += 1u << len) table[i] = c;
        } else {
            const Code link = table[r & (root_size - 1)];
            const unsigned sub_size = 1u << (link.op & 15);
            c.bits = static_cast<uint8_t>(len - root);
            for (unsigned i = r >> root; i < sub_size; i += 1u << (len - root)) table[link.val + i] = c;
        }
    }
    *root_out = root;
    return true;
}

}  // namespace

struct Inflater {
    Mode mode;
    bool last;             // the current block is the last one
    bool fixed_built;      // lencode and distcode hold the fixed codes
    uint64_t hold;         // input bits not yet used, the next ones lowest
    unsigned bits;         // how many
    uint32_t length;       // literal, match or stored length
    uint32_t offset;       // match distance
    unsigned extra;        // extra bits still to read
    unsigned nlen, ndist, ncode, have;  // a dynamic block's header
    unsigned lenbits, distbits, codebits;
    uint32_t check;        // adler32 of the output up to `checked`
    uint64_t origin;       // stream output before window[0]
    uint32_t wpos;         // next output position in window
    uint32_t checked;      // window bytes before this are in `check`
    uint32_t (*adler32)(uint32_t, const void *, size_t);
    uint16_t lens[320];
    Code lencode[kLenTableSize];
    Code distcode[kDistTableSize];
    Code codecode[kCodeTableSize];
    // History and the output being decoded, then room for overruns.
    unsigned char window[kBufferSize + kSlack];
};

namespace {

enum class Stop { kInput, kOutput, kEnd };

inline uint64_t load_le64(const unsigned char *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

void update_check(Inflater *s) {
    if (s->wpos > s->checked) s->check = s->adler32(s->check, s->window + s->checked, s->wpos - s->checked);
    s->checked = s->wpos;
}

// Keeps the last 32 KiB as history and makes room behind them.
void slide(Inflater *s) {
    update_check(s);
    const uint32_t drop = s->wpos - kHistory;
    std::memmove(s->window, s->window + drop, kHistory);
    s->origin += drop;
    s->wpos = kHistory;
    s->checked = kHistory;
}

void fixed_tables(Inflater *s) {
    unsigned sym = 0;
    for (; sym < 144; ++sym) s->lens[sym] = 8;
    for (; sym < 256; ++sym) s->lens[sym] = 9;
    for (; sym < 280; ++sym) s->lens[sym] = 7;
    for (; sym < 288; ++sym) s->lens[sym] = 8;
    build_table(Kind::kLens, s->lens, 288, kLenRoot, s->lencode, kLenTableSize, &s->lenbits);
    for (sym = 0; sym < 32; ++sym) s->lens[sym] = 5;
    build_table(Kind::kDists, s->lens, 32, kDistRoot, s->distcode, kDistTableSize, &s->distbits);
}

// Copies a match of `length` bytes from `dist` back; the window's slack
// takes the overrun of the word copies.
inline void copy_match(unsigned char *dst, uint32_t dist, uint32_t length) {
    const unsigned char *src = dst - dist;
    unsigned char *const end = dst + length;
    if (dist >= 16) {
        // Two words at a time: 16 bytes never reach into their own output.
        do {
            uint64_t w0, w1;
            std::memcpy(&w0, src, 8);
            std::memcpy(&w1, src + 8, 8);
            std::memcpy(dst, &w0, 8);
            std::memcpy(dst + 8, &w1, 8);
            dst += 16;
            src += 16;
        } while (dst < end);
    } else if (dist >= 8) {
        do {
            std::memcpy(dst, src, 8);
            dst += 8;
            src += 8;
        } while (dst < end);
    } else if (dist == 1) {
        std::memset(dst, src[0], length);
    } else {
        // The pattern byte by byte until it spans a whole multiple of
        // itself of at least 8 bytes, then words from that far back.
        const uint32_t step = dist * ((8 + dist - 1) / dist);
        if (length <= step) {
            for (uint32_t i = 0; i < length; ++i) dst[i] = src[i];
            return;
        }
        for (uint32_t i = 0; i < step; ++i) dst[i] = src[i];
        dst += step;
        src = dst - step;
        while (dst < end) {
            std::memcpy(dst, src, 8);
            dst += 8;
            src += 8;
        }
    }
}

// The fast loop: symbols while at least 8 input bytes and some output room
// are left.  Leaves the mode at kLen (at a symbol's start), kMatch (a match
// cut at the end of the room, its rest in length and offset), kType (after
// the end of the block) or kBad, and gives back the whole input bytes it
// loaded but did not use.
void decode_fast(Inflater *s, z_stream *strm, const unsigned char **pnext, unsigned *phave,
                 uint32_t out_end) {
    const unsigned char *next = *pnext;
    unsigned have = *phave;
    uint64_t hold = s->hold;
    unsigned bits = s->bits;
    unsigned char *const win = s->window;
    uint32_t wpos = s->wpos;
    const Code *const lcode = s->lencode;
    const Code *const dcode = s->distcode;
    const uint64_t lmask = (uint64_t{1} << s->lenbits) - 1;
    const uint64_t dmask = (uint64_t{1} << s->distbits) - 1;
    const unsigned lroot = s->lenbits, droot = s->distbits;

    while (have >= kFastInput && wpos < out_end) {
        hold |= load_le64(next) << bits;
        const unsigned took = (63 - bits) >> 3;
        next += took;
        have -= took;
        bits |= 56;

        Code c = lcode[hold & lmask];
        if (c.op & kOpLink) {
            hold >>= lroot;
            bits -= lroot;
            c = lcode[c.val + (hold & ((1u << (c.op & 15)) - 1))];
        }
        hold >>= c.bits;
        bits -= c.bits;
        if (c.op == kOpLiteral) {
            win[wpos++] = static_cast<unsigned char>(c.val);
            // A second literal when its code is in the first level and the
            // bits are still there (at most 15 + 15 of the 56).
            const Code c2 = lcode[hold & lmask];
            if (c2.op == kOpLiteral && c2.bits <= bits && wpos < out_end) {
                hold >>= c2.bits;
                bits -= c2.bits;
                win[wpos++] = static_cast<unsigned char>(c2.val);
                // And a third (at most 3 x 10 first-level bits of the 56).
                const Code c3 = lcode[hold & lmask];
                if (c3.op == kOpLiteral && c3.bits <= bits && wpos < out_end) {
                    hold >>= c3.bits;
                    bits -= c3.bits;
                    win[wpos++] = static_cast<unsigned char>(c3.val);
                }
            }
            continue;
        }
        if (c.op & kOpBase) {
            unsigned extra = c.op & 15;
            const uint32_t length = c.val + static_cast<uint32_t>(hold & ((1u << extra) - 1));
            hold >>= extra;
            bits -= extra;
            Code d = dcode[hold & dmask];
            if (d.op & kOpLink) {
                hold >>= droot;
                bits -= droot;
                d = dcode[d.val + (hold & ((1u << (d.op & 15)) - 1))];
            }
            hold >>= d.bits;
            bits -= d.bits;
            if (d.op & kOpBad) {
                strm->msg = const_cast<char *>("invalid distance code");
                s->mode = kBad;
                break;
            }
            extra = d.op & 15;
            const uint32_t dist = d.val + static_cast<uint32_t>(hold & ((1u << extra) - 1));
            hold >>= extra;
            bits -= extra;
            if (dist > s->origin + wpos) {
                strm->msg = const_cast<char *>("invalid distance too far back");
                s->mode = kBad;
                break;
            }
            const uint32_t room = out_end - wpos;
            if (length > room) {
                // zlib copies what fits and keeps the rest of the match.
                copy_match(win + wpos, dist, room);
                wpos = out_end;
                s->length = length - room;
                s->offset = dist;
                s->mode = kMatch;
                break;
            }
            copy_match(win + wpos, dist, length);
            wpos += length;
            continue;
        }
        if (c.op & kOpEnd) {
            s->mode = kType;
            break;
        }
        strm->msg = const_cast<char *>("invalid literal/length code");
        s->mode = kBad;
        break;
    }
    // Whole bytes loaded and not used go back to the input.
    const unsigned back = bits >> 3;
    next -= back;
    have += back;
    bits &= 7;
    hold &= (uint64_t{1} << bits) - 1;

    *pnext = next;
    *phave = have;
    s->hold = hold;
    s->bits = bits;
    s->wpos = wpos;
}

// zlib's step walk, into the window up to `out_end`.  Returns why it
// stopped; *ret holds the result code when the stream ended or failed.
Stop walk(Inflater *s, z_stream *strm, const unsigned char **pnext, unsigned *phave, uint32_t out_end,
          int *ret) {
    const unsigned char *next = *pnext;
    unsigned have = *phave;
    uint64_t hold = s->hold;
    unsigned bits = s->bits;
    Stop stop = Stop::kInput;

#define LUMORA_PULL()                                                  \
    do {                                                               \
        if (have == 0) goto leave;                                     \
        --have;                                                        \
        hold |= static_cast<uint64_t>(*next++) << bits;                \
        bits += 8;                                                     \
    } while (0)
#define LUMORA_NEED(n)                            \
    do {                                          \
        while (bits < static_cast<unsigned>(n)) LUMORA_PULL(); \
    } while (0)
#define LUMORA_BITS(n) static_cast<unsigned>(hold & ((uint64_t{1} << (n)) - 1))
#define LUMORA_DROP(n)                      \
    do {                                    \
        hold >>= (n);                       \
        bits -= static_cast<unsigned>(n);   \
    } while (0)
// Takes the next code of `table` (first level `root` bits) into `here`
// once all of its bits are in, as zlib does: the first level's entry says
// how many bits it needs, a second level's entry how many more.
#define LUMORA_DECODE(table, root, here)                                                    \
    do {                                                                                   \
        for (;;) {                                                                         \
            here = (table)[LUMORA_BITS(root)];                                             \
            if (here.bits <= bits) break;                                                  \
            LUMORA_PULL();                                                                 \
        }                                                                                  \
        if (here.op & kOpLink) {                                                           \
            const Code link = here;                                                        \
            for (;;) {                                                                     \
                here = (table)[link.val + (LUMORA_BITS(link.bits + (link.op & 15)) >> link.bits)]; \
                if (static_cast<unsigned>(link.bits + here.bits) <= bits) break;           \
                LUMORA_PULL();                                                             \
            }                                                                              \
            LUMORA_DROP(link.bits);                                                        \
        }                                                                                  \
        LUMORA_DROP(here.bits);                                                            \
    } while (0)
#define LUMORA_FAIL(text)                                  \
    do {                                                   \
        strm->msg = const_cast<char *>(text);              \
        s->mode = kBad;                                    \
    } while (0)

    for (;;) {
        switch (s->mode) {
            case kHead: {
                LUMORA_NEED(16);
                if (((LUMORA_BITS(8) << 8) + static_cast<unsigned>(hold >> 8)) % 31) {
                    LUMORA_FAIL("incorrect header check");
                    break;
                }
                if (LUMORA_BITS(4) != Z_DEFLATED) {
                    LUMORA_FAIL("unknown compression method");
                    break;
                }
                LUMORA_DROP(4);
                const unsigned len = LUMORA_BITS(4) + 8;
                if (len > 15) {
                    LUMORA_FAIL("invalid window size");
                    break;
                }
                s->check = 1;
                strm->adler = 1;
                s->mode = (hold & 0x200) ? kDictId : kType;
                hold = 0;
                bits = 0;
                break;
            }
            case kDictId:
                LUMORA_NEED(32);
                s->check = static_cast<uint32_t>(__builtin_bswap32(static_cast<uint32_t>(hold)));
                strm->adler = s->check;
                hold = 0;
                bits = 0;
                s->mode = kDict;
                [[fallthrough]];
            case kDict:
                *ret = Z_NEED_DICT;
                stop = Stop::kEnd;
                goto leave;
            case kType:
                if (s->last) {
                    LUMORA_DROP(bits & 7);
                    s->mode = kCheck;
                    break;
                }
                LUMORA_NEED(3);
                s->last = (hold & 1) != 0;
                LUMORA_DROP(1);
                switch (LUMORA_BITS(2)) {
                    case 0: s->mode = kStored; break;
                    case 1:
                        // Streams of many small fixed blocks would
                        // otherwise spend their time building tables.
                        if (!s->fixed_built) fixed_tables(s);
                        s->fixed_built = true;
                        s->mode = kLen;
                        break;
                    case 2: s->mode = kTable; break;
                    default: LUMORA_FAIL("invalid block type");
                }
                LUMORA_DROP(2);
                break;
            case kStored:
                LUMORA_DROP(bits & 7);
                LUMORA_NEED(32);
                if ((hold & 0xffff) != ((hold >> 16) ^ 0xffff)) {
                    LUMORA_FAIL("invalid stored block lengths");
                    break;
                }
                s->length = static_cast<uint32_t>(hold & 0xffff);
                hold = 0;
                bits = 0;
                s->mode = kCopy;
                [[fallthrough]];
            case kCopy: {
                uint32_t copy = s->length;
                if (copy != 0) {
                    if (copy > have) copy = have;
                    if (copy > out_end - s->wpos) copy = out_end - s->wpos;
                    if (copy == 0) goto leave;
                    std::memcpy(s->window + s->wpos, next, copy);
                    have -= copy;
                    next += copy;
                    s->wpos += copy;
                    s->length -= copy;
                    break;
                }
                s->mode = kType;
                break;
            }
            case kTable:
                LUMORA_NEED(14);
                s->nlen = LUMORA_BITS(5) + 257;
                LUMORA_DROP(5);
                s->ndist = LUMORA_BITS(5) + 1;
                LUMORA_DROP(5);
                s->ncode = LUMORA_BITS(4) + 4;
                LUMORA_DROP(4);
                if (s->nlen > 286 || s->ndist > 30) {
                    LUMORA_FAIL("too many length or distance symbols");
                    break;
                }
                s->have = 0;
                s->mode = kLenLens;
                [[fallthrough]];
            case kLenLens:
                while (s->have < s->ncode) {
                    LUMORA_NEED(3);
                    s->lens[kCodeLengthOrder[s->have++]] = static_cast<uint16_t>(LUMORA_BITS(3));
                    LUMORA_DROP(3);
                }
                while (s->have < 19) s->lens[kCodeLengthOrder[s->have++]] = 0;
                if (!build_table(Kind::kCodes, s->lens, 19, kCodeRoot, s->codecode, kCodeTableSize,
                                 &s->codebits)) {
                    LUMORA_FAIL("invalid code lengths set");
                    break;
                }
                s->have = 0;
                s->mode = kCodeLens;
                [[fallthrough]];
            case kCodeLens: {
                const unsigned total = s->nlen + s->ndist;
                while (s->have < total) {
                    Code here;
                    for (;;) {
                        here = s->codecode[LUMORA_BITS(s->codebits)];
                        if (here.bits <= bits) break;
                        LUMORA_PULL();
                    }
                    if (here.val < 16) {
                        LUMORA_DROP(here.bits);
                        s->lens[s->have++] = here.val;
                        continue;
                    }
                    unsigned len, copy;
                    if (here.val == 16) {
                        LUMORA_NEED(here.bits + 2);
                        LUMORA_DROP(here.bits);
                        if (s->have == 0) {
                            LUMORA_FAIL("invalid bit length repeat");
                            break;
                        }
                        len = s->lens[s->have - 1];
                        copy = 3 + LUMORA_BITS(2);
                        LUMORA_DROP(2);
                    } else if (here.val == 17) {
                        LUMORA_NEED(here.bits + 3);
                        LUMORA_DROP(here.bits);
                        len = 0;
                        copy = 3 + LUMORA_BITS(3);
                        LUMORA_DROP(3);
                    } else {
                        LUMORA_NEED(here.bits + 7);
                        LUMORA_DROP(here.bits);
                        len = 0;
                        copy = 11 + LUMORA_BITS(7);
                        LUMORA_DROP(7);
                    }
                    if (s->have + copy > total) {
                        LUMORA_FAIL("invalid bit length repeat");
                        break;
                    }
                    while (copy--) s->lens[s->have++] = static_cast<uint16_t>(len);
                }
                if (s->mode == kBad) break;
                if (s->lens[256] == 0) {
                    LUMORA_FAIL("invalid code -- missing end-of-block");
                    break;
                }
                s->fixed_built = false;
                if (!build_table(Kind::kLens, s->lens, s->nlen, kLenRoot, s->lencode, kLenTableSize,
                                 &s->lenbits)) {
                    LUMORA_FAIL("invalid literal/lengths set");
                    break;
                }
                if (!build_table(Kind::kDists, s->lens + s->nlen, s->ndist, kDistRoot, s->distcode,
                                 kDistTableSize, &s->distbits)) {
                    LUMORA_FAIL("invalid distances set");
                    break;
                }
                s->mode = kLen;
                break;
            }
            case kLen: {
                if (bits < 8 && have >= kFastInput && out_end != s->wpos) {
                    s->hold = hold;
                    s->bits = bits;
                    decode_fast(s, strm, &next, &have, out_end);
                    hold = s->hold;
                    bits = s->bits;
                    break;
                }
                Code here;
                LUMORA_DECODE(s->lencode, s->lenbits, here);
                s->length = here.val;
                if (here.op == kOpLiteral) {
                    s->mode = kLit;
                    break;
                }
                if (here.op & kOpEnd) {
                    s->mode = kType;
                    break;
                }
                if (here.op & kOpBad) {
                    LUMORA_FAIL("invalid literal/length code");
                    break;
                }
                s->extra = here.op & 15;
                s->mode = kLenExt;
                [[fallthrough]];
            }
            case kLenExt:
                if (s->extra) {
                    LUMORA_NEED(s->extra);
                    s->length += LUMORA_BITS(s->extra);
                    LUMORA_DROP(s->extra);
                }
                s->mode = kDist;
                [[fallthrough]];
            case kDist: {
                Code here;
                LUMORA_DECODE(s->distcode, s->distbits, here);
                if (here.op & kOpBad) {
                    LUMORA_FAIL("invalid distance code");
                    break;
                }
                s->offset = here.val;
                s->extra = here.op & 15;
                s->mode = kDistExt;
                [[fallthrough]];
            }
            case kDistExt:
                if (s->extra) {
                    LUMORA_NEED(s->extra);
                    s->offset += LUMORA_BITS(s->extra);
                    LUMORA_DROP(s->extra);
                }
                s->mode = kMatch;
                [[fallthrough]];
            case kMatch: {
                const uint32_t left = out_end - s->wpos;
                if (left == 0) {
                    stop = Stop::kOutput;
                    goto leave;
                }
                if (s->offset > s->origin + s->wpos) {
                    LUMORA_FAIL("invalid distance too far back");
                    break;
                }
                uint32_t copy = s->length < left ? s->length : left;
                unsigned char *dst = s->window + s->wpos;
                const unsigned char *src = dst - s->offset;
                for (uint32_t i = 0; i < copy; ++i) dst[i] = src[i];
                s->wpos += copy;
                s->length -= copy;
                if (s->length == 0) s->mode = kLen;
                break;
            }
            case kLit:
                if (out_end == s->wpos) {
                    stop = Stop::kOutput;
                    goto leave;
                }
                s->window[s->wpos++] = static_cast<unsigned char>(s->length);
                s->mode = kLen;
                break;
            case kCheck:
                LUMORA_NEED(32);
                update_check(s);
                strm->adler = s->check;
                if (__builtin_bswap32(static_cast<uint32_t>(hold)) != s->check) {
                    LUMORA_FAIL("incorrect data check");
                    break;
                }
                hold = 0;
                bits = 0;
                s->mode = kDone;
                [[fallthrough]];
            case kDone:
                *ret = Z_STREAM_END;
                stop = Stop::kEnd;
                goto leave;
            case kBad:
                *ret = Z_DATA_ERROR;
                stop = Stop::kEnd;
                goto leave;
        }
    }
#undef LUMORA_PULL
#undef LUMORA_NEED
#undef LUMORA_BITS
#undef LUMORA_DROP
#undef LUMORA_FAIL
#undef LUMORA_DECODE

leave:
    if (stop == Stop::kInput && s->wpos == out_end) stop = Stop::kOutput;
    *pnext = next;
    *phave = have;
    s->hold = hold;
    s->bits = bits;
    return stop;
}

}  // namespace

size_t inflater_size() { return sizeof(Inflater); }

Inflater *inflater_init(void *memory, uint32_t (*adler32)(uint32_t, const void *, size_t)) {
    auto *s = static_cast<Inflater *>(memory);
    s->adler32 = adler32;
    inflater_reset(s);
    return s;
}

void inflater_reset(Inflater *s) {
    s->mode = kHead;
    s->last = false;
    s->fixed_built = false;
    s->hold = 0;
    s->bits = 0;
    s->length = s->offset = 0;
    s->extra = 0;
    s->check = 1;
    s->origin = 0;
    s->wpos = 0;
    s->checked = 0;
    s->lenbits = s->distbits = s->codebits = 0;
}

Boundary inflater_boundary(const Inflater *s) {
    if (s->bits != 0) return Boundary::kElsewhere;
    if (s->mode == kType && !s->last) return Boundary::kBetweenBlocks;
    if (s->mode == kCheck) return Boundary::kBeforeCheck;
    return Boundary::kElsewhere;
}

uint32_t inflater_check(const Inflater *s) { return s->check; }

int inflater_run(Inflater *s, z_stream *strm) {
    if (strm->next_out == nullptr || (strm->next_in == nullptr && strm->avail_in != 0)) {
        return Z_STREAM_ERROR;
    }
    const unsigned char *next = strm->next_in;
    unsigned have = strm->avail_in;
    const unsigned in_start = have;
    const unsigned out_start = strm->avail_out;
    unsigned char *put = strm->next_out;
    unsigned room = strm->avail_out;
    int ret = Z_OK;
    for (;;) {
        if (s->wpos == kBufferSize) slide(s);
        const uint32_t space = kBufferSize - s->wpos;
        const uint32_t start = s->wpos;
        const uint32_t out_end = start + (room < space ? room : space);
        const Stop stop = walk(s, strm, &next, &have, out_end, &ret);
        const uint32_t produced = s->wpos - start;
        if (produced != 0) std::memcpy(put, s->window + start, produced);
        put += produced;
        room -= produced;
        // The buffer, not the caller's window, was full: go on behind the
        // history.
        if (stop == Stop::kOutput && room != 0) continue;
        break;
    }
    if (ret != Z_NEED_DICT) update_check(s);
    if (s->mode < kCheck || s->mode == kDone) strm->adler = s->check;
    const unsigned used_in = in_start - have;
    const unsigned used_out = out_start - room;
    strm->next_in = const_cast<Bytef *>(next);
    strm->avail_in = have;
    strm->next_out = put;
    strm->avail_out = room;
    strm->total_in += used_in;
    strm->total_out += used_out;
    if (used_in == 0 && used_out == 0 && ret == Z_OK) ret = Z_BUF_ERROR;
    return ret;
}

}  // namespace lumora::flate
