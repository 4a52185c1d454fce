// lumora_encode_animation: canvases checked and planned into frames (see
// frame_choice.cpp), then written through the one-call encoder.
#include "image/encode.h"
#include "image/formats.h"
#include "image/frame_choice.h"
#include "image/raster.h"

#include <cstdint>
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

// Lossless reduction across all frames: the frames' rows stacked into one
// image (each at the left of its own rows, the rest of the row repeating
// its last pixel, so no colour is added), reduced as a still image is, and
// each frame's rows pointed into the result.  One layout (one palette when
// every frame together has at most 256 colours) holds every frame.
lumora_status reduce_frames(Call &call, const lumora_pixels &first, size_t row,
                            const lumora_metadata *meta, FramePlan *frames, size_t count,
                            Raster *out, bool *layout_changed) {
    uint64_t rows = 0;
    for (size_t i = 0; i < count; ++i) rows += frames[i].record.height;
    if (rows > 0x7fffffffu || rows * row > SIZE_MAX / 2)
        return fail(call, LUMORA_LIMIT, "the frames are too large to reduce together");
    auto *stack = static_cast<unsigned char *>(call_alloc(call, size_t(rows * row)));
    if (stack == nullptr) return fail(call, LUMORA_NO_MEMORY, "out of memory for reducing the frames");
    const unsigned bits = pixel_bits(first);
    const size_t bpp = bits / 8;
    unsigned char *dst = stack;
    for (size_t i = 0; i < count; ++i) {
        const FramePlan &f = frames[i];
        const size_t span = bpp != 0 ? size_t(f.record.width) * bpp : row;
        for (uint32_t y = 0; y < f.record.height; ++y, dst += row) {
            std::memcpy(dst, f.rows + y * f.stride, span);
            for (size_t k = span; k < row; k += bpp) std::memcpy(dst + k, dst + span - bpp, bpp);
        }
    }
    lumora_pixels all = first;
    all.data = stack;
    all.height = uint32_t(rows);
    all.stride = row;
    lumora_status st = raster_from_pixels(call, all, meta, *out);
    call_free(call, stack);
    if (st != LUMORA_OK) {
        out->pixels = nullptr;
        return st;
    }
    const int type_in = out->color_type, depth_in = out->bit_depth;
    reduce_raster(*out, meta != nullptr && meta->has_icc);
    *layout_changed = out->color_type != type_in || out->bit_depth != depth_in;
    const size_t size = raster_row_size(*out);
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        frames[i].rows = out->pixels + at * size;
        frames[i].stride = size;
        at += frames[i].record.height;
    }
    out->height = first.height;
    return LUMORA_OK;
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
    bool planned = false;
    if (st == LUMORA_OK) {
        st = choose_frames(call, canvases, count, layout_of(first, size_t(row), bits), frames, owned);
        planned = st == LUMORA_OK;
    }
    // The frames as given, then (when asked) reduced together: kept only
    // when that makes the file smaller, as a palette with its tRNS can
    // cost more than the samples it replaces.
    Sink best = sink_of(Sink::kMemory);
    if (st == LUMORA_OK) {
        lumora_encode_options as_given;
        if (options != nullptr) as_given = *options;
        else lumora_encode_options_init(&as_given);
        as_given.lossless_reduce = 0;
        const AnimationPlan plan{frames, count, plays, nullptr, false};
        st = encode_to(&first, &as_given, best, error, &plan);
    }
    Raster reduced;
    reduced.pixels = nullptr;
    bool layout_changed = false;
    if (st == LUMORA_OK && options != nullptr && options->lossless_reduce)
        st = reduce_frames(call, first, size_t(row), options->metadata, frames, count, &reduced,
                           &layout_changed);
    if (st == LUMORA_OK && layout_changed) {
        const AnimationPlan plan{frames, count, plays, &reduced, true};
        Sink trial = sink_of(Sink::kMemory);
        st = encode_to(&first, options, trial, error, &plan);
        if (st == LUMORA_OK && trial.size < best.size) {
            sink_release(call, best);
            best = trial;
        } else {
            sink_release(call, trial);
        }
    }
    if (st == LUMORA_OK) {
        *png = best.data;
        *size = best.size;
    } else {
        sink_release(call, best);
    }
    call_free(call, reduced.pixels);
    if (planned) release_owned(call, owned, count);
    call_free(call, owned);
    call_free(call, frames);
    return st;
}

}  // extern "C"
