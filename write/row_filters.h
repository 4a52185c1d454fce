// The five PNG row filters in the encoding direction, each with the score
// the heuristic ranks them by: the sum of the filtered bytes' magnitudes
// read as signed 8-bit numbers.
#ifndef LUMORA_WRITE_ROW_FILTERS_H
#define LUMORA_WRITE_ROW_FILTERS_H

#include <cstddef>
#include <cstdint>

// The SSE2 kernels exist where SSE2 is part of the baseline (every x86-64
// processor has it), so nothing is checked at run time.
#if defined(__x86_64__) && defined(__SSE2__)
#define LUMORA_WRITE_SSE2 1
#else
#define LUMORA_WRITE_SSE2 0
#endif
// The AVX2 kernels are compiled beside them on x86-64 and chosen at run
// time, once, where the processor has AVX2.
#if LUMORA_WRITE_SSE2 && (defined(__GNUC__) || defined(__clang__))
#define LUMORA_WRITE_AVX2 1
#else
#define LUMORA_WRITE_AVX2 0
#endif

namespace lumora::write {

// Sum of |b| over n bytes, each read as a signed 8-bit number (128 for
// 0x80).
uint64_t magnitude_sum(const unsigned char *bytes, size_t n);

// Filters the n bytes of `row` with filter type 1..4 into `out` (the bytes
// after the filter byte).  `prev` is the previous row of the pass (all zero
// at the first row); bpp is the bytes per complete pixel, at least 1.
void apply_filter(int type, const unsigned char *row, const unsigned char *prev,
                unsigned char *out, size_t n, size_t bpp);

// The same, scoring as it goes: stops early and returns UINT64_MAX as soon
// as the score exceeds `cutoff`, else returns the score.  A candidate that
// stops early could not have won, since scores only grow.
uint64_t apply_filter_scored(int type, const unsigned char *row, const unsigned char *prev,
                           unsigned char *out, size_t n, size_t bpp, uint64_t cutoff);

// The plain loops alone, whatever the build has: the reference the vector
// kernels are checked against.
uint64_t apply_filter_scored_plain(int type, const unsigned char *row, const unsigned char *prev,
                                   unsigned char *out, size_t n, size_t bpp);

// The kernels a filter may run on: the widest the processor has is what
// apply_filter and apply_filter_scored use.
enum class FilterKernel { Plain, Sse2, Avx2 };
bool kernel_available(FilterKernel kernel);
// apply_filter_scored on a chosen kernel (which must be available).
uint64_t apply_filter_scored_on(FilterKernel kernel, int type, const unsigned char *row,
                                const unsigned char *prev, unsigned char *out, size_t n,
                                size_t bpp, uint64_t cutoff);

#if LUMORA_WRITE_SSE2
// Filters bytes [from, to) of the row (all at or after position bpp) in
// 16-byte blocks while a whole block remains, adding their magnitudes to
// *sum; returns where it stopped, for the plain loop to finish.
size_t filter_span_sse2(int type, const unsigned char *row, const unsigned char *prev,
                        unsigned char *out, size_t from, size_t to, size_t bpp, uint64_t *sum);
#endif

#if LUMORA_WRITE_AVX2
// The same in 32-byte blocks; call only where have_avx2().
size_t filter_span_avx2(int type, const unsigned char *row, const unsigned char *prev,
                        unsigned char *out, size_t from, size_t to, size_t bpp, uint64_t *sum);
bool have_avx2();
#endif

}  // namespace lumora::write

#endif
