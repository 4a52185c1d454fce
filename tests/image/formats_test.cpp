// Every format from every layout gives the pixels the png_* interface
// gives with the same requests: RGBA8 and the file's own samples come from
// the png_* read loop, and every other format is derived from those by its
// definition (channel order, alpha dropped, samples widened, alpha
// premultiplied), or, for gray from colour, read with the gray requests.
#include "tests/common/decode.h"
#include "tests/common/fixture.h"
#include "tests/image/image_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <functional>

using namespace lumora_test;

namespace {

// Builds 52 specs: every legal colour type and depth pair, plain and interlaced, with and without
// tRNS where allowed. Gray alone gives 5 depths x 2 x 2 = 20.
std::vector<ImageSpec> layouts() {
    std::vector<ImageSpec> out;
    const struct {
        int type;
        std::vector<int> depths;
    } kTypes[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    uint32_t seed = 1;
    for (const auto &t : kTypes)
        for (int d : t.depths)
            for (int interlace : {0, 1})
                for (bool trns : {false, true}) {
                    // Types 4 and 6 already carry an alpha channel and PNG forbids tRNS there. The
                    // skip comes before seed++, so seeds stay consecutive over the specs that are
                    // kept.
                    if (trns && (t.type & 4)) continue;
                    ImageSpec s;
                    // 13 is not a multiple of 8, so packed rows end in a partly used byte: 13
                    // one-bit samples take 2 bytes with 3 bits left over. Both sides are large
                    // enough for all seven interlace passes to hold pixels.
                    s.width = 13;
                    s.height = 9;
                    s.bit_depth = d;
                    s.color_type = t.type;
                    s.interlace = interlace;
                    s.trns = trns;
                    s.seed = seed++;
                    out.push_back(s);
                }
    return out;
}

// A png_* read of the whole image with `requests` issued after the header.
std::vector<unsigned char> png_read_with(const std::vector<unsigned char> &file,
                                         void (*requests)(png_struct *, png_info *)) {
    struct State {
        Capture capture;
        MemorySource src;
        png_struct *ctx;
        png_info *info;
        std::vector<unsigned char> pixels;
        std::vector<unsigned char *> rows;
    };
    State *st = new State;
    // The context keeps only a pointer to src, so the State has to outlive it. That is why the
    // context is destroyed before st is deleted at the end.
    st->src = MemorySource{file.data(), file.size(), 0};
    st->ctx = new_context(&st->capture);
    st->info = png_create_info_struct(st->ctx);
    png_set_read_fn(st->ctx, &st->src, memory_read);
    bool failed = raises(st->ctx, [&] {
        png_read_info(st->ctx, st->info);
        // Transforms have to be requested after the header is known and before
        // png_read_update_info, which fixes them and updates the info to describe the output rows.
        requests(st->ctx, st->info);
        png_set_interlace_handling(st->ctx);
        png_read_update_info(st->ctx, st->info);
        // Asked for after the update, so this is the size of a transformed row. Read earlier, it
        // would be the file's own row size and the buffer could be too small for expanded pixels.
        size_t rb = png_get_rowbytes(st->ctx, st->info);
        uint32_t h = png_get_image_height(st->ctx, st->info);
        st->pixels.resize(rb * h);
        st->rows.resize(h);
        // The row pointers are taken only once pixels has its final size, since a later resize
        // could move the buffer and leave them dangling.
        for (uint32_t y = 0; y < h; ++y) st->rows[y] = st->pixels.data() + y * rb;
        png_read_image(st->ctx, st->rows.data());
        png_read_end(st->ctx, nullptr);
    });
    // A failed read returns an empty vector, never partly filled pixels. An error raised in
    // png_read_end, after all rows have arrived, counts as a failure too.
    std::vector<unsigned char> out = failed ? std::vector<unsigned char>() : st->pixels;
    png_destroy_read_struct(&st->ctx, &st->info, nullptr);
    delete st;
    return out;
}

// Gray requests: a colour file converted with the codec's default weights.
void gray_requests(png_struct *ctx, png_info *info, bool alpha) {
    // Expansion turns palette entries into RGB, low-depth gray into 8 bits and tRNS into alpha.
    // With 16-bit samples stripped as well, the output is one byte a pixel, or two with alpha.
    png_set_expand(ctx);
    png_set_strip_16(ctx);
    int ct = png_get_color_type(ctx, info);
    // Palette files (type 3) have the colour bit set as well, so they are converted along with
    // types 2 and 6.
    if (ct & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(ctx, PNG_GRAY_ACTION_NONE, -1, -1);
    // tRNS counts as alpha because the expansion above turns it into a channel. Missing it would
    // add a second alpha or leave an unwanted one in the output.
    bool alpha_in = (ct & PNG_COLOR_MASK_ALPHA) || png_get_valid(ctx, info, PNG_VALID_tRNS);
    // The filler's low byte is used for 8-bit output, so the added alpha is 255, placed after the
    // gray byte.
    if (alpha && !alpha_in) png_set_add_alpha(ctx, 0xffff, PNG_FILLER_TRAILING);
    if (!alpha && alpha_in) png_set_strip_alpha(ctx);
}

// Per-pixel derivations from RGBA8 (4 bytes a pixel).
using Derive = std::function<void(const unsigned char *rgba, unsigned char *out)>;

// Calls f once per pixel, moving 4 bytes through the input and out_bytes through the output. The
// RGBA rows must be packed without padding, because row boundaries are ignored; f must fill all
// out_bytes, or zeros remain.
std::vector<unsigned char> derive(const std::vector<unsigned char> &rgba, int out_bytes,
                                  const Derive &f) {
    size_t n = rgba.size() / 4;
    std::vector<unsigned char> out(n * out_bytes);
    for (size_t i = 0; i < n; ++i) f(&rgba[4 * i], &out[i * out_bytes]);
    return out;
}

// Stores v in host byte order. The copy avoids an unaligned 16-bit write, and v must be at most
// 65535, which 255 * 257 just reaches.
void put16(unsigned char *p, unsigned v) {
    uint16_t h = (uint16_t)v;
    std::memcpy(p, &h, 2);
}

TEST(ImageFormats, EveryFormatFromEveryLayoutMatchesThePngPath) {
    for (const ImageSpec &spec : layouts()) {
        SCOPED_TRACE(spec_name(spec));
        std::vector<unsigned char> file = encode_png(spec);
        Decoded rgba_ref = decode_png(file, Mode::Rgba8);
        Decoded raw_ref = decode_png(file, Mode::Raw);
        ASSERT_TRUE(rgba_ref.ok && raw_ref.ok) << rgba_ref.error << raw_ref.error;
        const std::vector<unsigned char> &rgba = rgba_ref.pixels;
        const bool color = (spec.color_type & 2) != 0;

        Decoded1 native = decode_as(file, LUMORA_FORMAT_NATIVE);
        ASSERT_EQ(native.status, LUMORA_OK) << native.message;
        EXPECT_EQ(native.pixels, raw_ref.pixels) << "native";
        EXPECT_EQ(native.image.bit_depth, spec.bit_depth);
        EXPECT_EQ(native.image.color_type, spec.color_type);

        struct Case {
            lumora_format format;
            std::vector<unsigned char> expected;
        };
        std::vector<Case> cases = {
            {LUMORA_FORMAT_RGBA8, rgba},
            {LUMORA_FORMAT_RGB8, derive(rgba, 3, [](auto p, auto o) { std::memcpy(o, p, 3); })},
            {LUMORA_FORMAT_BGR8,
             derive(rgba, 3, [](auto p, auto o) { o[0] = p[2], o[1] = p[1], o[2] = p[0]; })},
            {LUMORA_FORMAT_BGRA8, derive(rgba, 4, [](auto p, auto o) {
                 o[0] = p[2], o[1] = p[1], o[2] = p[0], o[3] = p[3];
             })},
            {LUMORA_FORMAT_ARGB8, derive(rgba, 4, [](auto p, auto o) {
                 o[0] = p[3], o[1] = p[0], o[2] = p[1], o[3] = p[2];
             })},
            {LUMORA_FORMAT_RGBA8_PREMULTIPLIED, derive(rgba, 4, [](auto p, auto o) {
                 // Adding 127 rounds the division to the nearest value: 201 at alpha 128 is 25728,
                 // plus 127 is 25855, giving 101 where plain truncation gives 100. Alpha 255
                 // leaves the colour unchanged and alpha 0 gives 0.
                 for (int c = 0; c < 3; ++c) o[c] = (unsigned char)((p[c] * p[3] + 127) / 255);
                 o[3] = p[3];
             })},
        };
        // A 16-bit file is left out because its RGBA8 reference has lost the low bytes: 0x1234
        // becomes 0x12, which would widen to 0x1212. The next test checks those files against
        // their samples.
        if (spec.bit_depth < 16) {
            // 8-bit samples widen by 257 (exact: v * 65535 / 255).
            cases.push_back({LUMORA_FORMAT_RGBA16, derive(rgba, 8, [](auto p, auto o) {
                                 for (int c = 0; c < 4; ++c) put16(o + 2 * c, p[c] * 257u);
                             })});
            cases.push_back({LUMORA_FORMAT_RGB16, derive(rgba, 6, [](auto p, auto o) {
                                 for (int c = 0; c < 3; ++c) put16(o + 2 * c, p[c] * 257u);
                             })});
        }
        // Without colour, red, green and blue are equal in the RGBA8 reference, so its first byte
        // is the gray level.
        if (!color) {
            cases.push_back({LUMORA_FORMAT_GRAY8, derive(rgba, 1, [](auto p, auto o) { o[0] = p[0]; })});
            cases.push_back({LUMORA_FORMAT_GA8, derive(rgba, 2, [](auto p, auto o) {
                                 o[0] = p[0], o[1] = p[3];
                             })});
            if (spec.bit_depth < 16)
                cases.push_back({LUMORA_FORMAT_GRAY16, derive(rgba, 2, [](auto p, auto o) {
                                     put16(o, p[0] * 257u);
                                 })});
        } else {
            // The requests parameter is a plain function pointer, so the lambda cannot capture;
            // the alpha choice is written into each one instead.
            cases.push_back({LUMORA_FORMAT_GRAY8, png_read_with(file, [](png_struct *c, png_info *i) {
                                 gray_requests(c, i, false);
                             })});
            cases.push_back({LUMORA_FORMAT_GA8, png_read_with(file, [](png_struct *c, png_info *i) {
                                 gray_requests(c, i, true);
                             })});
        }
        for (const Case &c : cases) {
            SCOPED_TRACE(lumora_format_name(c.format));
            Decoded1 got = decode_as(file, c.format);
            ASSERT_EQ(got.status, LUMORA_OK) << got.message;
            // An empty reference means png_read_with failed, which is reported here rather than as
            // a pixel mismatch.
            ASSERT_FALSE(c.expected.empty());
            EXPECT_EQ(got.pixels, c.expected);
            EXPECT_EQ(got.image.width, spec.width);
            EXPECT_EQ(got.image.stride * spec.height, got.pixels.size());
        }
    }
}

// 16-bit files: the 16-bit formats carry the file's samples in host order,
// and their high bytes are what the 8-bit formats hold.
TEST(ImageFormats, SixteenBitSamplesInHostOrder) {
    // Type 3 is absent because PNG palette indices are at most 8 bits deep.
    for (int type : {0, 2, 4, 6}) {
        ImageSpec spec;
        spec.width = 7;
        spec.height = 5;
        spec.bit_depth = 16;
        spec.color_type = type;
        spec.seed = 40 + type;
        SCOPED_TRACE(spec_name(spec));
        std::vector<unsigned char> file = encode_png(spec);
        std::vector<uint16_t> samples = image_samples(spec);
        const int ch = channels_of(type);
        const bool color = (type & 2) != 0, alpha = (type & 4) != 0;
        // Both formats keep the file's own channels, so sample i has the same index in the wide
        // output, the narrow output and the source samples.
        lumora_format f16 = color ? (alpha ? LUMORA_FORMAT_RGBA16 : LUMORA_FORMAT_RGB16)
                                  : (alpha ? LUMORA_FORMAT_GA16 : LUMORA_FORMAT_GRAY16);
        lumora_format f8 = color ? (alpha ? LUMORA_FORMAT_RGBA8 : LUMORA_FORMAT_RGB8)
                                 : (alpha ? LUMORA_FORMAT_GA8 : LUMORA_FORMAT_GRAY8);
        Decoded1 wide = decode_as(file, f16), narrow = decode_as(file, f8);
        ASSERT_EQ(wide.status, LUMORA_OK) << wide.message;
        ASSERT_EQ(narrow.status, LUMORA_OK) << narrow.message;
        ASSERT_EQ(wide.pixels.size(), samples.size() * 2);
        for (size_t i = 0; i < samples.size(); ++i) {
            uint16_t v;
            std::memcpy(&v, &wide.pixels[2 * i], 2);
            ASSERT_EQ(v, samples[i]) << "sample " << i;
            // The low byte is dropped, not rounded: 0x12FF must give 0x12, not 0x13.
            ASSERT_EQ(narrow.pixels[i], samples[i] >> 8) << "sample " << i;
        }
        (void)ch;
    }
}

// Gamma and composition are the png_* requests of the same name.
TEST(ImageFormats, GammaAndBackgroundMatchThePngRequests) {
    ImageSpec spec;
    spec.width = 11;
    spec.height = 6;
    spec.color_type = 6;
    spec.seed = 77;
    std::vector<unsigned char> file = encode_png(spec);
    lumora_decode_options o;
    lumora_decode_options_init(&o);
    o.format = LUMORA_FORMAT_RGB8;
    o.screen_gamma = 2.2;
    o.compose = 1;
    o.background[0] = 10;
    o.background[1] = 200;
    o.background[2] = 30;
    Decoded1 got = decode_with(file, &o);
    ASSERT_EQ(got.status, LUMORA_OK) << got.message;
    std::vector<unsigned char> want = png_read_with(file, [](png_struct *ctx, png_info *) {
        png_set_expand(ctx);
        png_color_value bg;
        std::memset(&bg, 0, sizeof bg);
        bg.red = 10;
        bg.green = 200;
        bg.blue = 30;
        // The weights add up to 32768 and 16384 is half of that, so this rounds to nearest:
        // 4827460 / 32768 is about 147.3, stored as 147.
        bg.gray = (uint16_t)((10 * 6968u + 200 * 23434u + 30 * 2366u + 16384u) / 32768u);
        // The background is given in display space, and the 0 says it needs no expansion from the
        // file's format.
        png_set_background(ctx, &bg, PNG_BKGD_GAMMA_DISPLAY, 0, 1.0);
        // 2.2 * 0.45455 is almost exactly 1, so the file and display exponents nearly cancel.
        png_set_gamma(ctx, 2.2, 0.45455);
    });
    EXPECT_EQ(got.pixels, want);
    // Composed pixels are opaque: RGBA8 adds alpha 255 after composition.
    o.format = LUMORA_FORMAT_RGBA8;
    Decoded1 with_alpha = decode_with(file, &o);
    ASSERT_EQ(with_alpha.status, LUMORA_OK);
    for (size_t i = 0; i < with_alpha.pixels.size() / 4; ++i) {
        ASSERT_EQ(with_alpha.pixels[4 * i + 3], 255);
        ASSERT_EQ(0, std::memcmp(&with_alpha.pixels[4 * i], &got.pixels[3 * i], 3));
    }
}

// A gray image composed onto a colour keeps the colour when read as RGB,
// and takes the colour's luminance when read as gray.
TEST(ImageFormats, GrayOntoAColouredBackground) {
    ImageSpec spec;
    spec.width = 13;
    spec.height = 5;
    spec.color_type = 4;
    spec.seed = 9;
    std::vector<unsigned char> file = encode_png(spec);
    lumora_decode_options o;
    lumora_decode_options_init(&o);
    // Decoded before composition is switched on, to keep each pixel's original level and alpha for
    // the checks below. The format stays at its initial value, which the loop reads as four bytes
    // a pixel.
    Decoded1 rgba = decode_with(file, &o);
    ASSERT_EQ(rgba.status, LUMORA_OK) << rgba.message;
    o.compose = 1;
    o.background[1] = 255;  // pure green
    o.format = LUMORA_FORMAT_RGB8;
    Decoded1 rgb = decode_with(file, &o);
    o.format = LUMORA_FORMAT_GRAY8;
    Decoded1 gray = decode_with(file, &o);
    ASSERT_EQ(rgb.status, LUMORA_OK) << rgb.message;
    ASSERT_EQ(gray.status, LUMORA_OK) << gray.message;
    // Where a pixel lets the background through, RGB output has more green
    // than red and blue (the colour), gray output lies between the pixel's
    // level and 182 (the green's luminance).
    size_t translucent = 0;
    for (size_t p = 0; p < (size_t)spec.width * spec.height; ++p) {
        const unsigned v = rgba.pixels[4 * p], a = rgba.pixels[4 * p + 3];
        // Nearly opaque pixels show too little background to judge. At alpha 200 a plain blend
        // still adds 255 * 55 / 255 = 55 to green alone, well beyond rounding error.
        if (a > 200) continue;
        ++translucent;
        EXPECT_LT(rgb.pixels[3 * p], rgb.pixels[3 * p + 1]) << p;
        EXPECT_EQ(rgb.pixels[3 * p], rgb.pixels[3 * p + 2]) << p;
        EXPECT_GE(gray.pixels[p], std::min(v, 182u) - 1) << p;
        // A blend cannot exceed the larger of its two inputs; the extra 1 allows for rounding.
        // With v = 100 the limit is 183.
        EXPECT_LE(gray.pixels[p], std::max(v, 182u) + 1) << p;
    }
    // Guards against the loop passing because every pixel was skipped.
    EXPECT_GT(translucent, 0u);
}

// Format values must run from 0 without gaps, each with its own name: two formats sharing a name
// would map back to one value and fail for the other. An unknown name gives -1.
TEST(ImageFormats, NamesRoundTrip) {
    for (int f = 0; f < LUMORA_FORMAT_COUNT; ++f)
        EXPECT_EQ(lumora_format_from_name(lumora_format_name((lumora_format)f)), f);
    EXPECT_EQ(lumora_format_from_name("rgba9"), -1);
}

}  // namespace
