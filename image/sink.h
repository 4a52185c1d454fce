// Where an encode's bytes go: a growing buffer of the call's allocator, a
// FILE *, a named file (opened with the first byte, through the shared
// file-output routine), or the caller's write callback.
#ifndef LUMORA_IMAGE_SINK_H
#define LUMORA_IMAGE_SINK_H

#include "image/call.h"
#include "image/file_output.h"

#include <cstring>

namespace lumora {
namespace image {

struct Sink {
    enum Kind { kMemory, kFile, kPath, kCallback } kind;
    unsigned char *data;  // kMemory
    size_t size, capacity;
    FILE *file;           // kFile; kPath once the output is open
    lumora_write_fn write;
    void *user;
    const char *path;     // kPath: the name given
    FileOutput *output;   // kPath: the file being written
    int error;            // errno of a failed write (0: none known)
    bool opening;         // ... and it failed creating the file
};

// A sink of `kind` with every other field empty.
inline Sink sink_of(Sink::Kind kind) {
    Sink s;
    std::memset(&s, 0, sizeof s);
    s.kind = kind;
    return s;
}

// Appends; false (with the cause recorded in `call` and `sink`) on failure.
bool sink_put(Call &call, Sink &sink, const unsigned char *data, size_t size);
void sink_release(const Call &call, Sink &sink);
// The message of a failed put: the system's reason where there is one.
void sink_failure_text(const Call &call, const Sink &sink, char *text, size_t capacity);

}  // namespace image
}  // namespace lumora

#endif
