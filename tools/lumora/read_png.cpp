#include "tools/lumora/read_png.h"

#include "core/png.h"
#include "tools/lumora/chunks.h"
#include "tools/lumora/progress.h"

#include <cstring>

namespace lumora_tool {

int channels_of(int color_type) {
    switch (color_type) {
        case LUMORA_COLOR_GRAY_ALPHA: return 2;
        case LUMORA_COLOR_RGB: return 3;
        case LUMORA_COLOR_RGBA: return 4;
        default: return 1;
    }
}

const char *color_name(int color_type) {
    switch (color_type) {
        case LUMORA_COLOR_GRAY: return "gray";
        case LUMORA_COLOR_RGB: return "RGB";
        case LUMORA_COLOR_PALETTE: return "palette";
        case LUMORA_COLOR_GRAY_ALPHA: return "gray+alpha";
        case LUMORA_COLOR_RGBA: return "RGBA";
        default: return "unknown";
    }
}

namespace {

// The layer's format for the request and the file's header.  The native
// layout with gamma, a background or without its alpha channel is the
// expanded layout of the file's channels.
lumora_format format_for(const ReadRequest &r, int bit_depth, int color_type) {
    const bool color = (color_type & 2) != 0;
    bool wide = (r.keep16 && bit_depth == 16) || r.widen16;
    bool alpha = !r.strip_alpha;
    switch (r.layout) {
        case Layout::Native: {
            const bool alpha_in = (color_type & 4) != 0;
            if (r.screen_gamma <= 0 && !r.background && !(r.strip_alpha && alpha_in))
                return LUMORA_FORMAT_NATIVE;
            wide = bit_depth == 16;
            alpha = alpha_in && !r.background && !r.strip_alpha;
            if (!color)
                return alpha ? (wide ? LUMORA_FORMAT_GA16 : LUMORA_FORMAT_GA8)
                             : (wide ? LUMORA_FORMAT_GRAY16 : LUMORA_FORMAT_GRAY8);
            return alpha ? (wide ? LUMORA_FORMAT_RGBA16 : LUMORA_FORMAT_RGBA8)
                         : (wide ? LUMORA_FORMAT_RGB16 : LUMORA_FORMAT_RGB8);
        }
        case Layout::Rgba8:
            return alpha ? (wide ? LUMORA_FORMAT_RGBA16 : LUMORA_FORMAT_RGBA8)
                         : (wide ? LUMORA_FORMAT_RGB16 : LUMORA_FORMAT_RGB8);
        case Layout::Rgb8: return wide ? LUMORA_FORMAT_RGB16 : LUMORA_FORMAT_RGB8;
        case Layout::Gray8: return wide ? LUMORA_FORMAT_GRAY16 : LUMORA_FORMAT_GRAY8;
    }
    return LUMORA_FORMAT_RGBA8;
}

// Channels and bits per sample of a converted format.
void converted_shape(lumora_format f, int &channels, int &bits) {
    switch (f) {
        case LUMORA_FORMAT_GRAY8: channels = 1, bits = 8; break;
        case LUMORA_FORMAT_GA8: channels = 2, bits = 8; break;
        case LUMORA_FORMAT_RGB8: channels = 3, bits = 8; break;
        case LUMORA_FORMAT_GRAY16: channels = 1, bits = 16; break;
        case LUMORA_FORMAT_GA16: channels = 2, bits = 16; break;
        case LUMORA_FORMAT_RGB16: channels = 3, bits = 16; break;
        case LUMORA_FORMAT_RGBA16: channels = 4, bits = 16; break;
        default: channels = 4, bits = 8; break;
    }
}

// Rows holding pixels of Adam7 pass p among image rows 0..rows-1.
uint64_t pass_rows(uint32_t width, uint32_t rows, int p) {
    if (width <= (uint32_t)png_pass_start[p] || rows <= (uint32_t)png_pass_ystart[p]) return 0;
    return (rows - png_pass_ystart[p] + png_pass_yinc[p] - 1) / png_pass_yinc[p];
}

// Rows decoded once the passes before `pass` and image rows 0..y of
// `pass` are done.
uint64_t rows_through(uint32_t width, uint32_t height, int pass, uint32_t y) {
    uint64_t total = pass_rows(width, y + 1, pass);
    for (int p = 0; p < pass; ++p) total += pass_rows(width, height, p);
    return total;
}

uint64_t rows_in_passes(uint32_t width, uint32_t height, bool interlaced) {
    return interlaced ? rows_through(width, height, 6, height - 1) : height;
}

// The bytes of the file: the header, read ahead to check the limits, then
// the rest from the stream or the memory buffer, with each stand-in served
// in place of its chunk.  `pos` is the position in the file of what the
// layer has read, to place its warnings (within a stand-in, on its chunk).
struct Input {
    FILE *fp;
    const unsigned char *data;
    size_t size;
    unsigned char head[kPngHeaderBytes];
    size_t head_size;
    uint64_t pos;
    const std::vector<StandIn> *stand_ins;
    size_t next_stand_in;  // the first not yet served
    bool in_stand_in;
    size_t stand_in_pos;  // bytes of it served
};

// Bytes of the file itself from `pos`; -1 on a read error.
long long read_file_bytes(Input *in, unsigned char *out, size_t want) {
    size_t done = 0;
    if (in->fp != nullptr && in->pos < in->head_size) {
        done = in->head_size - (size_t)in->pos;
        if (done > want) done = want;
        std::memcpy(out, in->head + in->pos, done);
        in->pos += done;
    }
    if (done == want) return (long long)done;
    size_t rest = want - done, got;
    if (in->fp != nullptr) {
        got = std::fread(out + done, 1, rest, in->fp);
        if (got == 0 && std::ferror(in->fp)) return -1;
    } else {
        got = in->pos >= in->size ? 0 : (size_t)(in->size - in->pos);
        if (got > rest) got = rest;
        std::memcpy(out + done, in->data + in->pos, got);
    }
    in->pos += got;
    return (long long)(done + got);
}

size_t input_read(void *user, void *buffer, size_t length) {
    Input *in = static_cast<Input *>(user);
    unsigned char *out = static_cast<unsigned char *>(buffer);
    const std::vector<StandIn> empty;
    const std::vector<StandIn> &subs = in->stand_ins != nullptr ? *in->stand_ins : empty;
    size_t done = 0;
    while (done < length) {
        if (in->in_stand_in) {
            const StandIn &s = subs[in->next_stand_in];
            size_t n = s.bytes.size() - in->stand_in_pos;
            if (n > length - done) n = length - done;
            if (n > 0) std::memcpy(out + done, s.bytes.data() + in->stand_in_pos, n);
            in->stand_in_pos += n;
            done += n;
            if (in->stand_in_pos < s.bytes.size()) {
                uint64_t inside = in->stand_in_pos < s.stored_size ? in->stand_in_pos : s.stored_size - 1;
                in->pos = s.offset + inside;
                continue;
            }
            // Done: the file goes on after the chunk.
            in->in_stand_in = false;
            ++in->next_stand_in;
            in->pos = s.offset + s.stored_size;
            if (in->fp != nullptr && std::fseek(in->fp, (long)in->pos, SEEK_SET) != 0) return (size_t)-1;
            continue;
        }
        uint64_t until = in->next_stand_in < subs.size() ? subs[in->next_stand_in].offset : UINT64_MAX;
        if (in->pos == until) {
            in->in_stand_in = true;
            in->stand_in_pos = 0;
            continue;
        }
        size_t want = length - done;
        if (until - in->pos < want) want = (size_t)(until - in->pos);
        long long got = read_file_bytes(in, out + done, want);
        if (got < 0) return (size_t)-1;
        if (got == 0) break;
        done += (size_t)got;
    }
    return done;
}

struct Session {
    const ReadRequest *request;
    ReadResult *out;
    Input *input;
    std::vector<unsigned char> big_endian;  // one row, for 16-bit samples
    bool swap16;
    bool stopped;
    int pass;  // the last row of the passes delivered, or -1
    uint32_t y;
};

void on_warning(void *user, const char *message) {
    Session *s = static_cast<Session *>(user);
    s->out->warnings.emplace_back(message);
    s->out->warning_offsets.push_back(s->input->pos);
}

bool host_little_endian() {
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// Rows of interlaced images come for every image row of each pass (the
// last one seen tells how many rows of the passes are done); finished rows
// one at a time.
int on_row(void *user, const unsigned char *row, uint32_t y, int pass) {
    Session *s = static_cast<Session *>(user);
    ReadResult &r = *s->out;
    if (pass >= 0) {
        s->pass = pass;
        s->y = y;
        if (s->request->progress != nullptr)
            s->request->progress->update(rows_through(r.width, r.height, pass, y));
        return 0;
    }
    ++r.rows_done;
    if (s->request->progress != nullptr) s->request->progress->update(r.rows_done);
    if (!s->request->on_row) return 0;
    if (s->swap16) {
        unsigned char *be = s->big_endian.data();
        for (size_t i = 0; i + 1 < r.rowbytes; i += 2) {
            be[i] = row[i + 1];
            be[i + 1] = row[i];
        }
        row = be;
    }
    if (s->request->on_row(row, y)) return 0;
    s->stopped = true;
    return 1;
}

// A file too short to hold a signature gets a plain message before the
// layer reads it; a wrong signature is left to the codec's own message.
bool signature_ok(ReadResult &out, const unsigned char *head, size_t n) {
    static const unsigned char sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (n == 0) out.error = "empty file";
    else if (n < 8 && std::memcmp(head, sig, n) == 0) out.error = "the file ends inside the PNG signature";
    else if (n < 8) out.error = "not a PNG file (signature)";
    else return true;
    return false;
}

// The codec reports surplus image data in two warnings of its own
// wording; one line says what they mean.
void note_surplus(ReadResult &out) {
    for (const auto &w : out.warnings)
        if (w.compare(0, 15, "Extra compresse") == 0 || w.compare(0, 15, "Extra compressi") == 0) {
            out.warnings.emplace_back("the file holds more image data than the image needs");
            return;
        }
}

}  // namespace

bool describe_read(const unsigned char *head, size_t size, const ReadRequest &r, ReadResult &out);

namespace {

bool read_common(Input &in, const ReadRequest &r, ReadResult &out) {
    const unsigned char *head = in.fp != nullptr ? in.head : in.data;
    size_t head_size = in.fp != nullptr ? in.head_size : in.size;
    if (!signature_ok(out, head, head_size < 8 ? head_size : 8)) return false;
    if (describe_read(head, head_size, r, out) && r.enforce_limits) {
        uint64_t bytes = decoded_image_bytes(out.width, out.height, out.bit_depth, out.color_type, r);
        uint64_t need = saturating_add(saturating_mul(bytes, r.image_copies), r.extra_bytes);
        if (!within_limits(out.width, out.height, need, r.limits, out.error)) return false;
    }
    Session s{&r, &out, &in, {}, false, false, -1, 0};
    s.swap16 = r.on_row && !r.on_row_host_order && out.out_bit_depth == 16 &&
               out.format != LUMORA_FORMAT_NATIVE && host_little_endian();
    if (s.swap16) s.big_endian.resize(out.rowbytes);

    lumora_decode_options o;
    lumora_decode_options_init(&o);
    o.format = out.format;
    o.unpack = r.unpack;
    o.screen_gamma = r.screen_gamma;
    o.compose = r.background;
    std::memcpy(o.background, r.bg_rgb, 3);
    // The tool's own limits were checked above; the layer's would only
    // refuse what the user allowed.
    o.limits.max_pixels = UINT64_MAX;
    o.limits.max_decoded_bytes = UINT64_MAX;
    o.limits.max_chunk_bytes = r.max_chunk_bytes;
    o.limits.max_chunk_total = r.max_chunk_total;
    o.limits.max_chunk_count = r.max_chunk_count;
    o.keep_unknown = r.keep_unknown;
    o.want_metadata = r.want_metadata;
    o.threads = r.threads;
    // Segments decode in parallel only into a whole image.
    const bool held_for_threads = r.threads != 1 && !r.hold_image;
    if (!r.hold_image && !held_for_threads) {
        o.on_row = on_row;
        o.row_user = &s;
        // Rows only checked or counted come pass by pass: nothing is held.
        o.per_pass = !r.on_row;
    }
    lumora_error e;
    std::memset(&e, 0, sizeof e);
    e.on_warning = on_warning;
    e.warning_user = &s;
    lumora_source src = lumora_source_callback(input_read, &in);
    out.status = lumora_decode(&src, &o, &out.image, &e);
    out.ok = out.status == LUMORA_OK;
    if (s.pass >= 0) out.rows_done = rows_through(out.width, out.height, s.pass, s.y);
    if (!out.ok) {
        out.error = s.stopped ? "stopped" : e.message;
        // How far the image data went, beside the codec's message (whose
        // wording is fixed and may not say it), unless the layer's message
        // already says it (image data that ends early).
        const bool said = out.error.rfind("the image data ends after ", 0) == 0;
        if (!s.stopped && !said && out.rows_done > 0 && out.rows_done < out.rows_total) {
            bool interlaced = out.interlace != 0;
            out.error += " (the image data ended after " + std::to_string(out.rows_done) + " of " +
                         std::to_string(out.rows_total) +
                         (interlaced ? " rows of the interlace passes)" : " rows)");
        }
    }
    if (out.ok && r.hold_image && out.image != nullptr) out.rows_done = out.rows_total;
    if (out.ok && held_for_threads && out.image != nullptr) {
        // The rows in order, as a row-by-row decode hands them over.
        const lumora_image &im = *out.image;
        for (uint32_t y = 0; y < im.height; ++y) {
            if (on_row(&s, im.pixels + im.stride * y, y, -1) != 0) {
                out.ok = false;
                out.error = "stopped";
                break;
            }
        }
        lumora_image_free(out.image);
        out.image = nullptr;
        if (out.ok) out.rows_done = out.rows_total;
    }
    note_surplus(out);
    return out.ok;
}

}  // namespace

bool describe_read(const unsigned char *head, size_t size, const ReadRequest &r, ReadResult &out) {
    PngHeader h;
    if (!parse_png_header(head, size, h)) return false;
    out.header_read = true;
    out.width = h.width;
    out.height = h.height;
    out.bit_depth = h.bit_depth;
    out.color_type = h.color_type;
    out.interlace = h.interlace;
    out.format = format_for(r, h.bit_depth, h.color_type);
    if (out.format == LUMORA_FORMAT_NATIVE) {
        out.out_channels = channels_of(h.color_type);
        out.out_bit_depth = h.bit_depth < 8 && r.unpack ? 8 : h.bit_depth;
    } else {
        converted_shape(out.format, out.out_channels, out.out_bit_depth);
    }
    uint64_t bits = (uint64_t)h.width * (uint64_t)out.out_channels * (uint64_t)out.out_bit_depth;
    out.rowbytes = (size_t)((bits + 7) / 8);
    out.rows_total = rows_in_passes(h.width, h.height, h.interlace != 0);
    return true;
}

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
    return saturating_mul(row + 1, height);
}

bool read_png(FILE *fp, const ReadRequest &request, ReadResult &out) {
    Input in;
    std::memset(&in, 0, sizeof in);
    in.fp = fp;
    in.head_size = std::fread(in.head, 1, sizeof in.head, fp);
    in.stand_ins = request.stand_ins;
    return read_common(in, request, out);
}

bool read_png_memory(const unsigned char *data, size_t size, const ReadRequest &request,
                     ReadResult &out) {
    Input in;
    std::memset(&in, 0, sizeof in);
    in.data = data;
    in.size = size;
    return read_common(in, request, out);
}

}  // namespace lumora_tool
