/*
 * Reads a PNG through the library in steps: opening checks the signature and the limits, reads the
 * header and fixes the row format; rows then come out in order, finishing reads what is left, and
 * closing frees the buffers. Errors travel by longjmp from on_error to the setjmp of the small
 * function that made the library call, which turns them into false. The sign of Decoder::passes
 * and whether `image` is set choose between three ways to read: discarding rows, serving them from
 * a whole interlaced image, or decoding straight into the caller's row.
 */
#include "tools/lumora/decoder.h"

#include "tools/lumora/chunks.h"
#include "tools/lumora/progress.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace lumora_tool {

int channels_of(int color_type) {
    switch (color_type) {
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;
    }
}

const char *color_name(int color_type) {
    switch (color_type) {
        case PNG_COLOR_TYPE_GRAY: return "gray";
        case PNG_COLOR_TYPE_RGB: return "RGB";
        case PNG_COLOR_TYPE_PALETTE: return "palette";
        case PNG_COLOR_TYPE_GRAY_ALPHA: return "gray+alpha";
        case PNG_COLOR_TYPE_RGB_ALPHA: return "RGBA";
        default: return "unknown";
    }
}

namespace {

// The bytes of the file: the header, read ahead to check the limits, then
// the rest from the stream or the memory buffer.  `pos` counts what the
// library has read, to place its warnings.
struct Input {
    FILE *fp;
    const unsigned char *data;
    size_t size;
    unsigned char head[kPngHeaderBytes];
    size_t head_size;
    uint64_t pos;
};

// The callbacks record the messages; the error callback then jumps back to
// the recovery point itself, so the library prints nothing.
void on_error(png_struct *ctx, const char *message) {
    Decoder *d = static_cast<Decoder *>(png_get_error_ptr(ctx));
    // The text is copied before the jump, which abandons the library frames it may live in.
    // png_get_error_ptr gives the Decoder handed to create, so that object must stay at its
    // address while ctx lives.
    d->error = message;
    longjmp(png_jmpbuf(ctx), 1);
}

void on_warning(png_struct *ctx, const char *message) {
    Decoder *d = static_cast<Decoder *>(png_get_error_ptr(ctx));
    d->warnings.emplace_back(message);
    d->warning_offsets.push_back(d->input != nullptr ? static_cast<Input *>(d->input)->pos : 0);
}

void on_row(png_struct *ctx, uint32_t, int) {
    Decoder *d = static_cast<Decoder *>(png_get_error_ptr(ctx));
    ++d->rows_done;
    if (d->progress != nullptr) d->progress->update(d->rows_done);
}

void input_read(png_struct *ctx, unsigned char *out, size_t length) {
    Input *in = static_cast<Input *>(png_get_io_ptr(ctx));
    size_t done = 0;
    // Bytes that decoder_open already took from the stream are served first; a request that
    // crosses the end of `head` is filled partly from here and partly from the source below.
    if (in->pos < in->head_size) {
        done = in->head_size - (size_t)in->pos;
        if (done > length) done = length;
        std::memcpy(out, in->head + in->pos, done);
        in->pos += done;
    }
    if (done == length) return;
    size_t want = length - done;
    if (in->fp != nullptr) {
        size_t got = std::fread(out + done, 1, want, in->fp);
        in->pos += got;
        if (got != want) png_error(ctx, "Read Error");
        return;
    }
    // Comparing pos with size first keeps the subtraction from wrapping. png_error does not
    // return, so the copy runs only when all the wanted bytes are there.
    if (in->pos > in->size || want > in->size - in->pos) png_error(ctx, "Read Error: the file ends early");
    std::memcpy(out + done, in->data + in->pos, want);
    in->pos += want;
}

bool create(Decoder &d) {
    d.ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, &d, on_error, on_warning);
    if (d.ctx == nullptr) {
        d.error = "cannot create a read context";
        return false;
    }
    d.info = png_create_info_struct(d.ctx);
    d.end_info = png_create_info_struct(d.ctx);
    if (d.info == nullptr || d.end_info == nullptr) {
        d.error = "out of memory";
        return false;
    }
    return true;
}

// Every read request, after the header is known.  Runs inside the frame
// that armed the recovery point.
void apply_request(Decoder &d, const ReadRequest &r) {
    png_struct *ctx = d.ctx;
    bool alpha_in = (d.color_type & PNG_COLOR_MASK_ALPHA) != 0 ||
                    png_get_valid(ctx, d.info, PNG_VALID_tRNS) != 0;
    // Expanding turns palette entries into RGB, widens gray below 8 bits to 8 and makes tRNS an
    // alpha channel. A background asks for it even with native rows, since palette indices cannot
    // be blended.
    if (r.layout != Layout::Native || r.background) png_set_expand(ctx);
    if (r.layout == Layout::Native && r.unpack && d.bit_depth < 8) png_set_packing(ctx);
    if (r.background) {
        png_color_value bg;
        std::memset(&bg, 0, sizeof bg);
        // Widens the 8-bit background values to the 16-bit range: 255 * 257 = 65535.
        unsigned scale = d.bit_depth == 16 ? 257 : 1;
        bg.red = (uint16_t)(r.bg_rgb[0] * scale);
        bg.green = (uint16_t)(r.bg_rgb[1] * scale);
        bg.blue = (uint16_t)(r.bg_rgb[2] * scale);
        // The weights add up to 32768 and the 16384 rounds: white gives 255, pure red (255 * 6968
        // + 16384) / 32768 = 54, both before scaling.
        bg.gray = (uint16_t)((r.bg_rgb[0] * 6968u + r.bg_rgb[1] * 23434u + r.bg_rgb[2] * 2366u +
                              16384u) / 32768u * scale);
        // A gray image read as gray is composed onto the background's
        // luminance.  Read as RGB, it keeps the colour: given in screen
        // terms (need-expand clear), a colour that is not gray makes the
        // library widen the rows to RGB first and compose them as RGB.
        bool rgb_out = r.layout == Layout::Rgba8 || r.layout == Layout::Rgb8;
        if ((d.color_type & PNG_COLOR_MASK_COLOR) == 0 && !rgb_out)
            bg.red = bg.green = bg.blue = bg.gray;
        png_set_background(ctx, &bg, PNG_BKGD_GAMMA_DISPLAY, 0, 1.0);
    }
    if (r.screen_gamma > 0) {
        double file_gamma = 0;
        if (png_get_gAMA(ctx, d.info, &file_gamma) == 0) file_gamma = 0.45455;
        png_set_gamma(ctx, r.screen_gamma, file_gamma);
    }
    if (!r.keep16 && d.bit_depth == 16 && r.layout != Layout::Native) png_set_strip_16(ctx);
    switch (r.layout) {
        case Layout::Native: break;
        case Layout::Rgba8:
            png_set_gray_to_rgb(ctx);
            // Opaque alpha for images without it, unless none is wanted.
            if ((!alpha_in || r.background) && !r.strip_alpha)
                png_set_add_alpha(ctx, 0xffff, PNG_FILLER_TRAILING);
            break;
        case Layout::Rgb8: png_set_gray_to_rgb(ctx); break;
        case Layout::Gray8:
            // Palette images carry the colour bit too, so they are converted as well; the two -1
            // weights select the library's defaults.
            if (d.color_type & PNG_COLOR_MASK_COLOR)
                png_set_rgb_to_gray_fixed(ctx, PNG_GRAY_ACTION_NONE, -1, -1);
            break;
    }
    // Composing onto a background already removes the alpha, so nothing is left to strip in that
    // case.
    bool drop_alpha = r.strip_alpha || r.layout == Layout::Rgb8 || r.layout == Layout::Gray8;
    if (drop_alpha && alpha_in && !r.background) png_set_strip_alpha(ctx);
}

bool read_header(Decoder &d, const ReadRequest &r) {
    if (setjmp(png_jmpbuf(d.ctx))) return false;
    // Has to come before png_read_info, or unknown chunks ahead of the image data would already be
    // dropped.
    if (r.keep_unknown) png_set_keep_unknown_chunks(d.ctx, PNG_CHUNK_KEEP_ALWAYS, nullptr, 0);
    png_set_read_status_fn(d.ctx, on_row);
    png_read_info(d.ctx, d.info);
    d.width = png_get_image_width(d.ctx, d.info);
    d.height = png_get_image_height(d.ctx, d.info);
    d.bit_depth = png_get_bit_depth(d.ctx, d.info);
    d.color_type = png_get_color_type(d.ctx, d.info);
    d.interlace = png_get_interlace_type(d.ctx, d.info);
    // Set before the request is applied, so the header fields can be told to be valid even when a
    // later step fails.
    d.header_read = true;
    apply_request(d, r);
    // The library must know the transformations and the interlace handling before
    // png_read_update_info; rowbytes and the out_ fields are read after it because they describe
    // the transformed rows.
    d.passes = png_set_interlace_handling(d.ctx);
    png_read_update_info(d.ctx, d.info);
    d.rowbytes = png_get_rowbytes(d.ctx, d.info);
    d.out_bit_depth = png_get_bit_depth(d.ctx, d.info);
    d.out_color_type = png_get_color_type(d.ctx, d.info);
    d.out_channels = png_get_channels(d.ctx, d.info);
    return true;
}

// Counts the rows the library decodes over all the interlace passes, leaving out passes that a
// small image does not reach. An 8x8 image gives 1 + 1 + 1 + 2 + 2 + 4 + 4 = 15, a 1x1 image only
// 1.
uint64_t rows_in_passes(uint32_t width, uint32_t height, int passes) {
    if (passes == 1) return height;
    uint64_t total = 0;
    for (int p = 0; p < 7; ++p) {
        if (width <= (uint32_t)png_pass_start[p] || height <= (uint32_t)png_pass_ystart[p]) continue;
        total += (height - png_pass_ystart[p] + png_pass_yinc[p] - 1) / png_pass_yinc[p];
    }
    return total;
}

bool open_common(Decoder &d, const ReadRequest &r) {
    if (!read_header(d, r)) return false;
    d.rows_total = rows_in_passes(d.width, d.height, d.passes);
    // One row of memory is enough when rows are discarded or the file is not interlaced. At least
    // 1 byte is asked for, since malloc(0) may return null and would look like a failure.
    if (r.discard_rows || d.passes == 1) {
        d.scratch = static_cast<unsigned char *>(std::malloc(d.rowbytes ? d.rowbytes : 1));
        if (d.scratch == nullptr) {
            d.error = "out of memory for a row";
            return false;
        }
        // Gives -1 or -7: the magnitude is still the pass count, which read_discarded gets back by
        // negating it.
        if (r.discard_rows) d.passes = -d.passes;  // marks "rows go to scratch"
        return true;
    }
    uint64_t bytes = (uint64_t)d.rowbytes * d.height;
    if (bytes > (uint64_t)SIZE_MAX / 2 || d.height > SIZE_MAX / sizeof(unsigned char *)) {
        d.error = "image too large to hold in memory";
        return false;
    }
    d.image = static_cast<unsigned char *>(std::malloc(bytes ? (size_t)bytes : 1));
    d.image_rows = static_cast<unsigned char **>(std::malloc(sizeof(unsigned char *) * (d.height ? d.height : 1)));
    if (d.image == nullptr || d.image_rows == nullptr) {
        d.error = "out of memory for the image";
        return false;
    }
    for (uint32_t y = 0; y < d.height; ++y) d.image_rows[y] = d.image + (size_t)y * d.rowbytes;
    return true;
}

bool read_image(Decoder &d) {
    if (setjmp(png_jmpbuf(d.ctx))) return false;
    png_read_image(d.ctx, d.image_rows);
    return true;
}

// Reads every pass of every row into the scratch row.
bool read_discarded(Decoder &d) {
    if (setjmp(png_jmpbuf(d.ctx))) return false;
    int passes = -d.passes;
    // With interlace handling on, the library expects a call for every row of the full height in
    // each pass and skips by itself the rows a pass lacks. One scratch row serves them all, as the
    // pixels are not looked at.
    for (int p = 0; p < passes; ++p)
        for (uint32_t y = 0; y < d.height; ++y) png_read_row(d.ctx, d.scratch, nullptr);
    d.next_row = d.height;
    return true;
}

// After a failed row read: how far the image data went, beside the
// library's message (whose wording is fixed and may not say it).
bool note_rows(Decoder &d) {
    // An interlaced 8x8 image cut after three decoded rows reports 3 of 15 rows of the interlace
    // passes. When all rows were decoded the message stays as it is. The result is false in both
    // cases, so callers can return it directly.
    if (d.rows_done < d.rows_total) {
        bool interlaced = d.passes > 1 || d.passes < -1;
        d.error += " (the image data ended after " + std::to_string(d.rows_done) + " of " +
                   std::to_string(interlaced ? d.rows_total : d.height) +
                   (interlaced ? " rows of the interlace passes)" : " rows)");
    }
    return false;
}

// The library reports surplus image data in two warnings of its own
// wording; one line says what they mean.
void note_surplus(Decoder &d) {
    for (const auto &w : d.warnings)
        if (w.compare(0, 15, "Extra compresse") == 0 || w.compare(0, 15, "Extra compressi") == 0) {
            d.warnings.emplace_back("the file holds more image data than the image needs");
            // Leaves the loop at once, since adding the element may have moved the storage the
            // loop is walking.
            return;
        }
}

// A file too short to hold a signature gets a plain message before the
// library reads it (which would say only that reading failed); a wrong
// signature is left to the library's own message.
bool signature_ok(Decoder &d, const unsigned char *head, size_t n) {
    static const unsigned char sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (n == 0) d.error = "empty file";
    else if (n < 8 && std::memcmp(head, sig, n) == 0) d.error = "the file ends inside the PNG signature";
    else if (n < 8) d.error = "not a PNG file (signature)";
    else return true;
    return false;
}

bool read_one(Decoder &d, unsigned char *row) {
    if (setjmp(png_jmpbuf(d.ctx))) return false;
    png_read_row(d.ctx, row, nullptr);
    return true;
}

bool read_end(Decoder &d) {
    if (setjmp(png_jmpbuf(d.ctx))) return false;
    png_read_end(d.ctx, d.end_info);
    return true;
}

}  // namespace

uint64_t decoded_image_bytes(uint32_t width, uint32_t height, int bit_depth, int color_type,
                             const ReadRequest &r) {
    uint64_t sample_bytes = bit_depth == 16 && (r.keep16 || r.layout == Layout::Native) ? 2 : 1;
    uint64_t channels = 4;
    switch (r.layout) {
        case Layout::Native: channels = (uint64_t)channels_of(color_type); break;
        case Layout::Rgba8: channels = 4; break;
        case Layout::Rgb8: channels = 3; break;
        case Layout::Gray8: channels = 1; break;
    }
    if (r.background && r.layout == Layout::Native) channels = 4;
    uint64_t row = saturating_mul(saturating_mul(width, channels), sample_bytes);
    // Packed samples below 8 bits, unless unpacked.
    if (r.layout == Layout::Native && !r.unpack && bit_depth < 8)
        row = ((uint64_t)width * channels * (uint64_t)bit_depth + 7) / 8;
    // One extra byte is counted for each row: a packed 1-bit gray image 10 wide takes (10 + 7) / 8
    // = 2 bytes, so 3 a row.
    return saturating_mul(row + 1, height);
}

namespace {

bool open_input_common(Decoder &d, Input *in, const ReadRequest &request) {
    // Handed to d first, so decoder_close frees it whichever step below fails.
    d.input = in;
    const unsigned char *head = in->fp != nullptr ? in->head : in->data;
    size_t head_size = in->fp != nullptr ? in->head_size : in->size;
    if (!signature_ok(d, head, head_size < 8 ? head_size : 8)) return false;
    PngHeader h;
    // The limits are checked before any library context or row buffer exists. When the header does
    // not parse, the check is skipped and the library is left to read the file.
    if (request.enforce_limits && parse_png_header(head, head_size, h)) {
        uint64_t bytes = decoded_image_bytes(h.width, h.height, h.bit_depth, h.color_type, request);
        uint64_t need = saturating_add(saturating_mul(bytes, request.image_copies), request.extra_bytes);
        if (!within_limits(h.width, h.height, need, request.limits, d.error)) return false;
    }
    if (!create(d)) return false;
    png_set_read_fn(d.ctx, in, input_read);
    return open_common(d, request);
}

}  // namespace

bool decoder_open(Decoder &d, FILE *fp, const ReadRequest &request) {
    // calloc leaves the other fields zero, so whichever of fp and data is set next selects the
    // source. decoder_close releases the block with free, so Input must not gain members that need
    // a constructor or destructor.
    Input *in = static_cast<Input *>(std::calloc(1, sizeof(Input)));
    if (in == nullptr) {
        d.error = "out of memory";
        return false;
    }
    in->fp = fp;
    in->head_size = std::fread(in->head, 1, sizeof in->head, fp);
    return open_input_common(d, in, request);
}

bool decoder_open_memory(Decoder &d, const unsigned char *data, size_t size,
                         const ReadRequest &request) {
    Input *in = static_cast<Input *>(std::calloc(1, sizeof(Input)));
    if (in == nullptr) {
        d.error = "out of memory";
        return false;
    }
    in->data = data;
    in->size = size;
    return open_input_common(d, in, request);
}

bool decoder_row(Decoder &d, unsigned char *row) {
    if (d.next_row >= d.height) {
        d.error = "no rows left";
        return false;
    }
    // The first call reads the whole image and moves next_row to the height, so one call checks
    // every row and leaves `row` untouched; a further call reports that no rows are left.
    if (d.passes < 0) return read_discarded(d) || note_rows(d);
    if (d.image != nullptr) {
        if (d.next_row == 0 && !read_image(d)) return note_rows(d);
        std::memcpy(row, d.image_rows[d.next_row++], d.rowbytes);
        return true;
    }
    if (!read_one(d, row != nullptr ? row : d.scratch)) return note_rows(d);
    ++d.next_row;
    return true;
}

bool decoder_finish(Decoder &d) {
    if (d.passes < 0) {
        if (d.next_row < d.height && !read_discarded(d)) return note_rows(d);
    } else if (d.image != nullptr) {
        if (d.next_row == 0 && !read_image(d)) return note_rows(d);
        d.next_row = d.height;
    } else {
        while (d.next_row < d.height) {
            if (!read_one(d, d.scratch)) return note_rows(d);
            ++d.next_row;
        }
    }
    // note_surplus runs after read_end so that it also sees warnings given there, while the result
    // stays that of read_end.
    bool ok = read_end(d);
    note_surplus(d);
    return ok;
}

void decoder_close(Decoder &d) {
    // Also needed after a failed open, which frees nothing itself. The library accepts null info
    // structs and clears the pointers it is given, and free ignores null, so a half-opened decoder
    // can be closed too.
    if (d.ctx != nullptr) png_destroy_read_struct(&d.ctx, &d.info, &d.end_info);
    std::free(d.input);
    d.input = nullptr;
    std::free(d.image);
    std::free(d.image_rows);
    std::free(d.scratch);
    d.image = d.scratch = nullptr;
    d.image_rows = nullptr;
}

}  // namespace lumora_tool
