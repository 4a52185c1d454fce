#include "tools/lumora/compressed_chunks.h"

#include <cstring>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

namespace lumora_tool {

namespace {

constexpr size_t kBlock = 64 * 1024;

// The payload's bytes, a block at a time.
struct Payload {
    FILE *fp;
    uint64_t left;
    std::vector<unsigned char> block;
    Payload(FILE *f, uint64_t offset, uint64_t length) : fp(f), left(length), block(kBlock) {
        if (std::fseek(fp, (long)offset, SEEK_SET) != 0) left = 0;
    }
    // The next block's size; 0 at the end (or when the file ends early).
    size_t next() {
        size_t want = left < kBlock ? (size_t)left : kBlock;
        size_t got = want > 0 ? std::fread(block.data(), 1, want, fp) : 0;
        left = got < want ? 0 : left - got;
        return got;
    }
};

// Before each call of either inflater (their streams name the windows
// alike): the next input block when the last is used up, and the output
// window empty.  True when the input has ended.
template <typename Stream>
bool next_windows(Stream &z, Payload &in, std::vector<unsigned char> &out) {
    if (z.avail_in == 0) {
        z.next_in = in.block.data();
        z.avail_in = (uint32_t)in.next();
    }
    z.next_out = out.data();
    z.avail_out = (uint32_t)out.size();
    return z.avail_in == 0;
}

void note_output(InflateCount &r, const unsigned char *out, size_t produced) {
    for (size_t i = 0; i < produced && r.inflated + i < 4; ++i) r.head[r.inflated + i] = out[i];
    r.inflated += produced;
}

// ISA-L inflates long matches several times faster than zlib.  It is
// trusted only to accept: true when the stream ended with a right check
// value, false for anything else (zlib then gives the verdict).
bool isal_count(FILE *fp, uint64_t offset, uint64_t length, InflateCount &r) {
    Payload in(fp, offset, length);
    std::vector<unsigned char> out(kBlock);
    inflate_state st;
    isal_inflate_init(&st);
    st.crc_flag = ISAL_ZLIB;
    st.avail_in = 0;
    for (;;) {
        const bool input_ended = next_windows(st, in, out);
        int rc = isal_inflate(&st);
        size_t produced = out.size() - st.avail_out;
        note_output(r, out.data(), produced);
        if (rc != ISAL_DECOMP_OK) return false;
        if (st.block_state == ISAL_BLOCK_FINISH) {
            r.ok = true;
            return true;
        }
        if (produced == 0 && input_ended) return false;
    }
}

// zlib's verdict, as the reader's own inflate would give it.
InflateCount zlib_count(FILE *fp, uint64_t offset, uint64_t length) {
    InflateCount r;
    Payload in(fp, offset, length);
    std::vector<unsigned char> out(kBlock);
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) {
        r.problem = "out of memory for inflating";
        return r;
    }
    for (;;) {
        const bool input_ended = next_windows(z, in, out);
        int rc = inflate(&z, Z_NO_FLUSH);
        size_t produced = out.size() - z.avail_out;
        note_output(r, out.data(), produced);
        if (rc == Z_STREAM_END) {
            r.ok = true;
            break;
        }
        if (rc == Z_BUF_ERROR || (rc == Z_OK && produced == 0 && input_ended)) {
            if (!input_ended) continue;
            r.problem = "the compressed data ends early";
            break;
        }
        if (rc != Z_OK) {
            r.problem = z.msg != nullptr ? z.msg : "Error decoding compressed text";
            break;
        }
    }
    inflateEnd(&z);
    return r;
}

}  // namespace

InflateCount inflate_count(FILE *fp, uint64_t offset, uint64_t length) {
    // The fast path only for the usual header (deflate, 32 KiB window, no
    // preset dictionary): zlib holds streams with smaller windows to them.
    unsigned char h[2] = {0, 0};
    bool usual = length >= 2 && std::fseek(fp, (long)offset, SEEK_SET) == 0 &&
                 std::fread(h, 1, 2, fp) == 2 && h[0] == 0x78 && (h[1] & 0x20) == 0 &&
                 ((h[0] << 8) | h[1]) % 31 == 0;
    InflateCount r;
    if (usual && isal_count(fp, offset, length, r)) return r;
    return zlib_count(fp, offset, length);
}

namespace {

uint32_t be32(const unsigned char *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

void put_be32(std::vector<unsigned char> &out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back((unsigned char)(v >> s));
}

// Where the compressed payload starts in the chunk's data, whose first
// bytes are `data`: the fields before it are NUL-terminated, and a field
// that does not end within those bytes of a longer chunk is unterminated.
struct PayloadStart {
    enum Kind { None, At, Unterminated } kind = None;  // None: nothing is inflated
    size_t at = 0;
};

PayloadStart payload_start(const std::string &name, const std::vector<unsigned char> &data, uint32_t length) {
    const unsigned char *p = data.data();
    const size_t n = data.size();
    PayloadStart r;
    const PayloadStart unterminated{n < length ? PayloadStart::Unterminated : PayloadStart::None, 0};
    auto field_end = [&](size_t from) -> size_t {  // just past the NUL
        const void *nul = from < n ? std::memchr(p + from, 0, n - from) : nullptr;
        return nul == nullptr ? 0 : (size_t)(static_cast<const unsigned char *>(nul) - p) + 1;
    };
    size_t key = field_end(0);
    if (key == 0) return unterminated;
    if (name == "zTXt" || name == "iCCP") {
        // The method byte, then the payload.
        if (key + 1 < length) r = {PayloadStart::At, key + 1};
        return r;
    }
    // iTXt: flag and method, then the language tag and translated keyword.
    if (key + 2 > n || p[key] != 1 || p[key + 1] != 0) return r;
    size_t lang = field_end(key + 2);
    size_t translated = lang != 0 ? field_end(lang) : 0;
    if (translated == 0) return unterminated;
    if (translated < length) r = {PayloadStart::At, translated};
    return r;
}

// The stand-in's payload: nothing inflated for text; for a profile, what
// keeps the reader's checks of the size field as they are.
std::vector<unsigned char> stand_in_payload(const std::string &name, const InflateCount &c) {
    std::vector<unsigned char> plain;
    if (name == "iCCP") {
        if (c.inflated < 4) {
            plain.assign(c.head, c.head + c.inflated);
        } else {
            uint32_t declared = be32(c.head);
            put_be32(plain, declared <= c.inflated ? 4 : 5);
        }
    }
    uLongf size = compressBound((uLong)plain.size());
    std::vector<unsigned char> z(size);
    compress(z.data(), &size, plain.data(), (uLong)plain.size());
    z.resize(size);
    return z;
}

}  // namespace

std::vector<StandIn> compressed_stand_ins(FILE *fp, const ChunkWalk &walk,
                                          const std::vector<bool> &hidden,
                                          std::vector<PayloadProblem> &problems) {
    std::vector<StandIn> out;
    for (size_t i = 0; i < walk.chunks.size(); ++i) {
        const ChunkEntry &c = walk.chunks[i];
        if (c.name != "zTXt" && c.name != "iCCP" && c.name != "iTXt") continue;
        StandIn s;
        s.offset = c.offset;
        s.stored_size = (uint64_t)c.length + 12;
        if (i < hidden.size() && hidden[i]) {
            out.push_back(s);
            continue;
        }
        // A chunk with a wrong CRC is dropped by the reader unread.
        if (!c.crc_ok || !c.complete) continue;
        // The keyword and the other fields before the payload lie within
        // its first bytes; a chunk whose fields do not end there is left
        // to the reader when it is short.
        std::vector<unsigned char> head(c.length < kBlock ? c.length : kBlock);
        if (std::fseek(fp, (long)(c.offset + 8), SEEK_SET) != 0 ||
            std::fread(head.data(), 1, head.size(), fp) != head.size())
            continue;
        PayloadStart at = payload_start(c.name, head, c.length);
        if (at.kind == PayloadStart::None) continue;
        const size_t start = at.at;
        InflateCount count;
        if (at.kind == PayloadStart::At) count = inflate_count(fp, c.offset + 8 + start, c.length - start);
        if (!count.ok) {
            // iTXt is the layer's, which warns and goes on: the chunk is
            // copied as stored all the same.
            const char *what = c.name == "iCCP" ? "profile" : "text";
            std::string why = at.kind == PayloadStart::Unterminated
                                  ? std::string("its keyword does not end within its first ") +
                                        std::to_string(kBlock) + " bytes"
                                  : std::string("its compressed ") + what + " does not inflate (" +
                                        count.problem + ")";
            if (c.name != "iTXt") problems.push_back({i, why});
            out.push_back(s);  // hidden
            continue;
        }
        std::vector<unsigned char> payload = stand_in_payload(c.name, count);
        std::vector<unsigned char> &b = s.bytes;
        put_be32(b, (uint32_t)(start + payload.size()));
        b.insert(b.end(), c.name.begin(), c.name.end());
        b.insert(b.end(), head.begin(), head.begin() + (long)start);
        b.insert(b.end(), payload.begin(), payload.end());
        put_be32(b, (uint32_t)crc32(0L, b.data() + 4, (uInt)(b.size() - 4)));
        out.push_back(s);
    }
    std::rewind(fp);
    return out;
}

}  // namespace lumora_tool
