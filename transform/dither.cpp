// Palette reduction and dithering.  png_set_dither prepares, once, either a
// map from every incoming palette index to a kept one (palette images) or a
// 32 x 32 x 32 RGB cube holding the nearest palette entry of each cell (full
// dither of RGB images); png_do_dither applies the table to each row.  Each
// pixel is mapped on its own (no error diffusion).
#include "core/priv.h"
#include "transform/request_guard.h"
#include "transform/row_layout.h"

namespace lumora::xform_pixel {
namespace {

// A candidate pair of palette entries for merging, kept in one list per
// distance.
struct DitherPair {
    DitherPair *next;
    uint8_t left;
    uint8_t right;
};
static_assert(std::is_trivially_destructible<DitherPair>::value, "pairs are plain data");

constexpr int kMaxDistance = 765;    // |dr| + |dg| + |db| of 8-bit colours
constexpr int kListCount = 769;      // list heads 0 .. 768
constexpr int kLastList = kListCount - 1;
constexpr int kDistanceStep = 96;
constexpr uint32_t kCubeCells = 32u * 32u * 32u;

constexpr const char kBadMaximum[] = "Ignoring dither request with a maximum below one color";
constexpr const char kBadPalette[] = "Ignoring dither request for a palette of invalid size";
constexpr const char kReductionStuck[] =
    "Palette reduction stopped above the requested number of colors";

inline int iabs(int v) { return v < 0 ? -v : v; }

int distance(const png_palette_color &a, const png_palette_color &b) {
    return iabs(a.red - b.red) + iabs(a.green - b.green) + iabs(a.blue - b.blue);
}

void release(png_struct *ctx, uint8_t *&table) {
    png_free(ctx, table);
    table = nullptr;
}

// Bubble sort of `order` by histogram count, largest first; equal counts
// keep their order.  Only the first m positions need to be right.
void sort_by_count(uint8_t *order, int n, int m, const uint16_t *histogram) {
    for (int i = n - 1; i >= m; --i) {
        bool exchanged = false;
        for (int j = 0; j < i; ++j) {
            if (histogram[order[j]] < histogram[order[j + 1]]) {
                uint8_t t = order[j];
                order[j] = order[j + 1];
                order[j + 1] = t;
                exchanged = true;
            }
        }
        if (!exchanged) break;
    }
}

// Index of the entry among 0 .. m-1 nearest to `colour`; earlier entries win
// ties.
int nearest_kept(const png_palette_color *palette, int m, const png_palette_color &colour) {
    int best = 0;
    int best_d = distance(palette[0], colour);
    for (int e = 1; e < m; ++e) {
        int d = distance(palette[e], colour);
        if (d < best_d) {
            best_d = d;
            best = e;
        }
    }
    return best;
}

// Keeps the m most used entries in slots 0 .. m-1.  After sorting, every
// popular index at or beyond m (found among the first m positions) is
// paired with an unpopular index below m (found among the later positions,
// from the end); the two palette entries change places.  The two counts are
// equal, so the search from the end never passes below position m.
void reduce_by_histogram(png_struct *ctx, png_palette_color *palette, int n, int m,
                         const uint16_t *histogram, bool full) {
    uint8_t *order = ctx->dither_order = static_cast<uint8_t *>(png_malloc(ctx, static_cast<uint32_t>(n)));
    for (int i = 0; i < n; ++i) order[i] = static_cast<uint8_t>(i);
    sort_by_count(order, n, m, histogram);

    uint8_t *map = ctx->dither_map;
    int k = n;
    for (int i = 0; i < m; ++i) {
        if (order[i] < m) continue;
        do {
            --k;
        } while (k > i && order[k] >= m);
        int popular = order[i];
        int unpopular = order[k];
        if (full) {
            palette[unpopular] = palette[popular];
        } else {
            png_palette_color t = palette[popular];
            palette[popular] = palette[unpopular];
            palette[unpopular] = t;
            map[popular] = static_cast<uint8_t>(unpopular);
            map[unpopular] = static_cast<uint8_t>(popular);
        }
    }
    // Every index whose colour left the kept slots goes to the nearest kept
    // entry; palette[map[x]] still holds x's own colour here.
    if (!full) {
        for (int x = 0; x < n; ++x) {
            if (map[x] >= m) map[x] = static_cast<uint8_t>(nearest_kept(palette, m, palette[map[x]]));
        }
    }
    release(ctx, ctx->dither_order);
}

// Frees every pair and clears the heads.
void free_pairs(png_struct *ctx, DitherPair **heads) {
    for (int d = 0; d < kListCount; ++d) {
        DitherPair *p = heads[d];
        while (p != nullptr) {
            DitherPair *next = p->next;
            png_free(ctx, p);
            p = next;
        }
        heads[d] = nullptr;
    }
}

// Merges the closest entries pass by pass, each pass considering pairs up
// to a distance 96 larger than the last.  i2p gives the slot an incoming
// index's colour now lives in (a slot of c or more: merged away), p2i the
// index a slot holds.  Once every distance is considered, each pass merges
// at least one pair, so the loop ends at m unless pair records cannot be
// allocated; then it ends after that pass with the size reached.
int reduce_by_merging(png_struct *ctx, png_palette_color *palette, int n, int m, bool full) {
    uint8_t *i2p = ctx->dither_index_to_palette =
        static_cast<uint8_t *>(png_malloc(ctx, static_cast<uint32_t>(n)));
    uint8_t *p2i = ctx->dither_palette_to_index =
        static_cast<uint8_t *>(png_malloc(ctx, static_cast<uint32_t>(n)));
    for (int i = 0; i < n; ++i) i2p[i] = p2i[i] = static_cast<uint8_t>(i);
    DitherPair **heads =
        static_cast<DitherPair **>(png_malloc(ctx, kListCount * sizeof(DitherPair *)));
    for (int d = 0; d < kListCount; ++d) heads[d] = nullptr;
    uint8_t *map = ctx->dither_map;

    int c = n;
    int max_d = kDistanceStep;
    while (c > m) {
        long pairs = 0;
        bool failed = false;
        for (int i = 0; i + 1 < c && !failed; ++i) {
            for (int j = i + 1; j < c; ++j) {
                int d = distance(palette[i], palette[j]);
                if (d > max_d) continue;
                DitherPair *p = static_cast<DitherPair *>(png_malloc_warn(ctx, sizeof(DitherPair)));
                if (p == nullptr) {
                    failed = true;
                    break;
                }
                // A pair names the incoming indexes the two slots now
                // hold, which is what the merge below works on.
                p->left = p2i[i];
                p->right = p2i[j];
                p->next = heads[d];
                heads[d] = p;
                ++pairs;
            }
            if (pairs == 0) break;
        }
        int merged = 0;
        if (!failed && pairs > 0) {
            int last = max_d < kLastList ? max_d : kLastList;
            for (int d = 0; d <= last && c > m; ++d) {
                for (DitherPair *p = heads[d]; p != nullptr && c > m; p = p->next) {
                    if (i2p[p->left] >= c || i2p[p->right] >= c) continue;
                    int x = (c & 1) ? p->left : p->right;
                    int y = (c & 1) ? p->right : p->left;
                    --c;
                    uint8_t slot_x = i2p[x];
                    uint8_t slot_y = i2p[y];
                    palette[slot_x] = palette[c];
                    if (!full) {
                        for (int k = 0; k < n; ++k) {
                            if (map[k] == slot_x) map[k] = slot_y;
                            if (map[k] == c) map[k] = slot_x;
                        }
                    }
                    i2p[p2i[c]] = slot_x;
                    p2i[slot_x] = p2i[c];
                    i2p[x] = static_cast<uint8_t>(c);
                    p2i[c] = static_cast<uint8_t>(x);
                    ++merged;
                }
            }
        }
        free_pairs(ctx, heads);
        // Once every distance is considered, a pass that merged nothing
        // would repeat itself unchanged.
        if (merged == 0 && max_d >= kMaxDistance) break;
        max_d += kDistanceStep;
    }
    png_free(ctx, heads);
    release(ctx, ctx->dither_index_to_palette);
    release(ctx, ctx->dither_palette_to_index);
    if (c > m) png_warning(ctx, kReductionStuck);
    return c;
}

// Nearest palette entry of every cell of the RGB cube, by the distance
// dr + dg + db + max(dr, dg, db) on 5-bit components; earlier entries win
// ties.
void build_lookup(png_struct *ctx, const png_palette_color *palette, int size) {
    uint8_t *lookup = ctx->dither_lookup = static_cast<uint8_t *>(png_malloc(ctx, kCubeCells));
    std::memset(lookup, 0, kCubeCells);
    uint8_t *dist = static_cast<uint8_t *>(png_malloc(ctx, kCubeCells));
    std::memset(dist, 0xff, kCubeCells);
    for (int i = 0; i < size; ++i) {
        int r = palette[i].red >> 3, g = palette[i].green >> 3, b = palette[i].blue >> 3;
        for (int ir = 0; ir < 32; ++ir) {
            int dr = iabs(ir - r);
            for (int ig = 0; ig < 32; ++ig) {
                int dg = iabs(ig - g);
                int drg = dr > dg ? dr : dg;
                uint8_t *dcell = dist + (ir << 10) + (ig << 5);
                uint8_t *lcell = lookup + (ir << 10) + (ig << 5);
                for (int ib = 0; ib < 32; ++ib) {
                    int db = iabs(ib - b);
                    int d = dr + dg + db + (drg > db ? drg : db);
                    if (d < dcell[ib]) {
                        dcell[ib] = static_cast<uint8_t>(d);
                        lcell[ib] = static_cast<uint8_t>(i);
                    }
                }
            }
        }
    }
    png_free(ctx, dist);
}

// Maps the packed indices of a 1-, 2- or 4-bit palette row; the padding
// bits of the last byte are left as they are.  A mapped index too large
// for the depth (possible only when the palette is longer than the depth
// allows) keeps its low bits.
void map_packed(unsigned char *row, uint32_t width, unsigned depth, const uint8_t *map) {
    unsigned per_byte = 8 / depth;
    unsigned mask = (1u << depth) - 1;
    for (uint32_t i = 0; i < width; ++i) {
        unsigned char *byte = row + i / per_byte;
        unsigned shift = 8 - depth * (1 + i % per_byte);
        unsigned v = (*byte >> shift) & mask;
        unsigned nv = map[v] & mask;
        *byte = static_cast<unsigned char>((*byte & ~(mask << shift)) | (nv << shift));
    }
}

}  // namespace
}  // namespace lumora::xform_pixel

using namespace lumora::xform_pixel;

extern "C" {

void png_set_dither(png_struct *ctx, png_palette_color *palette, int num_palette,
                    int maximum_colors, const uint16_t *histogram, int full_dither) {
    if (ctx == nullptr || !lumora::xform::request_allowed(ctx)) return;
    if (maximum_colors < 1) {
        png_warning(ctx, kBadMaximum);
        return;
    }
    if (num_palette < 1 || num_palette > 256 || palette == nullptr) {
        png_warning(ctx, kBadPalette);
        return;
    }
    bool full = full_dither != 0;
    int n = num_palette, m = maximum_colors;
    ctx->transformations |= PNG_XFORM_DITHER;
    // A repeated request replaces the tables of the earlier one.
    release(ctx, ctx->dither_map);
    release(ctx, ctx->dither_lookup);
    if (!full) {
        // Every index a row can hold has an entry: beyond the palette the
        // map is the identity.
        ctx->dither_map = static_cast<uint8_t *>(png_malloc(ctx, 256));
        for (int i = 0; i < 256; ++i) ctx->dither_map[i] = static_cast<uint8_t>(i);
    }
    int size = n;
    if (n > m) {
        if (histogram != nullptr) {
            reduce_by_histogram(ctx, palette, n, m, histogram, full);
            size = m;
        } else {
            size = reduce_by_merging(ctx, palette, n, m, full);
        }
    }
    if (ctx->palette == nullptr) ctx->palette = palette;
    ctx->palette_entries = static_cast<uint16_t>(size);
    if (full) build_lookup(ctx, palette, size);
}

void png_do_dither(png_row_info *row_info, unsigned char *row, const uint8_t *dither_lookup,
                   const uint8_t *dither_map) {
    if (row_info == nullptr || row == nullptr) return;
    unsigned ct = row_info->color_type;
    uint32_t w = row_info->width;
    if ((ct == PNG_COLOR_TYPE_RGB || ct == PNG_COLOR_TYPE_RGB_ALPHA) && row_info->bit_depth == 8 &&
        dither_lookup != nullptr && row_info->channels == channels_of(ct)) {
        unsigned stride = row_info->channels;
        const unsigned char *src = row;
        for (uint32_t i = 0; i < w; ++i, src += stride) {
            unsigned cell = ((src[0] >> 3) << 10) | ((src[1] >> 3) << 5) | (src[2] >> 3);
            row[i] = dither_lookup[cell];
        }
        row_info->color_type = PNG_COLOR_TYPE_PALETTE;
        describe(row_info, 8, 1);
        return;
    }
    if (ct != PNG_COLOR_TYPE_PALETTE || dither_map == nullptr) return;
    switch (row_info->bit_depth) {
        case 8:
            for (uint32_t i = 0; i < w; ++i) row[i] = dither_map[row[i]];
            break;
        case 1:
        case 2:
        case 4:
            map_packed(row, w, row_info->bit_depth, dither_map);
            break;
        default:
            break;
    }
}

}  // extern "C"
