// Palette expansion and gray / tRNS expansion.
#include "core/png.h"
#include "tests/xform_color/row_support.h"

#include <gtest/gtest.h>

#include <random>

using namespace xcolor_test;

namespace {

// Checks the two steps that widen rows: png_do_expand_palette turns indexes into RGB or RGBA, and
// png_do_expand scales packed gray to 8 bits and turns a transparent key into an alpha channel.
// Both work in place and may make the row longer, so a GuardedRow is created with room for the
// output rather than the input. Fixed examples pin down the edge cases, and random rows are
// compared with a per-sample model that reads the untouched input vector. Rows that a step does
// not handle must come back unchanged.
struct Palette {
    // All 256 entries are filled, so any index up to 8 bits wide has a defined colour to compare
    // with.
    png_palette_color entry[256];
    explicit Palette(std::mt19937 &rng) {
        for (auto &e : entry) {
            e.red = static_cast<uint8_t>(rng());
            e.green = static_cast<uint8_t>(rng());
            e.blue = static_cast<uint8_t>(rng());
        }
    }
};

// ---- png_do_expand_palette ---------------------------------------------------

TEST(ExpandPalette, TwoBitRowWithPartialTransparency) {
    png_palette_color pal[256] = {};
    // Entry i holds 10i, 10i + 1 and 10i + 2, so an output byte tells both its entry and its
    // channel.
    for (int i = 0; i < 4; ++i) pal[i] = {static_cast<uint8_t>(10 * i), static_cast<uint8_t>(10 * i + 1), static_cast<uint8_t>(10 * i + 2)};
    // Three alpha values for four used entries: index 3 has none and must come out as 255.
    const uint8_t alpha[3] = {0, 100, 200};
    // Five 2-bit pixels occupy two bytes: 0xE4 is 11 10 01 00, and the top two bits of 0xC0 hold
    // the fifth. As RGBA they need 5 * 4 = 20 bytes.
    png_row_info ri = make_info(PNG_COLOR_TYPE_PALETTE, 2, 5);
    // indexes 3 2 1 0 | 3
    GuardedRow row({0xE4, 0xC0}, 20);
    png_do_expand_palette(&ri, row.row(), pal, alpha, 3);
    EXPECT_EQ(row.bytes(20), (std::vector<unsigned char>{30, 31, 32, 255, 20, 21, 22, 200, 10, 11, 12, 100,
                                                         0, 1, 2, 0, 30, 31, 32, 255}));
    EXPECT_TRUE(row.guards_intact());
    expect_layout(ri, PNG_COLOR_TYPE_RGB_ALPHA, 8);
    EXPECT_EQ(ri.rowbytes, 20u);
}

TEST(ExpandPalette, WithoutAlphaGivesRgb) {
    png_palette_color pal[256] = {};
    pal[1] = {1, 2, 3};
    pal[255] = {7, 8, 9};
    png_row_info ri = make_info(PNG_COLOR_TYPE_PALETTE, 8, 3);
    GuardedRow row({255, 1, 0}, 9);
    // A null alpha pointer selects three bytes per pixel, so three indexes fill the nine bytes of
    // the row.
    png_do_expand_palette(&ri, row.row(), pal, nullptr, 0);
    EXPECT_EQ(row.bytes(9), (std::vector<unsigned char>{7, 8, 9, 1, 2, 3, 0, 0, 0}));
    EXPECT_TRUE(row.guards_intact());
    expect_layout(ri, PNG_COLOR_TYPE_RGB, 8);
}

TEST(ExpandPalette, AlphaBytesWithZeroCountAreOpaque) {
    png_palette_color pal[256] = {};
    // The value 7 must not appear in the output, because the count passed below says that no entry
    // has an alpha.
    const uint8_t alpha[1] = {7};
    png_row_info ri = make_info(PNG_COLOR_TYPE_PALETTE, 8, 1);
    GuardedRow row({0}, 4);
    // The pointer decides whether there is an alpha channel and the count only how many entries
    // use it, so this still gives RGBA.
    png_do_expand_palette(&ri, row.row(), pal, alpha, 0);
    EXPECT_EQ(row.bytes(4), (std::vector<unsigned char>{0, 0, 0, 255}));
    expect_layout(ri, PNG_COLOR_TYPE_RGB_ALPHA, 8);
}

TEST(ExpandPalette, OtherRowsUntouched) {
    png_palette_color pal[256] = {};
    for (const Layout &l : all_layouts()) {
        if (l.color_type == PNG_COLOR_TYPE_PALETTE) continue;
        png_row_info ri = make_info(l.color_type, l.depth, 2);
        const png_row_info before = ri;
        // Filled with one repeated byte, so any write into the row with another value is noticed.
        GuardedRow row(std::vector<unsigned char>(ri.rowbytes, 0x33), ri.rowbytes);
        png_do_expand_palette(&ri, row.row(), pal, nullptr, 0);
        EXPECT_EQ(std::memcmp(&ri, &before, sizeof ri), 0);
        EXPECT_EQ(row.bytes(ri.rowbytes), std::vector<unsigned char>(ri.rowbytes, 0x33));
        EXPECT_TRUE(row.guards_intact());
    }
}

TEST(ExpandPalette, RandomRowsEqualPaletteLookup) {
    std::mt19937 rng(11);
    for (unsigned depth : {1u, 2u, 4u, 8u}) {
        for (int round = 0; round < 40; ++round) {
            Palette pal(rng);
            const uint32_t width = rng() % 70;
            // Ranges from -20 to 279, so it goes below zero and above the 256 entries a palette
            // can have.
            const int num_trans = static_cast<int>(rng() % 300) - 20;  // out-of-range counts too
            const bool with_alpha = rng() % 2 == 0;
            // Always 256 bytes long, so even a count above 256 cannot lead an 8-bit index past its
            // end.
            const auto alpha = random_bytes(rng, 256);
            SCOPED_TRACE(testing::Message() << "depth " << depth << " width " << width
                                            << " trans " << num_trans << " alpha " << with_alpha);
            png_row_info ri = make_info(PNG_COLOR_TYPE_PALETTE, depth, width);
            const auto in = random_bytes(rng, ri.rowbytes);
            const unsigned out_px = with_alpha ? 4 : 3;
            // Sized for the output: 8 one-bit pixels occupy a single byte before the call and 32
            // bytes after it with alpha.
            GuardedRow row(in, size_t{width} * out_px);
            png_do_expand_palette(&ri, row.row(), pal.entry, with_alpha ? alpha.data() : nullptr,
                                  num_trans);
            ASSERT_TRUE(row.guards_intact());
            expect_layout(ri, with_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, 8);
            const auto out = row.bytes(size_t{width} * out_px);
            for (uint32_t i = 0; i < width; ++i) {
                const uint32_t idx = sample_at(in, i, depth);
                // Taken inside the loop, so an empty row never indexes the empty output vector.
                const unsigned char *p = &out[size_t{i} * out_px];
                ASSERT_EQ(p[0], pal.entry[idx].red) << i;
                ASSERT_EQ(p[1], pal.entry[idx].green) << i;
                ASSERT_EQ(p[2], pal.entry[idx].blue) << i;
                if (with_alpha) {
                    // A negative count behaves like zero, which makes every entry opaque.
                    const int count = num_trans < 0 ? 0 : num_trans;
                    // Indexes below the count use their own alpha and the others 255. With a count
                    // of 100, index 99 reads alpha[99] and index 100 is opaque.
                    ASSERT_EQ(p[3], static_cast<int>(idx) < count ? alpha[idx] : 255) << i;
                }
            }
        }
    }
}

// ---- png_do_expand ------------------------------------------------------------

png_color_value gray_key(uint16_t g) {
    png_color_value k{};
    k.gray = g;
    return k;
}
// Leaves gray at 0, since an RGB row is compared with red, green and blue.
png_color_value rgb_key(uint16_t r, uint16_t g, uint16_t b) {
    png_color_value k{};
    k.red = r;
    k.green = g;
    k.blue = b;
    return k;
}

TEST(Expand, HandCheckedRows) {
    // Key 300 is 44 modulo 256. The 8-bit case contains a sample of 44, which would wrongly match
    // if the key were cut down to a byte.
    const png_color_value key5 = gray_key(5), key300 = gray_key(300), key1 = gray_key(1),
                          key0x1234 = gray_key(0x1234);
    // In rgb_wide the red of 257 would become 1 if truncated and then match the pixel 1, 2, 3.
    const png_color_value rgb16 = rgb_key(1000, 2000, 3000), rgb8 = rgb_key(1, 2, 3),
                          rgb_wide = rgb_key(257, 2, 3);
    struct Case {
        const char *name;
        unsigned color_type, depth;
        uint32_t width;
        const png_color_value *key;
        // Packed gray is scaled so that its maximum becomes 255: a 4-bit 5 gives 5 * 17 = 85 and a
        // 4-bit 6 gives 102.
        std::vector<unsigned char> in, out;
        unsigned out_type, out_depth;
    } cases[] = {
        {"4-bit gray, transparent 5", 0, 4, 3, &key5, {0x56, 0xF0}, {85, 0, 102, 255, 255, 255}, 4, 8},
        {"1-bit gray widens without key", 0, 1, 10, nullptr, {0xA0, 0xC0}, {255, 0, 255, 0, 0, 0, 0, 0, 255, 255}, 0, 8},
        {"1-bit gray, transparent 1", 0, 1, 3, &key1, {0xA0}, {255, 0, 0, 255, 255, 0}, 4, 8},
        {"2-bit gray widens", 0, 2, 4, nullptr, {0x1B}, {0, 85, 170, 255}, 0, 8},
        {"8-bit gray key above 255 never matches", 0, 8, 2, &key300, {44, 255}, {44, 255, 255, 255}, 4, 8},
        {"8-bit gray without key untouched", 0, 8, 2, nullptr, {44, 255}, {44, 255}, 0, 8},
        {"16-bit gray", 0, 16, 2, &key0x1234, {0x12, 0x34, 0x12, 0x35},
         {0x12, 0x34, 0, 0, 0x12, 0x35, 0xff, 0xff}, 4, 16},
        {"16-bit RGB, only exact matches", 2, 16, 3, &rgb16,
         {0x03, 0xE8, 0x07, 0xD0, 0x0B, 0xB8, 0x03, 0xE8, 0x07, 0xD0, 0x0B, 0xB9,
          0x0B, 0xB8, 0x07, 0xD0, 0x03, 0xE8},
         {0x03, 0xE8, 0x07, 0xD0, 0x0B, 0xB8, 0, 0, 0x03, 0xE8, 0x07, 0xD0, 0x0B, 0xB9, 0xff, 0xff,
          0x0B, 0xB8, 0x07, 0xD0, 0x03, 0xE8, 0xff, 0xff},
         6, 16},
        {"8-bit RGB", 2, 8, 2, &rgb8, {1, 2, 3, 1, 2, 4}, {1, 2, 3, 0, 1, 2, 4, 255}, 6, 8},
        {"8-bit RGB key above 255 never matches", 2, 8, 1, &rgb_wide, {1, 2, 3}, {1, 2, 3, 255}, 6, 8},
        {"8-bit RGB without key untouched", 2, 8, 1, nullptr, {1, 2, 3}, {1, 2, 3}, 2, 8},
        {"gray-alpha untouched", 4, 8, 1, &key5, {5, 9}, {5, 9}, 4, 8},
        {"palette untouched", 3, 4, 2, &key5, {0x55}, {0x55}, 3, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        png_row_info ri = make_info(c.color_type, c.depth, c.width);
        // The expected output is at least as long as the input in each of these cases, so its size
        // is room enough for both.
        GuardedRow row(c.in, c.out.size());
        png_do_expand(&ri, row.row(), c.key);
        EXPECT_EQ(row.bytes(c.out.size()), c.out);
        EXPECT_TRUE(row.guards_intact());
        expect_layout(ri, c.out_type, c.out_depth);
    }
}

TEST(Expand, RandomRowsMatchScaleAndKeyComparison) {
    std::mt19937 rng(13);
    for (const Layout &l : all_layouts()) {
        if (l.color_type != PNG_COLOR_TYPE_GRAY && l.color_type != PNG_COLOR_TYPE_RGB) continue;
        for (int round = 0; round < 40; ++round) {
            const uint32_t width = rng() % 50;
            // About one round in four passes no key, which must leave the row without an added
            // alpha channel.
            const bool keyed = rng() % 4 != 0;
            png_row_info ri = make_info(l.color_type, l.depth, width);
            auto in = random_bytes(rng, ri.rowbytes);
            // Pick the key from the row itself most of the time, so it matches.
            const uint32_t max = (1u << l.depth) - 1;
            png_color_value key{};
            const unsigned ch = channels_of(l.color_type);
            // A zero width goes to the other branch, which avoids a modulo by zero when a pixel is
            // picked.
            if (width > 0 && rng() % 3 != 0) {
                const uint32_t p = rng() % width;
                key.gray = static_cast<uint16_t>(sample_at(in, p, l.depth));
                key.red = static_cast<uint16_t>(sample_at(in, size_t{p} * ch, l.depth));
                // The remainder is taken before the sum: 1 % ch is 0 for gray and 1 for RGB, so
                // gray rows never read beyond the chosen sample.
                key.green = static_cast<uint16_t>(sample_at(in, size_t{p} * ch + 1 % ch, l.depth));
                key.blue = static_cast<uint16_t>(sample_at(in, size_t{p} * ch + 2 % ch, l.depth));
                if (l.color_type == PNG_COLOR_TYPE_RGB && width > 1) {
                    // a second pixel sharing two of the three samples must stay opaque
                    const size_t q = (p + 1) % width;
                    if (l.depth == 8) {
                        // The input is changed before the GuardedRow is made from it, so the
                        // tested row and the model see the same bytes. Blue stays random; should
                        // it equal the key as well, the model expects a match.
                        in[q * 3] = static_cast<unsigned char>(key.red);
                        in[q * 3 + 1] = static_cast<unsigned char>(key.green);
                    }
                }
            } else {
                key.gray = static_cast<uint16_t>(rng() & max);
                key.red = static_cast<uint16_t>(rng() & max);
                key.green = static_cast<uint16_t>(rng() & max);
                key.blue = static_cast<uint16_t>(rng() & max);
            }
            SCOPED_TRACE(testing::Message() << "type " << l.color_type << " depth " << l.depth
                                            << " width " << width << " keyed " << keyed);
            // Packed samples widen to 8 bits, while 8-bit and 16-bit samples keep their depth.
            const unsigned out_depth = l.depth < 8 ? 8 : l.depth;
            const bool adds_alpha = keyed;
            const unsigned out_ch = ch + (adds_alpha ? 1 : 0);
            const size_t out_bytes = size_t{width} * out_ch * out_depth / 8;
            GuardedRow row(in, out_bytes);
            png_do_expand(&ri, row.row(), keyed ? &key : nullptr);
            ASSERT_TRUE(row.guards_intact());
            // RGB without a key has nothing to expand. Gray rows go on to the model even without a
            // key, because packed ones are still scaled.
            if (l.color_type == PNG_COLOR_TYPE_RGB && !keyed) {
                expect_layout(ri, PNG_COLOR_TYPE_RGB, l.depth);
                ASSERT_EQ(row.bytes(in.size()), in);
                continue;
            }
            expect_layout(ri, l.color_type | (adds_alpha ? PNG_COLOR_MASK_ALPHA : 0), out_depth);
            const auto out = row.bytes(out_bytes);
            // The factor is 255, 85 or 17 for 1, 2 or 4 bits, and each maps the largest sample
            // exactly onto 255.
            const uint32_t scale = l.depth < 8 ? 255 / max : 1;
            const uint32_t out_max = (1u << out_depth) - 1;
            for (uint32_t i = 0; i < width; ++i) {
                bool match = true;
                for (unsigned c = 0; c < ch; ++c) {
                    const uint32_t v = sample_at(in, size_t{i} * ch + c, l.depth);
                    ASSERT_EQ(sample_at(out, size_t{i} * out_ch + c, out_depth), v * scale);
                    const uint32_t k = ch == 1 ? key.gray : (c == 0 ? key.red : c == 1 ? key.green : key.blue);
                    // The key is compared with the unscaled sample: for 4-bit gray, key 5 matches
                    // sample 5 and not its scaled value 85.
                    match = match && v == k;
                }
                if (adds_alpha) {
                    // Alpha follows the colour channels and is either 0 or the full value of the
                    // output depth, such as 65535 at 16 bits.
                    ASSERT_EQ(sample_at(out, size_t{i} * out_ch + ch, out_depth), match ? 0 : out_max) << i;
                }
            }
        }
    }
}

}  // namespace
