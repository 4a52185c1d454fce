// Where an encode's bytes go: a growing buffer of the call's allocator, a
// FILE *, or the caller's write callback.
#ifndef LUMORA_IMAGE_SINK_H
#define LUMORA_IMAGE_SINK_H

#include "image/call.h"

namespace lumora {
namespace image {

struct Sink {
    enum Kind { kMemory, kFile, kCallback } kind;
    unsigned char *data;  // kMemory
    size_t size, capacity;
    FILE *file;           // kFile
    lumora_write_fn write;
    void *user;
};

// Appends; false (with the cause recorded in `call`) on failure.
bool sink_put(Call &call, Sink &sink, const unsigned char *data, size_t size);
void sink_release(const Call &call, Sink &sink);

}  // namespace image
}  // namespace lumora

#endif
