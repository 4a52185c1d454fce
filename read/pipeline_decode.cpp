// The pipelined decode of a large image without restart segments (see
// pipeline_decode.h).
//
// One thread inflates the gathered image data row by row, with the row
// windows of the sequential decode, straight into the caller's rows (the
// filter bytes aside), and publishes how many rows are in; the calling
// thread follows it, unfiltering each row in place against the one above.
// With transformations the inflated rows go to a ring of row buffers
// instead, which the calling thread unfilters and transforms into the
// caller's rows, handing each buffer back.  The inflater's outcome is the
// sequential one up to the first failure, and the pipeline succeeds only
// when the stream ends exactly after the last row with nothing after it
// and every filter type is known; anything else leaves the gathered bytes
// to the sequential decode.  Neither thread calls anything that can raise
// an error or a warning while the other runs.
#include "read/pipeline_decode.h"

#include "read/reader.h"
#include "read/row_decode.h"
#include "read/threaded_rows.h"
#include "read/whole_image.h"
#include "transform/read_pipeline.h"

#include <atomic>
#include <cstring>
#include <new>
#include <thread>
#include <type_traits>

namespace lumora::decode {

namespace {

// Images below this much image data gain too little to be worth a thread.
constexpr uint64_t kPipelineMin = uint64_t{4} << 20;
constexpr uint64_t kCompressedMin = uint64_t{256} << 10;
constexpr uint64_t kInputMax = 0x7fffffffu;
// Rows in the ring of the transforming pipeline.
constexpr uint32_t kRingRows = 32;

struct Pipeline {
    flate::Inflater *inflater;
    const unsigned char *in;
    uint32_t in_size;
    unsigned char **image;
    uint32_t height, rowbytes;   // the file's rows, without the filter byte
    unsigned char *filters;      // each row's filter byte (direct rows)
    unsigned char *ring[kRingRows];  // filter byte first (transforms), or unused
    bool transforms;
    std::atomic<uint32_t> inflated;  // rows inflated and published
    std::atomic<uint32_t> consumed;  // rows the calling thread is done with
    std::atomic<bool> stop;          // the calling thread gave up
    bool inflate_ok;
};

static_assert(std::is_trivially_destructible<Pipeline>::value, "lives in a png_malloc block");

// Waits for the other thread to move `counter` past `value` (or to stop).
bool wait_past(const std::atomic<uint32_t> &counter, uint32_t value, const std::atomic<bool> &stop) {
    unsigned spins = 0;
    while (counter.load(std::memory_order_acquire) <= value) {
        if (stop.load(std::memory_order_relaxed)) return false;
        if (++spins > 64) std::this_thread::yield();
    }
    return true;
}

// The inflating thread.  Touches the inflater, the rows it has not yet
// published, and (with transforms) the ring buffers handed back to it.
void inflate_rows(Pipeline *p) {
    flate::Inflater *inf = p->inflater;
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    zs.next_in = const_cast<Bytef *>(p->in);
    zs.avail_in = p->in_size;
    const uint32_t n = p->rowbytes;
    int ret = Z_OK;
    bool ok = true;
    for (uint32_t y = 0; y < p->height && ok; ++y) {
        if (ret == Z_STREAM_END) {
            ok = false;  // the stream ended before the image
            break;
        }
        if (p->transforms) {
            // The ring's buffer is free once the row kRingRows back is done.
            if (y >= kRingRows && !wait_past(p->consumed, y - kRingRows, p->stop)) {
                ok = false;
                break;
            }
            ret = inflate_exactly(inf, &zs, p->ring[y % kRingRows], n + 1);
        } else {
            // (A stream that ends with a filter byte ends too soon.)
            ret = inflate_exactly(inf, &zs, &p->filters[y], 1);
            if (ret == Z_OK) ret = inflate_exactly(inf, &zs, p->image[y], n);
            else ret = -1;
        }
        if (ret < 0) ok = false;
        else p->inflated.store(y + 1, std::memory_order_release);
        if (p->stop.load(std::memory_order_relaxed)) ok = false;
    }
    // Nothing may follow the stream's end in the data.
    if (ok && ret != Z_STREAM_END) {
        unsigned char spare = 0;
        zs.next_out = &spare;
        zs.avail_out = 1;
        while (ok && ret == Z_OK && zs.avail_in != 0) {
            ret = flate::inflater_run(inf, &zs);
            if (zs.avail_out == 0) ok = false;
        }
        ok = ok && ret == Z_STREAM_END;
    }
    p->inflate_ok = ok && zs.avail_in == 0;
    // Wakes a waiting caller thread when this thread stopped early.
    if (!p->inflate_ok) p->inflated.store(p->height + 1, std::memory_order_release);
}

// The calling thread's part: unfilters (and transforms) the rows as they
// come.  False when it met a filter type it cannot take.
bool unfilter_rows(png_struct *ctx, Pipeline *p, png_struct *tctx, unsigned char *zero,
                   unsigned char *prev_buffer) {
    const png_row_info layout = file_row_layout(ctx);
    unsigned char *prev = zero;
    for (uint32_t y = 0; y < p->height; ++y) {
        if (!wait_past(p->inflated, y, p->stop) ||
            p->inflated.load(std::memory_order_acquire) > p->height) {
            return false;
        }
        unsigned char *row = p->transforms ? p->ring[y % kRingRows] + 1 : p->image[y];
        const unsigned char filter = p->transforms ? row[-1] : p->filters[y];
        if (filter > 4) return false;  // the sequential decode warns
        png_row_info ri = layout;
        if (filter != 0) png_read_filter_row(ctx, &ri, row, prev + (p->transforms ? 1 : 0), filter);
        if (p->transforms) {
            // The unfiltered row is the next one's row above.
            std::memcpy(prev_buffer + 1, row, p->rowbytes);
            prev = prev_buffer;
            tctx->row_info = layout;
            xform::run_read_pipeline_into(tctx, row, p->image[y]);
        } else {
            prev = row;
        }
        p->consumed.store(y + 1, std::memory_order_release);
    }
    return true;
}

// Runs both threads; nothing here can raise, so nothing jumps over the
// thread object.
bool run_pipeline(png_struct *ctx, Pipeline *p, png_struct *tctx, unsigned char *zero,
                  unsigned char *prev_buffer) {
    std::thread inflater(inflate_rows, p);
    const bool rows_ok = unfilter_rows(ctx, p, tctx, zero, prev_buffer);
    if (!rows_ok) p->stop.store(true, std::memory_order_relaxed);
    inflater.join();
    return rows_ok && p->inflate_ok;
}

bool decode_pipelined(png_struct *ctx, unsigned char **image) {
    uint64_t size = 0;
    const unsigned char *data = gathered_data(ctx, &size);
    if (size > kInputMax || !plain_zlib_header(data, size)) return false;
    const bool transforms = rows_transformed(ctx);
    // The kernels' plan is compiled when rows start; the copy shares it.
    if (transforms && ctx->lumora_read_plan == nullptr) return false;
    const uint64_t file_row = row_bytes64(ctx->width, ctx->pixel_depth) + 1;
    const uint64_t row_block = row_buffer_bytes(ctx);
    const uint64_t rows = transforms ? (kRingRows + 2) * row_block + block_units(sizeof(png_struct))
                                     : block_units(ctx->height) + block_units(file_row);
    const uint64_t total =
        block_units(sizeof(Pipeline)) + block_units(flate::inflater_size()) + rows + 64;
    auto *block = static_cast<unsigned char *>(quiet_alloc(ctx, total));
    if (block == nullptr) return false;
    unsigned char *at = reinterpret_cast<unsigned char *>(
        (reinterpret_cast<uintptr_t>(block) + 63) & ~uintptr_t{63});
    auto *p = new (at) Pipeline();
    at += block_units(sizeof(Pipeline));
    p->inflater = flate::inflater_init(at, z_whole_buffer()->adler32);
    at += block_units(flate::inflater_size());
    p->in = data;
    p->in_size = static_cast<uint32_t>(size);
    p->image = image;
    p->height = ctx->height;
    p->rowbytes = static_cast<uint32_t>(file_row - 1);
    p->transforms = transforms;
    png_struct *tctx = nullptr;
    unsigned char *zero = nullptr, *prev_buffer = nullptr;
    if (transforms) {
        for (uint32_t i = 0; i < kRingRows; ++i, at += row_block) p->ring[i] = row_in_buffer(at);
        zero = row_in_buffer(at);
        std::memset(zero, 0, static_cast<size_t>(file_row));
        at += row_block;
        prev_buffer = row_in_buffer(at);
        at += row_block;
        tctx = reinterpret_cast<png_struct *>(at);
        std::memcpy(tctx, ctx, sizeof(png_struct));
    } else {
        p->filters = at;
        at += block_units(ctx->height);
        zero = at;
        std::memset(zero, 0, static_cast<size_t>(file_row));
    }
    const bool ok = run_pipeline(ctx, p, tctx, zero, prev_buffer);
    if (ok && transforms && tctx->rgb_to_gray_status) ctx->rgb_to_gray_status = 1;
    png_free(ctx, block);
    return ok;
}

}  // namespace

bool try_pipelined_decode(png_struct *ctx, unsigned char **image) {
    if (!threads_allowed(ctx, image)) return false;
    const uint64_t size = threaded_size(ctx, kPipelineMin);
    if (size == 0 || threads_for(ctx, 2) < 2) return false;
    // From here on a failure leaves the gathered bytes to the sequential
    // decode.
    if (!gather_for_threads(ctx, size, kCompressedMin, 0) || !decode_pipelined(ctx, image)) {
        return false;
    }
    finish_threaded_rows(ctx, kPipelined);
    return true;
}

}  // namespace lumora::decode
