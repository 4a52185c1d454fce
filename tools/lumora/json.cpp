/*
 * Appends JSON text to one string as the calls come in, without building a tree. Every value and
 * key passes through comma(), which decides from the stack of open containers and the after-key
 * flag whether a separator is due. Nesting is not checked: the caller must match each begin with
 * its end and give each object value a key.
 */
#include "tools/lumora/json.h"

#include "tools/lumora/text_chunks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace lumora_tool {

void Json::comma() {
    // The key already placed the comma for its pair, so its value takes none.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) out_ += ',';
        first_.back() = false;
    }
}

Json &Json::begin_object() {
    comma();
    out_ += '{';
    // The new container starts with no elements. The enclosing one was marked as non-empty by
    // comma() just before.
    first_.push_back(true);
    return *this;
}

Json &Json::end_object() {
    first_.pop_back();
    out_ += '}';
    return *this;
}

Json &Json::begin_array() {
    comma();
    out_ += '[';
    first_.push_back(true);
    return *this;
}

Json &Json::end_array() {
    first_.pop_back();
    out_ += ']';
    return *this;
}

Json &Json::key(const char *name) {
    comma();
    out_ += json_escape(name);
    out_ += ':';
    after_key_ = true;
    return *this;
}

Json &Json::str(const std::string &text) {
    comma();
    out_ += json_escape(text);
    return *this;
}

Json &Json::num(double value) {
    comma();
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(value)) {
        out_ += "null";
        return *this;
    }
    char buf[40];
    // 17 significant digits always read back to the same double, so this stands when no shorter
    // form does. 0.1 already succeeds at 6 digits and is written as 0.1, not 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17g", value);
    // Prefer the shortest text that reads back to the same double.
    for (int prec = 6; prec < 17; ++prec) {
        char shorter[40];
        std::snprintf(shorter, sizeof shorter, "%.*g", prec, value);
        if (std::strtod(shorter, nullptr) == value) {
            std::snprintf(buf, sizeof buf, "%s", shorter);
            break;
        }
    }
    out_ += buf;
    return *this;
}

Json &Json::num(int64_t value) {
    comma();
    out_ += std::to_string(value);
    return *this;
}

Json &Json::boolean(bool value) {
    comma();
    out_ += value ? "true" : "false";
    return *this;
}

Json &Json::null() {
    comma();
    out_ += "null";
    return *this;
}

std::string json_escape(const std::string &text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = (unsigned char)text[i];
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                // Text is UTF-8 (the commands convert Latin-1 chunks); a
                // byte that starts no valid sequence (say, in a file name)
                // is replaced, never passed for a character it is not.
                size_t n = c >= 0x80 ? utf8_sequence_length(text, i) : 0;
                if (n > 0) {
                    out.append(text, i, n);
                    // The loop's own ++i steps over the last byte of the sequence.
                    i += n - 1;
                } else if (c >= 0x80) {
                    out += "\\ufffd";
                } else if (c < 0x20 || c == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += (char)c;
                }
            }
        }
    }
    out += '"';
    return out;
}

}  // namespace lumora_tool

namespace lumora_tool {

// Writes one or two members, so an object must be open and no key pending.
void json_file_name(Json &j, const char *key, const std::string &name) {
    j.key(key).str(name);
    if (valid_utf8(name)) return;
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Taken as unsigned char so that the shift gives 0 to 15 for high bytes too: 0xe9 becomes
    // "e9".
    for (unsigned char c : name) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    std::string hex_key = std::string(key) + "_hex";
    j.key(hex_key.c_str()).str(hex);
}

}  // namespace lumora_tool
