// The weighted filter heuristic's settings: how many earlier rows' filter
// choices count, their weights, and the cost of each filter type, kept as
// 16-bit fixed-point factors and their inverses.
#include "write/writer.h"

#include <cmath>

using namespace lumora;

namespace {

constexpr uint16_t kNeutralWeight = 256;  // 1.0 with 8 fraction bits
constexpr uint16_t kNeutralCost = 8;      // 1.0 with 3 fraction bits
constexpr int kMaxHistory = 255;          // the history length is an 8-bit field

// A factor rounded to the stored 16 bits.  0 would make a filter free
// (every score scaled to 0) and would divide by zero on the way back, so
// the stored factors stay within 1..65535.
uint16_t stored_factor(double v) {
    if (!(v >= 1.0)) return 1;
    if (v >= 65535.0) return 65535;
    return static_cast<uint16_t>(v);
}

// A new table of `count` entries: the first `keep` copied from `old`, the
// rest `fill`.  The old table is released and replaced.
template <class T>
void grow_table(png_struct *ctx, T **table, int keep, int count, T fill) {
    T *fresh = static_cast<T *>(png_malloc(ctx, static_cast<uint32_t>(count * sizeof(T))));
    for (int i = 0; i < count; ++i) fresh[i] = (i < keep && *table != nullptr) ? (*table)[i] : fill;
    png_free(ctx, *table);
    *table = fresh;
}

// Weight and cost tables big enough for `count` history positions.  Each
// table is replaced as soon as its copy exists, and the capacity counts
// only once all three have grown, so an allocation failure part way leaves
// every table at least as large as the capacity says.
void reserve_history(png_struct *ctx, int count) {
    int capacity = ctx->lumora_filter_capacity;
    if (count <= capacity && ctx->filter_history != nullptr) return;
    grow_table<uint8_t>(ctx, &ctx->filter_history, capacity, count, 255);
    grow_table<uint16_t>(ctx, &ctx->filter_weights, capacity, count, kNeutralWeight);
    grow_table<uint16_t>(ctx, &ctx->filter_weights_inverse, capacity, count, kNeutralWeight);
    ctx->lumora_filter_capacity = static_cast<uint8_t>(count);
}

}  // namespace

extern "C" {

void png_set_filter_heuristics(png_struct *ctx, int heuristic, int count, const double *weights,
                               const double *costs) {
    if (ctx == nullptr) return;
    if (heuristic > PNG_SELECT_WEIGHTED) {
        png_warning(ctx, "Unknown filter heuristic method");
        return;
    }
    if (heuristic == PNG_SELECT_DEFAULT) heuristic = PNG_SELECT_UNWEIGHTED;
    if (count < 0 || weights == nullptr || heuristic == PNG_SELECT_UNWEIGHTED) count = 0;
    if (count > kMaxHistory) count = kMaxHistory;

    if (count > 0) reserve_history(ctx, count);
    ctx->filter_history_length = static_cast<uint8_t>(count);
    ctx->filter_heuristic = static_cast<uint8_t>(heuristic);

    for (int i = 0; i < count; ++i) {
        // A negative weight (or NaN) leaves that position unweighted.
        const double w = weights[i];
        if (!(w >= 0.0)) {
            ctx->filter_weights[i] = kNeutralWeight;
            ctx->filter_weights_inverse[i] = kNeutralWeight;
        } else {
            ctx->filter_weights_inverse[i] = stored_factor(256.0 * w + 0.5);
            ctx->filter_weights[i] = stored_factor(256.0 / w + 0.5);
        }
    }

    if (ctx->filter_costs == nullptr) {
        grow_table<uint16_t>(ctx, &ctx->filter_costs, 0, 5, kNeutralCost);
    }
    if (ctx->filter_costs_inverse == nullptr) {
        grow_table<uint16_t>(ctx, &ctx->filter_costs_inverse, 0, 5, kNeutralCost);
    }
    for (int i = 0; i < 5; ++i) {
        // A negative cost (or NaN) makes the filter neutral; a cost from 0
        // up to 1 leaves it as it was.
        const double c = costs != nullptr ? costs[i] : -1.0;
        if (!(c >= 0.0)) {
            ctx->filter_costs[i] = kNeutralCost;
            ctx->filter_costs_inverse[i] = kNeutralCost;
        } else if (c >= 1.0) {
            ctx->filter_costs_inverse[i] = stored_factor(8.0 / c + 0.5);
            ctx->filter_costs[i] = stored_factor(c * 8.0 + 0.5);
        }
    }
}

}  // extern "C"
