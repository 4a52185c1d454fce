// The write pipeline's order: each case is a row in the application's
// layout, the requests, and the file's row it must become.  The cases pin
// the steps that interact (significant-bit scaling with the alpha and colour
// order steps and the filler, packing with packswap, inversion of gray).
#include "core/png.h"
#include "tests/common/fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct PipelineCase {
    const char *name;
    uint8_t color_type, bit_depth;  // the file's
    uint8_t app_channels, app_depth;
    uint32_t width;
    uint32_t transformations;
    uint32_t flags;
    png_sig_bits shift;
    Bytes app_row;
    Bytes file_row;
};

class WritePipeline : public ::testing::TestWithParam<PipelineCase> {};

TEST_P(WritePipeline, GivesTheFilesRow) {
    const PipelineCase &c = GetParam();
    lumora_test::Capture capture;
    png_struct *ctx = lumora_test::new_context(&capture);
    ASSERT_NE(ctx, nullptr);
    Bytes buffer(1 + c.app_row.size() + 8, 0xEE);
    std::copy(c.app_row.begin(), c.app_row.end(), buffer.begin() + 1);
    ctx->row_buffer = buffer.data();
    ctx->color_type = c.color_type;
    ctx->bit_depth = c.bit_depth;
    ctx->transformations = c.transformations;
    ctx->flags |= c.flags;
    ctx->shift_bits = c.shift;
    png_row_info &ri = ctx->row_info;
    ri.width = c.width;
    ri.color_type = c.color_type;
    ri.channels = c.app_channels;
    ri.bit_depth = c.app_depth;
    ri.pixel_depth = static_cast<uint8_t>(c.app_channels * c.app_depth);
    ri.rowbytes = static_cast<uint32_t>(c.app_row.size());

    png_do_write_transformations(ctx);

    EXPECT_EQ(Bytes(buffer.begin() + 1, buffer.begin() + 1 + c.file_row.size()), c.file_row);
    EXPECT_EQ(ri.rowbytes, c.file_row.size());
    EXPECT_EQ(ri.bit_depth, c.bit_depth);
    ctx->row_buffer = nullptr;
    lumora_test::free_context(ctx);
}

constexpr png_sig_bits kNoShift{0, 0, 0, 0, 0};

const PipelineCase kCases[] = {
    // Alpha first in the application's row: scaling must see R, G, B, A.
    {"swap_alpha_then_shift", 6, 8, 4, 8, 1, PNG_XFORM_SWAP_ALPHA | PNG_XFORM_SHIFT, 0,
     {5, 5, 5, 0, 8}, {128, 31, 31, 31}, {255, 255, 255, 128}},
    // Inverted alpha of 4 significant bits: inverted first, then scaled.
    {"invert_alpha_then_shift", 6, 8, 4, 8, 1, PNG_XFORM_INVERT_ALPHA | PNG_XFORM_SHIFT, 0,
     {8, 8, 8, 0, 4}, {1, 2, 3, 0xF0}, {1, 2, 3, 0xFF}},
    {"swap_and_invert_alpha", 6, 8, 4, 8, 1, PNG_XFORM_SWAP_ALPHA | PNG_XFORM_INVERT_ALPHA, 0,
     kNoShift, {0x10, 1, 2, 3}, {1, 2, 3, 0xEF}},
    // Blue first: red's 5 bits and green's 6 meet their own samples.
    {"bgr_then_shift", 2, 8, 3, 8, 1, PNG_XFORM_BGR | PNG_XFORM_SHIFT, 0, {5, 6, 8, 0, 0},
     {200, 63, 31}, {255, 255, 200}},
    // A leading filler goes before anything else sees the pixel.
    {"filler_then_bgr", 2, 8, 4, 8, 2, PNG_XFORM_FILLER | PNG_XFORM_BGR, 0, kNoShift,
     {9, 1, 2, 3, 9, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
    {"trailing_filler_16", 0, 16, 2, 16, 1, PNG_XFORM_FILLER, PNG_CTX_FILLER_AFTER, kNoShift,
     {0x12, 0x34, 0xAB, 0xCD}, {0x12, 0x34}},
    // Little-endian samples are swapped before they are scaled.
    {"swap_then_shift_16", 0, 16, 1, 16, 1, PNG_XFORM_SWAP_BYTES | PNG_XFORM_SHIFT, 0,
     {0, 0, 0, 12, 0}, {0xFF, 0x0F}, {0xFF, 0xFF}},
    // One pixel per byte, packed, then scaled at the file's depth.
    {"pack_then_shift", 0, 2, 1, 8, 4, PNG_XFORM_PACK | PNG_XFORM_SHIFT, 0, {0, 0, 0, 1, 0},
     {1, 0, 1, 1}, {0xCF}},
    // Packswap acts on rows supplied packed; packing puts pixel 0 high.
    {"packswap_on_packed_row", 0, 2, 1, 2, 4, PNG_XFORM_PACKSWAP, 0, kNoShift, {0x1B}, {0xE4}},
    {"packswap_before_pack", 0, 2, 1, 8, 4, PNG_XFORM_PACKSWAP | PNG_XFORM_PACK, 0, kNoShift,
     {1, 2, 3, 0}, {0x6C}},
    // Inversion of gray comes last: the scaled sample is inverted.
    {"shift_then_invert_mono", 0, 8, 1, 8, 2, PNG_XFORM_SHIFT | PNG_XFORM_INVERT_MONO, 0,
     {0, 0, 0, 5, 0}, {31, 16}, {0x00, 0x7B}},
    // Inverted packed gray rows leave the unused bits of their last byte 0.
    {"invert_mono_1bit_padding", 0, 1, 1, 1, 33, PNG_XFORM_INVERT_MONO, 0, kNoShift,
     {0x00, 0x0F, 0xF0, 0x55, 0x00}, {0xFF, 0xF0, 0x0F, 0xAA, 0x80}},
    {"invert_mono_2bit_padding", 0, 2, 1, 2, 3, PNG_XFORM_INVERT_MONO, 0, kNoShift, {0x18},
     {0xE4}},
    {"invert_mono_4bit_padding", 0, 4, 1, 4, 3, PNG_XFORM_INVERT_MONO, 0, kNoShift, {0x12, 0x30},
     {0xED, 0xC0}},
    {"pack_then_invert_mono", 0, 1, 1, 8, 3, PNG_XFORM_PACK | PNG_XFORM_INVERT_MONO, 0,
     kNoShift, {0, 1, 0}, {0xA0}},
    // 0 or more significant bits than the depth leave the channel alone.
    {"shift_out_of_range", 0, 8, 1, 8, 2, PNG_XFORM_SHIFT, 0, {0, 0, 0, 9, 0}, {200, 7},
     {200, 7}},
    {"shift_zero", 2, 8, 3, 8, 1, PNG_XFORM_SHIFT, 0, {0, 5, 8, 0, 0}, {3, 31, 9},
     {3, 255, 9}},
    {"shift_palette_unchanged", 3, 8, 1, 8, 2, PNG_XFORM_SHIFT, 0, {2, 2, 2, 0, 0}, {1, 2},
     {1, 2}},
};

INSTANTIATE_TEST_SUITE_P(Cases, WritePipeline, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The caller's transform runs first and sees the application's row.
TEST(WritePipelineUser, RunsBeforeEveryOtherStep) {
    lumora_test::Capture capture;
    png_struct *ctx = lumora_test::new_context(&capture);
    ASSERT_NE(ctx, nullptr);
    Bytes buffer{0, 0x10, 1, 2, 3};
    ctx->row_buffer = buffer.data();
    ctx->color_type = 6;
    ctx->bit_depth = 8;
    ctx->transformations = PNG_XFORM_USER | PNG_XFORM_SWAP_ALPHA;
    ctx->write_user_transform_fn = [](png_struct *, png_row_info *ri, unsigned char *row) {
        EXPECT_EQ(row[0], 0x10);  // still alpha first
        row[0] = 0x77;
    };
    ctx->row_info = png_row_info{1, 4, 6, 8, 4, 32};
    png_do_write_transformations(ctx);
    EXPECT_EQ(Bytes(buffer.begin() + 1, buffer.end()), (Bytes{1, 2, 3, 0x77}));
    ctx->row_buffer = nullptr;
    lumora_test::free_context(ctx);
}

}  // namespace
