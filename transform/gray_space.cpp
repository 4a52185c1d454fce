// Replacement linear tables for rgb-to-gray (see gray_space.h).
#include "transform/gray_space.h"

#include "core/priv.h"
#include "transform/prepare_math.h"

namespace lumora::xform {

namespace {

// Representative low byte of 16-bit sub-table i is (i * kShiftBase[shift])
// >> 4, as for the gamma tables these stand in for.
constexpr uint32_t kShiftBase[9] = {0x10, 0x21, 0x42, 0x84, 0x110, 0x248, 0x550, 0xff0, 0x00};

void fill8(uint8_t *table, double exponent) {
    for (uint32_t i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(scale_pow(i, 255, exponent));
}

// Entry j of sub-table i stands for the sample with high byte j and low byte base. At shift 5 the
// 8 sub-tables take low bytes 0, 36, 73 and so on up to 255, so the last sample is exactly 65535.
void fill16(uint16_t **tables, uint32_t n, int shift, double exponent) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t base = (i * kShiftBase[shift]) >> 4;
        for (uint32_t j = 0; j < 256; ++j) {
            tables[i][j] = static_cast<uint16_t>(scale_pow(base + 256 * j, 65535, exponent));
        }
    }
}

}  // namespace

// Old tables go first, so each early return below leaves the context with no replacement tables
// rather than stale ones.
void build_gray_space_tables(png_struct *ctx) {
    free_gray_space_tables(ctx);
    if ((ctx->transformations & PNG_XFORM_RGB_TO_GRAY) == 0) return;

    const bool palette = ctx->color_type == PNG_COLOR_TYPE_PALETTE;
    const bool linear8 = ctx->gamma_to_linear != nullptr && ctx->gamma_from_linear != nullptr;
    const bool linear16 = ctx->gamma_16_to_linear != nullptr &&
                          ctx->gamma_16_from_linear != nullptr && ctx->bit_depth == 16;
    const int shift = ctx->gamma_shift;
    const uint32_t n = linear16 ? ctx->lumora_gamma16_count : 0;
    // The shift indexes the nine entries of kShiftBase, and n must match it, since both size the
    // block and bound the fills.
    if (linear16 && (shift < 0 || shift > 8 || n != (1u << (8 - shift)))) return;
    if (!linear8 && !linear16) return;

    // One block: the 16-bit sub-table pointers, their entries, then one
    // 8-bit table.
    const uint32_t pointers = n * static_cast<uint32_t>(sizeof(uint16_t *));
    const uint32_t entries = n * 256 * static_cast<uint32_t>(sizeof(uint16_t));
    // Pointers lead, then 16-bit entries, then bytes, so each part stays aligned. With n at most
    // 256 the sum fits 32 bits.
    const uint32_t size = pointers + entries + (linear8 ? 256 : 0);
    auto *block = static_cast<unsigned char *>(png_malloc(ctx, size));
    if (block == nullptr) return;
    ctx->lumora_gray_space_block = block;

    // gamma_to_linear raises to 1 / file_gamma, so raising to file_gamma undoes it: 0.5 takes a
    // linear 0.25 back to 0.5.
    const double file_gamma = ctx->file_gamma;
    if (linear16) {
        auto **tables = reinterpret_cast<uint16_t **>(block);
        auto *first = reinterpret_cast<uint16_t *>(block + pointers);
        for (uint32_t i = 0; i < n; ++i) tables[i] = first + size_t{i} * 256;
        // Linear light back to the file's space.
        fill16(tables, n, shift, file_gamma);
        ctx->lumora_gray_16_from_linear = tables;
    }
    if (linear8) {
        uint8_t *table = block + pointers + entries;
        // A palette image replaces the table into linear light, others the one out of it; the
        // pointer not set stays null.
        if (palette) {
            // Display space (the corrected palette) to linear light.
            fill8(table, display_gamma_in_effect(ctx));
            ctx->lumora_gray_to_linear = table;
        } else {
            fill8(table, file_gamma);
            ctx->lumora_gray_from_linear = table;
        }
    }
}

// The three table pointers point into the one block, so a single free releases them all and they
// must be cleared with it.
void free_gray_space_tables(png_struct *ctx) {
    png_free(ctx, ctx->lumora_gray_space_block);
    ctx->lumora_gray_space_block = nullptr;
    ctx->lumora_gray_to_linear = nullptr;
    ctx->lumora_gray_from_linear = nullptr;
    ctx->lumora_gray_16_from_linear = nullptr;
}

}  // namespace lumora::xform
