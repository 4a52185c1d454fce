// Editing datastreams chunk by chunk, for tests that need a chunk the
// encoder does not write: split a PNG into its chunks, change, insert or
// drop some, and join them again with fresh (or deliberately wrong) CRCs.
#ifndef LUMORA_TESTS_PNG_CHUNKS_H
#define LUMORA_TESTS_PNG_CHUNKS_H

#include <cstdint>
#include <string>
#include <vector>

namespace lumora_test {

struct RawChunk {
    std::string type;
    std::vector<unsigned char> data;
    bool bad_crc = false;   // store a CRC that does not match
};

// The chunks after the 8-byte signature (a truncated last chunk is dropped).
std::vector<RawChunk> split_chunks(const std::vector<unsigned char> &png);
// Signature and chunks.
std::vector<unsigned char> join_chunks(const std::vector<RawChunk> &chunks);
// The index of the first chunk of `type`, or chunks.size().
size_t find_chunk(const std::vector<RawChunk> &chunks, const std::string &type, size_t from = 0);
// `png` with `chunk` inserted before the first chunk of type `at`, or after
// the last of the run of such chunks that starts there (`after_run`).
std::vector<unsigned char> insert_chunk(const std::vector<unsigned char> &png, const std::string &at,
                                        RawChunk chunk, bool after_run = false);
// A chunk header declaring `length` bytes of `type` (no data, no CRC): a
// datastream that ends inside the chunk.
std::vector<unsigned char> chunk_header(const std::string &type, uint32_t length);
// A zlib stream of `text`.
std::vector<unsigned char> zlib_compress(const std::string &text);
// A zlib stream of `mebibytes` MiB of zero bytes (about 1 KiB a MiB),
// made a block at a time.
std::string zlib_zeros(unsigned mebibytes);

}  // namespace lumora_test

#endif
