// Fuzz target: one input is decoded once, with a set of read transformations
// and through either the whole-image loop (png_read_image) or the row-by-row
// loop (png_read_row for every row of every pass), with its CRCs as stored,
// recomputed or ignored, all chosen by the bytes after the datastream (see
// choices.h).  Only the sanitizers judge
// the result.  Built as a libFuzzer target with clang (-DLUMORA_FUZZ=ON),
// and otherwise as a replay program that the test suite runs over the
// corpus.
#include "core/png.h"
#include "tests/common/fuzz_limits.h"
#include "tests/common/memory_source.h"
#include "tests/fuzz/choices.h"

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Input = lumora_test::MemorySource;
using lumora_test::memory_read;

void quiet(png_struct *, const char *) {}
// Leaves for the recovery point at once, so the codec prints no error line.
void leave(png_struct *ctx, const char *) { longjmp(png_jmpbuf(ctx), 1); }

// Read requests, one bit each, taken from the choice bytes.
enum : unsigned {
    kExpand = 1u << 0, kStrip16 = 1u << 1, kGrayToRgb = 1u << 2, kFiller = 1u << 3,
    kGamma = 1u << 4, kBackground = 1u << 5, kRgbToGray = 1u << 6, kPacking = 1u << 7,
    kSwap = 1u << 8, kBgr = 1u << 9, kInvertMono = 1u << 10, kSwapAlpha = 1u << 11,
    kInvertAlpha = 1u << 12, kStripAlpha = 1u << 13, kPackswap = 1u << 14, kShift = 1u << 15,
};

void request(png_struct *ctx, png_info *info, unsigned r, unsigned detail) {
    if (r & kExpand) png_set_expand(ctx);
    if (r & kStrip16) png_set_strip_16(ctx);
    if (r & kGrayToRgb) png_set_gray_to_rgb(ctx);
    if (r & kFiller) {
        const int where = (detail & 1) ? PNG_FILLER_LEADING : PNG_FILLER_TRAILING;
        if (detail & 2) png_set_add_alpha(ctx, 0xffff, where);
        else png_set_filler(ctx, 0x00ff, where);
    }
    if (r & kGamma) png_set_gamma(ctx, (detail & 4) ? 1.0 : 2.2, (detail & 8) ? 1.0 : 0.45455);
    if (r & kBackground) {
        png_color_value bg = {uint8_t(detail), 120, 60, 30, 90};
        png_set_background(ctx, &bg, int(detail >> 4) % 4, (detail >> 6) & 1, 1.0);
    }
    if (r & kRgbToGray) png_set_rgb_to_gray_fixed(ctx, 1 + int(detail >> 6) % 3, -1, -1);
    if (r & kPacking) png_set_packing(ctx);
    if (r & kSwap) png_set_swap(ctx);
    if (r & kBgr) png_set_bgr(ctx);
    if (r & kInvertMono) png_set_invert_mono(ctx);
    if (r & kSwapAlpha) png_set_swap_alpha(ctx);
    if (r & kInvertAlpha) png_set_invert_alpha(ctx);
    if (r & kStripAlpha) png_set_strip_alpha(ctx);
    if (r & kPackswap) png_set_packswap(ctx);
    png_sig_bits *sig = nullptr;
    if ((r & kShift) && png_get_sBIT(ctx, info, &sig) != 0) png_set_shift(ctx, sig);
}

// What a decode holds after its recovery point is armed, kept in static
// storage so it is well defined after a longjmp.
struct Decode {
    Input in;
    bool whole_image, animation, ignore_crcs;
    unsigned requests, detail;
    png_struct *ctx;
    png_info *info;
    unsigned char *pixels;
    unsigned char **rows;
};

void decode(const uint8_t *original, size_t size) {
    lumora_fuzz::Choices choice = lumora_fuzz::choices_of(original, size);
    static lumora_fuzz::Crcs crcs;
    crcs = lumora_fuzz::crcs_from(&choice);
    static std::vector<uint8_t> input;
    input = lumora_fuzz::input_for(crcs, original, size);
    const uint8_t *data = input.data();
    static Decode d;
    d = Decode{{data, size, 0}, false, false, crcs == lumora_fuzz::Crcs::kIgnored, 0, 0, nullptr, nullptr, nullptr, nullptr};
    const unsigned how = choice.next();
    d.whole_image = (how & 1) != 0;
    d.requests = how >> 1 | choice.next() << 7 | (choice.next() & 1) << 15;
    d.detail = choice.next();
    // Half the inputs read their animation frame by frame.
    d.animation = (choice.next() & 1) != 0;
    d.ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, nullptr, leave, quiet);
    if (d.ctx == nullptr) return;
    d.info = png_create_info_struct(d.ctx);
    if (setjmp(png_jmpbuf(d.ctx))) {
        std::free(d.pixels);
        std::free(d.rows);
        png_destroy_read_struct(&d.ctx, &d.info, nullptr);
        return;
    }
    png_struct *ctx = d.ctx;
    png_set_read_fn(ctx, &d.in, memory_read);
    lumora_test::apply_fuzz_limits(ctx);
    if (d.ignore_crcs) png_set_crc_action(ctx, PNG_CRC_POLICY_IGNORE, PNG_CRC_POLICY_IGNORE);
    png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_IF_SAFE, nullptr, 0);
    if (d.animation) png_set_animation_read(ctx, 1);
    png_read_info(ctx, d.info);
    request(ctx, d.info, d.requests, d.detail);
    const int passes = png_set_interlace_handling(ctx);
    png_read_update_info(ctx, d.info);
    const size_t rowbytes = png_get_rowbytes(ctx, d.info);
    const uint32_t height = png_get_image_height(ctx, d.info);
    if (d.whole_image) {
        d.pixels = static_cast<unsigned char *>(std::calloc(rowbytes * height + 1, 1));
        d.rows = static_cast<unsigned char **>(std::calloc(height + 1, sizeof(unsigned char *)));
        if (d.pixels == nullptr || d.rows == nullptr) png_error(ctx, "out of memory");
        for (uint32_t y = 0; y < height; ++y) d.rows[y] = d.pixels + size_t(y) * rowbytes;
        png_read_image(ctx, d.rows);
    } else {
        d.pixels = static_cast<unsigned char *>(std::calloc(rowbytes + 1, 1));
        if (d.pixels == nullptr) png_error(ctx, "out of memory");
        for (int p = 0; p < passes; ++p) {
            for (uint32_t y = 0; y < height; ++y) png_read_row(ctx, d.pixels, nullptr);
        }
    }
    // Every frame's rows (no taller or wider than the image's) through the
    // same transformations.
    png_frame_record frame;
    while (png_read_frame_head(ctx, d.info, &frame)) {
        if (frame.is_static) continue;
        if (d.whole_image) {
            png_read_image(ctx, d.rows);
        } else {
            for (int p = 0; p < passes; ++p) {
                for (uint32_t y = 0; y < frame.height; ++y) png_read_row(ctx, d.pixels, nullptr);
            }
        }
    }
    png_read_end(ctx, d.info);
    std::free(d.pixels);
    std::free(d.rows);
    d.pixels = nullptr;
    d.rows = nullptr;
    png_destroy_read_struct(&d.ctx, &d.info, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    decode(data, size);
    return 0;
}
