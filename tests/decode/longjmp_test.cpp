// A read callback that leaves by an error at every byte offset of a whole
// decode (header, transformations, every row of every pass, the chunks
// after the image data): wherever the decode is interrupted, destroying the
// context releases everything, and the error is the callback's own.
#include "tests/common/decode.h"
#include "tests/common/png_encode.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace lumora_test;

namespace {

// Everything a run touches after its recovery point is armed.
struct Run {
    Capture cap;
    AllocCounter alloc;
    CutSource src{};
    png_struct *ctx = nullptr;
    png_info *info = nullptr;
    std::vector<unsigned char> pixels;
    std::vector<unsigned char *> rows;
};

void decode_all(Run *run, bool transform) {
    png_struct *ctx = run->ctx;
    png_read_info(ctx, run->info);
    if (transform) {
        png_set_expand(ctx);
        png_set_strip_16(ctx);
        png_set_gray_to_rgb(ctx);
        png_set_gamma(ctx, 2.2, 0.45455);
        png_set_add_alpha(ctx, 0xff, PNG_FILLER_TRAILING);
    }
    png_set_interlace_handling(ctx);
    png_read_update_info(ctx, run->info);
    const uint32_t rowbytes = png_get_rowbytes(ctx, run->info);
    const uint32_t height = png_get_image_height(ctx, run->info);
    run->pixels.assign(size_t(rowbytes) * height, 0);
    for (uint32_t y = 0; y < height; ++y) run->rows.push_back(&run->pixels[size_t(y) * rowbytes]);
    png_read_image(ctx, run->rows.data());
    png_read_end(ctx, run->info);
}

// Interrupts the decode at every offset until it completes; returns the
// number of interrupted runs.
size_t interrupt_everywhere(const std::vector<unsigned char> &file, bool transform) {
    size_t interrupted = 0;
    for (size_t cut = 0; cut <= file.size(); ++cut) {
        Run run;
        run.src = CutSource{&file, 0, cut};
        run.ctx = png_create_read_struct_2(PNG_LUMORA_VER_STRING, &run.cap, capture_error,
                                           capture_warning, &run.alloc, counting_malloc,
                                           counting_free);
        run.info = png_create_info_struct(run.ctx);
        png_set_read_fn(run.ctx, &run.src, cut_read);
        png_set_keep_unknown_chunks(run.ctx, PNG_CHUNK_KEEP_IF_SAFE, nullptr, 0);
        const bool raised = raises(run.ctx, [&] { decode_all(&run, transform); });
        png_destroy_read_struct(&run.ctx, &run.info, nullptr);
        EXPECT_EQ(run.alloc.live, 0) << "cut at " << cut;
        if (!raised) break;
        EXPECT_EQ(run.cap.errors, std::vector<std::string>{"cut"}) << "cut at " << cut;
        ++interrupted;
    }
    return interrupted;
}

TEST(DecodeLongJump, ReadCallbackLeavingAtEveryOffset) {
    // Generated: interlaced 16-bit gray with tRNS, the image data in small
    // IDAT chunks with bytes after the stream.
    ImageSpec s;
    s.width = 11;
    s.height = 9;
    s.bit_depth = 16;
    s.color_type = 0;
    s.interlace = 1;
    s.trns = true;
    s.idat_chunk = 37;
    s.after_stream = {9, 9, 9};
    const auto generated = encode_png(s);
    for (bool transform : {false, true}) {
        EXPECT_EQ(interrupt_everywhere(generated, transform), generated.size()) << transform;
    }
    if (!corpus_available()) GTEST_SKIP() << "corpus not available";
    for (const char *name : {"basi3p02.png", "tbrn2c08.png", "ct1n0g04.png", "basi6a16.png"}) {
        SCOPED_TRACE(name);
        const auto file = read_file(corpus_path(std::string("pngsuite/") + name));
        ASSERT_FALSE(file.empty());
        for (bool transform : {false, true}) {
            EXPECT_EQ(interrupt_everywhere(file, transform), file.size()) << transform;
        }
    }
}

}  // namespace
