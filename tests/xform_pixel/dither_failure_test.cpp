// An allocation that fails fatally ("Out of Memory!") at any point of a
// palette reduction leaves nothing behind once the context is destroyed:
// every table the reduction held is reachable from the context.
#include "tests/common/fixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lumora_test;

namespace {

TEST(DitherFailure, EveryAllocationFailingFatallyLeaksNothing) {
    for (int full : {0, 1}) {
        bool completed = false;
        for (long n = 0; !completed && n < 200; ++n) {
            SCOPED_TRACE(::testing::Message() << "full " << full << " failing allocation " << n);
            Capture cap;
            AllocCounter alloc;
            png_struct *ctx = new_context(&cap, &alloc);
            std::vector<png_palette_color> pal(40);
            for (int i = 0; i < 40; ++i) {
                pal[i] = {static_cast<uint8_t>(i * 6), static_cast<uint8_t>(255 - i * 5),
                          static_cast<uint8_t>(i * 13 % 256)};
            }
            alloc.fail_at = alloc.calls + n;
            alloc.fail_once = true;
            const bool raised = raises(ctx, [&] { png_set_dither(ctx, pal.data(), 40, 7, nullptr, full); });
            completed = !raised;
            if (raised) {
                EXPECT_EQ(cap.errors, std::vector<std::string>{"Out of Memory!"});
            }
            free_context(ctx);
            EXPECT_EQ(alloc.live, 0);
        }
        EXPECT_TRUE(completed);
    }
}

}  // namespace
