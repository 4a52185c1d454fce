// lumora_encode_animation: canvases into frames (each the rectangle that
// changed, SOURCE, dispose NONE) written through the one-call encoder.
#include "image/encode.h"
#include "image/formats.h"

#include <cstring>

namespace lumora {
namespace image {
namespace {

// Bits of one pixel as the rows hold it (0: packed below a byte, where
// frames span whole rows).
unsigned pixel_bits(const lumora_pixels &p) {
    if (p.format != LUMORA_FORMAT_NATIVE) {
        FormatLayout l;
        converted_layout(p.format, &l);
        return unsigned(l.channels * l.sample_bytes * 8);
    }
    const unsigned bits = unsigned(channels_of(p.color_type) * p.bit_depth);
    if (p.bit_depth < 8) return p.unpacked ? 8u : 0u;
    return bits;
}

bool same_layout(const lumora_pixels &a, const lumora_pixels &b) {
    return a.width == b.width && a.height == b.height && a.format == b.format &&
           (a.format != LUMORA_FORMAT_NATIVE ||
            (a.bit_depth == b.bit_depth && a.color_type == b.color_type && a.unpacked == b.unpacked));
}

// The delay as a fraction of u16s: milliseconds, else hundredths, else
// seconds; false beyond 65535 s.
bool delay_of(uint32_t ms, png_frame_record *f) {
    if (ms <= 65535) {
        f->delay_num = uint16_t(ms);
        f->delay_den = 1000;
    } else if ((ms + 5) / 10 <= 65535) {
        f->delay_num = uint16_t((ms + 5) / 10);
        f->delay_den = 100;
    } else if ((ms + 500) / 1000 <= 65535) {
        f->delay_num = uint16_t((ms + 500) / 1000);
        f->delay_den = 1;
    } else {
        return false;
    }
    return true;
}

// The rectangle where `cur` differs from `prev` (rows of `row` bytes); a
// single pixel when nothing changed (a frame is never empty).
void changed_region(const lumora_pixels &prev, const lumora_pixels &cur, size_t row, unsigned bits,
                    png_frame_record *f) {
    const auto *p = static_cast<const unsigned char *>(prev.data);
    const auto *c = static_cast<const unsigned char *>(cur.data);
    uint32_t x0 = cur.width, x1 = 0, y0 = cur.height, y1 = 0;
    const size_t bpp = bits / 8;
    for (uint32_t y = 0; y < cur.height; ++y) {
        const unsigned char *a = p + y * prev.stride, *b = c + y * cur.stride;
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
    if (y0 > y1) x0 = x1 = y0 = y1 = 0;
    f->x_offset = x0;
    f->y_offset = y0;
    f->width = x1 - x0 + 1;
    f->height = y1 - y0 + 1;
}

}  // namespace
}  // namespace image
}  // namespace lumora

using namespace lumora;
using namespace lumora::image;

extern "C" {

lumora_status lumora_encode_animation(const lumora_canvas *canvases, size_t count, uint32_t plays,
                                      const lumora_encode_options *options, unsigned char **png,
                                      size_t *size, lumora_error *error) {
    if (png == nullptr || size == nullptr) return refuse(error, "no output pointers given");
    *png = nullptr;
    *size = 0;
    Call call;
    call_init(call, options != nullptr ? options->allocator : nullptr, error, false);
    if (canvases == nullptr || count == 0) return fail(call, LUMORA_INVALID_ARGUMENT, "no canvases given");
    if (count > 0x7FFFFFFFu || plays > 0x7FFFFFFFu)
        return fail(call, LUMORA_INVALID_ARGUMENT, "too many canvases or plays");
    const lumora_pixels &first = canvases[0].pixels;
    if (first.data == nullptr || first.format < LUMORA_FORMAT_NATIVE || first.format >= LUMORA_FORMAT_COUNT)
        return fail(call, LUMORA_INVALID_ARGUMENT, "no pixels given");
    uint64_t row = 0;
    const unsigned bits = pixel_bits(first);
    if (first.format == LUMORA_FORMAT_NATIVE) {
        row_bytes(first.width, channels_of(first.color_type), first.bit_depth, first.unpacked != 0, &row);
    } else {
        row = uint64_t(first.width) * (bits / 8);
    }
    auto *frames = static_cast<FramePlan *>(call_alloc(call, count * sizeof(FramePlan)));
    if (frames == nullptr) return fail(call, LUMORA_NO_MEMORY, "out of memory for the frames");
    lumora_status st = LUMORA_OK;
    for (size_t i = 0; i < count && st == LUMORA_OK; ++i) {
        const lumora_pixels &px = canvases[i].pixels;
        FramePlan &f = frames[i];
        std::memset(&f, 0, sizeof f);
        if (px.data == nullptr || !same_layout(first, px) || px.stride < row) {
            st = fail(call, LUMORA_INVALID_ARGUMENT, "every canvas needs the first one's size and layout");
            break;
        }
        if (!delay_of(canvases[i].delay_ms, &f.record)) {
            st = fail(call, LUMORA_INVALID_ARGUMENT, "a delay is longer than 65535 seconds");
            break;
        }
        f.record.index = uint32_t(i);
        f.record.dispose_op = PNG_DISPOSE_OP_NONE;
        f.record.blend_op = PNG_BLEND_OP_SOURCE;
        if (i == 0) {
            f.record.width = px.width;
            f.record.height = px.height;
        } else {
            changed_region(canvases[i - 1].pixels, px, size_t(row), bits, &f.record);
        }
        f.stride = px.stride;
        f.rows = static_cast<const unsigned char *>(px.data) + f.record.y_offset * px.stride +
                 size_t(f.record.x_offset) * (bits / 8);
    }
    if (st == LUMORA_OK) {
        const AnimationPlan plan{frames, count, plays};
        Sink sink = sink_of(Sink::kMemory);
        st = encode_to(&first, options, sink, error, &plan);
        if (st == LUMORA_OK) {
            *png = sink.data;
            *size = sink.size;
        } else {
            sink_release(call, sink);
        }
    }
    call_free(call, frames);
    return st;
}

}  // extern "C"
