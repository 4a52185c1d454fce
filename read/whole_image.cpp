// Whole-image inflation (see whole_image.h).
//
// Gathering reads the image data chunks through png_read_data with exactly
// the calls the streaming decoder would make (pieces of one compression
// buffer, the 4-byte CRC, the 4-byte length and name of the next chunk), so
// the read callback sees the same requests either way.  It checks nothing
// and raises nothing: a failed read is caught and kept, to be raised when
// the replay of the gathered bytes reaches it; a bad CRC, an implausible
// length, too much data or too little memory end the gathering, and the
// streaming decoder then meets and reports them itself.
//
// The gathered bytes are kept as the image data (one buffer) and, for every
// chunk, the framing bytes read after its data (its CRC and the next
// chunk's length and name).  Replayed, these give back the byte stream.
#include "read/whole_image.h"

#include "read/inflate_stream.h"
#include "read/reader.h"
#include "read/row_decode.h"
#include "transform/read_pipeline.h"

#include <csetjmp>
#include <cstring>

namespace lumora::decode {
namespace {

struct ChunkRecord {
    uint64_t data_at;       // where the chunk's data lies in the image data
    uint32_t data_length;   // bytes of data gathered (all of it, unless cut short)
    uint8_t frame_length;   // framing bytes gathered after the data
    unsigned char frame[12];
};

struct Whole {
    unsigned char *data;    // the image data, all chunks in order
    uint64_t data_size, data_capacity;
    ChunkRecord *chunks;
    uint32_t chunk_count, chunk_capacity;
    char *read_error;       // text of the read that failed, or null
    // Replay position: chunk, and offset into its data and then its frame.
    uint32_t replay_chunk;
    uint64_t replay_offset;
    bool replaying;
    // The inflated image, while its rows are being read.
    unsigned char *rows;
    uint64_t rows_size, rows_at;
};

Whole *whole_of(const png_struct *ctx) { return static_cast<Whole *>(ctx->lumora_whole); }

}  // namespace

void *quiet_alloc(png_struct *ctx, uint64_t size) {
    uint32_t size32 = 0;
    if (size == 0 || !to_u32(size, &size32)) return nullptr;
    return png_malloc_warn(ctx, size32);
}

namespace {

// A cleared record of the whole-image state, held by the context; null when
// it cannot be had.
Whole *new_whole(png_struct *ctx) {
    auto *w = static_cast<Whole *>(quiet_alloc(ctx, sizeof(Whole)));
    if (w == nullptr) return nullptr;
    std::memset(w, 0, sizeof *w);
    ctx->lumora_whole = w;
    return w;
}

bool grow_data(png_struct *ctx, Whole *w, uint64_t needed, uint64_t bound) {
    if (needed <= w->data_capacity) return true;
    if (needed > bound) return false;
    uint64_t capacity = w->data_capacity * 2;
    if (capacity < needed) capacity = needed;
    if (capacity < 65536) capacity = 65536;
    if (capacity > bound) capacity = bound;
    auto *bigger = static_cast<unsigned char *>(quiet_alloc(ctx, capacity));
    if (bigger == nullptr) return false;
    if (w->data_size != 0) std::memcpy(bigger, w->data, w->data_size);
    png_free(ctx, w->data);
    w->data = bigger;
    w->data_capacity = capacity;
    return true;
}

ChunkRecord *new_chunk(png_struct *ctx, Whole *w) {
    if (w->chunk_count == w->chunk_capacity) {
        const uint32_t capacity = w->chunk_capacity == 0 ? 16 : w->chunk_capacity * 2;
        auto *bigger = static_cast<ChunkRecord *>(quiet_alloc(ctx, uint64_t{capacity} * sizeof(ChunkRecord)));
        if (bigger == nullptr) return nullptr;
        if (w->chunk_count != 0) std::memcpy(bigger, w->chunks, w->chunk_count * sizeof(ChunkRecord));
        png_free(ctx, w->chunks);
        w->chunks = bigger;
        w->chunk_capacity = capacity;
    }
    ChunkRecord *c = &w->chunks[w->chunk_count++];
    std::memset(c, 0, sizeof *c);
    c->data_at = w->data_size;
    return c;
}

}  // namespace

// Bytes of image data the image's rows need: a filter byte and the pixels
// of every row of every pass.
bool image_data_bytes(const png_struct *ctx, uint64_t *size) {
    uint64_t total = 0;
    const int passes = ctx->interlace_type ? 7 : 1;
    for (int p = 0; p < passes; ++p) {
        const uint64_t w = ctx->interlace_type ? pass_columns(ctx, p) : ctx->width;
        const uint64_t h = ctx->interlace_type ? pass_rows(ctx, p) : ctx->height;
        if (w == 0 || h == 0) continue;
        uint64_t rows = 0;
        if (!mul_u64(h, row_bytes64(w, ctx->pixel_depth) + 1, &rows) || !add_u64(total, rows, &total)) {
            return false;
        }
    }
    *size = total;
    return true;
}

// The most compressed data that `size` bytes can need in a zlib stream:
// stored blocks of at least 320 bytes (5 bytes of framing each), the
// header and the checksum.
uint64_t compressed_bound(uint64_t size) { return size + size / 64 + 1024; }

bool whole_image_budget(uint64_t inflated, uint64_t image, uint64_t *compressed_max) {
    constexpr uint64_t kBeside = 64 * 1024;
    const uint64_t budget = (uint64_t{1} << 20) - kBeside + image / 8;
    if (inflated >= budget) return false;
    const uint64_t room = budget - inflated;
    const uint64_t bound = compressed_bound(inflated);
    *compressed_max = room < bound ? room : bound;
    return true;
}

namespace {

// ---- gathering -------------------------------------------------------------

// Catches an error raised inside the read callback during gathering: its
// text is kept and control returns to the gathering's recovery point.
void catch_read_error(png_struct *ctx, const char *text) {
    Whole *w = whole_of(ctx);
    const size_t n = std::strlen(text) + 1;
    w->read_error = static_cast<char *>(quiet_alloc(ctx, n));
    if (w->read_error != nullptr) std::memcpy(w->read_error, text, n);
    longjmp(ctx->jump_buffer, 1);
}

// Reads through the application's callback into `out`.
void read_raw(png_struct *ctx, unsigned char *out, size_t length) { png_read_data(ctx, out, length); }

// Reads the image data chunks as streaming would.  True when the data ended
// at a chunk of another type with every CRC right and everything kept.
bool gather_chunks(png_struct *ctx, Whole *w, uint64_t bound) {
    uint32_t remaining = ctx->idat_remaining;
    const WholeBufferCodec *codec = z_whole_buffer();
    uint32_t crc = codec->crc32(0, "IDAT", 4);
    for (;;) {
        ChunkRecord *c = new_chunk(ctx, w);
        if (c == nullptr) return false;
        while (remaining != 0) {
            uint32_t take = ctx->compression_buffer_size;
            if (take > remaining) take = remaining;
            if (!grow_data(ctx, w, w->data_size + take, bound)) return false;
            read_raw(ctx, w->data + w->data_size, take);
            crc = codec->crc32(crc, w->data + w->data_size, take);
            w->data_size += take;
            c->data_length += take;
            remaining -= take;
        }
        read_raw(ctx, c->frame, 4);
        c->frame_length = 4;
        if (png_get_uint_32(c->frame) != crc) return false;
        read_raw(ctx, c->frame + 4, 4);
        c->frame_length = 8;
        read_raw(ctx, c->frame + 8, 4);
        c->frame_length = 12;
        const uint32_t length = png_get_uint_32(c->frame + 4);
        if (length > 0x7fffffffu) return false;
        if (std::memcmp(c->frame + 8, "IDAT", 4) != 0) return true;
        if (w->data_size + length > bound) return false;
        remaining = length;
        crc = codec->crc32(0, "IDAT", 4);
    }
}

// Gathers under a recovery point of its own: an error the read callback
// raises is kept for the replay instead of reaching the application now.
bool gather(png_struct *ctx, Whole *w, uint64_t bound) {
    jmp_buf saved;
    std::memcpy(saved, ctx->jump_buffer, sizeof saved);
    png_error_cb saved_fn = ctx->error_fn;
    ctx->error_fn = catch_read_error;
    bool complete = false;
    if (setjmp(ctx->jump_buffer) == 0) complete = gather_chunks(ctx, w, bound);
    ctx->error_fn = saved_fn;
    std::memcpy(ctx->jump_buffer, saved, sizeof saved);
    return complete && w->read_error == nullptr;
}

// ---- inflating ---------------------------------------------------------------

// A zlib header zlib accepts: deflate, a window of at most 32 KiB, no
// preset dictionary.  (A stream that reaches back further than its declared
// window is unsound; zlib refuses it or not depending on how much output
// each call asks for; the one-call inflation follows zlib's one call.)
}  // namespace

bool plain_zlib_header(const unsigned char *data, uint64_t size) {
    if (size < 2) return false;
    const unsigned cmf = data[0], flg = data[1];
    return (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0 &&
           (flg & 0x20) == 0;
}

namespace {

// The image data inflated in one call of the own inflater, which gives
// zlib's outcome on every stream.  (A whole-buffer inflater that is more
// lenient than zlib cannot be trusted here: libdeflate decodes the never
// valid fixed-code length symbols 286 and 287 as a 258-byte match, and
// the image would come out whole where zlib refuses it.)  True only for a
// complete, sound stream that fills the image exactly and ends with the
// data gathered.
bool own_inflate(png_struct *ctx, Whole *w, uint64_t size) {
    uint32_t in = 0, out = 0;
    if (!to_u32(w->data_size, &in) || !to_u32(size, &out)) return false;
    void *memory = quiet_alloc(ctx, flate::inflater_size());
    if (memory == nullptr) return false;
    flate::Inflater *inflater = flate::inflater_init(memory, z_whole_buffer()->adler32);
    z_stream z;
    std::memset(&z, 0, sizeof z);
    z.next_in = w->data;
    z.avail_in = in;
    z.next_out = w->rows;
    z.avail_out = out;
    const bool ok = flate::inflater_run(inflater, &z) == Z_STREAM_END && z.avail_out == 0 &&
                    z.avail_in == 0;
    png_free(ctx, memory);
    return ok;
}

bool inflate_whole(png_struct *ctx, Whole *w, uint64_t size) {
    if (!plain_zlib_header(w->data, w->data_size)) return false;
    w->rows = static_cast<unsigned char *>(quiet_alloc(ctx, size));
    if (w->rows == nullptr) return false;
    if (!own_inflate(ctx, w, size)) {
        png_free(ctx, w->rows);
        w->rows = nullptr;
        return false;
    }
    w->rows_size = size;
    w->rows_at = 0;
    return true;
}

// After a whole-image inflation the datastream stands where streaming
// leaves it: right after the data of the chunk that ends the zlib stream,
// the chunk's CRC computed as far as that and its check still to come.
void stand_after_stream(png_struct *ctx, Whole *w) {
    uint32_t last = 0;
    for (uint32_t i = 0; i < w->chunk_count; ++i) {
        if (w->chunks[i].data_length != 0) last = i;
    }
    const ChunkRecord &c = w->chunks[last];
    png_reset_crc(ctx);
    png_calculate_crc(ctx, reinterpret_cast<const unsigned char *>("IDAT"), 4);
    png_calculate_crc(ctx, w->data + c.data_at, c.data_length);
    std::memcpy(ctx->chunk_name, "IDAT", 5);
    ctx->idat_remaining = 0;
    w->replay_chunk = last;
    w->replay_offset = c.data_length;
    png_free(ctx, w->data);
    w->data = nullptr;
}

}  // namespace

bool image_data_untouched(const png_struct *ctx) {
    return (ctx->mode & PNG_MODE_IDAT) != 0 && (ctx->mode & PNG_MODE_AFTER_IDAT) == 0 &&
           std::memcmp(ctx->chunk_name, "IDAT", 5) == 0 && ctx->row_number == 0 &&
           ctx->pass == 0 && ctx->zlib_stream.avail_in == 0 && ctx->zlib_stream.total_in == 0 &&
           (ctx->flags & PNG_CTX_ZLIB_DONE) == 0 && !ctx->lumora_rows_complete;
}

bool gather_image_data(png_struct *ctx, uint64_t bound, uint64_t expected) {
    if (ctx->lumora_whole != nullptr) return false;
    Whole *w = new_whole(ctx);
    if (w == nullptr) return false;
    // (Without the room the data grows as it comes.)
    if (expected != 0) grow_data(ctx, w, expected < bound ? expected : bound, bound);
    const bool gathered = gather(ctx, w, bound);
    // From here on png_read_data serves the gathered bytes first.
    w->replaying = true;
    return gathered;
}

const unsigned char *gathered_data(const png_struct *ctx, uint64_t *size) {
    const Whole *w = whole_of(ctx);
    *size = w->data_size;
    return w->data;
}

uint32_t gathered_chunk_count(const png_struct *ctx) { return whole_of(ctx)->chunk_count; }

GatheredChunk gathered_chunk(const png_struct *ctx, uint32_t i) {
    const ChunkRecord &c = whole_of(ctx)->chunks[i];
    return GatheredChunk{c.data_at, c.data_length};
}

void stand_after_gathered(png_struct *ctx) { stand_after_stream(ctx, whole_of(ctx)); }

void try_whole_image(png_struct *ctx) {
    const WholeBufferCodec *codec = z_whole_buffer();
    if (codec == nullptr || codec->adler32 == nullptr || ctx->lumora_whole_image_off ||
        ctx->lumora_whole != nullptr || !image_data_untouched(ctx)) {
        return;
    }
    uint64_t size = 0;
    uint64_t compressed_max = 0;
    // The caller's rows: the output layout at the full width.
    uint64_t image = 0;
    const png_row_info out = xform::output_row(ctx, ctx->width);
    if (!mul_u64(row_bytes64(ctx->width, out.pixel_depth), ctx->height, &image)) return;
    if (!image_data_bytes(ctx, &size) || size == 0 || !whole_image_budget(size, image, &compressed_max)) {
        return;
    }
    const bool gathered = gather_image_data(ctx, compressed_max);
    Whole *w = whole_of(ctx);
    if (gathered && inflate_whole(ctx, w, size)) stand_after_stream(ctx, w);
}

bool adopt_whole_image_rows(png_struct *ctx, unsigned char *rows, uint64_t size) {
    Whole *w = whole_of(ctx);
    if (w == nullptr) w = new_whole(ctx);
    if (w == nullptr) return false;
    png_free(ctx, w->rows);
    w->rows = rows;
    w->rows_size = size;
    w->rows_at = 0;
    return true;
}

bool whole_image_rows(const png_struct *ctx) {
    const Whole *w = whole_of(ctx);
    return w != nullptr && w->rows != nullptr;
}

void next_whole_image_row(png_struct *ctx) {
    Whole *w = whole_of(ctx);
    const uint32_t n = ctx->pass_rowbytes;
    // The sizes were computed from the same geometry; a row past the end
    // cannot happen, but would read nothing out of bounds.
    if (w->rows_size - w->rows_at < n) png_error(ctx, "Not enough image data");
    std::memcpy(ctx->row_buffer, w->rows + w->rows_at, n);
    w->rows_at += n;
}

void end_whole_image_rows(png_struct *ctx) {
    Whole *w = whole_of(ctx);
    if (w == nullptr) return;
    png_free(ctx, w->rows);
    w->rows = nullptr;
}

size_t replay_gathered(png_struct *ctx, unsigned char *data, size_t length) {
    Whole *w = whole_of(ctx);
    if (w == nullptr || !w->replaying) return 0;
    size_t served = 0;
    while (served < length && w->replay_chunk < w->chunk_count) {
        const ChunkRecord &c = w->chunks[w->replay_chunk];
        const uint64_t span = uint64_t{c.data_length} + c.frame_length;
        if (w->replay_offset >= span) {
            ++w->replay_chunk;
            w->replay_offset = 0;
            continue;
        }
        size_t n;
        if (w->replay_offset < c.data_length) {
            const uint64_t left = c.data_length - w->replay_offset;
            n = left < length - served ? static_cast<size_t>(left) : length - served;
            std::memcpy(data + served, w->data + c.data_at + w->replay_offset, n);
        } else {
            const uint64_t at = w->replay_offset - c.data_length;
            const uint64_t left = c.frame_length - at;
            n = left < length - served ? static_cast<size_t>(left) : length - served;
            std::memcpy(data + served, c.frame + at, n);
        }
        served += n;
        w->replay_offset += n;
    }
    if (served < length) {
        // Everything gathered has been read again.
        w->replaying = false;
        png_free(ctx, w->data);
        w->data = nullptr;
        if (w->read_error != nullptr) raise_error_text(ctx, w->read_error);
    }
    return served;
}

void free_whole_image(png_struct *ctx) {
    Whole *w = whole_of(ctx);
    if (w == nullptr) return;
    png_free(ctx, w->data);
    png_free(ctx, w->chunks);
    png_free(ctx, w->read_error);
    png_free(ctx, w->rows);
    png_free(ctx, w);
    ctx->lumora_whole = nullptr;
}

}  // namespace lumora::decode

extern "C" void png_set_whole_image_inflate(png_struct *ctx, int enabled) {
    if (ctx == nullptr) return;
    ctx->lumora_whole_image_off = enabled ? 0 : 1;
}
