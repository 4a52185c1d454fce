// The trailing 8-bit filler as the pipeline runs it (vector blocks and the
// plain loop for the rest) against the plain loop alone: gray and RGB, in
// place and into another row, every width around the block sizes.
#include "transform/filler.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using lumora::xform_pixel::add_trailing_filler8;
using lumora::xform_pixel::add_trailing_filler8_plain;

TEST(TrailingFiller8, DispatchedMatchesPlainLoop) {
    std::mt19937 rng(7);
    std::vector<uint32_t> widths;
    for (uint32_t w = 0; w <= 80; ++w) widths.push_back(w);
    widths.push_back(1001);
    for (unsigned channels : {1u, 3u}) {
        for (bool in_place : {true, false}) {
            for (uint32_t width : widths) {
                SCOPED_TRACE("channels " + std::to_string(channels) + " width " +
                             std::to_string(width) + (in_place ? " in place" : " into"));
                // Room for the widened row and a guard; the input row is
                // followed by one readable byte, as the callers guarantee.
                const size_t in_bytes = size_t{width} * channels;
                const size_t out_bytes = size_t{width} * (channels + 1) + 32;
                std::vector<unsigned char> src(in_place ? out_bytes : in_bytes + 1);
                for (auto &b : src) b = static_cast<unsigned char>(rng());
                const auto filler = static_cast<unsigned char>(rng());
                std::vector<unsigned char> want = in_place ? src : std::vector<unsigned char>(out_bytes, 0x5a);
                std::vector<unsigned char> got = want;
                if (in_place) {
                    add_trailing_filler8_plain(want.data(), want.data(), width, channels, filler);
                    add_trailing_filler8(got.data(), got.data(), width, channels, filler);
                } else {
                    add_trailing_filler8_plain(src.data(), want.data(), width, channels, filler);
                    add_trailing_filler8(src.data(), got.data(), width, channels, filler);
                }
                ASSERT_EQ(got, want);
            }
        }
    }
}

}  // namespace
