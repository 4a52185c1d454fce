// lumora_encode_animation: canvases checked and planned into frames (see
// frame_choice.cpp), then written through the one-call encoder.
#include "image/encode.h"
#include "image/formats.h"
#include "image/frame_choice.h"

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

// How the planner may treat the pixels: dispose ops and blends vary for
// whole-byte samples with straight alpha or none; the caller's own layout
// and premultiplied pixels keep SOURCE and NONE.
PixelLayout layout_of(const lumora_pixels &p, size_t row, unsigned bits) {
    PixelLayout l;
    l.row = row;
    l.bpp = bits / 8;
    l.channels = 0;
    l.sample_bytes = 1;
    l.alpha = -1;
    l.choose = false;
    FormatLayout f;
    if (p.format == LUMORA_FORMAT_RGBA8_PREMULTIPLIED || !converted_layout(p.format, &f)) return l;
    l.channels = f.channels;
    l.sample_bytes = f.sample_bytes;
    l.choose = true;
    if ((f.color_type & PNG_COLOR_MASK_ALPHA) != 0)
        l.alpha = p.format == LUMORA_FORMAT_ARGB8 ? 0 : f.channels - 1;
    return l;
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
    if (first.width == 0 || first.height == 0 || first.width > 0x7fffffffu || first.height > 0x7fffffffu)
        return fail(call, LUMORA_INVALID_ARGUMENT, "the image must be 1 to 2^31-1 pixels each way");
    uint64_t row = 0;
    const unsigned bits = pixel_bits(first);
    if (first.format == LUMORA_FORMAT_NATIVE) {
        if (!row_bytes(first.width, channels_of(first.color_type), first.bit_depth, first.unpacked != 0, &row) ||
            row == 0)
            return fail(call, LUMORA_INVALID_ARGUMENT, "no such colour type and bit depth");
    } else {
        row = uint64_t(first.width) * (bits / 8);
    }
    auto *frames = static_cast<FramePlan *>(call_alloc(call, count * sizeof(FramePlan)));
    if (frames == nullptr) return fail(call, LUMORA_NO_MEMORY, "out of memory for the frames");
    auto *owned = static_cast<unsigned char **>(call_alloc(call, count * sizeof(unsigned char *)));
    if (owned == nullptr) {
        call_free(call, frames);
        return fail(call, LUMORA_NO_MEMORY, "out of memory for the frames");
    }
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
    }
    if (st == LUMORA_OK) st = choose_frames(call, canvases, count, layout_of(first, size_t(row), bits), frames, owned);
    if (st == LUMORA_OK) {
        const AnimationPlan plan{frames, count, plays};
        Sink sink{Sink::kMemory, nullptr, 0, 0, nullptr, nullptr, nullptr};
        st = encode_to(&first, options, sink, error, &plan);
        if (st == LUMORA_OK) {
            *png = sink.data;
            *size = sink.size;
        } else {
            sink_release(call, sink);
        }
    }
    if (st == LUMORA_OK) release_owned(call, owned, count);
    call_free(call, owned);
    call_free(call, frames);
    return st;
}

}  // extern "C"
