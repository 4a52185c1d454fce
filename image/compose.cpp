#include "image/compose.h"

#include <cstring>

namespace lumora {
namespace image {
namespace {

inline unsigned char *pixel_at(const Canvas &c, uint32_t x, uint32_t y) {
    return c.pixels + y * c.stride + size_t(x) * c.channels * c.sample_bytes;
}

// OVER for one pixel of `n` samples of type T whose maximum is `max`:
// ao = as + ad (1 - as), co = (cs as + cd ad (1 - as)) / ao, in exact
// integer arithmetic scaled by max^2 and rounded to nearest.
template <class T>
void over(T *d, const T *s, int n, int alpha, uint64_t max) {
    const uint64_t sa = s[alpha], da = d[alpha];
    // A transparent source pixel leaves the canvas as it is; an opaque one,
    // or one over a transparent canvas pixel, replaces it.
    if (sa == 0) return;
    if (sa == max || da == 0) {
        std::memcpy(d, s, sizeof(T) * n);
        return;
    }
    const uint64_t dw = da * (max - sa);         // ad (1 - as), times max^2
    const uint64_t out_a = sa * max + dw;        // ao, times max^2
    for (int k = 0; k < n; ++k) {
        if (k == alpha) continue;
        const uint64_t num = uint64_t{s[k]} * sa * max + uint64_t{d[k]} * dw;
        d[k] = static_cast<T>((2 * num + out_a) / (2 * out_a));
    }
    d[alpha] = static_cast<T>((2 * out_a + max) / (2 * max));
}

template <class T>
void draw_over(const Canvas &c, const Region &r, const unsigned char *rows, size_t stride,
               uint64_t max) {
    for (uint32_t y = 0; y < r.height; ++y) {
        T *d = reinterpret_cast<T *>(pixel_at(c, r.x, r.y + y));
        const T *s = reinterpret_cast<const T *>(rows + y * stride);
        for (uint32_t x = 0; x < r.width; ++x, d += c.channels, s += c.channels) {
            over(d, s, c.channels, c.alpha, max);
        }
    }
}

}  // namespace

void draw_frame(const Canvas &c, const Region &r, const unsigned char *rows, size_t stride,
                int blend_op) {
    const size_t bytes = size_t(r.width) * c.channels * c.sample_bytes;
    if (blend_op == 0) {
        for (uint32_t y = 0; y < r.height; ++y) {
            std::memcpy(pixel_at(c, r.x, r.y + y), rows + y * stride, bytes);
        }
        return;
    }
    if (c.sample_bytes == 1) {
        draw_over<uint8_t>(c, r, rows, stride, 255);
    } else {
        draw_over<uint16_t>(c, r, rows, stride, 65535);
    }
}

void clear_region(const Canvas &c, const Region &r) {
    const size_t bytes = size_t(r.width) * c.channels * c.sample_bytes;
    for (uint32_t y = 0; y < r.height; ++y) std::memset(pixel_at(c, r.x, r.y + y), 0, bytes);
}

void save_region(const Canvas &c, const Region &r, unsigned char *save) {
    const size_t bytes = size_t(r.width) * c.channels * c.sample_bytes;
    for (uint32_t y = 0; y < r.height; ++y) {
        std::memcpy(save + y * bytes, pixel_at(c, r.x, r.y + y), bytes);
    }
}

void restore_region(const Canvas &c, const Region &r, const unsigned char *save) {
    if (save == nullptr) return;
    const size_t bytes = size_t(r.width) * c.channels * c.sample_bytes;
    for (uint32_t y = 0; y < r.height; ++y) {
        std::memcpy(pixel_at(c, r.x, r.y + y), save + y * bytes, bytes);
    }
}

}  // namespace image
}  // namespace lumora
