// Every layout, written with every write request (and the combinations
// whose order matters), row by row, through png_write_image and through
// png_write_png, with and without interlacing: reading the file back with
// the matching read requests gives the caller's rows.
#include "tests/write_stream/write_support.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <random>

using namespace write_test;

namespace {

struct Layout {
    int color_type, bit_depth;
};

// The fifteen pairs of colour type and depth that PNG allows. In the type, bit 2 marks colour and
// bit 4 alpha; 3 is a palette.
const Layout kLayouts[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8},  {2, 16}, {3, 1},
                           {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

// Combinations of requests; each runs on the layouts where all its requests
// act.  Those with several requests pin the pipeline's order.
const unsigned kCombos[] = {
    0,
    kPack,
    kPackswap,
    kPack | kPackswap,
    kSwap,
    kBgr,
    kSwapAlpha,
    kInvertAlpha,
    kSwapAlpha | kInvertAlpha,
    kShift,
    kShift | kSwapAlpha | kInvertAlpha | kBgr | kSwap,
    kShift | kBgr | kSwap,
    kShift | kPack,
    kShift | kPackswap | kInvertMono,
    kFillerLeading,
    kFillerTrailing | kSwap | kBgr | kShift,
    kFillerLeading | kShift,
    kInvertMono,
    kInvertMono | kPack,
    kUser,
    kUser | kSwapAlpha | kBgr | kSwap,
    kUser | kPackswap,
};

// Keeps a combination off the layouts where one of its requests has nothing to act on. Palette
// type 3 has the colour bit set too, so it is tested separately. kShift | kBgr | kSwap, for
// example, is left with types 2 and 6 at depth 16.
bool applies(unsigned combo, const Layout &l) {
    const bool packed = l.bit_depth < 8, color = (l.color_type & 2) != 0;
    const bool alpha = (l.color_type & 4) != 0, palette = l.color_type == 3;
    if ((combo & (kPack | kPackswap)) && !packed) return false;
    if ((combo & kSwap) && l.bit_depth != 16) return false;
    if ((combo & kBgr) && (!color || palette)) return false;
    if ((combo & (kSwapAlpha | kInvertAlpha)) && !alpha) return false;
    if ((combo & (kFillerLeading | kFillerTrailing)) &&
        (alpha || palette || packed))
        return false;
    if ((combo & kInvertMono) && (color || palette)) return false;
    if ((combo & kShift) && palette) return false;
    return true;
}

enum class Via { Rows, Image, Png };

// png_write_png can ask for these requests only.
bool expressible(unsigned combo) { return (combo & (kFillerTrailing | kUser)) == 0; }

// Call it for combinations that pass expressible(): a trailing filler or the user transform has no
// bit here and would simply drop out of the mask.
int mask_of(unsigned combo) {
    int mask = 0;
    if (combo & kPack) mask |= PNG_TF_PACKING;
    if (combo & kPackswap) mask |= PNG_TF_PACKSWAP;
    if (combo & kSwap) mask |= PNG_TF_SWAP;
    if (combo & kBgr) mask |= PNG_TF_BGR;
    if (combo & kSwapAlpha) mask |= PNG_TF_SWAP_ALPHA;
    if (combo & kInvertAlpha) mask |= PNG_TF_INVERT_ALPHA;
    if (combo & kShift) mask |= PNG_TF_SHIFT;
    if (combo & kFillerLeading) mask |= PNG_TF_STRIP_FILLER;
    if (combo & kInvertMono) mask |= PNG_TF_INVERT_MONO;
    // Read-only bits are ignored by the writer.
    return mask | PNG_TF_STRIP_16 | PNG_TF_EXPAND;
}

// The fields are red, green, blue, gray, alpha. Red, green and blue differ at depths 8 and 16, so
// scaling the wrong sample shows. At depth 1 the one significant bit is the whole sample, and
// scaling changes nothing.
png_sig_bits sbit_for(const Layout &l) {
    switch (l.bit_depth) {
        case 16: return {11, 12, 13, 12, 10};
        case 8: return {5, 6, 7, 5, 4};
        case 4: return {0, 0, 0, 3, 0};
        default: return {0, 0, 0, 1, 0};
    }
}

// The application's rows for the layout and requests: random samples in
// the range the requests keep exact (significant bits, packing), the
// filler where the requests put it, in the application's sample order and
// byte order.
std::vector<Bytes> app_rows(const Layout &l, unsigned combo, uint32_t w, uint32_t h,
                            std::mt19937 &rng) {
    const int d = l.bit_depth;
    const png_sig_bits sb = sbit_for(l);
    enum Kind { R, G, B, Gray, A, Index, F };
    std::vector<Kind> order;
    if (l.color_type == 3)
        order = {Index};
    else if (l.color_type & 2)
        order = {R, G, B};
    else
        order = {Gray};
    if (l.color_type & 4) order.push_back(A);
    // Done before alpha or a filler goes in front, while places 0 and 2 are still red and blue;
    // afterwards they could be alpha and green.
    if ((combo & kBgr) && order.size() >= 3) std::swap(order[0], order[2]);
    if ((combo & kSwapAlpha) && (l.color_type & 4)) {
        order.pop_back();
        order.insert(order.begin(), A);
    }
    if (combo & kFillerLeading) order.insert(order.begin(), F);
    if (combo & kFillerTrailing) order.push_back(F);

    const uint32_t max = (1u << d) - 1;
    auto sample = [&](Kind k) -> uint32_t {
        // At depth 16 the filler byte is the high half and the low half is 0, stored in the same
        // byte order as the other samples. Rows are compared with their fillers, so the read must
        // put this value back.
        if (k == F) return d == 16 ? kFiller << 8 : kFiller;
        uint32_t bits = d;
        if ((combo & kShift) && k != Index) {
            const uint8_t s = k == R ? sb.red : k == G ? sb.green : k == B ? sb.blue
                            : k == Gray ? sb.gray : sb.alpha;
            bits = s;
        }
        // With 4 significant bits of alpha at depth 8, v is 0 to 15 and the caller's sample is 255
        // to 240. The writer inverts that back to v, which fits in 4 bits; a sample of 0 to 15
        // would become 255 to 240 and lose bits in the scaling.
        const uint32_t v = rng() & ((1u << bits) - 1);
        // Inverted alpha of few significant bits: the inverse is small.
        if (k == A && (combo & kShift) && (combo & kInvertAlpha)) return max - v;
        return v;
    };

    std::vector<Bytes> rows;
    for (uint32_t y = 0; y < h; ++y) {
        Bytes row;
        unsigned acc = 0, filled = 0;
        for (uint32_t x = 0; x < w; ++x) {
            for (Kind k : order) {
                const uint32_t v = sample(k);
                if (d == 16) {
                    const unsigned char hi = static_cast<unsigned char>(v >> 8);
                    const unsigned char lo = static_cast<unsigned char>(v);
                    if (combo & kSwap) {
                        row.push_back(lo);
                        row.push_back(hi);
                    } else {
                        row.push_back(hi);
                        row.push_back(lo);
                    }
                } else if (d == 8 || (combo & kPack)) {
                    row.push_back(static_cast<unsigned char>(v));
                } else {
                    // Packed: first pixel high, or low with packswap.
                    const unsigned shift = (combo & kPackswap) ? filled : 8 - d - filled;
                    // At depth 2 the pixels 1, 2, 3, 0 are shifted by 6, 4, 2, 0 and give 0x6C, or
                    // with packswap by 0, 2, 4, 6 and give 0x39. Depths 1, 2 and 4 divide 8, so
                    // filled lands on 8 exactly and no pixel straddles two bytes.
                    acc |= v << shift;
                    filled += d;
                    if (filled == 8) {
                        row.push_back(static_cast<unsigned char>(acc));
                        acc = filled = 0;
                    }
                }
            }
        }
        // Flushes a partial last byte: nine pixels at depth 1 take two bytes, the second holding
        // one pixel and zeros.
        if (filled != 0) row.push_back(static_cast<unsigned char>(acc));
        rows.push_back(row);
    }
    return rows;
}

// Borrows everything but sbit; the test body keeps the owners alive until the writer is destroyed.
struct WriteJob {
    png_struct *ctx;
    png_info *info;
    unsigned combo;
    Via via;
    unsigned char **rows;
    png_sig_bits sbit;
};

// kInvertAlpha is absent because run_write asks for it earlier, before png_write_info; these
// requests follow that call.
void set_requests(png_struct *ctx, const WriteJob *job) {
    const unsigned c = job->combo;
    if (c & kPack) png_set_packing(ctx);
    if (c & kPackswap) png_set_packswap(ctx);
    if (c & kSwap) png_set_swap(ctx);
    if (c & kBgr) png_set_bgr(ctx);
    if (c & kSwapAlpha) png_set_swap_alpha(ctx);
    if (c & kShift) png_set_shift(ctx, &job->sbit);
    if (c & kFillerLeading) png_set_filler(ctx, 0, PNG_FILLER_LEADING);
    if (c & kFillerTrailing) png_set_filler(ctx, 0, PNG_FILLER_TRAILING);
    if (c & kInvertMono) png_set_invert_mono(ctx);
    if (c & kUser) png_set_write_user_transform_fn(ctx, xor_user_transform);
}

// No C++ objects live in this frame; the rows and vectors belong to the test body, so a jump back
// here skips no destructor. The job is filled before the setjmp and not changed after it, so its
// values still hold then.
bool run_write(WriteJob *job) {
    png_struct *ctx = job->ctx;
    if (setjmp(png_jmpbuf(ctx))) return false;
    if (job->via == Via::Png) {
        png_set_rows(ctx, job->info, job->rows);
        png_write_png(ctx, job->info, mask_of(job->combo), nullptr);
        return true;
    }
    if (job->combo & kInvertAlpha) png_set_invert_alpha(ctx);
    png_write_info(ctx, job->info);
    set_requests(ctx, job);
    if (job->via == Via::Image) {
        png_write_image(ctx, job->rows);
    } else {
        // 7 for an interlaced image, 1 otherwise. Every pass offers all the rows again from the
        // same buffers, so a write that altered them would spoil the passes after it.
        const int passes = png_set_interlace_handling(ctx);
        for (int pass = 0; pass < passes; ++pass)
            for (uint32_t y = 0; y < job->info->height; ++y) png_write_row(ctx, job->rows[y]);
    }
    png_write_end(ctx, job->info);
    return true;
}

class WriteRequests : public ::testing::TestWithParam<Layout> {};

TEST_P(WriteRequests, ReadBackGivesTheCallersRows) {
    const Layout l = GetParam();
    // Nine pixels leave a partly filled last byte at depths 1, 2 and 4 (9, 18 and 36 bits), and a
    // 9x9 image has pixels in all seven interlace passes.
    constexpr uint32_t kWidth = 9, kHeight = 9;
    // The seed depends on the layout alone, so a failure repeats. One generator runs through the
    // combinations, so adding one changes the samples of those after it.
    std::mt19937 rng(static_cast<uint32_t>(l.color_type * 100 + l.bit_depth));
    png_palette_color palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                      static_cast<uint8_t>(i * 7)};
    for (unsigned combo : kCombos) {
        if (!applies(combo, l)) continue;
        for (int interlace = 0; interlace <= 1; ++interlace) {
            for (Via via : {Via::Rows, Via::Image, Via::Png}) {
                if (via == Via::Png && !expressible(combo)) continue;
                SCOPED_TRACE(testing::Message() << "requests 0x" << std::hex << combo << std::dec
                                                << " interlace " << interlace << " via "
                                                << static_cast<int>(via));
                std::vector<Bytes> rows = app_rows(l, combo, kWidth, kHeight, rng);
                std::vector<unsigned char *> pointers;
                for (Bytes &r : rows) pointers.push_back(r.data());

                lumora_test::Capture capture;
                Sink sink;
                png_struct *ctx = new_writer(&capture, &sink);
                ASSERT_NE(ctx, nullptr);
                png_info *info = png_create_info_struct(ctx);
                png_set_IHDR(ctx, info, kWidth, kHeight, l.bit_depth, l.color_type, interlace, 0,
                             0);
                // Exactly 1 << depth entries, so any index that app_rows draws is in the palette.
                if (l.color_type == 3) png_set_PLTE(ctx, info, palette, 1 << l.bit_depth);
                WriteJob job{ctx, info, combo, via, pointers.data(), sbit_for(l)};
                // The png_write_png route never calls png_set_shift, so the info is where it gets
                // the bit counts from.
                if (combo & kShift) png_set_sBIT(ctx, info, &job.sbit);
                const bool written = run_write(&job);
                EXPECT_TRUE(written) << (capture.errors.empty() ? "" : capture.errors[0]);
                // The message is built only when the check fails, and then warnings[0] exists.
                EXPECT_TRUE(capture.warnings.empty()) << capture.warnings[0];
                png_destroy_write_struct(&ctx, &info);
                // The writer is already destroyed by now; a failed write leaves no finished file
                // to read back, and the remaining combinations still run.
                if (!written) continue;

                ReadBack back = read_with(sink.bytes, combo);
                ASSERT_TRUE(back.ok) << back.error;
                EXPECT_EQ(back.interlace, interlace);
                ASSERT_EQ(back.rowbytes, rows[0].size());
                // Packed rows compare at their pixels: the bits after the last
                // pixel are written 0 whatever the caller's rows held, and a
                // read with invert-mono inverts them like every other bit.
                const bool packed = l.bit_depth < 8 && (combo & kPack) == 0;
                const unsigned used = (kWidth * unsigned(l.bit_depth)) % 8;
                // At depth 1 used is 1 and the mask is 0x80, the low byte of 0xFF00 >> 1, or 0x01
                // with packswap; at depth 4 it is 0xF0 or 0x0F. Rows made of whole bytes get 0xFF,
                // which changes nothing.
                const unsigned char pixels = packed && used != 0
                                                 ? static_cast<unsigned char>(
                                                       (combo & kPackswap) ? 0xFFu >> (8 - used) : 0xFF00u >> used)
                                                 : 0xFF;
                for (uint32_t y = 0; y < kHeight; ++y) {
                    Bytes got = back.rows[y], want = rows[y];
                    got.back() &= pixels;
                    want.back() &= pixels;
                    EXPECT_EQ(got, want) << "row " << y;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, WriteRequests, ::testing::ValuesIn(kLayouts),
                         [](const auto &info) {
                             return "type" + std::to_string(info.param.color_type) + "_depth" +
                                    std::to_string(info.param.bit_depth);
                         });

}  // namespace
