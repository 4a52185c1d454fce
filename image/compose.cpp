#include "image/compose.h"

#include <cstring>

namespace lumora {
namespace image {
namespace {

inline unsigned char *pixel_at(const Canvas &c, uint32_t x, uint32_t y) {
    return c.pixels + y * c.stride + size_t(x) * c.channels * c.sample_bytes;
}

// OVER for one pixel of `n` samples of type T whose maximum is `max`:
// ao = as + ad (1 - as), co = (cs as + cd ad (1 - as)) / ao, in integers
// scaled by max^2 and rounded to nearest: floor((2 num + den) / (2 den)).
// The quotients are taken in double precision, which gives that floor
// exactly: both operands are integers below 2^53, an integer quotient is
// exact, and any other lies at least 1/(2 den) > 2^-35 from an integer
// while the division errs by at most 2^-37 (quotients below 2^16).
template <class T>
void over(T *d, const T *s, int n, int alpha, uint64_t max) {
    const uint64_t sa = s[alpha], da = d[alpha];
    // A transparent source pixel leaves the canvas as it is; an opaque one,
    // or one over a transparent canvas pixel, replaces it.
    if (sa == 0) return;
    if (sa == max || da == 0) {
        for (int k = 0; k < n; ++k) d[k] = s[k];
        return;
    }
    const uint64_t dw = da * (max - sa);          // ad (1 - as), times max^2
    const uint64_t out_a = sa * max + dw;         // ao, times max^2
    const double twice = 2.0 * static_cast<double>(out_a);
    for (int k = 0; k < n; ++k) {
        if (k == alpha) continue;
        const uint64_t num = uint64_t{s[k]} * sa * max + uint64_t{d[k]} * dw;
        d[k] = static_cast<T>(static_cast<double>(2 * num + out_a) / twice);
    }
    d[alpha] = static_cast<T>(static_cast<double>(2 * out_a + max) / static_cast<double>(2 * max));
}

// Runs of opaque source pixels are copied whole; every other pixel is
// composed on its own.
template <class T>
void draw_over(const Canvas &c, const Region &r, const unsigned char *rows, size_t stride,
               uint64_t max) {
    const int n = c.channels, a = c.alpha;
    for (uint32_t y = 0; y < r.height; ++y) {
        T *d = reinterpret_cast<T *>(pixel_at(c, r.x, r.y + y));
        const T *s = reinterpret_cast<const T *>(rows + y * stride);
        uint32_t x = 0;
        while (x < r.width) {
            uint32_t end = x;
            while (end < r.width && s[size_t(end) * n + a] == max) ++end;
            if (end > x) {
                std::memcpy(d + size_t(x) * n, s + size_t(x) * n, size_t(end - x) * n * sizeof(T));
                x = end;
                continue;
            }
            over(d + size_t(x) * n, s + size_t(x) * n, n, a, max);
            ++x;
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
