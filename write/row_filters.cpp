// Row filters for encoding.  Every output byte depends only on the raw row
// and the previous row, never on other output, so the loops have no chain
// from byte to byte and the compiler can widen them.  Rows are filtered in
// blocks, each scored while it is still in the cache, so that a losing
// candidate stops after the block where it fell behind.
#include "write/row_filters.h"

#include <cstdlib>

namespace lumora::write {
namespace {

constexpr size_t kBlock = 512;

inline unsigned char magnitude(unsigned char v) {
    const unsigned char neg = static_cast<unsigned char>(0u - v);
    return v < neg ? v : neg;
}

inline unsigned char paeth_predictor(int a, int b, int c) {
    const int p = b - c;       // pa = |p + c - a| = |b - c|
    const int q = a - c;       // pb = |a - c|
    const int pa = std::abs(p);
    const int pb = std::abs(q);
    const int pc = std::abs(p + q);
    return static_cast<unsigned char>((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

// Bytes [from, to) of the row, all at or after position bpp.
template <int Type>
void filter_span(const unsigned char *row, const unsigned char *prev, unsigned char *out,
                 size_t from, size_t to, size_t bpp) {
    for (size_t i = from; i < to; ++i) {
        unsigned pred;
        if (Type == 1) {
            pred = row[i - bpp];
        } else if (Type == 2) {
            pred = prev[i];
        } else if (Type == 3) {
            pred = (unsigned(row[i - bpp]) + prev[i]) >> 1;
        } else {
            pred = paeth_predictor(row[i - bpp], prev[i], prev[i - bpp]);
        }
        out[i] = static_cast<unsigned char>(row[i] - pred);
    }
}

// The first bpp bytes, whose left neighbours count as 0.
template <int Type>
void filter_head(const unsigned char *row, const unsigned char *prev, unsigned char *out,
                 size_t head) {
    for (size_t i = 0; i < head; ++i) {
        unsigned pred = 0;
        if (Type == 2 || Type == 4) pred = prev[i];  // Paeth(0, b, 0) is b
        if (Type == 3) pred = prev[i] >> 1;
        out[i] = static_cast<unsigned char>(row[i] - pred);
    }
}

// The widest kernel the processor has, asked once.
FilterKernel best_kernel() {
#if LUMORA_WRITE_AVX2
    static const FilterKernel best = have_avx2() ? FilterKernel::Avx2 : FilterKernel::Sse2;
    return best;
#elif LUMORA_WRITE_SSE2
    return FilterKernel::Sse2;
#else
    return FilterKernel::Plain;
#endif
}

// Filters bytes [from, to) in the kernel's vector blocks, adding their
// magnitudes to *sum (each row read once per filter); returns where the
// blocks stopped, for a narrower kernel or the plain loop to finish.
size_t vector_span(FilterKernel kernel, int type, const unsigned char *row,
                   const unsigned char *prev, unsigned char *out, size_t from, size_t to,
                   size_t bpp, uint64_t *sum) {
#if LUMORA_WRITE_AVX2
    if (kernel == FilterKernel::Avx2) from = filter_span_avx2(type, row, prev, out, from, to, bpp, sum);
#endif
#if LUMORA_WRITE_SSE2
    if (kernel != FilterKernel::Plain) from = filter_span_sse2(type, row, prev, out, from, to, bpp, sum);
#else
    (void)kernel, (void)type, (void)row, (void)prev, (void)out, (void)to, (void)bpp, (void)sum;
#endif
    return from;
}

// Bytes [from, to) filtered and scored: vector blocks of the kernel, the
// plain loop for the rest (or all, for the reference).
template <int Type>
uint64_t span_scored(const unsigned char *row, const unsigned char *prev, unsigned char *out,
                     size_t from, size_t to, size_t bpp, FilterKernel kernel) {
    uint64_t sum = 0;
    from = vector_span(kernel, Type, row, prev, out, from, to, bpp, &sum);
    filter_span<Type>(row, prev, out, from, to, bpp);
    return sum + magnitude_sum(out + from, to - from);
}

// Up has no left neighbour, so its whole row is one span.
template <int Type>
size_t head_of(size_t n, size_t bpp) {
    return Type == 2 ? 0 : (bpp < n ? bpp : n);
}

template <int Type>
uint64_t filter_scored(const unsigned char *row, const unsigned char *prev, unsigned char *out,
                       size_t n, size_t bpp, uint64_t cutoff, FilterKernel vector) {
    const size_t head = head_of<Type>(n, bpp);
    filter_head<Type>(row, prev, out, head);
    uint64_t sum = magnitude_sum(out, head);
    for (size_t from = head; from < n; from += kBlock) {
        if (sum > cutoff) return UINT64_MAX;
        const size_t to = n - from > kBlock ? from + kBlock : n;
        sum += span_scored<Type>(row, prev, out, from, to, bpp, vector);
    }
    // The cut-off applies from the first byte with a left neighbour on (Up
    // has none and applies it everywhere): a row of one pixel is never cut.
    // The sum only grows, so one test after the last byte decides.
    if (Type != 2 && n <= bpp) return sum;
    return sum > cutoff ? UINT64_MAX : sum;
}

template <int Type>
void filter_whole(const unsigned char *row, const unsigned char *prev, unsigned char *out,
                  size_t n, size_t bpp) {
    const size_t head = head_of<Type>(n, bpp);
    filter_head<Type>(row, prev, out, head);
    uint64_t unused = 0;
    const size_t done = vector_span(best_kernel(), Type, row, prev, out, head, n, bpp, &unused);
    filter_span<Type>(row, prev, out, done, n, bpp);
}

uint64_t dispatch_scored(int type, const unsigned char *row, const unsigned char *prev,
                         unsigned char *out, size_t n, size_t bpp, uint64_t cutoff,
                         FilterKernel vector) {
    switch (type) {
    case 1: return filter_scored<1>(row, prev, out, n, bpp, cutoff, vector);
    case 2: return filter_scored<2>(row, prev, out, n, bpp, cutoff, vector);
    case 3: return filter_scored<3>(row, prev, out, n, bpp, cutoff, vector);
    default: return filter_scored<4>(row, prev, out, n, bpp, cutoff, vector);
    }
}

}  // namespace

uint64_t magnitude_sum(const unsigned char *bytes, size_t n) {
    uint64_t total = 0;
    // 32-bit lanes summed in pieces that cannot overflow them.
    while (n > 0) {
        const size_t piece = n > (1u << 20) ? (1u << 20) : n;
        uint32_t sum = 0;
        for (size_t i = 0; i < piece; ++i) sum += magnitude(bytes[i]);
        total += sum;
        bytes += piece;
        n -= piece;
    }
    return total;
}

void apply_filter(int type, const unsigned char *row, const unsigned char *prev,
                unsigned char *out, size_t n, size_t bpp) {
    switch (type) {
    case 1: filter_whole<1>(row, prev, out, n, bpp); break;
    case 2: filter_whole<2>(row, prev, out, n, bpp); break;
    case 3: filter_whole<3>(row, prev, out, n, bpp); break;
    default: filter_whole<4>(row, prev, out, n, bpp); break;
    }
}

uint64_t apply_filter_scored(int type, const unsigned char *row, const unsigned char *prev,
                             unsigned char *out, size_t n, size_t bpp, uint64_t cutoff) {
    return dispatch_scored(type, row, prev, out, n, bpp, cutoff, best_kernel());
}

uint64_t apply_filter_scored_plain(int type, const unsigned char *row, const unsigned char *prev,
                                   unsigned char *out, size_t n, size_t bpp) {
    return dispatch_scored(type, row, prev, out, n, bpp, UINT64_MAX, FilterKernel::Plain);
}

bool kernel_available(FilterKernel kernel) {
    return kernel == FilterKernel::Plain || kernel <= best_kernel();
}

uint64_t apply_filter_scored_on(FilterKernel kernel, int type, const unsigned char *row,
                                const unsigned char *prev, unsigned char *out, size_t n,
                                size_t bpp, uint64_t cutoff) {
    return dispatch_scored(type, row, prev, out, n, bpp, cutoff, kernel);
}

}  // namespace lumora::write
