// The C++ animation calls: decode_animation and its iteration, for_each_frame
// with a stop and a thrown exception, and the noexcept form's error.
#include "tests/common/apng_build.h"

#include "image/lumora/image.hpp"

#include <gtest/gtest.h>

using namespace lumora_test;

namespace {

// Builds an 8x6 RGBA animation with a smaller frame in the middle: 3x2 at (4, 3), cleared after it
// is shown, so the last canvas depends on disposal and blending both.
std::vector<uint8_t> three_frames() {
    AnimationSpec a;
    a.image.width = 8;
    a.image.height = 6;
    a.image.color_type = 6;
    a.frames = {whole_frame(a.image, 1), region_frame(3, 2, 4, 3, 1, 1, 2),
                region_frame(8, 6, 0, 0, 0, 1, 3)};
    a.plays = 5;
    return encode_apng(a);
}

TEST(AnimationCxx, DecodeIterateAndVisit) {
    const std::vector<uint8_t> file = three_frames();
    const lumora::Animation anim = lumora::decode_animation(file, lumora::AnimationOptions(lumora::Format::Rgba8));
    EXPECT_EQ(anim.size(), 3u);
    EXPECT_EQ(anim.width(), 8u);
    EXPECT_EQ(anim.plays(), 5u);
    EXPECT_FALSE(anim.broken());
    size_t n = 0;
    for (const lumora::FrameView f : anim) {
        EXPECT_EQ(f.frame.index, n);
        // Images are composed canvases, so the width is 8 even for the frame that is only 3 wide.
        EXPECT_EQ(f.image.width, 8u);
        EXPECT_EQ(f.view().width, 8u);
        ++n;
    }
    EXPECT_EQ(n, 3u);

    // The canvases one at a time are the kept ones.
    size_t seen = 0;
    lumora::for_each_frame(file, [&](const lumora::Frame &frame, const lumora_image &image) {
        // frame.index picks the kept canvas to compare with, and whole buffers are compared, row
        // layout included.
        EXPECT_EQ(std::vector<uint8_t>(image.pixels, image.pixels + image.size),
                  std::vector<uint8_t>(anim[frame.index].image.pixels,
                                       anim[frame.index].image.pixels + anim[frame.index].image.size));
        ++seen;
        // True goes on and false stops, the reverse of the C callback, where 0 goes on.
        return true;
    });
    EXPECT_EQ(seen, 3u);

    // A stop is an IO error; an exception comes back out.
    try {
        lumora::for_each_frame(file, [](const lumora::Frame &, const lumora_image &) { return false; });
        // Reached only if the stop did not throw.
        ADD_FAILURE() << "no error";
    } catch (const lumora::Error &e) {
        EXPECT_EQ(e.status(), lumora::Status::Io);
    }
    // The callback's own exception type must arrive, not a lumora::Error wrapped around it.
    EXPECT_THROW(lumora::for_each_frame(file,
                                        [](const lumora::Frame &, const lumora_image &) -> bool {
                                            throw std::logic_error("from the callback");
                                        }),
                 std::logic_error);

    // Its canvases encode back into an animation of the same canvases.
    std::vector<lumora::Canvas> canvases;
    // Every canvas goes in at full size with its delay; the original regions and blend ops are not
    // passed on, so the encoder's frames may differ while the composed pixels must not.
    for (const lumora::FrameView f : anim) canvases.push_back(lumora::Canvas{f.view(), f.frame.delay_ms});
    const std::vector<uint8_t> again = lumora::encode_animation(canvases, anim.plays());
    const lumora::Animation back = lumora::decode_animation(again, lumora::AnimationOptions(lumora::Format::Rgba8));
    // Ends the test on a mismatch, as the loop indexes both animations by one count.
    ASSERT_EQ(back.size(), anim.size());
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(std::vector<uint8_t>(back[i].image.pixels, back[i].image.pixels + back[i].image.size),
                  std::vector<uint8_t>(anim[i].image.pixels, anim[i].image.pixels + anim[i].image.size));
    }

    // Three bytes are shorter than the 8-byte PNG signature, so the input fails as not being a
    // PNG, and the error comes back in the Result instead of being thrown.
    const std::vector<uint8_t> junk = {1, 2, 3};
    const lumora::Result<lumora::Animation> r = lumora::try_decode_animation(junk);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.status(), lumora::Status::NotPng);
}

}  // namespace
