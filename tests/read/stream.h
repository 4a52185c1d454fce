// Test support for the reader: PNG datastreams assembled chunk by chunk with
// correct CRCs, a read callback over a byte vector, and a read session on
// the counting allocator that checks nothing is left allocated.
#ifndef LUMORA_TESTS_READ_STREAM_H
#define LUMORA_TESTS_READ_STREAM_H

#include "tests/common/fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace lumora_test {

using Bytes = std::vector<unsigned char>;

Bytes be32(uint32_t v);
Bytes be16(uint16_t v);
Bytes bytes_of(const std::string &s);  // the characters, NULs included
Bytes cat(std::initializer_list<Bytes> parts);
Bytes zlib_compress(const Bytes &data);
uint32_t chunk_crc(const char *type, const Bytes &data);

// A datastream under construction.
class Stream {
public:
    Stream &signature();
    Stream &chunk(const char *type, const Bytes &data);
    Stream &chunk_bad_crc(const char *type, const Bytes &data);
    // chunk(), or chunk_bad_crc() for a type written with a trailing '!'.
    Stream &chunk_marked(const char *type, const Bytes &data);
    // A chunk whose length field says `declared` but which carries `data`.
    Stream &chunk_declared(const char *type, uint32_t declared, const Bytes &data);
    Stream &ihdr(uint32_t width, uint32_t height, int depth, int color_type, int interlace = 0);
    Stream &idat();  // one IDAT chunk with a little data (its content is not read here)
    Stream &iend();
    Stream &raw(const Bytes &b);
    const Bytes &bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

// A test case's description as a test name: letters and digits kept, every
// other character an underscore.
std::string case_name_of(const char *what);

// The chunk's data and CRC alone, as a handler reads them once the driver
// has read its length and type.
Bytes chunk_body(const char *type, const Bytes &data);

// Bytes handed out by the read callback; running out raises "Read Error".
struct Source {
    const Bytes *data = nullptr;
    size_t pos = 0;
};
void source_read(png_struct *ctx, unsigned char *out, size_t length);

// A read context on the counting allocator with an information record,
// reading from `input`.  On destruction everything must be released.
class Session {
public:
    explicit Session(const Bytes &input);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // png_read_info under a recovery point; true when no error was raised.
    bool read_info();
    // Runs one handler on the chunk (type, data) as the driver would, with
    // the given mode bits added first; true when no error was raised.
    bool handle(void (*handler)(png_struct *, png_info *, uint32_t), const char *type,
                const Bytes &data, uint32_t mode = 0);
    bool warned(const std::string &text) const;
    std::string messages() const;  // all warnings and errors, for failure output

    Capture cap;
    AllocCounter alloc;
    png_struct *ctx = nullptr;
    png_info *info = nullptr;
    Source source;

private:
    Bytes body_;
};

// A minimal valid file: IHDR of the given kind, the chunks given, IDAT, IEND.
Bytes file_with(const std::vector<std::pair<const char *, Bytes>> &chunks, int color_type = 2,
                int depth = 8);

// A palette image with a chunk of every kind the handlers allocate for
// (one zTXt payload is damaged, and an unknown chunk "prVt").
Bytes rich_file();

}  // namespace lumora_test

#endif
