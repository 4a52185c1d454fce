// The C++ layer: exceptions carrying the status, the noexcept forms,
// move-only ownership.
#include "image/lumora/image.hpp"
#include "tests/common/png_chunks.h"
#include "tests/common/png_encode.h"
#include "tests/image/image_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <type_traits>

using namespace lumora_test;

namespace {

// Checked at compile time. An Image owns its pixels, so a copy would leave two owners of one
// buffer. The nothrow move lets std::vector move images when it grows, and the base class lets a
// handler for std::runtime_error catch the library's errors, which the test of the empty view
// relies on.
static_assert(!std::is_copy_constructible<lumora::Image>::value, "images are move-only");
static_assert(std::is_nothrow_move_constructible<lumora::Image>::value, "");
static_assert(std::is_base_of<std::runtime_error, lumora::Error>::value, "");

// A 12x5 truecolour image, used by most tests below. The strides they expect follow from the
// width: 48 for four bytes a pixel, 36 for three and 12 for one.
std::vector<std::uint8_t> sample() {
    ImageSpec s;
    s.width = 12;
    s.height = 5;
    s.color_type = 2;
    return encode_png(s);
}

TEST(ImageCxx, DecodeEncodeRoundTrip) {
    std::vector<std::uint8_t> file = sample();
    lumora::Image img = lumora::decode(file, lumora::Format::Rgba8);
    EXPECT_EQ(img.width(), 12u);
    EXPECT_EQ(img.stride(), 48u);
    EXPECT_EQ(img.format(), lumora::Format::Rgba8);
    std::vector<std::uint8_t> png = lumora::encode(img.view());
    lumora::Image again = lumora::decode(png, lumora::Format::Rgba8);
    // Fatal, because memcmp reads img.size() bytes from both images and would run past a shorter
    // one.
    ASSERT_EQ(again.size(), img.size());
    EXPECT_EQ(0, std::memcmp(again.data(), img.data(), img.size()));
    lumora::Image moved = std::move(again);
    // Reading `again` after the move is the point here: a moved-from Image must test false, having
    // given up its pixels.
    EXPECT_FALSE(again);
    EXPECT_TRUE(moved);
    EXPECT_EQ(lumora::probe(file).width, 12u);
    lumora::DecodeOptions opts(lumora::Format::Gray8);
    EXPECT_EQ(lumora::decode(file.data(), file.size(), opts).stride(), 12u);
}

TEST(ImageCxx, ErrorsThrowWithTheStatus) {
    std::vector<std::uint8_t> junk = {'n', 'o', 'p', 'e'};
    try {
        lumora::decode(junk);
        // FAIL() returns from the test at once, so a decode that wrongly succeeds is reported here
        // and the handler below is not needed for it.
        FAIL() << "no exception";
    } catch (const lumora::Error &e) {
        EXPECT_EQ(e.status(), lumora::Status::NotPng);
        EXPECT_STREQ(e.what(), "Not a PNG file");
    }
    EXPECT_THROW(lumora::decode_file("/nonexistent/x.png"), lumora::Error);
    lumora::PixelView empty{};
    // Caught by the base type, which confirms at run time what the static_assert on lumora::Error
    // says.
    EXPECT_THROW(lumora::encode(empty), std::runtime_error);
    lumora::Image img = lumora::decode(sample());
    lumora::EncodeOptions bad;
    // The field takes a plain number, so a value outside the known efforts compiles and has to be
    // refused when the encoder runs. The pixels are valid, which leaves the effort as the only
    // cause.
    bad.effort = 9;
    try {
        lumora::encode(img.view(), bad);
        FAIL() << "no exception";
    } catch (const lumora::Error &e) {
        EXPECT_EQ(e.status(), lumora::Status::InvalidArgument);
        EXPECT_STREQ(e.what(), "unknown compression effort");
    }
}

// The effort option: the maximum is no larger than level 9 and reads back
// to the same pixels.
TEST(ImageCxx, EffortOption) {
    lumora::Image img = lumora::decode(sample(), lumora::Format::Rgba8);
    lumora::EncodeOptions nine;
    nine.level = 9;
    const lumora::EncodeOptions maximum(lumora::Effort::Maximum);
    EXPECT_EQ(maximum.effort, LUMORA_EFFORT_MAXIMUM);
    std::vector<std::uint8_t> best = lumora::encode(img.view(), maximum);
    // Not strictly smaller: on an image this small the two may well end at the same size. Decoding
    // `best` afterwards shows that the smaller file was not bought with changed pixels.
    EXPECT_LE(best.size(), lumora::encode(img.view(), nine).size());
    lumora::Image again = lumora::decode(best, lumora::Format::Rgba8);
    ASSERT_EQ(again.size(), img.size());
    EXPECT_EQ(0, std::memcmp(again.data(), img.data(), img.size()));
}

TEST(ImageCxx, NoExceptionForms) {
    // The noexcept operator looks at the whole expression without running it, including the
    // construction of the empty vector, which cannot throw either.
    static_assert(noexcept(lumora::try_decode(std::vector<std::uint8_t>())), "");
    std::vector<std::uint8_t> file = sample();
    lumora::Result<lumora::Image> good = lumora::try_decode(file, lumora::Format::Rgb8);
    ASSERT_TRUE(good);
    EXPECT_EQ(good->stride(), 36u);
    // The PNG signature takes 8 bytes and IHDR 25, so 40 bytes keep both whole and stop 7 bytes
    // into the next chunk. That makes the failure Truncated; a cut inside the signature would test
    // something else.
    std::vector<std::uint8_t> cut(file.begin(), file.begin() + 40);
    lumora::Result<lumora::Image> bad = lumora::try_decode(cut);
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.status(), lumora::Status::Truncated);
    EXPECT_NE(std::string(bad.message()), "");
    // The view points into the image held by `good`, so `good` has to stay alive while the encoder
    // reads from it.
    lumora::Result<lumora::Buffer> png = lumora::try_encode(good.value().view());
    ASSERT_TRUE(png.ok());
    // More than the 8 bytes of the PNG signature, so the buffer holds at least something after it;
    // the probe below then checks that it is a readable file.
    EXPECT_GT(png->size(), 8u);
    lumora::Result<lumora::Info> info = lumora::try_probe(png->data(), png->size());
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->height, 5u);
}

// A file with two damaged ancillary chunks: two warnings, which the C++
// forms hand out as the C call counts them.
std::vector<std::uint8_t> two_warnings() {
    // The content is valid, a keyword, a zero and the text, so the wrong CRC is the only damage.
    // tEXt is ancillary, which is why the decoder can drop it with a warning and go on.
    RawChunk first{"tEXt", {'a', 0, 'b'}};
    first.bad_crc = true;
    RawChunk second{"tEXt", {'c', 0, 'd'}};
    second.bad_crc = true;
    std::vector<RawChunk> chunks = split_chunks(sample());
    const long idat = long(find_chunk(chunks, "IDAT"));
    // Both go before the first IDAT, in this order. Their warnings are thus raised before any
    // image data is read, which lets the tests below cut the end of the file and still expect
    // both.
    chunks.insert(chunks.begin() + idat, {first, second});
    return join_chunks(chunks);
}

TEST(ImageCxx, WarningsReachEveryForm) {
    const std::vector<std::uint8_t> file = two_warnings();
    lumora_source src = lumora_source_memory(file.data(), file.size());
    lumora_error c_error{};
    lumora_image *c_image = nullptr;
    // The C call sets the standard the C++ forms are held to. Its error struct is read on success
    // too, since warnings are reported there without a failure.
    ASSERT_EQ(lumora_decode(&src, nullptr, &c_image, &c_error), LUMORA_OK);
    lumora_image_free(c_image);
    ASSERT_EQ(c_error.warning_count, 2u) << c_error.first_warning << " / " << c_error.last_warning;

    const std::string path = std::string(LUMORA_BINARY_DIR) + "/cxx_two_warnings.png";
    {
        // The inner block closes the file before it is decoded by path; until fclose the bytes may
        // still sit in the stdio buffer.
        std::FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    lumora::Result<lumora::Image> from_file = lumora::try_decode_file(path);
    ASSERT_TRUE(from_file.ok()) << from_file.message();
    ASSERT_EQ(from_file.warnings().size(), 2u);
    // The C struct is compared through its first and last message, which with exactly two warnings
    // covers the whole list and its order.
    EXPECT_EQ(from_file.warnings().front(), c_error.first_warning);
    EXPECT_EQ(from_file.warnings().back(), c_error.last_warning);
    EXPECT_EQ(from_file.error().warning_count, 2u);
    EXPECT_EQ(from_file->warnings(), from_file.warnings());

    // The throwing forms: on the image, and through the handler.
    std::vector<std::string> seen;
    lumora::DecodeOptions options;
    // Captures `seen` by reference, so `seen` must outlive each decode that uses these options.
    // Equality with the list below then shows that the handler ran once a warning and in order.
    options.on_warning = [&](const std::string &m) { seen.push_back(m); };
    lumora::Image img = lumora::decode_file(path, options);
    EXPECT_EQ(img.warnings(), from_file.warnings());
    EXPECT_EQ(seen, from_file.warnings());
    lumora::Image moved = std::move(img);
    EXPECT_EQ(moved.warnings().size(), 2u);
    EXPECT_EQ(lumora::decode(file).warnings().size(), 2u);
    std::remove(path.c_str());

    // A handler that throws loses its exception, not the decode.
    options.on_warning = [](const std::string &) { throw std::runtime_error("handler"); };
    // The handler throws on each warning, yet the decode returns and both warnings are still on
    // the image, so the list does not depend on the handler finishing.
    EXPECT_EQ(lumora::decode(file, options).warnings().size(), 2u);

    // Warnings before a failure travel with the error.
    std::vector<std::uint8_t> cut(file.begin(), file.end() - 30);
    // `cut` has lost its last 30 bytes. IEND takes 12, so the cut reaches 18 bytes into what comes
    // before it and the decode fails after the two damaged chunks have already been passed.
    try {
        lumora::decode(cut);
        FAIL() << "no exception";
    } catch (const lumora::Error &e) {
        EXPECT_EQ(e.warnings().size(), 2u);
    }

    // The animation forms hand out the same warnings, a still image being
    // an animation of one frame.
    lumora::Result<lumora::Animation> frames = lumora::try_decode_animation(file);
    ASSERT_TRUE(frames.ok()) << frames.message();
    EXPECT_EQ(frames.warnings(), from_file.warnings());
    try {
        lumora::for_each_frame(cut, [](const lumora::Frame &, const lumora_image &) { return true; });
        FAIL() << "no exception";
    } catch (const lumora::Error &e) {
        EXPECT_EQ(e.warnings().size(), 2u);
    }
}

// value() on a failed result refuses: it throws the failure.
TEST(ImageCxx, ValueOfAFailureThrows) {
    std::vector<std::uint8_t> junk = {'n', 'o', 'p', 'e'};
    lumora::Result<lumora::Image> bad = lumora::try_decode(junk);
    ASSERT_FALSE(bad.ok());
    try {
        (void)bad.value();
        FAIL() << "no exception";
    } catch (const lumora::Error &e) {
        EXPECT_EQ(e.status(), lumora::Status::NotPng);
    }
    // The arrow and star operators are checked like value(): on a failed result they throw instead
    // of handing out an image that does not exist.
    EXPECT_THROW((void)bad->width(), lumora::Error);
    EXPECT_THROW((void)*bad, lumora::Error);
    // The form for an expiring result, kept as the last use of `bad` because it is allowed to move
    // out of it. The const result below covers the remaining overload.
    EXPECT_THROW((void)std::move(bad).value(), lumora::Error);
    const lumora::Result<lumora::Info> info = lumora::try_probe(junk);
    EXPECT_THROW((void)info.value(), lumora::Error);
    lumora::PixelView empty{};
    lumora::Result<lumora::Buffer> png = lumora::try_encode(empty);
    EXPECT_EQ(png.status(), lumora::Status::InvalidArgument);
    EXPECT_THROW((void)png.value(), lumora::Error);
}

// Pixel views the C layer refuses are refused through the C++ forms too.
TEST(ImageCxx, HugeStridesAreRefused) {
    std::vector<std::uint8_t> px(64);
    lumora::PixelView v{};
    v.data = px.data();
    v.width = 4;
    v.height = 2;
    // The buffer is real and large enough for 4x2 RGBA pixels, 32 of its 64 bytes, so the stride
    // alone is at fault: the second row would start SIZE_MAX / 2 bytes further on.
    v.stride = SIZE_MAX / 2;
    v.format = LUMORA_FORMAT_RGBA8;
    EXPECT_EQ(lumora::try_encode(v).status(), lumora::Status::InvalidArgument);
    try {
        lumora::encode(v);
        FAIL() << "no exception";
    } catch (const lumora::Error &e) {
        EXPECT_EQ(e.status(), lumora::Status::InvalidArgument);
    }
}

TEST(ImageCxx, ColourVolumeRoundTrip) {
    lumora::Image img = lumora::decode(sample(), lumora::Format::Rgb16);
    // A plain struct copy: pointers inside it still refer to memory owned by img, so img has to
    // outlive m. Changing fields of m leaves the image's own metadata as it was.
    lumora_metadata m = img.metadata();
    // The big-endian counterpart of a one-entry Exif block, 26 bytes: offset 8, one entry, tag
    // 0x0112, type 3, count 1, value 3. The vector keeps ownership and must live until the encode
    // has returned.
    std::vector<std::uint8_t> exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 1, 0x12, 0, 3,
                                      0, 0, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0};
    m.has_cicp = 1;
    m.cicp = lumora::Cicp{9, 18, 0, 1};
    m.has_clli = 1;
    m.clli = lumora::Clli{1000.0, 0.0};
    m.exif = exif.data();
    m.exif_size = exif.size();
    lumora::EncodeOptions o;
    o.metadata = &m;
    std::vector<std::uint8_t> png = lumora::encode(img.view(), o);
    lumora::Info info = lumora::probe(png);
    EXPECT_EQ(lumora::color_source(info), lumora::ColorSource::Cicp);
    EXPECT_EQ(lumora::cicp_name(info.cicp), "BT.2100 HLG");
    EXPECT_TRUE(lumora::is_hdr(info.cicp));
    EXPECT_EQ(info.exif_orientation, 3);
    lumora::Image back = lumora::decode(png, lumora::Format::Rgb16);
    EXPECT_STREQ(lumora::color_source_name(lumora::color_source(back.metadata())), "cICP");
    // Exact equality is sound: 1000 is stored as 10000000 steps of 0.0001 and converts back
    // without rounding.
    EXPECT_EQ(back.metadata().clli.max_cll, 1000.0);
    EXPECT_EQ(lumora::exif_orientation(exif), 3);
    // The C function answers null for this pair; the C++ form instead joins the names of the
    // primaries and the transfer.
    EXPECT_EQ(lumora::cicp_name(lumora::Cicp{22, 4, 0, 1}),
              "EBU Tech 3213-E primaries, gamma 2.2 (BT.470 System M) transfer");
    // A screen gamma on an HLG image: the status says why.
    lumora::DecodeOptions g(lumora::Format::Rgb8);
    g.screen_gamma = 2.2;
    try {
        lumora::decode(png, g);
        // Records the failure without leaving the test, unlike FAIL(), so the lines that detach
        // the Exif pointer from m still run.
        ADD_FAILURE() << "decoded with a screen gamma";
    } catch (const lumora::Error &e) {
        EXPECT_EQ(e.status(), lumora::Status::Unsupported);
    }
    // Drops the borrowed pointer so that m no longer refers to the vector's memory.
    m.exif = nullptr;  // the vector's, not the image's
    m.exif_size = 0;
}

}  // namespace
