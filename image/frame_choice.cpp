// The animation planner: for each canvas after the first, every dispose op
// of the frame before it (NONE, BACKGROUND, PREVIOUS) gives a different
// buffer to draw on; on each, the frame is the rectangle where that buffer
// differs from the canvas, drawn with SOURCE, or with OVER and the
// unchanged pixels made transparent when composing it back gives exactly
// the canvas.  The candidate whose data deflates smallest (a quick level-1
// deflate of the raw rows) is kept.  The buffers are never held whole: a
// candidate's rows are the canvas before with the previous frame's region
// cleared or restored.
#include "image/frame_choice.h"
#include "image/compose.h"
#include "core/zprovider.h"

#include <cstdint>
#include <cstring>

namespace lumora {
namespace image {
namespace {

// What the planner knows while it looks at frame `i`.
struct Step {
    const PixelLayout *l;
    const lumora_pixels *before;   // canvas i-1
    const lumora_pixels *now;      // canvas i
    png_frame_record prev;         // frame i-1's region
    const unsigned char *prev_save;  // what frame i-1's region held before it was drawn
    unsigned char *scratch;        // one canvas row
};

inline const unsigned char *row_of(const lumora_pixels &p, uint32_t y) {
    return static_cast<const unsigned char *>(p.data) + size_t(y) * p.stride;
}

// Row `y` of the buffer frame i is drawn on when frame i-1 is disposed of
// with `dispose`.
const unsigned char *base_row(const Step &s, int dispose, uint32_t y) {
    const unsigned char *b = row_of(*s.before, y);
    const png_frame_record &r = s.prev;
    if (dispose == PNG_DISPOSE_OP_NONE || y < r.y_offset || y - r.y_offset >= r.height) return b;
    const size_t bpp = s.l->bpp, span = size_t(r.width) * bpp;
    std::memcpy(s.scratch, b, s.l->row);
    unsigned char *dst = s.scratch + size_t(r.x_offset) * bpp;
    if (dispose == PNG_DISPOSE_OP_BACKGROUND) std::memset(dst, 0, span);
    else std::memcpy(dst, s.prev_save + size_t(y - r.y_offset) * span, span);
    return s.scratch;
}

// The rectangle where the buffer under `dispose` differs from the canvas;
// false when they are equal.
bool changed_region(const Step &s, int dispose, png_frame_record *f) {
    const lumora_pixels &cur = *s.now;
    const size_t row = s.l->row, bpp = s.l->bpp;
    uint32_t x0 = cur.width, x1 = 0, y0 = cur.height, y1 = 0;
    for (uint32_t y = 0; y < cur.height; ++y) {
        const unsigned char *a = base_row(s, dispose, y), *b = row_of(cur, y);
        if (std::memcmp(a, b, row) == 0) continue;
        size_t first = 0, last = row - 1;
        while (a[first] == b[first]) ++first;
        while (a[last] == b[last]) --last;
        const uint32_t left = bpp != 0 ? uint32_t(first / bpp) : 0;
        const uint32_t right = bpp != 0 ? uint32_t(last / bpp) : cur.width - 1;
        if (left < x0) x0 = left;
        if (right > x1) x1 = right;
        if (y < y0) y0 = y;
        y1 = y;
    }
    if (y0 > y1) {
        f->x_offset = f->y_offset = 0;
        f->width = f->height = 1;
        return false;
    }
    f->x_offset = x0;
    f->y_offset = y0;
    f->width = x1 - x0 + 1;
    f->height = y1 - y0 + 1;
    return true;
}

// Copies the region of the buffer under `dispose` into `out` (rows of the
// region's width).
void copy_base(const Step &s, int dispose, const png_frame_record &r, unsigned char *out) {
    const size_t span = size_t(r.width) * s.l->bpp;
    for (uint32_t y = 0; y < r.height; ++y)
        std::memcpy(out + y * span, base_row(s, dispose, r.y_offset + y) + size_t(r.x_offset) * s.l->bpp,
                    span);
}

// Whether two pixels are equal, with the pixel size known to the compiler.
inline bool same_pixel(const unsigned char *a, const unsigned char *b, size_t bpp) {
    switch (bpp) {
    case 1: return a[0] == b[0];
    case 2: return std::memcmp(a, b, 2) == 0;
    case 3: return std::memcmp(a, b, 3) == 0;
    case 4: return std::memcmp(a, b, 4) == 0;
    case 6: return std::memcmp(a, b, 6) == 0;
    case 8: return std::memcmp(a, b, 8) == 0;
    default: return std::memcmp(a, b, bpp) == 0;
    }
}

// The OVER data of the region: the canvas's pixels where they changed,
// transparent black where they did not.  False when drawing it with OVER
// on the buffer (done here, with the decoder's own composition) does not
// give the canvas exactly.  `work` holds the region's bytes.
bool over_data(const Step &s, int dispose, const png_frame_record &r, unsigned char *data,
               unsigned char *work) {
    const PixelLayout &l = *s.l;
    const size_t bpp = l.bpp, span = size_t(r.width) * bpp;
    copy_base(s, dispose, r, work);
    bool any_kept = false;
    for (uint32_t y = 0; y < r.height; ++y) {
        const unsigned char *c = row_of(*s.now, r.y_offset + y) + size_t(r.x_offset) * bpp;
        const unsigned char *b = work + y * span;
        unsigned char *d = data + y * span;
        for (size_t x = 0; x < span; x += bpp) {
            if (same_pixel(c + x, b + x, bpp)) {
                std::memset(d + x, 0, bpp);
                any_kept = true;
            } else {
                std::memcpy(d + x, c + x, bpp);
            }
        }
    }
    if (!any_kept) return false;  // the same data as SOURCE
    const Canvas canvas{work, r.width, r.height, span, l.channels, l.alpha, l.sample_bytes};
    draw_frame(canvas, Region{0, 0, r.width, r.height}, data, span, PNG_BLEND_OP_OVER);
    for (uint32_t y = 0; y < r.height; ++y) {
        const unsigned char *c = row_of(*s.now, r.y_offset + y) + size_t(r.x_offset) * bpp;
        if (std::memcmp(c, work + y * span, span) != 0) return false;
    }
    return true;
}

// A quick measure of how small rows deflate: level 1 over the raw bytes
// (a raw stream: no checksum to compute).
struct Estimator {
    z_stream z;
    bool ready;
    unsigned char out[16384];
};

// The estimator's memory comes from the caller's allocator too; without
// it every estimate is 0 and the first candidate (NONE, SOURCE) is kept.
voidpf estimator_alloc(voidpf opaque, uInt items, uInt size) {
    const uint64_t n = uint64_t(items) * size;
    if (n > SIZE_MAX) return Z_NULL;
    return call_alloc(*static_cast<Call *>(opaque), size_t(n));
}
void estimator_free(voidpf opaque, voidpf p) { call_free(*static_cast<Call *>(opaque), p); }

uint64_t estimate(Estimator &e, const unsigned char *rows, size_t stride, size_t span, uint32_t height) {
    if (!e.ready) return 0;
    z_deflateReset(&e.z);
    uint64_t total = 0;
    for (uint32_t y = 0; y < height; ++y) {
        e.z.next_in = const_cast<Bytef *>(rows + y * stride);
        e.z.avail_in = static_cast<uInt>(span);
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        int ret;
        do {
            e.z.next_out = e.out;
            e.z.avail_out = sizeof e.out;
            ret = z_deflate(&e.z, flush);
            total += sizeof e.out - e.z.avail_out;
        } while (e.z.avail_out == 0 || (flush == Z_FINISH && ret == Z_OK));
        if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) return total;
    }
    return total;
}

struct Choice {
    png_frame_record region;
    int dispose, blend;
    uint64_t cost;
    unsigned char *data;  // OVER data, or null (SOURCE: the canvas's rows)
};

}  // namespace

void release_owned(const Call &call, unsigned char **owned, size_t count) {
    for (size_t i = 0; i < count; ++i) call_free(call, owned[i]);
}

lumora_status choose_frames(Call &call, const lumora_canvas *canvases, size_t count,
                            const PixelLayout &l, FramePlan *frames, unsigned char **owned) {
    for (size_t i = 0; i < count; ++i) owned[i] = nullptr;
    FramePlan &first = frames[0];
    first.record.width = canvases[0].pixels.width;
    first.record.height = canvases[0].pixels.height;
    first.rows = static_cast<const unsigned char *>(canvases[0].pixels.data);
    first.stride = canvases[0].pixels.stride;
    if (count < 2) return LUMORA_OK;

    const uint64_t canvas_bytes = uint64_t(l.row) * canvases[0].pixels.height;
    unsigned char *scratch = static_cast<unsigned char *>(call_alloc(call, l.row));
    // The saved regions and the work area are at most a canvas each.
    unsigned char *save = nullptr, *next_save = nullptr, *work = nullptr;
    if (l.choose) {
        save = static_cast<unsigned char *>(call_alloc(call, size_t(canvas_bytes)));
        next_save = static_cast<unsigned char *>(call_alloc(call, size_t(canvas_bytes)));
        work = static_cast<unsigned char *>(call_alloc(call, size_t(canvas_bytes)));
    }
    Estimator *est = l.choose ? static_cast<Estimator *>(call_alloc(call, sizeof(Estimator))) : nullptr;
    lumora_status st = LUMORA_OK;
    if (scratch == nullptr || (l.choose && (save == nullptr || next_save == nullptr ||
                                            work == nullptr || est == nullptr))) {
        st = fail(call, LUMORA_NO_MEMORY, "out of memory for planning the frames");
    }
    if (est != nullptr) {
        std::memset(&est->z, 0, sizeof est->z);
        est->z.zalloc = estimator_alloc;
        est->z.zfree = estimator_free;
        est->z.opaque = &call;
        est->ready = z_deflateInit2_(&est->z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                                     int(sizeof est->z)) == Z_OK;
    }

    for (size_t i = 1; i < count && st == LUMORA_OK; ++i) {
        Step s{&l, &canvases[i - 1].pixels, &canvases[i].pixels, frames[i - 1].record, save, scratch};
        // PREVIOUS on the first frame acts as BACKGROUND: not a choice of its own.
        const int disposes = !l.choose ? 1 : i == 1 ? 2 : 3;
        Choice best;
        std::memset(&best, 0, sizeof best);
        bool have = false;
        for (int d = 0; d < disposes && st == LUMORA_OK; ++d) {
            Choice c;
            std::memset(&c, 0, sizeof c);
            c.dispose = d;
            changed_region(s, d, &c.region);
            const png_frame_record &r = c.region;
            const size_t span = size_t(r.width) * l.bpp;
            const unsigned char *src = row_of(*s.now, r.y_offset) + size_t(r.x_offset) * l.bpp;
            if (l.choose) c.cost = estimate(*est, src, s.now->stride, span != 0 ? span : l.row, r.height);
            if (!have || c.cost < best.cost) {
                call_free(call, best.data);
                best = c;
                have = true;
            }
            if (l.alpha < 0) continue;
            auto *data = static_cast<unsigned char *>(call_alloc(call, span * r.height));
            if (data == nullptr) {
                st = fail(call, LUMORA_NO_MEMORY, "out of memory for planning the frames");
                break;
            }
            if (!over_data(s, d, r, data, work)) {
                call_free(call, data);
                continue;
            }
            c.blend = PNG_BLEND_OP_OVER;
            c.data = data;
            c.cost = estimate(*est, data, span, span, r.height);
            if (c.cost < best.cost) {
                call_free(call, best.data);
                best = c;
            } else {
                call_free(call, data);
            }
        }
        if (st != LUMORA_OK) {
            call_free(call, best.data);
            break;
        }
        FramePlan &f = frames[i];
        frames[i - 1].record.dispose_op = uint8_t(best.dispose);
        f.record.x_offset = best.region.x_offset;
        f.record.y_offset = best.region.y_offset;
        f.record.width = best.region.width;
        f.record.height = best.region.height;
        f.record.blend_op = uint8_t(best.blend);
        f.record.dispose_op = PNG_DISPOSE_OP_NONE;
        owned[i] = best.data;
        if (best.data != nullptr) {
            f.rows = best.data;
            f.stride = size_t(best.region.width) * l.bpp;
        } else {
            f.rows = row_of(*s.now, f.record.y_offset) + size_t(f.record.x_offset) * l.bpp;
            f.stride = s.now->stride;
        }
        // What this frame's region holds before it is drawn, for a
        // PREVIOUS dispose chosen at the next frame.
        if (l.choose) {
            copy_base(s, best.dispose, f.record, next_save);
            unsigned char *t = save;
            save = next_save;
            next_save = t;
        }
    }
    if (est != nullptr && est->ready) z_deflateEnd(&est->z);
    call_free(call, est);
    call_free(call, work);
    call_free(call, next_save);
    call_free(call, save);
    call_free(call, scratch);
    if (st != LUMORA_OK) release_owned(call, owned, count);
    return st;
}

}  // namespace image
}  // namespace lumora
