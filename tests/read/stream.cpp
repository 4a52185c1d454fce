/*
 * Assembles fields, compressed payloads and CRCs into PNG byte vectors and plays them back to the
 * reader through one callback. The Stream methods append and return the stream, so a file is
 * written as a chain in file order, and that order is left to the caller. Session points its
 * Source at the caller's vector and source_read advances through it. Session::handle redirects the
 * same Source to a one-chunk buffer, after which the session no longer reads its original input.
 */
#include "tests/read/stream.h"

#include <zlib.h>

#include <cctype>
#include <cstring>

namespace lumora_test {

Bytes be32(uint32_t v) {
    return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}

Bytes be16(uint16_t v) { return {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)}; }

Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes zlib_compress(const Bytes &data) {
    // compressBound gives the worst-case size, so the buffer cannot be too small; compress then
    // reports the length to trim to.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress(out.data(), &size, data.data(), static_cast<uLong>(data.size()));
    out.resize(size);
    return out;
}

uint32_t chunk_crc(const char *type, const Bytes &data) {
    uLong c = crc32(0, nullptr, 0);
    c = crc32(c, reinterpret_cast<const Bytef *>(type), 4);
    // With empty data the pointer may be null, and crc32 answers a null buffer with its initial
    // value, which would discard the CRC of the type.
    if (!data.empty()) c = crc32(c, data.data(), static_cast<uInt>(data.size()));
    return static_cast<uint32_t>(c);
}

Stream &Stream::signature() {
    static const unsigned char sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    bytes_.insert(bytes_.end(), sig, sig + 8);
    return *this;
}

Stream &Stream::chunk_declared(const char *type, uint32_t declared, const Bytes &data) {
    Bytes len = be32(declared);
    bytes_.insert(bytes_.end(), len.begin(), len.end());
    bytes_.insert(bytes_.end(), type, type + 4);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    // The CRC covers the type and the data really carried, not the length field, so it stays
    // correct for those bytes whatever length is declared.
    Bytes crc = be32(chunk_crc(type, data));
    bytes_.insert(bytes_.end(), crc.begin(), crc.end());
    return *this;
}

Stream &Stream::chunk(const char *type, const Bytes &data) {
    return chunk_declared(type, static_cast<uint32_t>(data.size()), data);
}

Stream &Stream::chunk_bad_crc(const char *type, const Bytes &data) {
    chunk(type, data);
    // The chunk was just appended, so the last byte belongs to its CRC, and XOR with a non-zero
    // value is certain to change it.
    bytes_.back() ^= 0x55;
    return *this;
}

Stream &Stream::chunk_marked(const char *type, const Bytes &data) {
    if (std::strlen(type) == 5 && type[4] == '!') return chunk_bad_crc(std::string(type, 4).c_str(), data);
    return chunk(type, data);
}

std::string case_name_of(const char *what) {
    std::string name;
    // The cast matters because isalnum is undefined for negative char values. "a-b c" becomes
    // "a_b_c".
    for (const char *p = what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

Stream &Stream::ihdr(uint32_t width, uint32_t height, int depth, int color_type, int interlace) {
    return chunk("IHDR", cat({be32(width), be32(height),
                              {static_cast<unsigned char>(depth),
                               static_cast<unsigned char>(color_type), 0, 0,
                               static_cast<unsigned char>(interlace)}}));
}

Stream &Stream::idat() { return chunk("IDAT", zlib_compress(Bytes(64, 0))); }

Stream &Stream::iend() { return chunk("IEND", {}); }

Stream &Stream::raw(const Bytes &b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
}

Bytes chunk_body(const char *type, const Bytes &data) {
    return cat({data, be32(chunk_crc(type, data))});
}

void source_read(png_struct *ctx, unsigned char *out, size_t length) {
    auto *src = static_cast<Source *>(png_get_io_ptr(ctx));
    // pos never passes the size, so the subtraction cannot wrap as pos + length could. png_error
    // does not return, so a short read copies nothing and leaves pos alone.
    if (src->data == nullptr || src->data->size() - src->pos < length) {
        png_error(ctx, "Read Error");
    }
    std::memcpy(out, src->data->data() + src->pos, length);
    src->pos += length;
}

Session::Session(const Bytes &input) {
    ctx = new_context(&cap, &alloc);
    EXPECT_NE(ctx, nullptr);
    if (ctx == nullptr) return;
    info = png_create_info_struct(ctx);
    // Only the address is kept: the input must outlive the session.
    source.data = &input;
    png_set_read_fn(ctx, &source, source_read);
}

Session::~Session() {
    png_destroy_read_struct(&ctx, &info, nullptr);
    EXPECT_EQ(alloc.live, 0) << "blocks left allocated";
}

bool Session::read_info() {
    return !raises(ctx, [&] { png_read_info(ctx, info); });
}

bool Session::handle(void (*handler)(png_struct *, png_info *, uint32_t), const char *type,
                     const Bytes &data, uint32_t mode) {
    // The body is a member so that the source still points at live bytes after this call returns.
    body_ = chunk_body(type, data);
    source.data = &body_;
    source.pos = 0;
    ctx->mode |= mode;
    std::memcpy(ctx->chunk_name, type, 4);
    ctx->chunk_name[4] = '\0';
    // The type has to be in the running CRC before the handler starts, since the CRC at the end of
    // body_ covers it too.
    png_reset_crc(ctx);
    png_calculate_crc(ctx, reinterpret_cast<const unsigned char *>(type), 4);
    uint32_t length = static_cast<uint32_t>(data.size());
    bool ok = !raises(ctx, [&] { handler(ctx, info, length); });
    if (ok) {
        EXPECT_EQ(source.pos, body_.size()) << "the handler must consume data and CRC";
    }
    return ok;
}

bool Session::warned(const std::string &text) const {
    for (const auto &w : cap.warnings) {
        if (w == text) return true;
    }
    return false;
}

std::string Session::messages() const {
    std::string out;
    for (const auto &w : cap.warnings) out += "warning: " + w + "\n";
    for (const auto &e : cap.errors) out += "error: " + e + "\n";
    return out;
}

Bytes file_with(const std::vector<std::pair<const char *, Bytes>> &chunks, int color_type,
                int depth) {
    Stream s;
    s.signature().ihdr(4, 4, depth, color_type);
    for (const auto &c : chunks) s.chunk(c.first, c.second);
    s.idat().iend();
    return s.bytes();
}

Bytes rich_file() {
    Stream s;
    s.signature().ihdr(4, 4, 8, 3);
    s.chunk("gAMA", be32(45455));
    // The explicit lengths keep embedded NULs in the strings. The profile's leading 6 is its own
    // total size, 4 + 2 bytes.
    s.chunk("iCCP", cat({bytes_of(std::string("icc\0\0", 5)), zlib_compress(cat({be32(6), {1, 2}}))}));
    s.chunk("sBIT", {8, 8, 8});
    // Twelve bytes make four entries, which the chunks below rely on: two alphas, background index
    // 1 and 4 * 2 histogram bytes.
    s.chunk("PLTE", Bytes(12, 3));
    s.chunk("tRNS", {1, 2});
    s.chunk("bKGD", {1});
    s.chunk("hIST", Bytes(8, 1));
    s.chunk("tEXt", bytes_of(std::string("Title\0Rich", 10)));
    s.chunk("zTXt", cat({bytes_of(std::string("Note\0\0", 6)), zlib_compress(Bytes(20000, 'n'))}));
    s.chunk("sPLT", cat({bytes_of(std::string("pal\0\x08", 5)), Bytes(12, 2)}));
    // The literals are split so that a digit after \0 is not taken into the octal escape.
    s.chunk("pCAL", cat({bytes_of(std::string("p\0", 2)), be32(0), be32(1), {0, 2},
                         bytes_of(std::string("u\0" "1\0" "2", 6))}));
    s.chunk("sCAL", bytes_of(std::string("\x01" "1.5\0" "2", 6)));
    s.chunk("pHYs", Bytes(9, 1));
    s.chunk("tIME", Bytes(7, 1));
    s.chunk("prVt", bytes_of("private"));
    s.chunk("zTXt", cat({bytes_of(std::string("Bad\0\0", 5)), {0x78, 0x9c, 0xff, 0xff}}));
    s.idat().iend();
    return s.bytes();
}

}  // namespace lumora_test
