// Running out of memory at any allocation of a whole decode (creation,
// chunk data, transformation tables, row buffers, zlib's state, the own
// inflater's state) ends in an error or a NULL context, never a crash, and
// leaves nothing allocated; through png_read_image and the png_read_row
// loop.
#include "tests/common/decode.h"
#include "tests/common/png_encode.h"

#include <gtest/gtest.h>

using namespace lumora_test;

namespace {

void fail_at_every_allocation(const std::vector<unsigned char> &file, Mode mode, Via via) {
    bool completed = false;
    for (long n = 0; !completed && n < 400; ++n) {
        SCOPED_TRACE(::testing::Message() << "allocations from " << n << " fail");
        AllocCounter alloc;
        alloc.fail_at = n;
        Decoded d = decode_png(file, mode, via, &alloc);
        EXPECT_EQ(alloc.live, 0);
        completed = d.ok;
        if (!d.ok) {
            EXPECT_FALSE(d.error.empty());
        }
    }
    EXPECT_TRUE(completed);
}

TEST(AllocationFailure, EveryAllocationOfAWholeDecode) {
    ImageSpec s;
    s.width = 9;
    s.height = 7;
    s.color_type = 3;
    s.bit_depth = 4;
    s.interlace = 1;
    s.trns = true;
    s.bkgd = true;
    s.sbit = true;
    const auto generated = encode_png(s);
    for (Mode mode : {Mode::Raw, Mode::Rgba8}) {
        for (Via via : {Via::Image, Via::Rows}) fail_at_every_allocation(generated, mode, via);
    }
    if (!corpus_available()) GTEST_SKIP() << "corpus not available";
    for (const char *name : {"ctzn0g04.png", "basi0g16.png", "ps2n2c16.png", "tbrn2c08.png"}) {
        SCOPED_TRACE(name);
        const auto file = read_file(corpus_path(std::string("pngsuite/") + name));
        for (Mode mode : {Mode::Raw, Mode::Rgba8}) {
            for (Via via : {Via::Image, Via::Rows}) fail_at_every_allocation(file, mode, via);
        }
    }
}

}  // namespace
