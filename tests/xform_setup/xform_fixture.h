// A context set up by hand as the header chunks would leave it, with a
// palette, transparency and a row buffer owned by the test, for running the
// read transformation preparation and pipeline on single rows.
#ifndef LUMORA_TESTS_XFORM_SETUP_XFORM_FIXTURE_H
#define LUMORA_TESTS_XFORM_SETUP_XFORM_FIXTURE_H

#include "core/priv.h"
#include "tests/common/fixture.h"
#include "transform/read_pipeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace lumora_test {

inline unsigned channels_for(unsigned color_type) {
    switch (color_type) {
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;
    }
}

struct XformContext {
    Capture capture;
    AllocCounter alloc;
    png_struct *ctx = nullptr;
    std::vector<png_palette_color> palette = std::vector<png_palette_color>(256);
    std::vector<uint8_t> trans_alpha = std::vector<uint8_t>(256, 255);
    std::vector<unsigned char> buffer;

    XformContext() {
        ctx = new_context(&capture, &alloc);
        ctx->gray_weight_red = 6968;
        ctx->gray_weight_green = 23434;
        ctx->gray_weight_blue = 2366;
        for (int i = 0; i < 256; ++i) {
            palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                          static_cast<uint8_t>(i * 7)};
        }
    }
    ~XformContext() {
        // What preparation allocated goes with the pipeline state; the
        // palette, tRNS and row buffer belong to the test.
        lumora::xform::release_read_transform_state(ctx);
        ctx->palette = nullptr;
        ctx->trans_alpha = nullptr;
        ctx->row_buffer = nullptr;
        free_context(ctx);
        EXPECT_EQ(alloc.live, 0) << "memory left behind";
    }
    XformContext(const XformContext &) = delete;
    XformContext &operator=(const XformContext &) = delete;

    // The image header as IHDR (and PLTE for palette images) leave it.
    void header(unsigned color_type, unsigned bit_depth, uint32_t width) {
        ctx->color_type = static_cast<uint8_t>(color_type);
        ctx->bit_depth = static_cast<uint8_t>(bit_depth);
        ctx->channels = static_cast<uint8_t>(channels_for(color_type));
        ctx->pixel_depth = static_cast<uint8_t>(ctx->channels * bit_depth);
        ctx->width = width;
        ctx->height = 1;
        ctx->rowbytes = lumora::row_bytes32(width, ctx->pixel_depth);
        if (color_type == PNG_COLOR_TYPE_PALETTE) {
            ctx->palette = palette.data();
            ctx->palette_entries = 256;
        }
    }
    // tRNS of a palette image: the first alphas.count() entries.
    void palette_trns(std::vector<uint8_t> alphas) {
        for (size_t i = 0; i < alphas.size(); ++i) trans_alpha[i] = alphas[i];
        ctx->trans_alpha = trans_alpha.data();
        ctx->transparency_count = static_cast<uint16_t>(alphas.size());
    }
    // tRNS of a gray or RGB image.
    void color_trns(uint16_t gray, uint16_t red, uint16_t green, uint16_t blue) {
        ctx->trans_color = {0, red, green, blue, gray};
        ctx->transparency_count = 1;
    }

    // Preparation under a recovery point; false when it raised an error.
    bool prepare() {
        return !raises(ctx, [&] { png_init_read_transformations(ctx); });
    }

    // Runs the pipeline on one row of file pixels, in a buffer exactly as
    // large as the sizing function says (the sanitizers catch any step that
    // writes beyond it).  False when the pipeline raised an error.
    bool run_row(const std::vector<unsigned char> &pixels) {
        const unsigned depth = lumora::xform::max_pixel_depth(ctx);
        const size_t size = 1 + lumora::row_bytes64(ctx->width, depth);
        buffer.assign(size, 0);
        EXPECT_GE(size - 1, pixels.size());
        std::copy(pixels.begin(), pixels.end(), buffer.begin() + 1);
        ctx->row_buffer = buffer.data();
        ctx->row_info.width = ctx->width;
        ctx->row_info.color_type = ctx->color_type;
        ctx->row_info.bit_depth = ctx->bit_depth;
        ctx->row_info.channels = ctx->channels;
        ctx->row_info.pixel_depth = ctx->pixel_depth;
        ctx->row_info.rowbytes = ctx->rowbytes;
        return !raises(ctx, [&] { png_do_read_transformations(ctx); });
    }
    // The row after run_row, as the row description says it is.
    std::vector<unsigned char> row() const {
        return std::vector<unsigned char>(buffer.begin() + 1,
                                          buffer.begin() + 1 + ctx->row_info.rowbytes);
    }
};

}  // namespace lumora_test

#endif
