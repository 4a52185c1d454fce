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

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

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

// At most this many pushed pieces: beyond them the rest goes in one piece,
// so that pieces of one byte cost little more than larger ones.
constexpr size_t kMostPieces = 4096;

// Where pushed pieces end: runs of pieces of 1 to `longest` bytes, the
// lengths drawn from a generator seeded by two choice bytes; or none (the
// input whole).
inline std::vector<size_t> piece_cuts(Choices *choice, size_t size) {
    static const size_t kLongest[] = {1, 7, 64, 4096, 0};
    const size_t longest = kLongest[choice->below(5)];
    uint32_t state = (choice->next() << 8 | choice->next()) * 2 + 1;
    std::vector<size_t> cuts;
    if (longest == 0) return cuts;
    size_t at = 0;
    while (cuts.size() < kMostPieces) {
        state = state * 1664525u + 1013904223u;
        at += 1 + (state >> 8) % longest;
        if (at >= size) break;
        cuts.push_back(at);
    }
    return cuts;
}

// What a target does about the chunk CRCs.  A mutation almost always
// breaks the CRC of the chunk it lands in, and under the default policy
// the reader stops there: recomputed CRCs (or a reader told to ignore
// them) let the mutant reach the chunk's contents and the image data.
enum class Crcs { kAsStored, kRecomputed, kIgnored };

// The CRC choice: recomputed for half the inputs, as stored and ignored
// for a quarter each.
inline Crcs crcs_from(Choices *c) {
    const unsigned v = c->below(4);
    return v == 0 ? Crcs::kAsStored : v == 1 ? Crcs::kIgnored : Crcs::kRecomputed;
}

// `data` with the CRC of every whole chunk (walked by their lengths from
// offset 8, up to IEND) made right.
inline std::vector<uint8_t> with_crcs_recomputed(const uint8_t *data, size_t size) {
    std::vector<uint8_t> out(data, data + size);
    size_t at = 8;
    while (at <= size && size - at >= 12) {
        const uint32_t length = (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) |
                                (uint32_t(data[at + 2]) << 8) | data[at + 3];
        if (length > size - at - 12) break;
        const uLong crc = crc32(0, data + at + 4, uInt(length) + 4);
        for (int b = 0; b < 4; ++b) out[at + 8 + length + b] = uint8_t(crc >> (24 - 8 * b));
        const uint8_t *name = data + at + 4;
        at += 12 + size_t(length);
        if (name[0] == 'I' && name[1] == 'E' && name[2] == 'N' && name[3] == 'D') break;
    }
    return out;
}

// The input a target reads under `crcs`: recomputed, or as given.
inline std::vector<uint8_t> input_for(Crcs crcs, const uint8_t *data, size_t size) {
    if (crcs == Crcs::kRecomputed) return with_crcs_recomputed(data, size);
    return std::vector<uint8_t>(data, data + size);
}

}  // namespace lumora_fuzz

#endif
