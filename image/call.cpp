// One call's allocator, error record and failure causes, and the codec
// callbacks that fill them.
#include "image/call.h"

#include <cstdlib>
#include <cstring>

namespace lumora {
namespace image {

namespace {

void *default_alloc(void *, size_t size) { return std::malloc(size != 0 ? size : 1); }
void default_free(void *, void *ptr) { std::free(ptr); }

// Cuts the text to fit and always terminates it, so a 256-byte field keeps at most 255 bytes of
// message. The capacity must be at least 1.
void copy_text(char *out, size_t capacity, const char *text) {
    size_t n = std::strlen(text);
    if (n >= capacity) n = capacity - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

bool contains(const char *text, const char *part) { return std::strstr(text, part) != nullptr; }

}  // namespace

lumora_allocator resolve_allocator(const lumora_allocator *allocator) {
    // An allocator counts only when it has both functions. One with a single function is replaced
    // as a whole, so that memory is not obtained from one heap and released to another.
    if (allocator != nullptr && allocator->alloc != nullptr && allocator->free != nullptr)
        return *allocator;
    return lumora_allocator{default_alloc, default_free, nullptr};
}

void call_init(Call &call, const lumora_allocator *allocator, lumora_error *error, bool strict) {
    std::memset(&call, 0, sizeof call);
    call.allocator = resolve_allocator(allocator);
    call.error = error;
    call.strict = strict;
    // Resets only what a call reports. on_warning and warning_user are the caller's settings and
    // stay as they are.
    if (error != nullptr) {
        error->status = LUMORA_OK;
        error->message[0] = '\0';
        error->warning_count = 0;
        error->first_warning[0] = '\0';
        error->last_warning[0] = '\0';
    }
}

lumora_status fail(Call &call, lumora_status status, const char *message) {
    if (call.error != nullptr) {
        call.error->status = status;
        copy_text(call.error->message, sizeof call.error->message, message);
    }
    return status;
}

lumora_status refuse(lumora_error *error, const char *message) {
    // A temporary call without allocations, made so that the error record is reset in the same way
    // as for a call that did start.
    Call call;
    call_init(call, nullptr, error, false);
    return fail(call, LUMORA_INVALID_ARGUMENT, message);
}

// Clears status and message but leaves the warnings, so a successful call can still report them.
lumora_status succeed(Call &call) {
    if (call.error != nullptr) {
        call.error->status = LUMORA_OK;
        call.error->message[0] = '\0';
    }
    return LUMORA_OK;
}

lumora_status codec_failure(Call &call) {
    // Causes recorded by flags are tested before the message is searched, as they were noted where
    // the failure happened. Lack of memory comes first, so a failed allocation is reported as such
    // whatever text the codec gave. The texts "limit" and "unknown critical chunk" are matched
    // literally, so rewording those messages changes the status.
    lumora_status status = LUMORA_CORRUPT;
    if (call.out_of_memory) status = LUMORA_NO_MEMORY;
    else if (call.io_failed) status = LUMORA_IO;
    else if (call.truncated) status = LUMORA_TRUNCATED;
    else if (contains(call.message, "limit")) status = LUMORA_LIMIT;
    else if (call.strict_failed) status = LUMORA_CORRUPT;
    else if (contains(call.message, "unknown critical chunk")) status = LUMORA_UNSUPPORTED;
    return fail(call, status, call.message[0] != '\0' ? call.message : "decoding failed");
}

void *call_alloc(Call &call, size_t size) {
    // A request for zero bytes becomes one byte, so null means failure and nothing else.
    void *p = call.allocator.alloc(call.allocator.user, size != 0 ? size : 1);
    if (p == nullptr) call.out_of_memory = true;
    return p;
}

void call_free(const Call &call, void *ptr) {
    if (ptr != nullptr) call.allocator.free(call.allocator.user, ptr);
}

void on_codec_error(png_struct *ctx, const char *message) {
    Call *call = static_cast<Call *>(png_get_error_ptr(ctx));
    // In strict mode the warning that caused the failure is already in call->message and is kept.
    // The jump never returns to the codec, and it needs a live setjmp on this context.
    if (!call->strict_failed) copy_text(call->message, sizeof call->message, message);
    longjmp(png_jmpbuf(ctx), 1);
}

void note_warning(Call &call, const char *message) {
    ++call.warnings;
    lumora_error *e = call.error;
    if (e == nullptr) return;
    // After three warnings the record holds the first and the third, with a count of 3.
    // call.warnings is counted even when the caller gave no record.
    if (e->warning_count == 0) copy_text(e->first_warning, sizeof e->first_warning, message);
    copy_text(e->last_warning, sizeof e->last_warning, message);
    ++e->warning_count;
    if (e->on_warning != nullptr) e->on_warning(e->warning_user, message);
}

void on_codec_warning(png_struct *ctx, const char *message) {
    Call *call = static_cast<Call *>(png_get_error_ptr(ctx));
    note_warning(*call, message);
    // The message and the flag are set before png_error, because that call ends in on_codec_error,
    // which must find the flag to leave the message alone. The flag also keeps a further warning
    // from raising a second error.
    if (call->strict && !call->strict_failed) {
        copy_text(call->message, sizeof call->message, message);
        call->strict_failed = true;
        png_error(ctx, message);
    }
}

void *on_codec_malloc(png_struct *ctx, uint32_t size) {
    return call_alloc(*static_cast<Call *>(png_get_mem_ptr(ctx)), size);
}

void on_codec_free(png_struct *ctx, void *ptr) {
    call_free(*static_cast<Call *>(png_get_mem_ptr(ctx)), ptr);
}

}  // namespace image
}  // namespace lumora

extern "C" {

const char *lumora_status_name(lumora_status status) {
    switch (status) {
        case LUMORA_OK: return "OK";
        case LUMORA_INVALID_ARGUMENT: return "INVALID_ARGUMENT";
        case LUMORA_NOT_PNG: return "NOT_PNG";
        case LUMORA_CORRUPT: return "CORRUPT";
        case LUMORA_TRUNCATED: return "TRUNCATED";
        case LUMORA_LIMIT: return "LIMIT";
        case LUMORA_NO_MEMORY: return "NO_MEMORY";
        case LUMORA_IO: return "IO";
        case LUMORA_UNSUPPORTED: return "UNSUPPORTED";
    }
    return "UNKNOWN";
}

void lumora_free(const lumora_allocator *allocator, void *ptr) {
    // Must be given the allocator the memory came from; null selects the default pair, which ends
    // in std::free.
    if (ptr == nullptr) return;
    lumora_allocator a = lumora::image::resolve_allocator(allocator);
    a.free(a.user, ptr);
}

}  // extern "C"
