// Decoding restart segments in parallel (see segment_decode.h).
//
// Each segment runs on the codec's own streaming inflater, one per thread,
// with the same row windows as the sequential decode.  A segment after the
// first is given the first segment's zlib header ahead of its data, so it
// starts as a fresh stream would; the last segment's 4-byte checksum is
// held back, and the checksums of the segments' outputs, joined, must
// equal it.  A segment succeeds only when its rows are all there, its
// input is used up exactly, and the stream then stands between two blocks
// on a byte boundary (before the checksum, for the last).  The sequential
// decode reaches every such boundary in the same state, and a fresh
// inflater has less history than it, never more, so every segment that
// succeeds has put out exactly the bytes the sequential decode puts out
// there.  (A back-reference into the segment before fails here and falls
// back.)
//
// Everything the threads use is allocated before they start, in one block;
// they call only the inflater, the unfilter routine and the transform
// kernels (on a copy of the context each), none of which can raise an
// error or a warning on the conditions checked before (a known filter type,
// no rgb-to-gray report, no missing palette, no application callback).
// Failures are noted per segment and looked at after the join.
#include "read/segment_decode.h"

#include "read/inflate_stream.h"
#include "read/reader.h"
#include "read/row_decode.h"
#include "read/threaded_rows.h"
#include "read/whole_image.h"
#include "transform/read_kernels.h"
#include "transform/read_pipeline.h"
#include "write/parallel_deflate.h"

#include <atomic>
#include <cstring>
#include <new>
#include <thread>
#include <type_traits>

namespace lumora::decode {

namespace {

// Below this much image data, or this much compressed data, the threads
// cost more than they save (a highly compressed 2-megapixel image that
// decodes in half a millisecond gains nothing).
constexpr uint64_t kSegmentsMin = uint64_t{1} << 20;
constexpr uint64_t kCompressedMin = uint64_t{64} << 10;
constexpr unsigned kMaxThreads = 64;
// The inflater's input length is 32 bits.
constexpr uint64_t kSegmentInputMax = 0x7fffffffu;
// lumora_mark_seen of a marker whose CRC was right.
constexpr uint8_t kMarkSettled = 1;

struct Segment {
    const unsigned char *in;  // its compressed data (the last without the checksum)
    uint32_t in_size;
    uint32_t first_row, rows;
    uint32_t check;           // adler32 of its output, once decoded
    bool ok;
};

struct Worker {
    flate::Inflater *inflater;
    png_struct *ctx;          // the thread's copy of the context (transforms), or null
    unsigned char *cur, *prev; // row buffers, filter byte first (transforms)
};

struct Job {
    Segment *segment;
    uint32_t count;
    Worker worker[kMaxThreads];
    unsigned workers;
    std::atomic<uint32_t> next;
    unsigned char **image;
    png_struct *ctx;          // read only while the threads run
    const unsigned char *zero; // the row above the image's first row
    unsigned char header[2];  // the zlib header given to later segments
    uint32_t rowbytes;        // the file's row, without the filter byte
    bool transforms;
    png_row_info row;         // the file's row layout
};

static_assert(std::is_trivially_destructible<Job>::value, "lives in a png_malloc block");

// Runs on a worker thread: touches its own worker's memory, its segment's
// record and its segment's rows only.
bool decode_segment(const Job *job, Worker *w, Segment *s) {
    flate::Inflater *inf = w->inflater;
    flate::inflater_reset(inf);
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    unsigned char spare = 0;
    const bool first = s->first_row == 0;
    const bool last = s == job->segment + job->count - 1;
    if (!first) {
        // The stream's header, as if the segment were a stream of its own.
        zs.next_in = const_cast<Bytef *>(job->header);
        zs.avail_in = 2;
        zs.next_out = &spare;
        zs.avail_out = 1;
        if (!inflate_step(inf, &zs) || zs.avail_in != 0 || zs.avail_out != 1) return false;
    }
    zs.next_in = const_cast<Bytef *>(s->in);
    zs.avail_in = s->in_size;
    const uint32_t n = job->rowbytes;
    for (uint32_t i = 0; i < s->rows; ++i) {
        const uint32_t y = s->first_row + i;
        unsigned char *target = job->image[y];
        unsigned char filter = 0;
        unsigned char *row;
        if (job->transforms) {
            if (inflate_exactly(inf, &zs, w->cur, n + 1) != Z_OK) return false;
            filter = w->cur[0];
            row = w->cur + 1;
        } else {
            if (inflate_exactly(inf, &zs, &filter, 1) != Z_OK ||
                inflate_exactly(inf, &zs, target, n) != Z_OK) {
                return false;
            }
            row = target;
        }
        // A segment's first row cannot look at the segment before.
        if (filter > 4 || (i == 0 && !first && filter > 1)) return false;
        if (filter != 0) {
            const unsigned char *prev = i == 0 ? job->zero
                                        : job->transforms ? w->prev + 1
                                                          : job->image[y - 1];
            png_row_info ri = job->row;
            png_read_filter_row(job->ctx, &ri, row, prev, filter);
        }
        if (job->transforms) {
            png_struct *tctx = w->ctx;
            tctx->row_info = job->row;
            xform::run_read_pipeline_into(tctx, row, target);
            unsigned char *t = w->cur;
            w->cur = w->prev;
            w->prev = t;
        }
    }
    // The rest of the segment's input must end its blocks and hold nothing.
    zs.next_out = &spare;
    zs.avail_out = 1;
    while (zs.avail_in != 0) {
        if (!inflate_step(inf, &zs) || zs.avail_out == 0) return false;
    }
    const flate::Boundary at = flate::inflater_boundary(inf);
    if (at != (last ? flate::Boundary::kBeforeCheck : flate::Boundary::kBetweenBlocks)) return false;
    s->check = flate::inflater_check(inf);
    return true;
}

void work(Job *job, unsigned w) {
    for (;;) {
        const uint32_t i = job->next.fetch_add(1, std::memory_order_relaxed);
        if (i >= job->count) return;
        Segment *s = &job->segment[i];
        s->ok = decode_segment(job, &job->worker[w], s);
    }
}

// No png_* call that can raise anything runs here, so nothing jumps over
// the thread objects.
void run_job(Job *job) {
    job->next.store(0, std::memory_order_relaxed);
    std::thread pool[kMaxThreads];
    for (unsigned w = 1; w < job->workers; ++w) pool[w] = std::thread(work, job, w);
    work(job, 0);
    for (unsigned w = 1; w < job->workers; ++w) pool[w].join();
}

// Where each segment's data lies in the gathered data: the marker's file
// offsets walked along the chunks (each chunk's data with 12 bytes of
// framing), in 64-bit arithmetic.  False when an offset is not the start
// of a chunk, or the chunks do not fit the marker's type.
bool map_segments(const png_struct *ctx, Segment *seg, uint32_t count) {
    uint64_t size = 0;
    const unsigned char *data = gathered_data(ctx, &size);
    const uint32_t chunks = gathered_chunk_count(ctx);
    const uint32_t rows = ctx->height / count;
    const uint32_t first_rows = ctx->height - (count - 1) * rows;
    uint32_t c = 0;         // chunk of the current segment's start
    uint64_t chunk_start = 0, segment_start = 0;
    uint64_t data_start = 0;
    for (uint32_t k = 0; k < count; ++k) {
        if (k > 0) {
            if (ctx->lumora_mark_offsets != nullptr) {
                segment_start += ctx->lumora_mark_offsets[k - 1];
                while (c < chunks && chunk_start < segment_start) {
                    chunk_start += 12 + uint64_t{gathered_chunk(ctx, c).data_length};
                    ++c;
                }
                if (c >= chunks || chunk_start != segment_start) return false;
            } else {
                c = k;  // one chunk per segment
                if (c >= chunks) return false;
            }
            const uint64_t at = gathered_chunk(ctx, c).data_at;
            if (at <= data_start) return false;
            seg[k - 1].in_size = static_cast<uint32_t>(at - data_start);
            data_start = at;
        }
        seg[k].in = data + data_start;
        seg[k].first_row = k == 0 ? 0 : first_rows + (k - 1) * rows;
        seg[k].rows = k == 0 ? first_rows : rows;
        seg[k].ok = false;
    }
    if (ctx->lumora_mark_offsets == nullptr && chunks != count) return false;
    // The last segment ends with the stream's checksum, held back.
    if (size < data_start + 4) return false;
    for (uint32_t k = 0; k + 1 < count; ++k) {
        if (seg[k].in_size > kSegmentInputMax) return false;
    }
    if (size - data_start - 4 > kSegmentInputMax) return false;
    seg[count - 1].in_size = static_cast<uint32_t>(size - data_start - 4);
    return plain_zlib_header(data, seg[0].in_size);
}

// The block for the job: the job, the segments, the zero row, and per
// thread the inflater and, with transforms, the context copy and two row
// buffers.  Null when it cannot be had.
Job *new_job(png_struct *ctx, uint32_t count, unsigned workers, bool transforms,
             unsigned char **block) {
    const uint64_t file_row = row_bytes64(ctx->width, ctx->pixel_depth) + 1;
    const uint64_t row_block = row_buffer_bytes(ctx);
    const uint64_t head = block_units(sizeof(Job)) + block_units(uint64_t{count} * sizeof(Segment)) +
                          block_units(file_row);
    const uint64_t inflater = block_units(flate::inflater_size());
    const uint64_t copy = transforms ? block_units(sizeof(png_struct)) + 2 * row_block : 0;
    const uint64_t total = head + workers * (inflater + copy) + 64;
    auto *raw = static_cast<unsigned char *>(quiet_alloc(ctx, total));
    if (raw == nullptr) return nullptr;
    *block = raw;
    unsigned char *at = reinterpret_cast<unsigned char *>(
        (reinterpret_cast<uintptr_t>(raw) + 63) & ~uintptr_t{63});
    auto *job = new (at) Job();
    at += block_units(sizeof(Job));
    job->segment = reinterpret_cast<Segment *>(at);
    at += block_units(uint64_t{count} * sizeof(Segment));
    std::memset(at, 0, static_cast<size_t>(file_row));
    job->zero = at;
    at += block_units(file_row);
    for (unsigned i = 0; i < workers; ++i) {
        Worker &w = job->worker[i];
        w.inflater = flate::inflater_init(at, z_whole_buffer()->adler32);
        at += inflater;
        if (!transforms) continue;
        w.ctx = reinterpret_cast<png_struct *>(at);
        std::memcpy(w.ctx, ctx, sizeof(png_struct));
        at += block_units(sizeof(png_struct));
        w.cur = row_in_buffer(at);
        at += row_block;
        w.prev = row_in_buffer(at);
        at += row_block;
    }
    job->count = count;
    job->workers = workers;
    job->ctx = ctx;
    job->transforms = transforms;
    job->rowbytes = static_cast<uint32_t>(file_row - 1);
    job->row = file_row_layout(ctx);
    return job;
}

// The segments' checksums joined, against the stream's own.
bool checksums_agree(const Job *job, const unsigned char *trailer) {
    const uint64_t row = uint64_t{job->rowbytes} + 1;
    uint32_t adler = job->segment[0].check;
    for (uint32_t k = 1; k < job->count; ++k) {
        const Segment &s = job->segment[k];
        adler = write::adler32_join(adler, s.check, uint64_t{s.rows} * row);
    }
    return adler == png_get_uint_32(trailer);
}

// Runs the segments; true when every one decoded and the checksum holds.
bool decode_all(png_struct *ctx, unsigned char **image, unsigned workers) {
    const uint32_t count = ctx->lumora_mark_count;
    const bool transforms = rows_transformed(ctx);
    // The kernels' plan is compiled when rows start; the copies share it.
    if (transforms && ctx->lumora_read_plan == nullptr) return false;
    unsigned char *block = nullptr;
    Job *job = new_job(ctx, count, workers, transforms, &block);
    if (job == nullptr) return false;
    bool ok = map_segments(ctx, job->segment, count);
    if (ok) {
        uint64_t size = 0;
        const unsigned char *data = gathered_data(ctx, &size);
        const unsigned cmf = data[0];
        job->header[0] = static_cast<unsigned char>(cmf);
        job->header[1] = static_cast<unsigned char>((31 - (cmf * 256) % 31) % 31);
        job->image = image;
        run_job(job);
        for (uint32_t k = 0; k < count && ok; ++k) ok = job->segment[k].ok;
        ok = ok && checksums_agree(job, data + size - 4);
        // What the kernels note on their copies (rgb-to-gray's finding).
        for (unsigned i = 0; ok && transforms && i < workers; ++i) {
            if (job->worker[i].ctx->rgb_to_gray_status) ctx->rgb_to_gray_status = 1;
        }
    }
    png_free(ctx, block);
    return ok;
}

}  // namespace

bool try_segment_decode(png_struct *ctx, unsigned char **image) {
    if (ctx->lumora_mark_seen != kMarkSettled || ctx->lumora_mark_count < 2 ||
        !threads_allowed(ctx, image)) {
        return false;
    }
    const uint64_t size = threaded_size(ctx, kSegmentsMin);
    const uint32_t count = ctx->lumora_mark_count;
    // The offsets tell how much data all segments but the last hold: too
    // little is not worth gathering, and with the last one as large as a
    // quarter more than the others' mean, the room the data will take.
    uint64_t expected = 0;
    if (ctx->lumora_mark_offsets != nullptr) {
        uint64_t before_last = 0;
        for (uint32_t k = 0; k + 1 < count; ++k) before_last += ctx->lumora_mark_offsets[k];
        if (before_last * count / (count - 1) < kCompressedMin) return false;
        expected = before_last + before_last / (count - 1) * 5 / 4;
    }
    const unsigned workers = threads_for(ctx, count < kMaxThreads ? count : kMaxThreads);
    if (size == 0 || workers < 2) return false;
    // From here on a failure leaves the gathered bytes to the sequential
    // decode.
    if (!gather_for_threads(ctx, size, kCompressedMin, expected) || !decode_all(ctx, image, workers)) {
        return false;
    }
    finish_threaded_rows(ctx, kSegments);
    return true;
}

}  // namespace lumora::decode
