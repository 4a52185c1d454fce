// The iTXt chunk's layout: keyword, NUL, compression flag, compression
// method, language tag, NUL, translated keyword, NUL, text.
#include "image/metadata.h"

#include <cstring>

namespace lumora {
namespace image {

namespace {

// The NUL-terminated field at `pos`; false when the chunk ends first.
bool field(const unsigned char *data, size_t size, size_t *pos) {
    const void *nul = std::memchr(data + *pos, 0, size - *pos);
    if (nul == nullptr) return false;
    *pos = (size_t)(static_cast<const unsigned char *>(nul) - data) + 1;
    return true;
}

}  // namespace

const char *parse_itxt(const unsigned char *data, size_t size, ItxtFields *out) {
    size_t pos = 0;
    if (data == nullptr || !field(data, size, &pos) || pos < 2) return "iTXt: no keyword";
    if (pos > 80) return "iTXt: a keyword has 1 to 79 characters";
    out->key = reinterpret_cast<const char *>(data);
    if (size - pos < 2) return "iTXt: too short";
    out->compressed = data[pos];
    out->method = data[pos + 1];
    if (out->compressed > 1 || (out->compressed == 1 && out->method != 0))
        return "iTXt: unknown compression";
    pos += 2;
    out->language = reinterpret_cast<const char *>(data + pos);
    if (!field(data, size, &pos)) return "iTXt: language tag or translated keyword not ended";
    out->translated_key = reinterpret_cast<const char *>(data + pos);
    if (!field(data, size, &pos)) return "iTXt: language tag or translated keyword not ended";
    out->text_offset = pos;
    return nullptr;
}

}  // namespace image
}  // namespace lumora
