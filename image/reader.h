// A read of one datastream through the png_* interface, step by step.
// Every step that can meet a codec error arms the recovery point in a frame
// of its own and returns a status, so no jump ever leaves this layer.
#ifndef LUMORA_IMAGE_READER_H
#define LUMORA_IMAGE_READER_H

#include "image/call.h"
#include "image/formats.h"

namespace lumora {
namespace image {

struct Reader {
    Call call;
    png_struct *ctx;
    png_info *info, *end_info;
    // The file's header.
    uint32_t width, height;
    int bit_depth, color_type, interlace;
    bool has_trns;
    // The rows delivered.
    int out_bit_depth, out_color_type, out_channels;
    size_t stride;
    int passes;
    bool codec_failed;  // a codec error reached a recovery point
};

struct ReadSettings {
    const lumora_limits *limits;
    int crc_policy;
    bool keep_unknown;
    // Animations read (png_set_animation_read) with these limits.
    bool animation;
    uint32_t max_frames;
    uint64_t max_frame_pixels;
    int threads = 1;  // threads png_read_image may decode on
};

// Resolves the limits' zero fields (the defaults).
lumora_limits effective_limits(const lumora_limits *limits);

// Opens the source, checks the signature, creates the contexts and reads
// the chunks up to the image data.
lumora_status reader_open(Reader &r, const lumora_source *source, const lumora_allocator *alloc,
                          lumora_error *error, bool strict, const ReadSettings &settings);
// The row size `request` gives, checked against the limits (before any
// row buffer exists).
lumora_status reader_plan(Reader &r, const ReadRequest &request, const lumora_limits &limits);
// Issues the requests and prepares the rows; the codec's row size must
// then be the planned one.
lumora_status reader_start(Reader &r, const ReadRequest &request);
lumora_status reader_read_image(Reader &r, unsigned char **rows);
// Every row of every pass into `row`, each handed to `on_row` (pass -1 when
// the image is not interlaced); *stopped when `on_row` returned non-zero.
lumora_status reader_read_rows(Reader &r, unsigned char *row, lumora_row_fn on_row, void *user,
                              bool *stopped);
lumora_status reader_finish(Reader &r);
void reader_close(Reader &r);

// An animation frame's delay rounded to milliseconds (a denominator of 0
// counts as 100).
uint32_t frame_delay_ms(const png_frame_record &f);

}  // namespace image
}  // namespace lumora

#endif
