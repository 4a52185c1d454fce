// Reading a PNG file through the library, one step at a time.  Each step
// arms the recovery point in a frame of its own, so the caller's frames,
// which hold strings and vectors, are never jumped over: a failed step
// returns false with the library's message in `error`.
#ifndef LUMORA_TOOL_DECODER_H
#define LUMORA_TOOL_DECODER_H

#include "core/png.h"
#include "tools/lumora/limits.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lumora_tool {

class Progress;

// The rows the caller wants.
enum class Layout {
    Native,  // the file's own samples (indices for palette images)
    Rgba8,   // expanded to RGB with alpha
    Rgb8,    // expanded to RGB, alpha dropped
    Gray8,   // expanded and converted to gray, alpha dropped
};

struct ReadRequest {
    Layout layout = Layout::Native;
    bool keep16 = false;        // keep 16-bit samples (else 16-bit files give 8 bits)
    bool unpack = false;        // Native: one byte per sample below 8 bits
    double screen_gamma = 0.0;  // 0: no gamma correction
    bool background = false;    // compose onto bg_rgb (8-bit red, green, blue)
    uint8_t bg_rgb[3] = {0, 0, 0};
    bool strip_alpha = false;
    bool keep_unknown = false;  // keep unknown chunks (for rewriting)
    bool discard_rows = false;  // rows are only checked, never looked at
    // The file is refused before anything is read past its header when
    // `image_copies` decoded images (at the layout asked for) would pass
    // the limits.  Off for commands that only describe a file.
    bool enforce_limits = true;
    MemoryLimits limits;
    unsigned image_copies = 1;
    uint64_t extra_bytes = 0;  // planned besides the image copies
};

// The bytes one decoded image takes at the layout `r` asks for.
uint64_t decoded_image_bytes(uint32_t width, uint32_t height, int bit_depth, int color_type,
                             const ReadRequest &r);

struct Decoder {
    png_struct *ctx = nullptr;
    png_info *info = nullptr;
    png_info *end_info = nullptr;
    std::string error;
    std::vector<std::string> warnings;
    // For each warning, how many bytes of the file had been read when it
    // was given (it concerns the chunk that holds the last of them).
    std::vector<uint64_t> warning_offsets;
    // The file's header.
    uint32_t width = 0, height = 0;
    int bit_depth = 0, color_type = 0, interlace = 0;
    bool header_read = false;
    // The rows delivered.
    int out_bit_depth = 0, out_color_type = 0, out_channels = 0;
    size_t rowbytes = 0;
    int passes = 1;
    // Whole image, for interlaced files (their rows are complete only after
    // the last pass).
    unsigned char *image = nullptr;
    unsigned char **image_rows = nullptr;
    unsigned char *scratch = nullptr;  // one row, for discarded rows
    uint32_t next_row = 0;
    // Rows decoded so far (every pass), for the progress line.
    uint64_t rows_done = 0;
    uint64_t rows_total = 0;
    Progress *progress = nullptr;
    void *input = nullptr;  // where the bytes come from, and how many were read
};

// Creates the contexts and reads up to the image data; then applies the
// request and describes the rows.  `fp` stays the caller's.
bool decoder_open(Decoder &d, FILE *fp, const ReadRequest &request);
// Like decoder_open over a memory buffer that must outlive the decoder.
bool decoder_open_memory(Decoder &d, const unsigned char *data, size_t size,
                         const ReadRequest &request);
// The next row (rowbytes bytes); `row` may be null with discard_rows.
bool decoder_row(Decoder &d, unsigned char *row);
// Reads every remaining row and the chunks after the image data.
bool decoder_finish(Decoder &d);
void decoder_close(Decoder &d);

// Samples per pixel of a colour type.
int channels_of(int color_type);
const char *color_name(int color_type);

}  // namespace lumora_tool

#endif
