// Choosing each row's filter: every enabled filter is tried in the order
// None, Sub, Up, Average, Paeth and the lowest score wins (ties go to the
// earlier filter).  The weighted heuristic scales each score by the weights
// of the earlier rows that used the same filter and by the filter's cost.
#include "write/effort.h"
#include "write/row_filters.h"
#include "write/parallel_image.h"
#include "write/restart_segments.h"
#include "write/writer.h"

#include <cmath>

namespace lumora::write {
namespace {

// Weighted scores of this size or more count as saturated: no filter can
// be told from another there.
constexpr uint64_t kSaturated = 0x7FFFFFFF;
// Intermediate values stay below this, so that a 16-bit factor cannot
// overflow 64 bits; a value past it belongs to a score far beyond any
// comparison.
constexpr uint64_t kIntermediateCap = uint64_t(1) << 46;

// Scales a score for filter `type` with 8-bit fixed-point history weights
// and a 3-bit fixed-point cost, in two parts (the low 16 bits and the rest,
// kept 6 bits up for precision) as the fixed-point format has it.  64-bit
// arithmetic: where 32 bits would wrap, the result saturates instead.
uint64_t scale_score(const png_struct *ctx, uint64_t sum, int type, const uint16_t *weights,
                     const uint16_t *costs) {
    uint64_t lo = sum & 0xFFFF;
    uint64_t hi = (sum >> 16) << 6;
    for (unsigned j = 0; j < ctx->filter_history_length; ++j) {
        if (ctx->filter_history[j] != type) continue;
        lo = (lo * weights[j]) >> 8;
        hi = (hi * weights[j]) >> 8;
        if (lo > kIntermediateCap || hi > kIntermediateCap) return kSaturated;
    }
    lo = (lo * costs[type]) >> 3;
    hi = (hi * costs[type]) >> 3;
    if (hi > 0x3FFFC0) return kSaturated;
    const uint64_t v = (hi << 10) + lo;
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : v;
}

// Bytes per complete pixel, at least 1.
size_t bytes_per_pixel(const png_row_info *ri) { return (ri->pixel_depth + 7u) >> 3; }

// The bits an order-0 code of the bytes would take: n log2 n - sum of
// c log2 c over the byte counts c.  A finer estimate of what deflate makes
// of a row than the sum of magnitudes, for the maximum effort's trials.
double entropy_bits(const unsigned char *bytes, size_t n) {
    uint32_t counts[256] = {};
    for (size_t i = 0; i < n; ++i) ++counts[bytes[i]];
    double bits = n > 1 ? double(n) * std::log2(double(n)) : 0.0;
    for (uint32_t c : counts) {
        if (c > 1) bits -= double(c) * std::log2(double(c));
    }
    return bits;
}

// The candidate of least entropy (ties to the earlier filter).
unsigned char *select_by_entropy(const FilterJob &job, unsigned char *none_row,
                                 const unsigned char *prev, unsigned char *const scratch[5]) {
    const unsigned char *row = none_row + 1;
    unsigned char *best = nullptr;
    double best_bits = 0;
    for (int type = 0; type <= 4; ++type) {
        if (!(job.candidates & kFilterBit[type])) continue;
        unsigned char *out = type == 0 ? none_row : scratch[type];
        if (type != 0) apply_filter(type, row, prev, out + 1, job.n, job.bpp);
        const double bits = entropy_bits(out + 1, job.n);
        if (best == nullptr || bits < best_bits) {
            best = out;
            best_bits = bits;
        }
    }
    return best != nullptr ? best : none_row;
}

}  // namespace

// A row is filtered, compressed and counted only if it is laid out as the
// file holds rows of the current pass: anything else (a transform that
// changed the row's depth or width after the buffers were sized) would
// corrupt the stream or overrun the buffers.
void check_row_layout(png_struct *ctx, const png_row_info *ri) {
    if (ctx->row_buffer == nullptr) png_error(ctx, "Rows have not been started");
    if (ri->pixel_depth != ctx->pixel_depth || ri->width != current_row_width(ctx) ||
        ri->rowbytes != current_row_bytes(ctx) ||
        uint64_t(ri->rowbytes) + 1 > ctx->lumora_row_buffer_size) {
        png_error(ctx, "Row does not match the image's layout for the pass");
    }
}

FilterJob filter_job(const png_struct *ctx, const png_row_info *row_info) {
    FilterJob job;
    job.n = row_info->rowbytes;
    job.bpp = bytes_per_pixel(row_info);
    job.weighted = ctx->filter_heuristic == PNG_SELECT_WEIGHTED ? ctx : nullptr;
    job.cheap = -1;
    job.entropy = false;
    // The candidates: enabled filters whose scratch rows exist.
    const bool prev = ctx->previous_row != nullptr;
    const unsigned char *const scratch[5] = {nullptr, ctx->sub_row, ctx->up_row,
                                             ctx->average_row, ctx->paeth_row};
    unsigned candidates = ctx->enabled_filters & PNG_ROWFILTER_NONE;
    for (int type = 1; type <= 4; ++type) {
        if ((ctx->enabled_filters & kFilterBit[type]) && scratch[type] != nullptr &&
            (type == 1 || prev)) {
            candidates |= kFilterBit[type];
        }
    }
    job.candidates = candidates == 0 ? PNG_ROWFILTER_NONE : candidates;
    // The fast effort's rule, without scoring: None for palette indices and
    // packed pixels, whose bytes no neighbour predicts, and Paeth, which
    // predicts from all three neighbours (and is Sub on a pass's first
    // row), for samples.  Where the rule's filter is no candidate the
    // candidates are scored as usual.
    if (ctx->lumora_effort == kEffortFast && job.weighted == nullptr) {
        const bool indices = ctx->color_type == PNG_COLOR_TYPE_PALETTE || ctx->bit_depth < 8;
        const int type = indices ? 0 : 4;
        if (job.candidates & kFilterBit[type]) job.cheap = type;
    }
    return job;
}

unsigned char *select_filtered_row(const FilterJob &job, unsigned char *none_row,
                                   const unsigned char *prev, unsigned char *const scratch[5]) {
    const png_struct *wctx = job.weighted;
    const bool weighted = wctx != nullptr;
    const unsigned char *row = none_row + 1;
    const size_t n = job.n, bpp = job.bpp;
    const unsigned candidates = job.candidates;
    unsigned char *best = none_row;
    if (job.cheap == 0) return none_row;
    if (job.cheap > 0) {
        apply_filter(job.cheap, row, prev, scratch[job.cheap] + 1, n, bpp);
        return scratch[job.cheap];
    }
    if (job.entropy && (candidates & (candidates - 1)) != 0 && !weighted) {
        return select_by_entropy(job, none_row, prev, scratch);
    }
    if ((candidates & (candidates - 1)) == 0) {
        // A single filter: no score to compute.
        for (int type = 1; type <= 4; ++type) {
            if (candidates == kFilterBit[type]) {
                best = scratch[type];
                apply_filter(type, row, prev, best + 1, n, bpp);
            }
        }
        return best;
    }
    bool have_best = false;
    uint64_t best_score = 0;
    if (candidates & PNG_ROWFILTER_NONE) {
        const uint64_t sum = magnitude_sum(row, n);
        best_score = weighted ? scale_score(wctx, sum, 0, wctx->filter_weights, wctx->filter_costs)
                              : sum;
        have_best = true;
    }
    for (int type = 1; type <= 4; ++type) {
        if (!(candidates & kFilterBit[type])) continue;
        // The raw sum above which this filter cannot win.  With no score yet
        // (None disabled) the first candidate always counts.
        uint64_t cutoff = UINT64_MAX;
        if (have_best) {
            cutoff = weighted ? scale_score(wctx, best_score, type, wctx->filter_weights_inverse,
                                            wctx->filter_costs_inverse)
                              : best_score;
        }
        unsigned char *out = scratch[type];
        const uint64_t sum = apply_filter_scored(type, row, prev, out + 1, n, bpp, cutoff);
        if (sum == UINT64_MAX) continue;
        const uint64_t score =
            weighted ? scale_score(wctx, sum, type, wctx->filter_weights, wctx->filter_costs) : sum;
        if (!have_best || score < best_score) {
            best = out;
            best_score = score;
            have_best = true;
        }
    }
    return best;
}

}  // namespace lumora::write

using namespace lumora;
using namespace lumora::write;

extern "C" {

void png_write_find_filter(png_struct *ctx, png_row_info *row_info) {
    if (ctx == nullptr || row_info == nullptr) return;
    if (image_complete(ctx)) {
        warn_extra_row(ctx);
        return;
    }
    check_row_layout(ctx, row_info);

    if (hold_raw_row(ctx)) return;

    const unsigned char *prev = ctx->previous_row != nullptr ? ctx->previous_row + 1 : nullptr;
    unsigned char *scratch[5] = {nullptr, ctx->sub_row, ctx->up_row, ctx->average_row,
                                 ctx->paeth_row};
    FilterJob job = filter_job(ctx, row_info);
    if (segment_first_row(ctx, ctx->row_number)) limit_to_restart_filters(&job);
    unsigned char *best = select_filtered_row(job, ctx->row_buffer, prev, scratch);

    const unsigned char chosen = best[0];
    png_write_filtered_row(ctx, best);

    if (ctx->filter_history_length != 0) {
        std::memmove(ctx->filter_history + 1, ctx->filter_history,
                     ctx->filter_history_length - 1u);
        ctx->filter_history[0] = chosen;
    }
}

}  // extern "C"
