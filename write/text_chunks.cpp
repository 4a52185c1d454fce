// tEXt and zTXt: a normalised keyword, its NUL, then the text as it is
// (tEXt) or a method byte and the deflated text (zTXt).
#include "core/priv.h"
#include "write/keyword_chunk.h"
#include "write/writer.h"

#include <cstdio>

namespace {

using lumora::write::kKeywordMax;

// Also serves png_write_zTXt when there is nothing to compress, so a null text is allowed here and
// counts as zero bytes.
void write_plain(png_struct *ctx, const char *key, size_t key_len, const char *text) {
    const size_t text_len = text != nullptr ? std::strlen(text) : 0;
    // Summed in 64 bits so the length check sees the true size before the cast to 32 bits. Keyword
    // "Title" with text "Hi" gives 5 + 1 + 2 = 8.
    const uint64_t total = uint64_t{key_len} + 1 + text_len;
    if (!lumora::write::chunk_length_ok(ctx, total)) return;
    png_write_chunk_start(ctx, png_tEXt, static_cast<uint32_t>(total));
    // The extra byte is the keyword's own terminating NUL, which separates it from the text.
    png_write_chunk_data(ctx, reinterpret_cast<const unsigned char *>(key), key_len + 1);
    png_write_chunk_data(ctx, reinterpret_cast<const unsigned char *>(text), text_len);
    png_write_chunk_end(ctx);
}

}  // namespace

namespace lumora::write {

// The deflated data waits in the context (compress_bytes) until the chunk
// is out, so a failing write leaves it to the context's teardown.
void write_deflated(png_struct *ctx, const char *name, const char *key, size_t key_len,
                    const unsigned char *bytes, size_t length) {
    // Deflating comes first because the chunk header carries the length, which depends on the
    // packed size.
    const uint32_t packed = compress_bytes(ctx, bytes, length);
    // The 2 covers the NUL and the method byte: a 7-byte keyword and 20 packed bytes make 29.
    const uint64_t total = uint64_t{key_len} + 2 + packed;
    if (!chunk_length_ok(ctx, total)) {
        // Nothing has been written yet, so the chunk is dropped whole and the held result is
        // freed.
        release_compressed(ctx);
        return;
    }
    png_write_chunk_start(ctx, name, static_cast<uint32_t>(total));
    png_write_chunk_data(ctx, reinterpret_cast<const unsigned char *>(key), key_len + 1);
    const unsigned char method = 0;
    png_write_chunk_data(ctx, &method, 1);
    png_write_chunk_data(ctx, ctx->lumora_compressed, packed);
    png_write_chunk_end(ctx);
    release_compressed(ctx);
}

}  // namespace lumora::write

extern "C" {

void png_write_tEXt(png_struct *ctx, const char *key, const char *text, size_t length) {
    if (ctx == nullptr) return;
    char keyword[kKeywordMax + 1];
    const size_t key_len = lumora::write::keyword_to_local(ctx, key, keyword);
    if (key_len == 0) {
        png_warning(ctx, "Empty keyword in tEXt chunk");
        return;
    }
    write_plain(ctx, keyword, key_len, text);
}

void png_write_zTXt(png_struct *ctx, const char *key, const char *text, size_t length,
                    int compression) {
    if (ctx == nullptr) return;
    char keyword[kKeywordMax + 1];
    const size_t key_len = lumora::write::keyword_to_local(ctx, key, keyword);
    if (key_len == 0) {
        png_warning(ctx, "Empty keyword in zTXt chunk");
        return;
    }
    // The null test must precede the read of text[0]. Empty text and plain requests go out as tEXt
    // instead.
    if (text == nullptr || text[0] == '\0' || compression == PNG_TEXT_PLAIN) {
        write_plain(ctx, keyword, key_len, text);
        return;
    }
    // An unknown type only warns: the text is still deflated, and the method byte written stays 0.
    if (compression > 2) {
        char message[48];
        std::snprintf(message, sizeof message, "Unknown compression type %d", compression);
        png_warning(ctx, message);
    }
    lumora::write::write_deflated(ctx, png_zTXt, keyword, key_len,
                                  reinterpret_cast<const unsigned char *>(text),
                                  std::strlen(text));
}

}  // extern "C"
