// The output description must describe exactly the rows delivered: for every
// request combination, colour type, bit depth, tRNS and interlace, decode a
// generated image into rows of exactly png_get_rowbytes bytes (so the
// sanitizers catch any overflow) and compare the record's description with
// the row description the pipeline ends with.
#include "tests/common/decode.h"
#include "tests/common/png_encode.h"
#include "tests/xform_setup/request_combos.h"

#include <gtest/gtest.h>

#include <memory>

using namespace lumora_test;

namespace lumora_test {
// Kept in lumora_test, not in the unnamed namespace, so that argument-dependent lookup on
// RequestCombo finds it.
void PrintTo(const RequestCombo &c, std::ostream *os) { *os << c.name; }
}  // namespace lumora_test

namespace {

struct Layout {
    int color_type, bit_depth;
    bool trns;
};

// The depth table is indexed by colour type and each list ends at 0; types 1 and 5 do not exist
// and only hold their places. Types 4 and 6 already carry alpha, so they get no tRNS variant. The
// result is 26 layouts: 10 gray, 4 RGB, 8 palette and 2 for each alpha type.
std::vector<Layout> layouts() {
    std::vector<Layout> out;
    const int depths[][6] = {{1, 2, 4, 8, 16, 0}, {0}, {8, 16, 0}, {1, 2, 4, 8, 0}, {8, 16, 0}, {0}, {8, 16, 0}};
    for (int ct : {0, 2, 3, 4, 6}) {
        for (int i = 0; depths[ct][i] != 0; ++i) {
            out.push_back({ct, depths[ct][i], false});
            if (ct == 0 || ct == 2 || ct == 3) out.push_back({ct, depths[ct][i], true});
        }
    }
    return out;
}

struct Seen {
    png_row_info last{};
    uint32_t rows = 0;
};

// Copies the row description on every call, so after a full read the last row's description
// remains. The context's user chunk pointer must point at a Seen.
void note_row(png_struct *ctx, uint32_t, int) {
    auto *seen = static_cast<Seen *>(ctx->user_chunk_ptr);
    seen->last = ctx->row_info;
    ++seen->rows;
}

// Owned by the caller of read_with, so its contents stay valid when an error jumps back to setjmp;
// locals changed after setjmp would not be reliable. It does not release ctx and info itself: the
// test does that.
struct Session {
    Capture cap;
    MemorySource src{};
    Seen seen;
    png_struct *ctx = nullptr;
    png_info *info = nullptr;
    std::vector<std::unique_ptr<unsigned char[]>> rows;
    std::vector<unsigned char *> row_ptrs;
};

// Reads the whole image with the combination applied; false on an error.
bool read_with(Session *s, const std::vector<unsigned char> &file, const RequestCombo &combo) {
    s->src = MemorySource{file.data(), file.size(), 0};
    s->ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, &s->cap, capture_error, capture_warning);
    s->info = png_create_info_struct(s->ctx);
    // Errors raised from here on land in this branch. No local with a destructor may be live
    // across a call that can jump, because the jump would skip it.
    if (setjmp(png_jmpbuf(s->ctx))) return false;
    png_set_read_fn(s->ctx, &s->src, memory_read);
    // No chunk callback is wanted; the call only stores the pointer that note_row reads back.
    png_set_read_user_chunk_fn(s->ctx, &s->seen, nullptr);
    png_set_read_status_fn(s->ctx, note_row);
    png_read_info(s->ctx, s->info);
    // Requests go in after the header is known and before png_read_update_info settles the output
    // layout. The row size must be asked for after that update, or the buffers would fit the
    // stored format instead.
    combo.apply(s->ctx);
    png_set_interlace_handling(s->ctx);
    png_read_update_info(s->ctx, s->info);
    const uint32_t rowbytes = png_get_rowbytes(s->ctx, s->info);
    const uint32_t height = png_get_image_height(s->ctx, s->info);
    for (uint32_t y = 0; y < height; ++y) {
        // Each row is its own heap block of exact size. In one shared image buffer, a write past a
        // row's end would land in the next row and go unnoticed.
        s->rows.emplace_back(new unsigned char[rowbytes]());
        s->row_ptrs.push_back(s->rows.back().get());
    }
    png_read_image(s->ctx, s->row_ptrs.data());
    png_read_end(s->ctx, nullptr);
    return true;
}

class Description : public ::testing::TestWithParam<RequestCombo> {};

TEST_P(Description, MatchesDeliveredRows) {
    const RequestCombo &combo = GetParam();
    for (const Layout &l : layouts()) {
        for (int interlace : {0, 1}) {
            // Narrow widths reach the edge cases: at width 1 several interlace passes have no
            // columns, and 5 or 13 packed pixels end in the middle of a byte.
            for (uint32_t width : {1u, 5u, 13u}) {
                ImageSpec spec;
                spec.width = width;
                spec.height = 6;
                spec.bit_depth = l.bit_depth;
                spec.color_type = l.color_type;
                spec.interlace = interlace;
                spec.trns = l.trns;
                spec.bkgd = true;
                spec.sbit = true;
                auto file = encode_png(spec);
                SCOPED_TRACE(::testing::Message() << "type " << l.color_type << " depth " << l.bit_depth
                                                  << (l.trns ? " tRNS" : "") << " interlace "
                                                  << interlace << " width " << width);
                Session s;
                bool ok = read_with(&s, file, combo);
                if (ok) {
                    const png_info *info = s.info;
                    EXPECT_EQ(info->pixel_depth, info->channels * info->bit_depth);
                    // Whole-byte pixels multiply directly, packed ones round up to a byte. Width
                    // 13 at 48 bits gives 13 * 6 = 78; width 5 at 4 bits gives (20 + 7) / 8 = 3.
                    const uint32_t expect_rowbytes =
                        info->pixel_depth >= 8 ? width * (info->pixel_depth / 8)
                                               : (width * info->pixel_depth + 7) / 8;
                    EXPECT_EQ(png_get_rowbytes(s.ctx, s.info), expect_rowbytes);
                    // With no row reported, last would still be all zeros and the comparisons
                    // below would say nothing about the decoder.
                    ASSERT_GT(s.seen.rows, 0u);
                    const png_row_info &r = s.seen.last;
                    EXPECT_EQ(r.color_type, info->color_type);
                    EXPECT_EQ(r.bit_depth, info->bit_depth);
                    EXPECT_EQ(r.channels, info->channels);
                    EXPECT_EQ(r.pixel_depth, info->pixel_depth);
                    if (!interlace) {
                        EXPECT_EQ(r.rowbytes, expect_rowbytes);
                    }
                    // A user transform declares its own layout; every other
                    // combination keeps the colour type and channels in step.
                    if (std::string(combo.name).rfind("user", 0) != 0) {
                        // In the colour type, bit 1 means colour, bit 0 palette and bit 2 alpha.
                        // Type 6 needs 3 + 1 channels, while type 3 needs one, as its low bits are
                        // 3 and not 2. The check is a lower bound because a filler adds a channel
                        // without setting the alpha bit.
                        const int colour_channels = (info->color_type & 3) == 2 ? 3 : 1;
                        const int alpha = (info->color_type & 4) ? 1 : 0;
                        EXPECT_GE(info->channels, colour_channels + alpha);
                    }
                } else {
                    // Only a deliberate refusal may stop a combination.
                    ASSERT_FALSE(s.cap.errors.empty());
                    EXPECT_EQ(s.cap.errors.back(), "png_do_rgb_to_gray found nongray pixel");
                }
                // Reached after a completed read and after a refused one, so each turn of the loop
                // releases its own context.
                png_destroy_read_struct(&s.ctx, &s.info, nullptr);
            }
        }
    }
}

// Combination names may hold characters that GoogleTest forbids, so these become underscores. Two
// names that differ only in such characters would collide.
std::string combo_name(const ::testing::TestParamInfo<RequestCombo> &info) {
    std::string n = info.param.name;
    for (char &c : n) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return n;
}

INSTANTIATE_TEST_SUITE_P(Requests, Description, ::testing::ValuesIn(request_combos()), combo_name);

}  // namespace
