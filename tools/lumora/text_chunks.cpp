/*
 * Converts between Latin-1 and UTF-8 and checks keywords, with one strict sequence decoder behind
 * both the validity test and the conversion to Latin-1. Its return value is the step to the next
 * character, and 0 stops the callers' loops.
 */
#include "tools/lumora/text_chunks.h"


namespace lumora_tool {

std::string latin1_to_utf8(const std::string &latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out += (char)c;
        } else {
            // 0xE9 becomes 0xC3 0xA9: the top two bits go into the lead byte, the low six into the
            // second.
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
    // The shift leaves the lead byte's payload bits: 0x1f for two bytes, 0x0f for three, 0x07 for
    // four.
    long cp = n == 1 ? c : c & (0x7f >> n);
    for (size_t k = 1; k < n; ++k) {
        unsigned char b = (unsigned char)s[i + k];
        if ((b & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3f);
    }
    static const long least[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms (0xC0 0x80 gives 0, below the two-byte minimum 0x80), surrogates and
    // values past the Unicode range.
    if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    if (code_point != nullptr) *code_point = cp;
    return n;
}

bool valid_utf8(const std::string &text) {
    for (size_t i = 0, n; i < text.size(); i += n)
        if ((n = utf8_sequence_length(text, i)) == 0) return false;
    return true;
}

// On failure `latin1` holds the characters converted so far.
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
        // Looking one character ahead catches a doubled space at its first half; the size test
        // before it keeps that index in range.
        if (c == ' ' && (i == 0 || i + 1 == key.size() || key[i + 1] == ' ')) {
            why = "a keyword has no leading, trailing or consecutive spaces";
            return false;
        }
    }
    return true;
}

}  // namespace lumora_tool
