// Errors and warnings: the caller's callbacks, the default lines on standard
// error, number stripping, and the jump back to the recovery point.
//
// Nothing here allocates: every buffer is local, so reporting still works
// when memory is exhausted.
#include "core/priv.h"

#include <cstdio>
#include <cstdlib>

namespace lumora {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
// Longest formatted chunk message: a 16-character name ("[XX]" four times),
// ": ", 63 characters of text and the NUL.
constexpr int kChunkMessageBytes = 16 + 2 + 63 + 1;
constexpr int kMaxChunkText = 63;

bool is_numbered(const char *text) { return text != nullptr && text[0] == '#'; }

// Offset of the first blank among positions 1 to 14 of a numbered text, 15
// when there is none.  The scan stops at the terminating NUL, whose position
// is then the offset, so nothing beyond a short text is ever read.
int number_end(const char *text) {
    for (int i = 1; i < 15; ++i) {
        if (text[i] == ' ' || text[i] == '\0') return i;
    }
    return 15;
}

void default_line(const char *kind, const char *text) {
    if (is_numbered(text)) {
        int offset = number_end(text);
        if (offset >= 2 && offset <= 14) {
            char number[16];
            std::memcpy(number, text + 1, static_cast<size_t>(offset - 1));
            number[offset - 1] = '\0';
            std::fprintf(stderr, "lumora %s no. %s: %s\n", kind, number, text + offset);
            return;
        }
        if (std::strcmp(kind, "error") == 0) {
            std::fprintf(stderr, "lumora error: %s, offset=%d\n", text, offset);
            return;
        }
    }
    std::fprintf(stderr, "lumora %s: %s\n", kind, text);
}

// "NAME: text" with non-letters of the chunk name shown as [XX].
void format_chunk_message(const png_struct *ctx, char *out, const char *text) {
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned char c = static_cast<unsigned char>(ctx->chunk_name[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out[n++] = static_cast<char>(c);
        } else {
            out[n++] = '[';
            out[n++] = kDigits[c >> 4];
            out[n++] = kDigits[c & 0x0F];
            out[n++] = ']';
        }
    }
    if (text != nullptr) {
        out[n++] = ':';
        out[n++] = ' ';
        for (int i = 0; i < kMaxChunkText && text[i] != '\0'; ++i) out[n++] = text[i];
    }
    out[n] = '\0';
}

[[noreturn]] void jump_to_recovery_point(png_struct *ctx) {
    // The creators arm the jump buffer inside their own frame, which has
    // returned by now; if the application never armed its own, jumping
    // there would be undefined.  End the process instead.
    if (ctx->lumora_creator_jump_armed &&
        std::memcmp(ctx->jump_buffer, ctx->lumora_creator_jump, sizeof(jmp_buf)) == 0) {
        std::abort();
    }
    longjmp(ctx->jump_buffer, 1);
}

}  // namespace

void raise_error_text(png_struct *ctx, const char *text) {
    if (ctx != nullptr && ctx->error_fn != nullptr) ctx->error_fn(ctx, text);

    // No context, no callback, or the callback returned.
    default_line("error", text);
    if (ctx == nullptr) std::abort();
    jump_to_recovery_point(ctx);
}

}  // namespace lumora

using namespace lumora;

extern "C" {

void png_error(png_struct *ctx, const char *message) {
    char number_only[16];
    const char *text = message != nullptr ? message : "";
    if (ctx != nullptr &&
        (ctx->flags & (PNG_CTX_STRIP_ERROR_NUMBERS | PNG_CTX_STRIP_ERROR_TEXT)) != 0) {
        if (is_numbered(text)) {
            int offset = number_end(text);
            if (ctx->flags & PNG_CTX_STRIP_ERROR_TEXT) {
                std::memcpy(number_only, text + 1, static_cast<size_t>(offset - 1));
                number_only[offset - 1] = '\0';
                text = number_only;
            } else {
                text += offset;
            }
        } else if (ctx->flags & PNG_CTX_STRIP_ERROR_TEXT) {
            text = "0";
        }
    }
    lumora::raise_error_text(ctx, text);
}

void png_chunk_error(png_struct *ctx, const char *message) {
    if (ctx == nullptr) png_error(nullptr, message);
    char buffer[kChunkMessageBytes];
    format_chunk_message(ctx, buffer, message);
    png_error(ctx, buffer);
}

void png_warning(png_struct *ctx, const char *message) {
    const char *text = message != nullptr ? message : "";
    if (ctx == nullptr) {
        default_line("warning", text);
        return;
    }
    if ((ctx->flags & (PNG_CTX_STRIP_ERROR_NUMBERS | PNG_CTX_STRIP_ERROR_TEXT)) != 0 &&
        is_numbered(text)) {
        text += number_end(text);
    }
    if (ctx->warning_fn != nullptr) {
        ctx->warning_fn(ctx, text);
    } else {
        // A context without a warning callback shows warnings on standard
        // error, the same default as a warning without context.
        default_line("warning", text);
    }
}

void png_chunk_warning(png_struct *ctx, const char *message) {
    if (ctx == nullptr) {
        png_warning(nullptr, message);
        return;
    }
    char buffer[kChunkMessageBytes];
    format_chunk_message(ctx, buffer, message);
    png_warning(ctx, buffer);
}

void png_set_error_fn(png_struct *ctx, void *error_ptr, png_error_cb error_fn,
                      png_error_cb warning_fn) {
    if (ctx == nullptr) return;
    ctx->error_ptr = error_ptr;
    ctx->error_fn = error_fn;
    ctx->warning_fn = warning_fn;
}

void *png_get_error_ptr(png_struct *ctx) { return ctx != nullptr ? ctx->error_ptr : nullptr; }

void png_set_strip_error_numbers(png_struct *ctx, uint32_t strip_mode) {
    if (ctx == nullptr) return;
    constexpr uint32_t kStripBits = PNG_CTX_STRIP_ERROR_NUMBERS | PNG_CTX_STRIP_ERROR_TEXT;
    ctx->flags = (ctx->flags & ~kStripBits) | (strip_mode & kStripBits);
}

}  // extern "C"
