// Header, palette, transparency and histogram setters, and png_get_IHDR.
#include "tests/info/info_fixture.h"

#include <vector>

namespace lumora_test {
namespace {

// Tests the header, palette, transparency and histogram setters against the values they derive,
// the errors they raise and the order of their checks. Bad header values are fatal and store
// nothing, whereas bad counts elsewhere mostly end in a warning. Palette, alpha and histogram
// blocks are owned by the record, and the context holds a second pointer to the same memory, so
// tests compare both sides after a store or a failure. The histogram takes its length from the
// palette, which therefore has to be set first.
struct IhdrCase {
    uint32_t width, height;
    int depth, color, interlace, compression, filter;
    const char *error;
};

// Rows with several bad values pin down the order of the checks. {1, 0, 99, 9, ...} must report
// the zero height although the depth and methods are bad too, and {1, 1000001, 99, ...} must
// report the user limit before the depth. The default limit is 1000000, so 1000001 is the first
// size refused.
TEST_F(InfoTest, HeaderChecksRaiseTheirErrorsInOrder) {
    const IhdrCase cases[] = {
        {0, 1, 8, 0, 0, 0, 0, "Image width or height is zero in IHDR"},
        {1, 0, 99, 9, 9, 9, 9, "Image width or height is zero in IHDR"},
        {1000001, 1, 8, 0, 0, 0, 0, "image size exceeds user limits in IHDR"},
        {1, 1000001, 99, 0, 0, 0, 0, "image size exceeds user limits in IHDR"},
        {1, 1, 3, 0, 0, 0, 0, "Invalid bit depth in IHDR"},
        {1, 1, 0, 0, 0, 0, 0, "Invalid bit depth in IHDR"},
        {1, 1, 8, 1, 0, 0, 0, "Invalid color type in IHDR"},
        {1, 1, 8, 5, 0, 0, 0, "Invalid color type in IHDR"},
        {1, 1, 8, 7, 0, 0, 0, "Invalid color type in IHDR"},
        {1, 1, 8, -1, 0, 0, 0, "Invalid color type in IHDR"},
        {1, 1, 16, 3, 0, 0, 0, "Invalid color type/bit depth combination in IHDR"},
        {1, 1, 4, 2, 0, 0, 0, "Invalid color type/bit depth combination in IHDR"},
        {1, 1, 2, 4, 0, 0, 0, "Invalid color type/bit depth combination in IHDR"},
        {1, 1, 1, 6, 0, 0, 0, "Invalid color type/bit depth combination in IHDR"},
        {1, 1, 8, 0, 2, 0, 0, "Unknown interlace method in IHDR"},
        {1, 1, 8, 0, -1, 0, 0, "Unknown interlace method in IHDR"},
        {1, 1, 8, 0, 0, 1, 0, "Unknown compression method in IHDR"},
        {1, 1, 8, 0, 0, 0, 1, "Unknown filter method in IHDR"},
        {1, 1, 8, 2, 0, 0, 64, "Unknown filter method in IHDR"},  // not permitted
    };
    for (const IhdrCase &c : cases) {
        SCOPED_TRACE(c.error);
        // Captured errors accumulate, so they are cleared for each row to compare against exactly
        // one message.
        cap.errors.clear();
        EXPECT_TRUE(raises(ctx, [&] {
            png_set_IHDR(ctx, info, c.width, c.height, c.depth, c.color, c.interlace,
                         c.compression, c.filter);
        }));
        EXPECT_EQ(cap.errors, std::vector<std::string>{c.error});
        // The record started out zeroed; a width of 0 shows that the checks all ran before
        // anything was stored.
        EXPECT_EQ(info->width, 0u);
    }
    // Raised limits are the caller's to set; sizes of 2^31 stay invalid.
    png_set_user_limits(ctx, 0xFFFFFFFFu, 0xFFFFFFFFu);
    cap.errors.clear();
    // With the user limits at their maximum, 0x80000000 gets past the limit check and reaches the
    // separate check that sizes stay below 2^31.
    EXPECT_TRUE(raises(ctx, [&] { png_set_IHDR(ctx, info, 0x80000000u, 1, 8, 0, 0, 0, 0); }));
    EXPECT_EQ(cap.errors, std::vector<std::string>{"Invalid image size in IHDR"});
}

// Pixel depth is channels times bit depth, and a row is rounded up to whole bytes. Width 10 at 1
// bit gives 10 bits, so 2 bytes; width 5 at 4 bits gives 20 bits, so 3 bytes; width 3 with four
// 16-bit channels gives 3 * 64 / 8 = 24.
TEST_F(InfoTest, HeaderStoresDerivedValues) {
    struct Case {
        uint32_t width;
        int depth, color;
        uint8_t channels, pixel_depth;
        uint32_t rowbytes;
    } cases[] = {
        {10, 1, 0, 1, 1, 2},   {5, 4, 3, 1, 4, 3},    {3, 16, 6, 4, 64, 24},
        {7, 8, 2, 3, 24, 21},  {9, 16, 4, 2, 32, 36}, {1000000, 2, 0, 1, 2, 250000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        png_set_IHDR(ctx, info, c.width, 3, c.depth, c.color, 1, 0, 0);
        EXPECT_EQ(info->channels, c.channels);
        EXPECT_EQ(info->pixel_depth, c.pixel_depth);
        EXPECT_EQ(png_get_rowbytes(ctx, info), c.rowbytes);
        EXPECT_EQ(png_get_channels(ctx, info), c.channels);
        EXPECT_EQ(png_get_interlace_type(ctx, info), 1);
        EXPECT_EQ(png_get_valid(ctx, info, 0xFFFFFFFFu), 0u);  // no valid bit for IHDR
    }
    // The record now holds the last case, width 1000000 at depth 2, since each call replaced the
    // header before it.
    uint32_t w, h;
    int depth, color, interlace, compression, filter;
    EXPECT_EQ(png_get_IHDR(ctx, info, &w, &h, &depth, &color, &interlace, &compression, &filter),
              1u);
    EXPECT_EQ(w, 1000000u);
    EXPECT_EQ(h, 3u);
    EXPECT_EQ(depth, 2);
    EXPECT_EQ(interlace, 1);
    // The colour type output is required: without it the getter reports 0. The interlace,
    // compression and filter outputs may be null, as the next call shows.
    EXPECT_EQ(png_get_IHDR(ctx, info, &w, &h, &depth, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(png_get_IHDR(ctx, info, &w, &h, &depth, &color, nullptr, nullptr, nullptr), 1u);
}

TEST_F(InfoTest, OverwideHeaderWarnsAndHasNoRowSize) {
    // The limit is raised to 2^31 - 1 so that the width gets through to the row size check, which
    // warns instead of failing.
    png_set_user_limits(ctx, 0x7FFFFFFFu, 10);
    png_set_IHDR(ctx, info, 536870783u, 1, 16, 6, 0, 0, 0);
    EXPECT_EQ(cap.warnings,
              std::vector<std::string>{"Width is too large for lumora to process pixels"});
    EXPECT_EQ(info->rowbytes, 0u);
    // This is the widest header that still gets a row size. Four 16-bit channels take 8 bytes a
    // pixel, so the row is 536870782 * 8 = 4294966256 bytes, about a kilobyte short of 2^32. One
    // pixel more and the row size is stored as 0.
    png_set_IHDR(ctx, info, 536870782u, 1, 16, 6, 0, 0, 0);
    EXPECT_EQ(info->rowbytes, 536870782u * 8u);
}

// Filter method 64 needs three things at once: the FILTER_64 permission, colour type 2 or 6, and a
// mode without the signature bit. Each of the last three rows breaks one of them.
TEST_F(InfoTest, IntrapixelFilterOnlyWhenPermittedWithoutSignature) {
    struct Case {
        uint32_t features, mode;
        int color;
        bool accepted;
        bool mng_warning;
    } cases[] = {
        {PNG_MNG_FILTER_64, 0, 2, true, false},
        {PNG_MNG_FILTER_64, 0, 6, true, false},
        {PNG_MNG_FILTER_64, 0, 0, false, false},
        {PNG_MNG_FILTER_64, PNG_MODE_SIGNATURE, 2, false, true},
        {PNG_MNG_EMPTY_PLTE, 0, 2, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.color);
        cap.warnings.clear();
        cap.errors.clear();
        // This call has to replace the permissions, not add to them. If FILTER_64 lingered from
        // the earlier rows, the last row, which grants only EMPTY_PLTE, would be accepted.
        png_permit_mng_features(ctx, c.features);
        ctx->mode = c.mode;
        bool raised = raises(ctx, [&] { png_set_IHDR(ctx, info, 4, 4, 8, c.color, 0, 0, 64); });
        EXPECT_EQ(raised, !c.accepted);
        // The extra warning belongs to the signature case alone; the other refusals come with just
        // the error.
        EXPECT_EQ(warned("MNG features are not allowed in a PNG datastream"), c.mng_warning);
        if (c.accepted) { EXPECT_EQ(png_get_filter_type(ctx, info), 64); }
    }
}

TEST_F(InfoTest, HeaderAccessorChecksWhatItHandsOut) {
    uint32_t w, h;
    int depth, color;
    struct Case {
        uint32_t width, height;
        uint8_t depth, color;
        const char *error;
    } cases[] = {
        {1, 1, 0, 0, "Invalid bit depth"},
        {1, 1, 17, 0, "Invalid bit depth"},
        {1, 1, 8, 7, "Invalid color type"},
        {0x80000000u, 1, 8, 0, "Invalid image width"},
        {0, 1, 8, 0, "Invalid image width"},
        {1, 0, 8, 0, "Invalid image height"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        cap.errors.clear();
        // The fields are written directly because png_set_IHDR would refuse these values, and the
        // getter's own checks are what is under test.
        info->width = c.width;
        info->height = c.height;
        info->bit_depth = c.depth;
        info->color_type = c.color;
        EXPECT_TRUE(raises(ctx, [&] { png_get_IHDR(ctx, info, &w, &h, &depth, &color, 0, 0, 0); }));
        EXPECT_EQ(cap.errors, std::vector<std::string>{c.error});
        EXPECT_EQ(w, c.width);  // stored before the check
    }
    // The width is checked without regard to pixel size: at one byte a pixel this row would fit
    // easily in 32 bits, yet the getter warns. It still returns 1 and hands out the values.
    info->width = 536870783u;
    info->height = 1;
    info->bit_depth = 8;
    info->color_type = 0;
    EXPECT_EQ(png_get_IHDR(ctx, info, &w, &h, &depth, &color, nullptr, nullptr, nullptr), 1u);
    EXPECT_EQ(cap.warnings,
              std::vector<std::string>{"Width too large for lumora to process image data."});
}

TEST_F(InfoTest, PaletteLengthOutsideRangeWarnsOrFails) {
    std::vector<png_palette_color> pal(300, png_palette_color{9, 8, 7});
    info->color_type = PNG_COLOR_TYPE_RGB;
    // 256 entries is the most a palette can have. For a colour type that does not depend on the
    // palette, a bad length is a warning and nothing is stored; with the palette type below, the
    // same lengths are fatal.
    for (int count : {300, 257, -1}) {
        SCOPED_TRACE(count);
        cap.warnings.clear();
        png_set_PLTE(ctx, info, pal.data(), count);
        EXPECT_EQ(cap.warnings, std::vector<std::string>{"Invalid palette length"});
        EXPECT_EQ(info->palette, nullptr);
    }
    info->color_type = PNG_COLOR_TYPE_PALETTE;
    for (int count : {300, -1}) {
        cap.errors.clear();
        EXPECT_TRUE(raises(ctx, [&] { png_set_PLTE(ctx, info, pal.data(), count); }));
        EXPECT_EQ(cap.errors, std::vector<std::string>{"Invalid palette length"});
    }
}

TEST_F(InfoTest, PaletteIsCopiedIntoAFullBlockSharedWithTheContext) {
    png_palette_color pal[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    info->color_type = PNG_COLOR_TYPE_PALETTE;
    png_set_PLTE(ctx, info, pal, 3);
    // The source has {7, 8, 9} as its third entry and so did the first block. Reading 0 there
    // afterwards proves that the new block was cleared and that just two entries were copied.
    // TearDown would notice if the first block had not been released.
    png_set_PLTE(ctx, info, pal, 2);  // replaces the first block
    png_palette_color *got = nullptr;
    int count = 0;
    ASSERT_EQ(png_get_PLTE(ctx, info, &got, &count), PNG_VALID_PLTE);
    EXPECT_NE(got, pal);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(got[1].blue, 6);
    EXPECT_EQ(got[2].red, 0);    // beyond the count: cleared
    EXPECT_EQ(got[255].red, 0);  // the block holds 256 entries
    EXPECT_EQ(ctx->palette, got);
    EXPECT_EQ(ctx->palette_entries, 2);
    EXPECT_TRUE(info->owned_data & PNG_OWN_PLTE);
    png_set_PLTE(ctx, info, nullptr, 0);  // an empty palette is allowed
    EXPECT_EQ(info->palette_entries, 0);
}

// The setter gives up the old palette before it allocates the new one, so a failure loses both.
// The context's pointer must be null as well, or it would refer to the released block.
TEST_F(InfoTest, PaletteAllocationFailureIsFatalAndLeavesNothing) {
    png_palette_color pal[1] = {{1, 2, 3}};
    png_set_PLTE(ctx, info, pal, 1);
    fail_in(0);
    EXPECT_TRUE(raises(ctx, [&] { png_set_PLTE(ctx, info, pal, 1); }));
    EXPECT_EQ(cap.errors, std::vector<std::string>{"Out of Memory!"});
    EXPECT_EQ(info->palette, nullptr);
    EXPECT_EQ(ctx->palette, nullptr);
}

TEST_F(InfoTest, TransparencyCountsAndOutputs) {
    png_color_value color{0, 1, 2, 3, 4};
    info->color_type = PNG_COLOR_TYPE_RGB;
    // The count passed is 0, but for a non-palette image a colour value counts as one entry, so 1
    // is stored.
    png_set_tRNS(ctx, info, nullptr, 0, &color);
    EXPECT_EQ(info->transparency_count, 1);
    int count = 0;
    EXPECT_EQ(png_get_tRNS(ctx, info, nullptr, &count, nullptr), PNG_VALID_tRNS);
    EXPECT_EQ(count, 1);
    // A non-null starting value shows that the getter really writes null when there is no alpha
    // table.
    unsigned char *alpha = reinterpret_cast<unsigned char *>(1);
    png_color_value *pc = nullptr;
    EXPECT_EQ(png_get_tRNS(ctx, info, &alpha, nullptr, &pc), PNG_VALID_tRNS);
    EXPECT_EQ(alpha, nullptr);
    EXPECT_EQ(pc->blue, 3);
    // Alpha alone yields nothing for an RGB image, so the result is 0 although transparency is
    // stored.
    EXPECT_EQ(png_get_tRNS(ctx, info, &alpha, nullptr, nullptr), 0u);

    info->color_type = PNG_COLOR_TYPE_PALETTE;
    const unsigned char values[3] = {10, 20, 30};
    png_set_tRNS(ctx, info, values, 3, nullptr);
    png_set_tRNS(ctx, info, values, 2, nullptr);  // replaces the first block
    EXPECT_EQ(png_get_tRNS(ctx, info, &alpha, &count, nullptr), PNG_VALID_tRNS);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(alpha[1], 20);
    // The index is past the count of 2. The 0 shows a cleared block, as the first one held 30
    // here.
    EXPECT_EQ(alpha[2], 0);
    EXPECT_EQ(alpha, ctx->trans_alpha);
    EXPECT_EQ(png_get_tRNS(ctx, info, nullptr, nullptr, &pc), 0u);  // colour does not count
}

TEST_F(InfoTest, TransparencyCountOutsideTheBlockIsRefused) {
    std::vector<unsigned char> values(300, 7);
    // These counts are refused with a warning whatever follows, and the record keeps neither a
    // block nor the valid bit; 256 below is the largest count accepted.
    for (int count : {257, 300, -1}) {
        SCOPED_TRACE(count);
        cap.warnings.clear();
        png_set_tRNS(ctx, info, values.data(), count, nullptr);
        EXPECT_EQ(cap.warnings,
                  std::vector<std::string>{"Ignoring tRNS with an invalid entry count"});
        EXPECT_FALSE(info->valid & PNG_VALID_tRNS);
        EXPECT_EQ(info->trans_alpha, nullptr);
    }
    png_set_tRNS(ctx, info, values.data(), 256, nullptr);
    EXPECT_EQ(info->transparency_count, 256);
}

TEST_F(InfoTest, HistogramNeedsAPaletteAndWarnsWithoutMemory) {
    uint16_t freq[4] = {1, 2, 3, 4};
    // The call carries no count. The length comes from the record's palette, which is still empty,
    // so there is nothing to size the block by.
    png_set_hIST(ctx, info, freq);
    EXPECT_EQ(cap.warnings,
              std::vector<std::string>{"Invalid palette size, hIST allocation skipped."});
    png_palette_color pal[4] = {};
    info->color_type = PNG_COLOR_TYPE_PALETTE;
    png_set_PLTE(ctx, info, pal, 4);
    png_set_hIST(ctx, info, freq);
    uint16_t *got = nullptr;
    ASSERT_EQ(png_get_hIST(ctx, info, &got), PNG_VALID_hIST);
    EXPECT_EQ(got[3], 4);
    EXPECT_EQ(got, ctx->histogram);

    cap.warnings.clear();
    // The stored histogram is dropped before the new block is requested. After the failure the
    // getter returns 0 and the context no longer points at the old block.
    fail_in(0);
    png_set_hIST(ctx, info, freq);
    EXPECT_EQ(cap.warnings, std::vector<std::string>{"Insufficient memory for hIST chunk data."});
    EXPECT_EQ(png_get_hIST(ctx, info, &got), 0u);
    EXPECT_EQ(ctx->histogram, nullptr);
}

}  // namespace
}  // namespace lumora_test
