// The image data's own streaming inflater: a drop-in for zlib's inflate on
// one zlib stream, with zlib's outcomes call for call and a faster inner
// loop.
//
// It walks the same steps as zlib's inflate (header, block headers, code
// tables, symbols, the check), pulls input bits exactly when zlib would and
// tests the same conditions at the same points, so on every stream and for
// every sequence of input and output windows it returns what zlib returns:
// the same result code, the same message, the same bytes in the output
// window and the same counts of input taken and output room left.  Only
// where a long run of symbols can be decoded with plenty of input and
// output room does it leave zlib's step-by-step walk, for a loop that
// decodes the same symbols with a 64-bit bit buffer, larger tables and
// word-sized copies; that loop stops short of every point where input or
// output room could run out, so no decision it makes can differ.
//
// It keeps its history in a 64 KiB buffer of its own (zlib keeps 32 KiB
// beside the caller's output), decodes into it and copies each window's
// bytes out; the whole state is one plain record of about 74 KiB.
#ifndef LUMORA_READ_INFLATE_STREAM_H
#define LUMORA_READ_INFLATE_STREAM_H

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace lumora::flate {

struct Inflater;

// Bytes to allocate for one inflater.
size_t inflater_size();
// Prepares the record at `memory` (inflater_size() bytes) for a new stream.
// `adler32` computes zlib's adler32 (the value of zlib's own).
Inflater *inflater_init(void *memory, uint32_t (*adler32)(uint32_t, const void *, size_t));
// zlib's inflateReset: a new stream, nothing kept.
void inflater_reset(Inflater *s);
// zlib's inflate(strm, Z_PARTIAL_FLUSH) on this inflater's stream: reads
// next_in/avail_in, writes next_out/avail_out, updates both, total_in,
// total_out, adler and msg as zlib does, and returns zlib's result code.
int inflater_run(Inflater *s, z_stream *strm);

// Where the stream stands once its input is used up, for decoding restart
// segments: between two blocks on a byte boundary (no bits held, the last
// block not seen), right before the check after the last block (no bits
// held), or elsewhere.
enum class Boundary { kBetweenBlocks, kBeforeCheck, kElsewhere };
Boundary inflater_boundary(const Inflater *s);
// The adler32 of everything the stream has put out so far.
uint32_t inflater_check(const Inflater *s);

}  // namespace lumora::flate

#endif
