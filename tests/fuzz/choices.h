// The choices a fuzz target makes for one input (which loop, which
// transformations, where to cut the pushed pieces) come from the bytes
// after the datastream's IEND chunk.  Every reader stops at IEND, so these
// bytes never change what is decoded: a seed stays the file it was, and the
// fuzzer steers a choice by changing or appending bytes at the end, which
// its coverage then rewards.  Choice i is trailing byte i; an input with
// fewer trailing bytes (every seed has none) takes the rest from the CRC of
// its first chunk, so the seeds start spread over the choices.
#ifndef LUMORA_TESTS_FUZZ_CHOICES_H
#define LUMORA_TESTS_FUZZ_CHOICES_H

#include <cstddef>
#include <cstdint>

namespace lumora_fuzz {

// Where the bytes after a chunk named IEND start; `size` when the chunks
// (walked by their lengths from offset 8) run out before one.
inline size_t datastream_end(const uint8_t *data, size_t size) {
    size_t at = 8;
    while (at <= size && size - at >= 12) {
        const uint32_t length = (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) |
                                (uint32_t(data[at + 2]) << 8) | data[at + 3];
        if (length > size - at - 12) break;
        const uint8_t *name = data + at + 4;
        at += 12 + size_t(length);
        if (name[0] == 'I' && name[1] == 'E' && name[2] == 'N' && name[3] == 'D') return at;
    }
    return size;
}

struct Choices {
    const uint8_t *trailer;
    size_t trailer_size;
    uint8_t fallback[4];  // the first chunk's CRC (an IHDR's: bytes 29 to 32)
    size_t used;

    // The next choice byte.
    unsigned next() {
        const size_t i = used++;
        return i < trailer_size ? trailer[i] : fallback[i % 4];
    }
    // The next choice as a number below n.
    unsigned below(unsigned n) { return next() % n; }
};

inline Choices choices_of(const uint8_t *data, size_t size) {
    const size_t end = datastream_end(data, size);
    Choices c{data + end, size - end, {0, 0, 0, 0}, 0};
    for (size_t i = 0; i < 4 && 29 + i < size; ++i) c.fallback[i] = data[29 + i];
    return c;
}

}  // namespace lumora_fuzz

#endif
