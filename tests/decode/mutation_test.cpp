// Damaged input never crashes, hangs or leaks: corpus files with random
// bytes of one chunk changed, and that chunk's CRC made right again so the
// damage reaches the handlers and the row decoder, decoded as stored and to
// 8-bit RGBA (run under the sanitizers in the sanitizer build).
#include "tests/common/decode.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

using namespace lumora_test;

namespace {

uint32_t be32(const unsigned char *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

struct ChunkAt {
    size_t offset;  // of the length field
    uint32_t length;
};

std::vector<ChunkAt> chunks_of(const std::vector<unsigned char> &f) {
    std::vector<ChunkAt> out;
    for (size_t pos = 8; pos + 12 <= f.size();) {
        uint32_t len = be32(&f[pos]);
        if (pos + 12 + len > f.size()) break;
        out.push_back({pos, len});
        pos += 12 + len;
    }
    return out;
}

// Changes 1 to 4 bytes of one chunk (its type or data, sometimes its
// length) and recomputes the chunk's CRC.
std::vector<unsigned char> mutate(std::vector<unsigned char> f, std::mt19937 &rng) {
    const auto chunks = chunks_of(f);
    if (chunks.empty()) return f;
    const ChunkAt c = chunks[rng() % chunks.size()];
    const int edits = 1 + int(rng() % 4);
    for (int i = 0; i < edits; ++i) {
        const size_t span = 4 + size_t(c.length);  // type and data
        const size_t at = c.offset + 4 + rng() % span;
        f[at] = static_cast<unsigned char>(rng() % 3 == 0 ? f[at] ^ (1u << (rng() % 8)) : rng());
    }
    const uLong crc = crc32(0, &f[c.offset + 4], static_cast<uInt>(4 + c.length));
    for (int i = 0; i < 4; ++i) f[c.offset + 8 + c.length + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    if (rng() % 16 == 0) f[c.offset + rng() % 4] = static_cast<unsigned char>(rng());
    return f;
}

TEST(Mutation, DamagedFilesFailCleanly) {
    if (!corpus_available()) GTEST_SKIP() << "corpus not available";
    std::mt19937 rng(20261222);
    const char *seeds[] = {"basn0g01.png", "basi0g16.png", "basn2c16.png", "basi3p04.png",
                           "tbrn2c08.png", "basi4a08.png", "basn6a16.png", "ctzn0g04.png",
                           "ps2n2c16.png", "ch1n3p04.png", "s09i3p02.png", "f99n0g04.png"};
    int decoded = 0, failed = 0;
    for (const char *name : seeds) {
        const auto file = read_file(corpus_path(std::string("pngsuite/") + name));
        ASSERT_FALSE(file.empty()) << name;
        for (int i = 0; i < 400; ++i) {
            const auto damaged = mutate(file, rng);
            for (Mode mode : {Mode::Raw, Mode::Rgba8}) {
                AllocCounter alloc;
                Decoded d = decode_png(damaged, mode, Via::Image, &alloc);
                EXPECT_EQ(alloc.live, 0) << name << " mutation " << i;
                if (d.ok) {
                    EXPECT_EQ(d.pixels.size(), size_t(d.rowbytes) * d.height);
                    ++decoded;
                } else {
                    EXPECT_FALSE(d.error.empty());
                    ++failed;
                }
            }
        }
    }
    // Both outcomes occur: the damage is neither always fatal nor always harmless.
    EXPECT_GT(decoded, 0);
    EXPECT_GT(failed, 0);
}

}  // namespace
