// Reading a PNG file for the commands through lumora_decode: the layouts
// the options name mapped onto the layer's formats, the tool's memory
// limits checked from the header before the call, every warning kept with
// the file position it was given at (so that it can be placed on a chunk),
// and the rows counted for the progress line and for the note on where
// damaged image data ended.
#ifndef LUMORA_TOOL_READ_PNG_H
#define LUMORA_TOOL_READ_PNG_H

#include "image/lumora/image.h"
#include "tools/lumora/compressed_chunks.h"
#include "tools/lumora/limits.h"

#include <cstdint>
#include <cstdio>
#include <functional>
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
    bool widen16 = false;       // converted layouts: 16-bit samples from any file
    bool unpack = false;        // Native: one byte per sample below 8 bits
    double screen_gamma = 0.0;  // 0: no gamma correction
    bool background = false;    // compose onto bg_rgb (8-bit red, green, blue)
    uint8_t bg_rgb[3] = {0, 0, 0};
    bool strip_alpha = false;
    bool keep_unknown = false;   // unknown chunks kept (in the metadata, when wanted)
    bool want_metadata = false;  // the image record keeps the file's metadata
    bool hold_image = false;     // the whole image is kept in the result
    // Each finished row in order (rowbytes bytes, 16-bit samples
    // big-endian as in the file); false stops the read.  Without it and
    // without hold_image the rows are only checked.
    std::function<bool(const unsigned char *row, uint32_t y)> on_row;
    bool on_row_host_order = false;  // 16-bit converted samples as the layer gives them
    Progress *progress = nullptr;  // rows decoded, over every pass
    // The file is refused before anything is read past its header when
    // `image_copies` decoded images (at the layout asked for) would pass
    // the limits.  Off for commands that only describe a file.
    bool enforce_limits = true;
    MemoryLimits limits;
    unsigned image_copies = 1;
    uint64_t extra_bytes = 0;  // planned besides the image copies
    // The codec's caps on the chunk data it keeps (0: the layer's defaults).
    uint32_t max_chunk_bytes = 0, max_chunk_total = 0, max_chunk_count = 0;
    // Threads restart-marked image data may decode on (1: sequential; 0:
    // one per core).  Such a decode holds the image, and on_row then gets
    // its rows once it is complete.
    int threads = 1;
    // Chunks of the file the reader gets in another form, in file order
    // (read_png only; warnings keep the file's positions).
    const std::vector<StandIn> *stand_ins = nullptr;
};

struct ReadResult {
    ReadResult() = default;
    ReadResult(const ReadResult &) = delete;
    ReadResult &operator=(const ReadResult &) = delete;
    ~ReadResult() { lumora_image_free(image); }

    bool ok = false;
    std::string error;
    lumora_status status = LUMORA_OK;
    std::vector<std::string> warnings;
    // For each warning, how many bytes of the file had been read when it
    // was given (it concerns the chunk that holds the last of them).
    std::vector<uint64_t> warning_offsets;
    // The file's header, from its first bytes.
    bool header_read = false;
    uint32_t width = 0, height = 0;
    int bit_depth = 0, color_type = 0, interlace = 0;
    // The rows delivered.
    lumora_format format = LUMORA_FORMAT_NATIVE;
    int out_bit_depth = 0, out_channels = 0;
    size_t rowbytes = 0;
    uint64_t rows_done = 0, rows_total = 0;
    // With hold_image or want_metadata: the image record (pixels only with
    // hold_image, in the layer's layout: 16-bit converted samples in host
    // order).
    lumora_image *image = nullptr;
};

// The bytes one decoded image takes at the layout `r` asks for.
uint64_t decoded_image_bytes(uint32_t width, uint32_t height, int bit_depth, int color_type,
                             const ReadRequest &r);

// Fills the header fields and the layout of the rows of `out` from the
// file's first bytes (kPngHeaderBytes of them); false when they hold no
// valid header.
bool describe_read(const unsigned char *head, size_t size, const ReadRequest &request,
                   ReadResult &out);

// Reads `fp` from where it stands (it stays the caller's), or a memory
// buffer.  False with the reason in `out.error`.
bool read_png(FILE *fp, const ReadRequest &request, ReadResult &out);
bool read_png_memory(const unsigned char *data, size_t size, const ReadRequest &request,
                     ReadResult &out);

// Samples per pixel of a colour type.
int channels_of(int color_type);
const char *color_name(int color_type);

}  // namespace lumora_tool

#endif
