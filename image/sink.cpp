/*
 * Appends encoded bytes to the chosen destination and records the cause of a failure in both the
 * Call and the Sink. sink_put does the work by kind, sink_failure_text later turns the recorded
 * flags and errno into a message, and sink_release frees the memory buffer.
 */
#include "image/sink.h"

#include <cerrno>
#include <cstring>

namespace lumora {
namespace image {

bool sink_put(Call &call, Sink &s, const unsigned char *data, size_t size) {
    switch (s.kind) {
        case Sink::kMemory: {
            // Subtracting avoids an overflow that size + s.size could have; it relies on s.size
            // never exceeding s.capacity.
            if (size > s.capacity - s.size) {
                size_t want = s.capacity < 4096 ? 4096 : s.capacity;
                // With 4000 bytes held in 4096, adding 10000 doubles the capacity to 8192 and then
                // 16384, which leaves 12384 free.
                while (want - s.size < size) {
                    if (want > SIZE_MAX / 2) {
                        call.out_of_memory = true;
                        return false;
                    }
                    want *= 2;
                }
                unsigned char *grown = static_cast<unsigned char *>(call_alloc(call, want));
                if (grown == nullptr) return false;
                // The old buffer is freed only after the copy, so a failed allocation leaves the
                // sink's data intact.
                if (s.size != 0) std::memcpy(grown, s.data, s.size);
                call_free(call, s.data);
                s.data = grown;
                s.capacity = want;
            }
            std::memcpy(s.data + s.size, data, size);
            s.size += size;
            return true;
        }
        case Sink::kPath:
            if (s.file == nullptr) {
                s.error = file_output_open(s.output, s.path, 0, nullptr);
                if (s.error != 0) {
                    // Makes sink_failure_text say "create" instead of "write".
                    s.opening = true;
                    call.io_failed = true;
                    return false;
                }
                s.file = s.output->fp;
            }
            // fall through
        case Sink::kFile:
            // Cleared so that a short write without an errno of its own records 0, which
            // sink_failure_text reports as EIO.
            errno = 0;
            if (std::fwrite(data, 1, size, s.file) != size) {
                s.error = errno;
                call.io_failed = true;
                return false;
            }
            s.size += size;
            return true;
        case Sink::kCallback:
            if (s.write(s.user, data, size) != 0) {
                call.io_failed = true;
                return false;
            }
            s.size += size;
            return true;
    }
    return false;
}

void sink_failure_text(const Call &call, const Sink &s, char *text, size_t capacity) {
    if (call.out_of_memory) {
        std::snprintf(text, capacity, "out of memory for the PNG datastream");
    } else if (s.kind == Sink::kCallback) {
        std::snprintf(text, capacity, "the write callback failed");
    } else {
        const char *reason = std::strerror(s.error != 0 ? s.error : EIO);
        if (s.kind == Sink::kPath)
            std::snprintf(text, capacity, "cannot %s %.180s: %s", s.opening ? "create" : "write",
                          s.path, reason);
        else
            std::snprintf(text, capacity, "cannot write the file: %s", reason);
    }
}

// Frees the buffer of a kMemory sink only; an open file is not closed here.
void sink_release(const Call &call, Sink &s) {
    if (s.kind == Sink::kMemory) call_free(call, s.data);
    s.data = nullptr;
    s.size = s.capacity = 0;
}

}  // namespace image
}  // namespace lumora
