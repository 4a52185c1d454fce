/*
 * Finds the names a header marks with an export macro by scanning its text, without a compiler.
 * The text is first cleared of comments and directives, so the macro's own #define and any mention
 * of it in prose do not count, and is then cut into tokens. Each occurrence of the macro opens a
 * declaration that runs to the next semicolon, and the token after the name decides between
 * function and data. Declarations that fit neither form are kept as text, so that a caller can
 * report them.
 */
#include "tests/abi/header_names.h"

#include <cctype>
#include <vector>

namespace lumora_abi {
namespace {

// Comments and preprocessor lines (with their continuations) replaced by
// blanks, so only declarations remain.
std::string strip(const std::string &in) {
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    // Stays true across leading blanks, so an indented # still opens a directive; the first other
    // character on the line clears it.
    bool line_start = true;
    while (i < in.size()) {
        if (in.compare(i, 2, "/*") == 0) {
            size_t end = in.find("*/", i + 2);
            i = end == std::string::npos ? in.size() : end + 2;
            out += ' ';
            continue;
        }
        if (in.compare(i, 2, "//") == 0) {
            while (i < in.size() && in[i] != '\n') ++i;
            continue;
        }
        // A directive ends at the first newline without a backslash before it, so a multi-line
        // #define goes as a whole. Reading in[i - 1] stays in range because the scan starts on the
        // # and has moved on before it meets a newline.
        if (line_start && in[i] == '#') {
            while (i < in.size() && !(in[i] == '\n' && in[i - 1] != '\\')) ++i;
            continue;
        }
        if (in[i] == '\n') {
            line_start = true;
        } else if (!std::isspace(static_cast<unsigned char>(in[i]))) {
            line_start = false;
        }
        out += in[i++];
    }
    return out;
}

// Identifiers stay whole and any other non-blank character becomes a token of its own:
// "png_sig[8];" gives png_sig, [, 8, ] and ;.
std::vector<std::string> tokens(const std::string &text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (std::isalpha(c) || c == '_') {
            size_t j = i;
            while (j < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) {
                ++j;
            }
            out.push_back(text.substr(i, j - i));
            i = j;
        } else {
            out.push_back(std::string(1, text[i++]));
        }
    }
    return out;
}

bool is_identifier(const std::string &t) {
    return !t.empty() && (std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_');
}

// PNG_NORETURN is listed because the text is not preprocessed, so the macro would otherwise look
// like a possible name.
bool is_keyword(const std::string &t) {
    static const char *const kWords[] = {"void",     "char",   "short",  "int",    "long",
                                         "float",    "double", "signed", "unsigned", "const",
                                         "volatile", "extern", "static", "struct", "union",
                                         "enum",     "inline", "PNG_NORETURN"};
    for (const char *w : kWords) {
        if (t == w) return true;
    }
    return false;
}

}  // namespace

// Example: in "PNG_API const uint8_t png_sig[8];" const is a keyword, uint8_t is followed by
// another identifier, and png_sig is followed by "[", so it is data. "PNG_API int (*hook)(void);"
// has no name in a known form and lands in unparsed.
DeclaredNames declared_names(const std::string &header_text, const std::string &api) {
    DeclaredNames names;
    std::vector<std::string> t = tokens(strip(header_text));
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != api) continue;
        size_t end = i + 1;
        while (end < t.size() && t[end] != ";") ++end;
        // The declared name is the first identifier, other than a keyword,
        // that is followed by "(" (a function), or by "[" or ";" (data).
        // Types such as png_error_cb are followed by another identifier.
        std::string found;
        bool function = false;
        for (size_t k = i + 1; k < end; ++k) {
            if (!is_identifier(t[k]) || is_keyword(t[k])) continue;
            const std::string &next = k + 1 < t.size() ? t[k + 1] : std::string(";");
            if (next == "(" || next == "[" || next == ";" || next == "=") {
                found = t[k];
                function = next == "(";
                // The first match wins, which keeps parameter names out of the result.
                break;
            }
        }
        if (found.empty()) {
            std::string text;
            for (size_t k = i; k < end; ++k) text += t[k] + " ";
            names.unparsed.insert(text);
        } else if (function) {
            names.functions.insert(found);
        } else {
            names.data.insert(found);
        }
        // Scanning resumes after the semicolon, so a declaration is counted once.
        i = end;
    }
    return names;
}

}  // namespace lumora_abi
