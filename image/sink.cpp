#include "image/sink.h"

#include <cstring>

namespace lumora {
namespace image {

bool sink_put(Call &call, Sink &s, const unsigned char *data, size_t size) {
    switch (s.kind) {
        case Sink::kMemory: {
            if (size > s.capacity - s.size) {
                size_t want = s.capacity < 4096 ? 4096 : s.capacity;
                while (want - s.size < size) {
                    if (want > SIZE_MAX / 2) {
                        call.out_of_memory = true;
                        return false;
                    }
                    want *= 2;
                }
                unsigned char *grown = static_cast<unsigned char *>(call_alloc(call, want));
                if (grown == nullptr) return false;
                if (s.size != 0) std::memcpy(grown, s.data, s.size);
                call_free(call, s.data);
                s.data = grown;
                s.capacity = want;
            }
            std::memcpy(s.data + s.size, data, size);
            s.size += size;
            return true;
        }
        case Sink::kFile:
            if (std::fwrite(data, 1, size, s.file) != size) {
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

void sink_release(const Call &call, Sink &s) {
    if (s.kind == Sink::kMemory) call_free(call, s.data);
    s.data = nullptr;
    s.size = s.capacity = 0;
}

}  // namespace image
}  // namespace lumora
