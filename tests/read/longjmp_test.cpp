// A read callback that leaves by an error at every byte offset of a few
// files: wherever png_read_info is interrupted, destroying the context
// afterwards releases everything.
#include "tests/common/decode.h"
#include "tests/read/stream.h"

using namespace lumora_test;

namespace {

// Interrupts png_read_info at every offset until it completes; returns the
// number of interrupted runs.
size_t interrupt_everywhere(const Bytes &file, bool keep_unknown) {
    size_t interrupted = 0;
    for (size_t cut = 0; cut <= file.size(); ++cut) {
        Capture cap;
        AllocCounter alloc;
        png_struct *ctx = new_context(&cap, &alloc);
        png_info *info = png_create_info_struct(ctx);
        CutSource src{&file, 0, cut};
        png_set_read_fn(ctx, &src, cut_read);
        if (keep_unknown) png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_IF_SAFE, nullptr, 0);
        bool raised = raises(ctx, [&] { png_read_info(ctx, info); });
        png_destroy_read_struct(&ctx, &info, nullptr);
        EXPECT_EQ(alloc.live, 0) << "cut at " << cut;
        if (!raised) break;
        EXPECT_EQ(cap.errors, std::vector<std::string>{"cut"}) << "cut at " << cut;
        ++interrupted;
    }
    return interrupted;
}

TEST(LongJump, ReadCallbackLeavingAtEveryOffset) {
    EXPECT_GT(interrupt_everywhere(rich_file(), true), 300u);
    if (!corpus_available()) GTEST_SKIP() << "corpus not available";
    for (const char *name : {"ctzn0g04.png", "ch1n3p04.png", "ps2n2c16.png", "tbbn3p08.png",
                             "cten0g04.png", "ccwn3p08.png"}) {
        SCOPED_TRACE(name);
        Bytes file = read_file(corpus_path(std::string("pngsuite/") + name));
        ASSERT_FALSE(file.empty());
        EXPECT_GT(interrupt_everywhere(file, true), 40u);
    }
}

}  // namespace
