// Whole writes under failure: every allocation failing in turn, and the
// write callback jumping out at every call, release everything the write
// context held (the keyword copies, the compressed text and profile, the
// row buffers and the stream).
#include "tests/write_stream/write_support.h"

#include <gtest/gtest.h>

#include <csetjmp>

using namespace write_test;

namespace {

// An interlaced RGBA image with every chunk that allocates while it is
// written: text (plain and compressed), a profile, a suggested palette,
// calibration and unknown chunks; written through png_write_png with
// requests.
struct Scene {
    static constexpr uint32_t kWidth = 21, kHeight = 13;
    Bytes pixels;
    std::vector<unsigned char *> rows;
    Scene() : pixels(kWidth * kHeight * 4) {
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 37 >> 3);
        for (uint32_t y = 0; y < kHeight; ++y) rows.push_back(&pixels[y * kWidth * 4]);
    }
    void fill(png_struct *ctx, png_info *info) {
        png_set_IHDR(ctx, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, 1, 0, 0);
        png_text_entry text[2] = {{PNG_TEXT_PLAIN, const_cast<char *>(" Title "), const_cast<char *>("t"), 1},
                                  {PNG_TEXT_DEFLATE, const_cast<char *>("Comment"),
                                   const_cast<char *>("a comment long enough to compress"), 33}};
        png_set_text(ctx, info, text, 2);
        Bytes profile(300, 7);
        png_set_iCCP(ctx, info, "icc", 0, profile.data(), static_cast<uint32_t>(profile.size()));
        png_suggested_color e[2] = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}};
        png_suggested_palette sp{const_cast<char *>("pal"), 8, e, 2};
        png_set_sPLT(ctx, info, &sp, 1);
        const char *params[2] = {"1", "2"};
        png_set_pCAL(ctx, info, "cal", 0, 9, 0, 2, "u", params);
        png_unknown_record u[2] = {{"prVt", const_cast<unsigned char *>((const unsigned char *)"xy"), 2, 0},
                                   {"laTe", nullptr, 0, PNG_MODE_AFTER_IDAT}};
        png_set_unknown_chunks(ctx, info, u, 2);
        png_set_unknown_chunk_location(ctx, info, 1, PNG_MODE_AFTER_IDAT);
        png_set_rows(ctx, info, rows.data());
    }
};

bool write_scene(png_struct *ctx, png_info *info) {
    if (setjmp(png_jmpbuf(ctx))) return false;
    png_set_flush(ctx, 5);
    png_write_png(ctx, info, PNG_TF_SWAP_ALPHA | PNG_TF_BGR, nullptr);
    return true;
}

// One whole write; the allocation and write-call counts of the write.
struct Outcome {
    bool ok;
    long allocations, writes;
};

Outcome run(long fail_allocation, long jump_at_write) {
    Scene scene;
    lumora_test::Capture capture;
    lumora_test::AllocCounter alloc;
    Sink sink;
    png_struct *ctx = new_writer(&capture, &sink, &alloc);
    EXPECT_NE(ctx, nullptr);
    png_info *info = png_create_info_struct(ctx);
    scene.fill(ctx, info);
    const long before = alloc.calls;
    if (fail_allocation >= 0) alloc.fail_at = before + fail_allocation;
    sink.jump_at = jump_at_write;
    const bool ok = write_scene(ctx, info);
    const Outcome out{ok, alloc.calls - before, sink.calls};
    alloc.fail_at = -1;
    png_destroy_write_struct(&ctx, &info);
    EXPECT_EQ(alloc.live, 0) << "allocation " << fail_allocation << ", write " << jump_at_write;
    return out;
}

TEST(WriteFailure, EveryAllocationFailingInTurnFreesEverything) {
    const Outcome clean = run(-1, -1);
    ASSERT_TRUE(clean.ok);
    ASSERT_GT(clean.allocations, 0);
    for (long i = 0; i < clean.allocations; ++i) run(i, -1);
}

TEST(WriteFailure, JumpOutOfEveryWriteCallFreesEverything) {
    const Outcome clean = run(-1, -1);
    ASSERT_TRUE(clean.ok);
    for (long i = 0; i < clean.writes; ++i) EXPECT_FALSE(run(-1, i).ok) << "write " << i;
}

}  // namespace
