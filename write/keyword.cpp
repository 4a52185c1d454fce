// Keyword normalisation for the chunks that carry one (tEXt, zTXt, iCCP,
// sPLT, pCAL): Latin-1 printable bytes only, no leading, trailing or doubled
// spaces, 1 to 79 bytes.
#include "core/priv.h"
#include "write/keyword_chunk.h"

#include <cstdio>

namespace {

// The PNG standard's keyword set: printable Latin-1, space included.
bool keyword_byte(unsigned char c) { return (c >= 32 && c <= 126) || c >= 161; }

// Removes the spaces at the end of the `len` bytes of `s`; the new length.
size_t strip_trailing(char *s, size_t len) {
    while (len > 0 && s[len - 1] == ' ') --len;
    s[len] = '\0';
    return len;
}

}  // namespace

extern "C" {

size_t png_check_keyword(png_struct *ctx, const char *key, char **new_key) {
    if (new_key == nullptr) return 0;
    *new_key = nullptr;
    if (key == nullptr || key[0] == '\0') {
        png_warning(ctx, "zero length keyword");
        return 0;
    }
    const size_t key_len = std::strlen(key);
    uint64_t bytes64;
    uint32_t bytes;
    char *copy = nullptr;
    if (lumora::add_u64(key_len, 2, &bytes64) && lumora::to_u32(bytes64, &bytes))
        copy = static_cast<char *>(png_malloc_warn(ctx, bytes));
    if (copy == nullptr) {
        png_warning(ctx, "Out of memory while procesing keyword");
        return 0;
    }

    for (size_t i = 0; i < key_len; ++i) {
        const auto c = static_cast<unsigned char>(key[i]);
        if (keyword_byte(c)) {
            copy[i] = static_cast<char>(c);
            continue;
        }
        char message[40];
        std::snprintf(message, sizeof message, "invalid keyword character 0x%02X", c);
        png_warning(ctx, message);
        copy[i] = ' ';
    }
    size_t len = key_len;
    copy[len] = '\0';

    if (copy[len - 1] == ' ') {
        png_warning(ctx, "trailing spaces removed from keyword");
        len = strip_trailing(copy, len);
    }
    if (len > 0 && copy[0] == ' ') {
        png_warning(ctx, "leading spaces removed from keyword");
        size_t skip = 0;
        while (copy[skip] == ' ') ++skip;
        // Moved down, so the block handed back is still the one allocated.
        std::memmove(copy, copy + skip, len - skip + 1);
        len -= skip;
    }

    size_t out = 0;
    bool squeezed = false;
    for (size_t i = 0; i < len; ++i) {
        if (copy[i] == ' ' && out > 0 && copy[out - 1] == ' ') {
            squeezed = true;
            continue;
        }
        copy[out++] = copy[i];
    }
    copy[out] = '\0';
    len = out;
    if (squeezed) png_warning(ctx, "extra interior spaces removed from keyword");

    if (len == 0) {
        png_free(ctx, copy);
        png_warning(ctx, "Zero length keyword");
        return 0;
    }
    if (len > lumora::write::kKeywordMax) {
        png_warning(ctx, "keyword length must be 1 - 79 characters");
        // The cut can end on the single space between two words.
        len = strip_trailing(copy, lumora::write::kKeywordMax);
    }
    *new_key = copy;
    return len;
}

}  // extern "C"

namespace lumora::write {

size_t keyword_to_local(png_struct *ctx, const char *key, char (&out)[kKeywordMax + 1]) {
    out[0] = '\0';
    if (key == nullptr) return 0;
    char *copy = nullptr;
    const size_t len = png_check_keyword(ctx, key, &copy);
    if (copy == nullptr) return 0;
    std::memcpy(out, copy, len + 1);
    png_free(ctx, copy);
    return len;
}

bool chunk_length_ok(png_struct *ctx, uint64_t length) {
    if (length <= 0x7FFFFFFFu) return true;
    png_warning(ctx, "Chunk data too long to write");
    return false;
}

}  // namespace lumora::write
