// Version handshake and record preparation shared by the read and write
// context lifecycles.
#include "core/lifecycle.h"

#include <cstdio>
#include <cstdlib>

namespace lumora {
namespace {

// Warns with `form` formatted with a version text (at most 20 characters).
void warn_version(png_struct *ctx, const char *form, const char *version) {
    // The longer of the two forms has 46 fixed characters, so with a 20-character version and the
    // terminator a message takes 67 bytes and fits.
    char message[96];
    std::snprintf(message, sizeof message, form, version);
    png_warning(ctx, message);
}

}  // namespace

void warn_both_versions(png_struct *ctx, const char *user_version) {
    if (user_version != nullptr) {
        warn_version(ctx, "Application was compiled with png from lumora-%.20s", user_version);
    }
    warn_version(ctx, "Application  is  running with png from lumora-%.20s",
                 PNG_LUMORA_VER_STRING);
}

bool incompatible_version(png_struct *ctx, const char *user_version) {
    constexpr const char *lib = PNG_LUMORA_VER_STRING;
    if (user_version != nullptr && std::strcmp(user_version, lib) == 0) return false;
    // Set before the null test, so a missing version is flagged too. The flag marks any
    // difference, while the result is stricter: "1.2.5" is flagged yet accepted, because its first
    // and third characters match "1.2.12", whereas "1.0.6" is refused on its third character.
    ctx->flags |= PNG_CTX_VERSION_MISMATCH;
    if (user_version == nullptr) return true;
    // The third character, read only when the string reaches it.
    char third = user_version[0] != '\0' && user_version[1] != '\0' ? user_version[2] : '\0';
    if (user_version[0] != lib[0]) return true;
    if (user_version[0] == '1' && third != lib[2]) return true;
    if (user_version[0] == '0' && third < '9') return true;
    return false;
}

bool version_text_differs(const char *user_version) {
    if (user_version == nullptr) return true;
    for (int i = 0;; ++i) {
        // A shorter text differs at its own terminator, so neither string is read past its end:
        // "1.2.1" stops at index 5, where the library has '2'.
        if (user_version[i] != PNG_LUMORA_VER_STRING[i]) return true;
        if (PNG_LUMORA_VER_STRING[i] == '\0') return false;
    }
}

void refuse_small_records(png_struct *ctx, const char *user_version, bool struct_too_small,
                          const char *struct_message, const char *info_message) {
    ctx->warning_fn = nullptr;
    warn_both_versions(ctx, user_version);
    ctx->error_fn = nullptr;
    ctx->flags = 0;
    png_error(ctx, struct_too_small ? struct_message : info_message);
}

void configure_new_context(png_struct *ctx, const char *user_version, void *error_ptr,
                           png_error_cb error_fn, png_error_cb warning_fn, void *mem_ptr,
                           png_malloc_cb malloc_fn, png_free_cb free_fn) {
    // The callbacks go in before the handshake so that its warnings and error reach the
    // application's handlers.
    png_set_mem_fn(ctx, mem_ptr, malloc_fn, free_fn);
    png_set_error_fn(ctx, error_ptr, error_fn, warning_fn);
    if (incompatible_version(ctx, user_version)) {
        warn_both_versions(ctx, user_version);
        ctx->flags = 0;
        png_error(ctx, "Incompatible lumora version in application and library");
    }
}

void clear_destroyed_context(png_struct *ctx) {
    // The survivors are copied out first because the memset wipes the whole record. mem_ptr is not
    // among them, so a caller that needs it to release the record must read it before this call.
    jmp_buf jump;
    std::memcpy(&jump, ctx->jump_buffer, sizeof(jmp_buf));
    png_error_cb error_fn = ctx->error_fn;
    png_error_cb warning_fn = ctx->warning_fn;
    void *error_ptr = ctx->error_ptr;
    png_free_cb free_fn = ctx->free_fn;

    std::memset(ctx, 0, sizeof *ctx);

    std::memcpy(ctx->jump_buffer, &jump, sizeof(jmp_buf));
    ctx->error_fn = error_fn;
    ctx->warning_fn = warning_fn;
    ctx->error_ptr = error_ptr;
    ctx->free_fn = free_fn;
}

void arm_creator_abort(png_struct *ctx) {
    if (setjmp(ctx->jump_buffer)) std::abort();
    // Copied only after setjmp has filled the buffer, so the two stay identical until the
    // application arms its own.
    std::memcpy(ctx->lumora_creator_jump, ctx->jump_buffer, sizeof(jmp_buf));
    ctx->lumora_creator_jump_armed = 1;
}

png_struct *reinit_record(png_struct **ctx_ptr, size_t struct_size) {
    png_struct *ctx = *ctx_ptr;
    jmp_buf saved;
    std::memset(&saved, 0, sizeof saved);
    if (struct_size < sizeof(png_struct)) {
        // Reads no further than the old record reaches; bytes of the recovery point beyond that
        // stay zero from the memset above.
        size_t keep = struct_size < sizeof(jmp_buf) ? struct_size : sizeof(jmp_buf);
        std::memcpy(&saved, ctx->jump_buffer, keep);
        ctx = static_cast<png_struct *>(png_create_struct(kKindContext));
        // *ctx_ptr still names the application's record here.
        if (ctx == nullptr) return nullptr;
        std::memcpy(ctx->jump_buffer, &saved, sizeof(jmp_buf));
        *ctx_ptr = ctx;
    }
    std::memcpy(&saved, ctx->jump_buffer, sizeof(jmp_buf));
    std::memset(ctx, 0, sizeof *ctx);
    std::memcpy(ctx->jump_buffer, &saved, sizeof(jmp_buf));
    return ctx;
}

}  // namespace lumora
