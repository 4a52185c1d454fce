/*
 * Carries one PNG read from an unopened source to a closed context, with its progress held in a
 * Reader. The order is reader_open, reader_plan, reader_start, then reader_read_image or
 * reader_read_rows, then reader_finish, and reader_close at the end. The inner helpers each arm
 * setjmp in their own frame and turn a codec jump into false, which the outer functions map to a
 * status through codec_failure or rows_failure. reader_plan fixes the row size that reader_start
 * holds the codec to, so row buffers can be sized from r.stride.
 */
#include "image/reader.h"

#include <cstring>

namespace lumora {
namespace image {

namespace {

// Stand in for zero limits in effective_limits: 2^28 pixels, 1 GiB decoded, 8 MiB for
// max_chunk_bytes and 64 MiB for max_chunk_total.
constexpr uint64_t kDefaultMaxPixels = uint64_t(1) << 28;
constexpr uint64_t kDefaultMaxBytes = uint64_t(1) << 30;
constexpr uint32_t kDefaultChunkBytes = 8u << 20;
constexpr uint32_t kDefaultChunkTotal = 64u << 20;
constexpr uint32_t kDefaultChunkCount = 1000;
// Without keep_unknown the codec would drop iTXt, which the layer reads
// itself: this callback keeps iTXt, drops other ancillary chunks, and
// leaves critical ones to the codec's error.
int keep_itxt_only(png_struct *, png_unknown_record *chunk) {
    // Bit 0x20 is the lower-case bit of the first letter, which marks an ancillary chunk: 'I'
    // (0x49) is critical, 'i' (0x69) is ancillary. Returning 0 leaves the chunk to the codec, 1
    // claims it as handled.
    if ((chunk->name[0] & 0x20) == 0) return 0;
    return std::memcmp(chunk->name, "iTXt", 4) == 0 ? 0 : 1;
}

// The critical action is the return value and the ancillary one goes out through the pointer; an
// unknown policy takes the codec's default for both.
int crc_actions(int policy, int *ancillary) {
    switch (policy) {
        case LUMORA_CRC_STRICT:
            *ancillary = PNG_CRC_POLICY_FATAL;
            return PNG_CRC_POLICY_FATAL;
        case LUMORA_CRC_IGNORE:
            *ancillary = PNG_CRC_POLICY_IGNORE;
            return PNG_CRC_POLICY_IGNORE;
        default:
            *ancillary = PNG_CRC_POLICY_DEFAULT;
            return PNG_CRC_POLICY_DEFAULT;
    }
}

bool read_info(Reader &r, const ReadSettings &s, const lumora_limits &limits) {
    if (setjmp(png_jmpbuf(r.ctx))) return false;
    // Input, limits, CRC policy and chunk handling must be set before png_read_info, because that
    // call parses the chunks they govern.
    install_input(r.ctx, r.call);
    // effective_limits leaves a zero width or height as it is, so zero becomes 2^31-1 here, the
    // largest dimension PNG allows.
    png_set_user_limits(r.ctx, limits.max_width != 0 ? limits.max_width : 0x7fffffffu,
                        limits.max_height != 0 ? limits.max_height : 0x7fffffffu);
    png_set_chunk_limits(r.ctx, limits.max_chunk_bytes, limits.max_chunk_total,
                         limits.max_chunk_count);
    int ancillary = 0;
    int critical = crc_actions(s.crc_policy, &ancillary);
    png_set_crc_action(r.ctx, critical, ancillary);
    png_set_decode_threads(r.ctx, s.threads);
    if (s.animation) {
        png_set_animation_read(r.ctx, 1);
        uint32_t frames = 0;
        uint64_t pixels = 0;
        // The codec's current values are fetched first, so that a zero setting keeps the codec's
        // limit instead of setting a limit of 0.
        png_get_animation_limits(r.ctx, &frames, &pixels);
        png_set_animation_limits(r.ctx, s.max_frames != 0 ? s.max_frames : frames,
                                 s.max_frame_pixels != 0 ? s.max_frame_pixels : pixels);
    }
    if (s.keep_unknown) png_set_keep_unknown_chunks(r.ctx, PNG_CHUNK_KEEP_ALWAYS, nullptr, 0);
    else png_set_read_user_chunk_fn(r.ctx, nullptr, keep_itxt_only);
    png_read_info(r.ctx, r.info);
    r.width = png_get_image_width(r.ctx, r.info);
    r.height = png_get_image_height(r.ctx, r.info);
    r.bit_depth = png_get_bit_depth(r.ctx, r.info);
    r.color_type = png_get_color_type(r.ctx, r.info);
    r.interlace = png_get_interlace_type(r.ctx, r.info);
    r.has_trns = png_get_valid(r.ctx, r.info, PNG_VALID_tRNS) != 0;
    return true;
}

bool start(Reader &r, const ReadRequest &request) {
    if (setjmp(png_jmpbuf(r.ctx))) return false;
    // Conversions have to be requested before png_read_update_info. The getters after it describe
    // the converted rows, while r.bit_depth and r.color_type keep the header's values.
    request_read_format(r.ctx, r.info, request);
    r.passes = png_set_interlace_handling(r.ctx);
    png_read_update_info(r.ctx, r.info);
    r.out_bit_depth = png_get_bit_depth(r.ctx, r.info);
    r.out_color_type = png_get_color_type(r.ctx, r.info);
    r.out_channels = png_get_channels(r.ctx, r.info);
    return true;
}

bool read_image(Reader &r, unsigned char **rows) {
    if (setjmp(png_jmpbuf(r.ctx))) return false;
    png_read_image(r.ctx, rows);
    return true;
}

// One recovery point for the whole loop: a codec error in any row reaches
// it, and the callback stops the loop by returning (with *stopped set).
bool read_rows(Reader &r, unsigned char *row, lumora_row_fn on_row, void *user, bool *stopped) {
    if (setjmp(png_jmpbuf(r.ctx))) return false;
    for (int pass = 0; pass < r.passes; ++pass) {
        const int reported = r.passes > 1 ? pass : -1;
        // Each pass walks the full image height, so an interlaced image of 10 rows makes 70
        // callbacks over passes 0 to 6.
        for (uint32_t y = 0; y < r.height; ++y) {
            png_read_row(r.ctx, row, nullptr);
            if (on_row(user, row, y, reported) != 0) {
                *stopped = true;
                // A stop by the callback is not a failure: the caller gets LUMORA_OK and has to
                // look at *stopped.
                return true;
            }
        }
    }
    return true;
}

bool finish(Reader &r) {
    if (setjmp(png_jmpbuf(r.ctx))) return false;
    png_read_end(r.ctx, r.end_info);
    return true;
}

bool create_records(Reader &r) {
    if (setjmp(png_jmpbuf(r.ctx))) return false;
    // Stored in the Reader at once, so that reader_close can free the first record even when
    // creating the second fails.
    r.info = png_create_info_struct(r.ctx);
    if (r.info != nullptr) r.end_info = png_create_info_struct(r.ctx);
    return r.info != nullptr && r.end_info != nullptr;
}

// Rows holding pixels of Adam7 pass p among image rows 0..rows-1.
uint64_t pass_rows(uint32_t width, uint32_t rows, int p) {
    // A narrow or short image has no pixels in some passes: pass 1 starts at column 4, so a width
    // of 4 gives it no rows.
    if (width <= (uint32_t)png_pass_start[p] || rows <= (uint32_t)png_pass_ystart[p]) return 0;
    // Rounds up from the pass's first row. Pass 2 starts at row 4 and steps by 8, so 13 rows give
    // (13 - 4 + 7) / 8 = 2, rows 4 and 12.
    return (rows - png_pass_ystart[p] + png_pass_yinc[p] - 1) / png_pass_yinc[p];
}

// The codec's errors for image data that stops before the image does: the
// stream ends ("Extra compressed data": asked for a row after it) or the
// image data chunks do.
bool ends_early(const char *message) {
    return std::strcmp(message, "Extra compressed data") == 0 ||
           std::strcmp(message, "Not enough image data") == 0;
}

// A failure while reading rows.  When the image data ended early, the
// message says what happened and how far the data went, instead of the
// codec's text, whose wording is fixed by the png_* interface.  The
// codec's row counter is the image row being read (interlace handling is
// always on), within the current pass.
lumora_status rows_failure(Reader &r) {
    const lumora_status st = codec_failure(r.call);
    // Only plain corruption with one of the two early-end messages is reworded; other failures
    // keep the status and text already recorded.
    if (st != LUMORA_CORRUPT || r.call.strict_failed || !ends_early(r.call.message)) return st;
    const bool interlaced = r.passes > 1;
    uint64_t done = 0, total = r.height;
    if (interlaced) {
        total = 0;
        for (int p = 0; p < 7; ++p) total += pass_rows(r.width, r.height, p);
        // The pass counter can stand at 7 once the last pass is over, so it is held to 6, the last
        // valid index of the pass tables.
        const int pass = r.ctx->pass < 7 ? r.ctx->pass : 6;
        for (int p = 0; p < pass; ++p) done += pass_rows(r.width, r.height, p);
        // Full passes plus the part of the current one. In an 8x8 image the passes hold
        // 1+1+1+2+2+4+4 = 15 rows; stopping in pass 3 at row 4 gives 3 + 1, reported as 4 of 15.
        done += pass_rows(r.width, r.ctx->row_number, pass);
    } else {
        done = r.ctx->row_number;
    }
    if (done >= total) return st;
    char text[160];
    std::snprintf(text, sizeof text, "the image data ends after %llu of %llu rows%s",
                  (unsigned long long)done, (unsigned long long)total,
                  interlaced ? " of the interlace passes" : "");
    return fail(r.call, st, text);
}

}  // namespace

lumora_limits effective_limits(const lumora_limits *in) {
    lumora_limits l;
    std::memset(&l, 0, sizeof l);
    // Works on a copy, so the caller's structure is not changed; a null pointer yields the
    // defaults.
    if (in != nullptr) l = *in;
    if (l.max_pixels == 0) l.max_pixels = kDefaultMaxPixels;
    if (l.max_decoded_bytes == 0) l.max_decoded_bytes = kDefaultMaxBytes;
    if (l.max_chunk_bytes == 0) l.max_chunk_bytes = kDefaultChunkBytes;
    if (l.max_chunk_total == 0) l.max_chunk_total = kDefaultChunkTotal;
    if (l.max_chunk_count == 0) l.max_chunk_count = kDefaultChunkCount;
    return l;
}

lumora_status reader_open(Reader &r, const lumora_source *source, const lumora_allocator *alloc,
                          lumora_error *error, bool strict, const ReadSettings &s) {
    // Zeroing first lets reader_close see which parts exist after a failure at any later step.
    // Nothing is released here on failure, so the caller still has to close.
    std::memset(&r, 0, sizeof r);
    call_init(r.call, alloc, error, strict);
    lumora_status st = input_open(r.call, source);
    if (st != LUMORA_OK) return st;
    st = input_check_signature(r.call);
    if (st != LUMORA_OK) return st;
    // The codec keeps the address of r.call for its error and memory callbacks, so the Reader must
    // not be moved or copied until it is closed.
    r.ctx = png_create_read_struct_2(PNG_LUMORA_VER_STRING, &r.call, on_codec_error,
                                     on_codec_warning, &r.call, on_codec_malloc, on_codec_free);
    if (r.ctx == nullptr) return fail(r.call, LUMORA_NO_MEMORY, "out of memory for a read context");
    if (!create_records(r)) {
        r.call.out_of_memory = true;
        return fail(r.call, LUMORA_NO_MEMORY, "out of memory for an information record");
    }
    lumora_limits limits = effective_limits(s.limits);
    if (!read_info(r, s, limits)) return codec_failure(r.call);
    return LUMORA_OK;
}

// Expects limits already resolved by effective_limits: a zero max_pixels would refuse any image
// that has pixels. Needs the header fields that reader_open filled in.
lumora_status reader_plan(Reader &r, const ReadRequest &request, const lumora_limits &limits) {
    // Two 32-bit factors cannot overflow a 64-bit product.
    uint64_t pixels = (uint64_t)r.width * r.height;
    if (pixels > limits.max_pixels) {
        char text[160];
        std::snprintf(text, sizeof text, "the image has %llu pixels, more than the limit of %llu",
                      (unsigned long long)pixels, (unsigned long long)limits.max_pixels);
        return fail(r.call, LUMORA_LIMIT, text);
    }
    uint64_t stride = 0;
    if (request.format == LUMORA_FORMAT_NATIVE) {
        row_bytes(r.width, channels_of(r.color_type), r.bit_depth, request.unpack, &stride);
    } else {
        FormatLayout l;
        if (!converted_layout(request.format, &l))
            return fail(r.call, LUMORA_INVALID_ARGUMENT, "unknown pixel format");
        row_bytes(r.width, l.channels, l.sample_bytes * 8, false, &stride);
    }
    uint64_t total = 0;
    // The bound on stride also keeps the cast to size_t below from losing bits where size_t is
    // narrower than 64 bits.
    if (!mul_u64(stride, r.height, &total) || total > limits.max_decoded_bytes ||
        stride > SIZE_MAX / 2) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the decoded image would take %llu bytes, more than the limit of %llu",
                      (unsigned long long)total, (unsigned long long)limits.max_decoded_bytes);
        return fail(r.call, LUMORA_LIMIT, text);
    }
    r.stride = (size_t)stride;
    return LUMORA_OK;
}

lumora_status reader_start(Reader &r, const ReadRequest &request) {
    if (!start(r, request)) return codec_failure(r.call);
    // The codec writes this many bytes per row into buffers sized from r.stride, so any difference
    // has to stop the read before the first row.
    if (png_get_rowbytes(r.ctx, r.info) != r.stride)
        return fail(r.call, LUMORA_UNSUPPORTED, "the requested conversion gives rows of another size");
    return LUMORA_OK;
}

lumora_status reader_read_image(Reader &r, unsigned char **rows) {
    // Row errors go through rows_failure, which can tell how far the data went; the other steps
    // use codec_failure.
    return read_image(r, rows) ? LUMORA_OK : rows_failure(r);
}

lumora_status reader_read_rows(Reader &r, unsigned char *row, lumora_row_fn on_row, void *user,
                              bool *stopped) {
    *stopped = false;
    return read_rows(r, row, on_row, user, stopped) ? LUMORA_OK : rows_failure(r);
}

lumora_status reader_finish(Reader &r) { return finish(r) ? LUMORA_OK : codec_failure(r.call); }

void reader_close(Reader &r) {
    // The context goes first, because freeing it calls back into r.call for the allocator.
    if (r.ctx != nullptr) png_destroy_read_struct(&r.ctx, &r.info, &r.end_info);
    input_close(r.call);
}

}  // namespace image
}  // namespace lumora
