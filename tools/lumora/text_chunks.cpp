#include "tools/lumora/text_chunks.h"

#include <cstring>
#include <zlib.h>

namespace lumora_tool {

std::string latin1_to_utf8(const std::string &latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out += (char)c;
        } else {
            out += (char)(0xc0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3f));
        }
    }
    return out;
}

size_t utf8_sequence_length(const std::string &s, size_t i, long *code_point) {
    unsigned char c = (unsigned char)s[i];
    size_t n = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    long cp = n == 1 ? c : c & (0x7f >> n);
    for (size_t k = 1; k < n; ++k) {
        unsigned char b = (unsigned char)s[i + k];
        if ((b & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3f);
    }
    static const long least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    if (code_point != nullptr) *code_point = cp;
    return n;
}

bool valid_utf8(const std::string &text) {
    for (size_t i = 0, n; i < text.size(); i += n)
        if ((n = utf8_sequence_length(text, i)) == 0) return false;
    return true;
}

bool utf8_to_latin1(const std::string &utf8, std::string &latin1) {
    latin1.clear();
    for (size_t i = 0, n; i < utf8.size(); i += n) {
        long cp = 0;
        if ((n = utf8_sequence_length(utf8, i, &cp)) == 0 || cp > 0xff) return false;
        latin1 += (char)cp;
    }
    return true;
}

bool keyword_ok(const std::string &key, std::string &why) {
    if (key.empty() || key.size() > 79) {
        why = "a keyword has 1 to 79 characters";
        return false;
    }
    for (size_t i = 0; i < key.size(); ++i) {
        unsigned char c = (unsigned char)key[i];
        if (c < 32 || (c > 126 && c < 161)) {
            why = "a keyword holds only printable Latin-1 characters";
            return false;
        }
        if (c == ' ' && (i == 0 || i + 1 == key.size() || key[i + 1] == ' ')) {
            why = "a keyword has no leading, trailing or consecutive spaces";
            return false;
        }
    }
    return true;
}

namespace {

// Bounded inflate of a zlib stream.
bool inflate_text(const unsigned char *data, size_t size, size_t max, std::string &out,
                  std::string &why) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) {
        why = "cannot start inflating";
        return false;
    }
    z.next_in = const_cast<unsigned char *>(data);
    z.avail_in = (uInt)size;
    unsigned char buf[16384];
    int rc;
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append((const char *)buf, sizeof buf - z.avail_out);
        if (out.size() > max) {
            inflateEnd(&z);
            why = "compressed text longer than " + std::to_string(max) + " bytes";
            return false;
        }
    } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    inflateEnd(&z);
    if (rc != Z_STREAM_END) {
        why = "damaged compressed text";
        return false;
    }
    return true;
}

// The text up to the next zero byte from `pos`, which then points past it.
bool take_field(const unsigned char *data, size_t size, size_t &pos, std::string &field) {
    const void *nul = std::memchr(data + pos, 0, size - pos);
    if (nul == nullptr) return false;
    size_t end = (size_t)((const unsigned char *)nul - data);
    field.assign((const char *)data + pos, end - pos);
    pos = end + 1;
    return true;
}

}  // namespace

bool parse_itxt(const unsigned char *data, size_t size, size_t max_text, InternationalText &out,
                std::string &why) {
    out = InternationalText();
    size_t pos = 0;
    if (!take_field(data, size, pos, out.key) || !keyword_ok(out.key, why)) {
        if (why.empty()) why = "no keyword";
        why = "iTXt: " + why;
        return false;
    }
    if (size - pos < 2) {
        why = "iTXt: too short";
        return false;
    }
    unsigned flag = data[pos], method = data[pos + 1];
    pos += 2;
    if (flag > 1 || (flag == 1 && method != 0)) {
        why = "iTXt: unknown compression";
        return false;
    }
    out.compressed = flag == 1;
    if (!take_field(data, size, pos, out.language) || !take_field(data, size, pos, out.translated_key)) {
        why = "iTXt: language tag or translated keyword not ended";
        return false;
    }
    if (out.compressed) {
        if (!inflate_text(data + pos, size - pos, max_text, out.text, why)) {
            why = "iTXt: " + why;
            return false;
        }
    } else {
        out.text.assign((const char *)data + pos, size - pos);
    }
    if (!valid_utf8(out.translated_key) || !valid_utf8(out.text)) {
        why = "iTXt: text is not UTF-8";
        return false;
    }
    return true;
}

std::vector<unsigned char> build_itxt(const InternationalText &t) {
    std::vector<unsigned char> out(t.key.begin(), t.key.end());
    out.push_back(0);
    out.push_back(t.compressed ? 1 : 0);
    out.push_back(0);
    out.insert(out.end(), t.language.begin(), t.language.end());
    out.push_back(0);
    out.insert(out.end(), t.translated_key.begin(), t.translated_key.end());
    out.push_back(0);
    if (!t.compressed) {
        out.insert(out.end(), t.text.begin(), t.text.end());
        return out;
    }
    uLongf n = compressBound((uLong)t.text.size());
    size_t at = out.size();
    out.resize(at + n);
    compress2(out.data() + at, &n, (const Bytef *)t.text.data(), (uLong)t.text.size(), 9);
    out.resize(at + n);
    return out;
}

}  // namespace lumora_tool
