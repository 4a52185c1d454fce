// The same datastream read by the sequential reader and pushed to the
// progressive reader in pieces, each observed the same way (outcome,
// messages, information record, the rows as delivered), and the two
// observations compared.  Plain C++ without the test framework, so that the
// fuzz target uses it too.
#ifndef LUMORA_TESTS_PUSH_EQUIVALENCE_H
#define LUMORA_TESTS_PUSH_EQUIVALENCE_H

#include "tests/common/fixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumora_test {

// How both readers are set up.
struct ReadSetup {
    bool rgba8 = false;          // expand, strip 16, gray to RGB, opaque filler
    bool keep_unknown = false;   // unknown chunks kept (PNG_CHUNK_KEEP_IF_SAFE)
    bool chunk_callback = false; // a chunk callback that declines every chunk
    bool filter64 = false;       // PNG_MNG_FILTER_64 permitted
    bool fuzz_limits = false;    // small image and chunk limits, as the fuzz target sets
    std::string keep_as_unknown; // one chunk name handled as unknown (kept)
    int sig_checked = 0;         // signature bytes the application checked and kept
    bool pass_rows = false;      // interlaced rows read pass by pass (no interlace handling)
    bool zlib_only = false;      // png_set_whole_image_inflate(ctx, 0): zlib all the way
    bool ignore_crcs = false;    // every chunk's data used whatever its CRC
};

struct Observed {
    enum Result { kOk, kError, kIncomplete };  // incomplete: the data ran out
    Result result = kIncomplete;
    std::string error;
    std::vector<std::string> warnings;
    uint32_t valid = 0;
    std::vector<std::string> text;     // keyword, text and compression of each entry
    std::vector<std::string> unknown;  // name and data of each kept chunk
    std::string colour_volume;         // cICP, mDCV, cLLI and eXIf as stored
    uint32_t width = 0, height = 0, rowbytes = 0;
    unsigned pixel_bits = 0;
    uint64_t rows = 0;                 // rows (of passes) delivered
    std::vector<unsigned char> image;  // the delivered rows at their pixels
    // Without interlace handling: every row of every pass as delivered.
    std::vector<std::vector<unsigned char>> pass_rows;
    // Pushed only: the rows merged by png_progressive_combine_row.
    std::vector<unsigned char> combined;
    bool info_calls_ok = true;         // pushed: one info call, before the rows
};

Observed read_sequential(const std::vector<unsigned char> &file, const ReadSetup &setup,
                         AllocCounter *alloc = nullptr);
// Pushes the file in pieces ending at `cuts` (ascending offsets; the rest
// of the file is the last piece).
Observed read_pushed(const std::vector<unsigned char> &file, const ReadSetup &setup,
                     const std::vector<size_t> &cuts, AllocCounter *alloc = nullptr);
// The cuts of pieces of `piece` bytes.
std::vector<size_t> pieces_of(size_t size, size_t piece);

// The rows of an observation with the bits after each row's last pixel
// cleared: only pixels compare.
std::vector<unsigned char> pixels_only(const Observed &o, std::vector<unsigned char> rows);

// The push reader's own texts for conditions the sequential reader words
// differently, turned into the sequential texts.
std::string sequential_wording(const std::string &push_message);

// Empty when the pushed observation is the sequential one (the push
// reader's one text for a zlib failure in the image data standing for
// zlib's message, and a text chunk it keeps after a CRC warning, with the
// warnings reading it gives, being the only text and warnings allowed in
// addition); otherwise what differs.  `complete`: the
// datastream is whole (or the sequential read succeeded), so everything
// must agree, the number of rows delivered included; otherwise (arbitrary
// input, which may end anywhere) the push reader may stop earlier for want
// of a whole chunk or a signature byte, and the differences it keeps on
// purpose (image data after the stream's end ignored) are allowed, but with
// the same outcome it must not deliver fewer rows.
std::string difference(const Observed &seq, const Observed &push, bool complete);

// Empty when two sequential reads (on zlib all the way and on the codec's
// own inflater) agree exactly: outcome, error and warning texts, the rows
// delivered and their bytes; otherwise what differs.
std::string exact_difference(const Observed &a, const Observed &b);

}  // namespace lumora_test

#endif
