// Shared support of the information record tests: a context and record on
// the counting allocator, a check of the record's invariants, and a sweep
// that fails each allocation of an operation in turn.
#ifndef LUMORA_TESTS_INFO_FIXTURE_H
#define LUMORA_TESTS_INFO_FIXTURE_H

#include "tests/common/fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace lumora_test {

// A context and an information record on the counting allocator; at the end
// everything must have been released.
class InfoTest : public ::testing::Test {
protected:
    Capture cap;
    AllocCounter alloc;
    png_struct *ctx = nullptr;
    png_info *info = nullptr;

    void SetUp() override {
        ctx = new_context(&cap, &alloc);
        ASSERT_NE(ctx, nullptr);
        info = png_create_info_struct(ctx);
        ASSERT_NE(info, nullptr);
    }
    void TearDown() override {
        png_destroy_info_struct(ctx, &info);
        free_context(ctx);
        EXPECT_EQ(alloc.live, 0) << "blocks left allocated";
    }

    // Fails only the allocation `n` calls from now.
    void fail_in(long n) {
        alloc.fail_at = alloc.calls + n;
        alloc.fail_once = true;
    }
    bool warned(const std::string &text) const {
        for (const auto &w : cap.warnings)
            if (w == text) return true;
        return false;
    }
};

// The structural invariants of a record: counts match arrays, and items
// without data say so.
inline void expect_consistent(const png_struct *ctx, const png_info *info) {
    if (info->text == nullptr) {
        EXPECT_EQ(info->text_count, 0);
        EXPECT_EQ(info->text_capacity, 0);
    }
    EXPECT_LE(info->text_count, info->text_capacity);
    for (int i = 0; i < info->text_count; ++i) {
        const png_text_entry &e = info->text[i];
        if (e.key == nullptr) {
            EXPECT_EQ(e.text, nullptr);
        } else {
            EXPECT_EQ(e.text, e.key + std::strlen(e.key) + 1);
        }
    }
    for (uint32_t i = 0; i < info->unknown_chunk_count; ++i) {
        EXPECT_EQ(info->unknown_chunks[i].data == nullptr, info->unknown_chunks[i].size == 0);
    }
    if (info->unknown_chunks == nullptr) { EXPECT_EQ(info->unknown_chunk_count, 0u); }
    if (info->splt_palettes == nullptr) { EXPECT_EQ(info->splt_palette_count, 0u); }
    for (uint32_t i = 0; i < info->splt_palette_count; ++i) {
        if (info->splt_palettes[i].entries == nullptr) {
            EXPECT_EQ(info->splt_palettes[i].entry_count, 0);
        }
    }
    if (info->pcal_params != nullptr) {
        EXPECT_EQ(info->pcal_params[info->pcal_param_count], nullptr);
    }
    if (ctx->palette != nullptr) { EXPECT_EQ(ctx->palette, info->palette); }
    if (ctx->trans_alpha != nullptr) { EXPECT_EQ(ctx->trans_alpha, info->trans_alpha); }
    if (ctx->histogram != nullptr) { EXPECT_EQ(ctx->histogram, info->histogram); }
}

// For n = 0, 1, ...: a fresh context and record, prep(ctx, info), then op
// with its nth allocation failing; check(ctx, info, cap, raised, failed)
// inspects the result (failed: op reached the failing allocation); then the
// record is destroyed and nothing may remain allocated.
// Ends once op completes without reaching the failing allocation.
template <class Prep, class Op, class Check>
void sweep_failures(Prep prep, Op op, Check check) {
    for (long n = 0; n < 10000; ++n) {
        Capture cap;
        AllocCounter alloc;
        png_struct *ctx = new_context(&cap, &alloc);
        png_info *info = png_create_info_struct(ctx);
        prep(ctx, info);
        const long base = alloc.calls;
        alloc.fail_at = base + n;
        alloc.fail_once = true;
        const bool raised = raises(ctx, [&] { op(ctx, info); });
        const long used = alloc.calls - base;
        alloc.fail_at = -1;
        SCOPED_TRACE("failing allocation " + std::to_string(n));
        expect_consistent(ctx, info);
        check(ctx, info, cap, raised, used > n);
        png_destroy_info_struct(ctx, &info);
        free_context(ctx);
        EXPECT_EQ(alloc.live, 0) << "failing allocation " << n;
        if (used <= n) break;
    }
}

}  // namespace lumora_test

#endif
