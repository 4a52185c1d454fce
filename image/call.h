// The state of one lumora_* call: the caller's allocator and error record,
// what went wrong (set by the callbacks the codec calls), and the input.
// A plain record: the codec's errors jump over the frames that hold it, so
// nothing in it needs destroying.
#ifndef LUMORA_IMAGE_CALL_H
#define LUMORA_IMAGE_CALL_H

#include "core/png.h"
#include "image/lumora/image.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace lumora {
namespace image {

// Where the bytes come from.
struct Input {
    lumora_source_kind kind;
    const unsigned char *data;
    size_t size, pos;
    FILE *file;
    bool own_file;  // opened from a path, closed by the call
    lumora_read_fn read;
    void *user;
};

struct Call {
    lumora_allocator allocator;  // resolved: never null functions
    lumora_error *error;         // the caller's, or null
    bool strict;                 // warnings are errors
    // Causes recorded before the codec's error callback runs.
    bool out_of_memory, truncated, io_failed, strict_failed;
    char message[256];
    unsigned warnings;  // seen in this call
    Input input;
};

// Sets up `call` (the allocator resolved, the error record reset).
void call_init(Call &call, const lumora_allocator *allocator, lumora_error *error, bool strict);

// Records a failure: its status and message in the caller's record.
// Returns `status`.
lumora_status fail(Call &call, lumora_status status, const char *message);
// The status of a codec error that reached the recovery point.
lumora_status codec_failure(Call &call);
lumora_status succeed(Call &call);
// A call refused before it began: INVALID_ARGUMENT in `error` (may be null).
lumora_status refuse(lumora_error *error, const char *message);
// A warning of the layer's own (not the codec's).
void note_warning(Call &call, const char *message);

// Allocation through the call's allocator; null on failure (and the
// out-of-memory cause recorded).
void *call_alloc(Call &call, size_t size);
void call_free(const Call &call, void *ptr);
lumora_allocator resolve_allocator(const lumora_allocator *allocator);

// The codec's callbacks (error_ptr and mem_ptr are the Call).
void on_codec_error(png_struct *ctx, const char *message);
void on_codec_warning(png_struct *ctx, const char *message);
void *on_codec_malloc(png_struct *ctx, uint32_t size);
void on_codec_free(png_struct *ctx, void *ptr);

// Input: opens the source (a path is opened here), reads and checks the
// signature, and installs the read callback.
lumora_status input_open(Call &call, const lumora_source *source);
lumora_status input_check_signature(Call &call);
void input_close(Call &call);
void install_input(png_struct *ctx, Call &call);

// Checked 64-bit product; false on overflow.
inline bool mul_u64(uint64_t a, uint64_t b, uint64_t *out) {
    if (a != 0 && b > UINT64_MAX / a) return false;
    *out = a * b;
    return true;
}

}  // namespace image
}  // namespace lumora

#endif
