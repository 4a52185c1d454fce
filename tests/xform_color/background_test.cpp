// Composition onto a background colour.
#include "core/png.h"
#include "tests/xform_color/row_support.h"

#include <gtest/gtest.h>

#include <random>

using namespace xcolor_test;

namespace {

// Runs png_do_background on rows whose composed result is known, either worked out by hand or
// predicted sample by sample by a small model. Rows with an alpha channel are blended over the
// background and come out without alpha; gray and RGB rows have the pixels equal to a key colour
// replaced, and the rest may pass through a gamma table. Tests describe a row with make_info, put
// it in a GuardedRow, call compose, then compare the bytes, and mostly the guards and layout too.
// Composition happens in place, so the models read their samples from the separate input vector.
png_color_value colour(uint16_t r, uint16_t g, uint16_t b, uint16_t gray) {
    png_color_value c{};
    c.red = r;
    c.green = g;
    c.blue = b;
    c.gray = gray;
    return c;
}

// The tables a composition may use; null members are absent.
struct Tables {
    // The member order matters: the random alpha test fills this struct by position, and
    // exchanging two pointers of the same type would still compile.
    const uint8_t *gamma = nullptr, *from = nullptr, *to = nullptr;
    uint16_t **gamma16 = nullptr, **from16 = nullptr, **to16 = nullptr;
    // Number of low bits of a 16-bit sample's low byte that are ignored when a sub-table is
    // picked, from 0 (256 sub-tables) to 8 (one).
    int shift = 0;
};

// Spreads a Tables value over the long argument list, where several neighbours share a type, so
// the order is written down in one place. The from-linear table goes before the to-linear one.
void compose(png_row_info *ri, unsigned char *row, const png_color_value *key,
             const png_color_value *bg, const png_color_value *lin, const Tables &t) {
    png_do_background(ri, row, key, bg, lin, t.gamma, t.from, t.to, t.gamma16, t.from16, t.to16,
                      t.shift);
}

// 8-bit tables: a curve, and one that adds one so the path taken shows.
struct Curves {
    uint8_t plus1[256], square[256], root[256];
    Curves() {
        for (int i = 0; i < 256; ++i) {
            // 255 stays at 255, because 256 would wrap to 0 when cast to a byte.
            plus1[i] = static_cast<uint8_t>(i == 255 ? 255 : i + 1);
            // Adding 0.5 before the cast rounds to nearest: 128 gives 16384 / 255 + 0.5 = 64.75,
            // stored as 64.
            square[i] = static_cast<uint8_t>(i * i / 255.0 + 0.5);
            root[i] = static_cast<uint8_t>(std::sqrt(i / 255.0) * 255.0 + 0.5);
        }
    }
};

TEST(Background, HandCheckedRows) {
    const Curves cv;
    std::vector<uint16_t> sub(256);
    // The entry for high byte h is 0x7700 + h, so sample 0x1234 becomes 0x7712 and the result
    // shows which index was used.
    for (int i = 0; i < 256; ++i) sub[i] = static_cast<uint16_t>(0x7700 + i);
    uint16_t *sub_arr[1] = {sub.data()};  // shift 8: indexed by the high byte

    Tables none;
    Tables plus;
    plus.gamma = cv.plus1;
    Tables linear;  // to-linear squares, from-linear takes the root, gamma adds one
    linear.gamma = cv.plus1;
    linear.to = cv.square;
    linear.from = cv.root;
    Tables linear_partial = linear;
    linear_partial.gamma = nullptr;  // one table missing: the direct blend
    Tables t16;
    t16.gamma16 = sub_arr;
    t16.shift = 8;

    const png_color_value bg200 = colour(10, 20, 30, 200), lin_bg = colour(1, 2, 3, 100);
    const png_color_value key1 = colour(0, 0, 0, 1), key2 = colour(0, 0, 0, 2), key5 = colour(0, 0, 0, 5);
    const png_color_value key_rgb = colour(1, 2, 3, 0), key16 = colour(0x0102, 0x0304, 0x0506, 0x0a0b);
    const png_color_value bg_wide = colour(0x1ff, 0x2fe, 0x3fd, 0x1ff);  // beyond 8 bits
    const png_color_value bg16 = colour(0xa1a2, 0xb1b2, 0xc1c2, 0xffff);

    // One row to compose with its expected bytes. The expected depth is the input depth, since
    // composition removes at most the alpha channel; only the colour type has its own expected
    // value.
    struct Case {
        const char *name;
        unsigned color_type, depth;
        uint32_t width;
        const png_color_value *key, *bg, *lin;
        const Tables *tables;
        // For rows with alpha, out is shorter than in: three gray-alpha pixels of 8 bits go from 6
        // bytes to 3.
        std::vector<unsigned char> in, out;
        unsigned out_type;
    } cases[] = {
        // t = 0 * 128 + 200 * 127 + 128 = 25528, (25528 + 99) >> 8 = 100
        {"gray-alpha8 without gamma", 4, 8, 3, nullptr, &bg200, &bg200, &none,
         {0, 128, 50, 255, 77, 0}, {100, 50, 200}, 0},
        // alpha 255 through gamma; 0 gives the background; 128: root(blend(square(255), 128, 100)):
        // (255 * 128 + 100 * 127) / 255 = 177.8 rounds to 178, root(178) = 213
        {"gray-alpha8 in linear light", 4, 8, 3, nullptr, &bg200, &lin_bg, &linear,
         {9, 255, 255, 128, 40, 0}, {10, 213, 200}, 0},
        {"gray-alpha8 with a table missing", 4, 8, 2, nullptr, &bg200, &lin_bg, &linear_partial,
         {9, 255, 0, 128}, {9, 100}, 0},
        // (255 * 128 + 10 * 127) / 255 = 132.98, (20 * 127) / 255 = 9.96,
        // (128 * 128 + 30 * 127) / 255 = 79.19
        {"rgba8 without gamma", 6, 8, 2, nullptr, &bg200, &bg200, &none,
         {255, 0, 128, 128, 5, 6, 7, 0}, {133, 10, 79, 10, 20, 30}, 2},
        {"rgba8 background taken as bytes", 6, 8, 1, nullptr, &bg_wide, &bg_wide, &none,
         {9, 9, 9, 0}, {0xff, 0xfe, 0xfd}, 2},
        {"gray1 transparent pixels", 0, 1, 8, &key1, &bg200, &bg200, &none, {0xF0}, {0x00}, 0},
        {"gray1 background bits only", 0, 1, 8, &key1, &bg_wide, &bg_wide, &none, {0x5A}, {0x5A}, 0},
        // pixels 0 1 2 3; 2 is transparent, background 200 & 3 = 0; the others
        // through plus1 at 8 bits: 0 -> 1 (top bits 0), 85 -> 86 (1), 255 -> 255 (3)
        {"gray2 with gamma", 0, 2, 4, &key2, &bg200, &bg200, &plus, {0x1B}, {0x13}, 0},
        {"gray2 background masked to its depth", 0, 2, 4, &key2, &bg_wide, &bg_wide, &none,
         {0x1B}, {0x1F}, 0},
        {"gray4 transparent and corrected", 0, 4, 3, &key5, &bg200, &bg200, &plus, {0x56, 0x10},
         {0x86, 0x10}, 0},
        {"gray8", 0, 8, 3, &key5, &bg_wide, &bg_wide, &plus, {5, 6, 255}, {0xff, 7, 255}, 0},
        {"gray8 without table", 0, 8, 2, &key5, &bg200, &bg200, &none, {5, 6}, {200, 6}, 0},
        {"gray16", 0, 16, 2, &key16, &bg16, &bg16, &t16, {0x0a, 0x0b, 0x12, 0x34},
         {0xff, 0xff, 0x77, 0x12}, 0},
        {"rgb8", 2, 8, 2, &key_rgb, &bg200, &bg200, &plus, {1, 2, 3, 1, 2, 4}, {10, 20, 30, 2, 3, 5}, 2},
        {"rgb8 unchanged without match or table", 2, 8, 2, &key_rgb, &bg200, &bg200, &none,
         {1, 2, 4, 9, 9, 9}, {1, 2, 4, 9, 9, 9}, 2},
        {"rgb8 without key", 2, 8, 1, nullptr, &bg200, &bg200, &none, {1, 2, 3}, {1, 2, 3}, 2},
        {"rgb16", 2, 16, 2, &key16, &bg16, &bg16, &t16,
         {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 7},
         {0xa1, 0xa2, 0xb1, 0xb2, 0xc1, 0xc2, 0x77, 0x01, 0x77, 0x03, 0x77, 0x05}, 2},
        // blend16(0, 0x8000, 0xffff) = 32767
        {"gray-alpha16 without gamma", 4, 16, 3, nullptr, &bg16, &bg16, &none,
         {0, 0, 0x80, 0x00, 0x12, 0x34, 0xff, 0xff, 0x12, 0x34, 0, 0},
         {0x7f, 0xff, 0x12, 0x34, 0xff, 0xff}, 0},
        {"palette untouched", 3, 8, 2, &key1, &bg200, &bg200, &plus, {1, 2}, {1, 2}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built afresh for each case, because the call rewrites the description when it drops the
        // alpha channel.
        png_row_info ri = make_info(c.color_type, c.depth, c.width);
        // The input size is enough room, as a composed row is never longer than its source.
        GuardedRow row(c.in, c.in.size());
        compose(&ri, row.row(), c.key, c.bg, c.lin, *c.tables);
        // Compares just the composed bytes; what is left in the row after them once alpha has been
        // removed is not checked.
        EXPECT_EQ(row.bytes(c.out.size()), c.out);
        EXPECT_TRUE(row.guards_intact());
        expect_layout(ri, c.out_type, c.depth);
    }
}

TEST(Background, NothingWithoutBackground) {
    png_row_info ri = make_info(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 1);
    // A copy of the whole struct, so that a change to any field shows up in the comparison after
    // the call.
    const png_row_info before = ri;
    GuardedRow row({1, 2}, 2);
    compose(&ri, row.row(), nullptr, nullptr, nullptr, Tables{});
    EXPECT_EQ(row.bytes(2), (std::vector<unsigned char>{1, 2}));
    EXPECT_EQ(std::memcmp(&ri, &before, sizeof ri), 0);
}

// Exact rounding of v over b with alpha a at full scale `max`.
uint32_t rounded_mix(uint64_t v, uint64_t a, uint64_t b, uint64_t max) {
    // The weights a and max - a add up to max, so x is at most max * max. The alpha must not
    // exceed max, or the unsigned subtraction wraps.
    const uint64_t x = v * a + b * (max - a);
    // Computes floor(x / max + 1/2) in integers. With v 255, a 128, b 100 and max 255, x is 45340
    // and 90935 / 510 gives 178. At 16 bits the doubled x no longer fits in 32 bits, hence the
    // 64-bit parameters.
    return static_cast<uint32_t>((2 * x + max) / (2 * max));
}

TEST(Background, EightBitBlendIsExactRounding) {
    // Every gray and alpha against a few backgrounds, in one row each.
    for (uint16_t b : {0, 1, 127, 200, 255}) {
        SCOPED_TRACE(b);
        // 65536 pixels are exactly the 256 grays times the 256 alphas.
        png_row_info ri = make_info(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 65536);
        std::vector<unsigned char> in(2 * 65536);
        for (uint32_t i = 0; i < 65536; ++i) {
            // The low byte of the pixel number is the gray and the high byte the alpha, so pixel
            // 0x80FF is gray 255 with alpha 128. The check below recovers both from the index
            // alone.
            in[2 * i] = static_cast<unsigned char>(i & 0xff);
            in[2 * i + 1] = static_cast<unsigned char>(i >> 8);
        }
        GuardedRow row(in, in.size());
        const png_color_value bg = colour(0, 0, 0, b);
        compose(&ri, row.row(), nullptr, &bg, &bg, Tables{});
        ASSERT_TRUE(row.guards_intact());
        const auto out = row.bytes(65536);
        for (uint32_t i = 0; i < 65536; ++i) {
            // The one formula also covers the ends of the range: alpha 0 yields b and alpha 255
            // yields v, both without any rounding error.
            ASSERT_EQ(out[i], rounded_mix(i & 0xff, i >> 8, b, 255)) << "v " << (i & 0xff) << " a " << (i >> 8);
        }
    }
}

// A 16-bit table array owned by the test, filled with random entries.
struct Table16 {
    std::vector<std::vector<uint16_t>> sub;
    // Points into the buffers held by sub, in the same order. A copied Table16 would still point
    // into the buffers of the original, so instances are used where they were built.
    std::vector<uint16_t *> ptrs;
    // Shift 0 makes 256 sub-tables and shift 8 makes one; a shift outside 0 to 8 has no meaning
    // here.
    Table16(std::mt19937 &rng, int shift) : sub(size_t{1} << (8 - shift)) {
        for (auto &s : sub) {
            // Sized before its address is stored, because a later resize could move the buffer and
            // leave a dangling pointer.
            s.resize(256);
            for (auto &e : s) e = static_cast<uint16_t>(rng());
            ptrs.push_back(s.data());
        }
    }
    // The low byte without its lowest bits picks the sub-table and the high byte picks the entry:
    // 0x1234 with shift 4 reads entry 0x12 of sub-table 3.
    uint32_t operator()(uint32_t v, int shift) const { return sub[(v & 0xff) >> shift][v >> 8]; }
};

TEST(Background, RandomAlphaRowsMatchPerSampleComposition) {
    std::mt19937 rng(23);
    for (unsigned type : {4u, 6u}) {
        for (unsigned depth : {8u, 16u}) {
            for (int round = 0; round < 40; ++round) {
                // Odd rounds use a full set of tables and even rounds none, so both kinds of blend
                // get 20 rounds per layout.
                const bool with_tables = round % 2 == 1;
                const int shift = static_cast<int>(rng() % 9);
                const uint32_t width = rng() % 50;
                const uint32_t max = depth == 8 ? 255 : 65535;
                // Random bytes rather than real curves: a lookup in the wrong table or at the
                // wrong index will then rarely give the expected value by chance.
                const auto g8 = random_bytes(rng, 256), f8 = random_bytes(rng, 256), t8 = random_bytes(rng, 256);
                Table16 g16(rng, shift), f16(rng, shift), t16(rng, shift);
                Tables t;
                if (with_tables) {
                    t = Tables{g8.data(), f8.data(), t8.data(), g16.ptrs.data(), f16.ptrs.data(),
                               t16.ptrs.data(), shift};
                }
                // C++ does not fix the order in which these arguments are evaluated, so compilers
                // may assign the draws to channels differently. The model reads the resulting
                // fields, so the check holds either way.
                const png_color_value bg = colour(rng() & max, rng() & max, rng() & max, rng() & max);
                // With tables the linear background is drawn separately from the plain one, which
                // reveals which of the two a pixel was composed with.
                const png_color_value lin = with_tables ? colour(rng() & max, rng() & max, rng() & max, rng() & max) : bg;
                png_row_info ri = make_info(type, depth, width);
                auto in = random_bytes(rng, ri.rowbytes);
                const unsigned ch = channels_of(type);
                // Plenty of fully opaque and fully transparent pixels.
                for (uint32_t i = 0; i < width; ++i) {
                    // About a quarter of the pixels become transparent, a quarter opaque, and the
                    // rest keep a random alpha.
                    const unsigned pick = rng() % 4;
                    if (pick >= 2) continue;
                    // Byte offset of the pixel's alpha, its last channel. For pixel 1 of 16-bit
                    // RGBA that is (1 * 4 + 3) * 16 / 8 = 14.
                    const size_t a = (size_t{i} * ch + ch - 1) * depth / 8;
                    for (unsigned k = 0; k < depth / 8; ++k) in[a + k] = pick == 0 ? 0 : 0xff;
                }
                SCOPED_TRACE(testing::Message() << "type " << type << " depth " << depth << " width " << width
                                                << " tables " << with_tables << " shift " << shift);
                GuardedRow row(in, in.size());
                compose(&ri, row.row(), nullptr, &bg, &lin, t);
                ASSERT_TRUE(row.guards_intact());
                expect_layout(ri, type & ~PNG_COLOR_MASK_ALPHA, depth);
                const unsigned colours = ch - 1;
                const auto out = row.bytes(size_t{width} * colours * depth / 8);
                // Gray rows take their background from the gray field. The second and third
                // entries are then filled but not read, since the loop stops at the number of
                // colours.
                const uint32_t bgc[3] = {colours == 1 ? bg.gray : bg.red, bg.green, bg.blue};
                const uint32_t linc[3] = {colours == 1 ? lin.gray : lin.red, lin.green, lin.blue};
                for (uint32_t i = 0; i < width; ++i) {
                    const uint32_t a = sample_at(in, size_t{i} * ch + colours, depth);
                    for (unsigned c = 0; c < colours; ++c) {
                        const uint32_t v = sample_at(in, size_t{i} * ch + c, depth);
                        uint32_t want;
                        // An opaque pixel is not blended; it goes through the main gamma table if
                        // there is one.
                        if (a == max) {
                            want = !with_tables ? v : depth == 8 ? g8[v] : g16(v, shift);
                        } else if (a == 0) {
                            // A transparent pixel takes the plain background as it stands, neither
                            // the linear one nor a corrected value.
                            want = bgc[c];
                        } else if (!with_tables) {
                            want = rounded_mix(v, a, bgc[c], max);
                        } else if (depth == 8) {
                            // Partial alpha converts the sample to linear, blends it with the
                            // linear background and converts the sum back. The main gamma table
                            // plays no part here.
                            want = f8[rounded_mix(t8[v], a, linc[c], 255)];
                        } else {
                            want = f16(rounded_mix(t16(v, shift), a, linc[c], 65535), shift);
                        }
                        ASSERT_EQ(sample_at(out, size_t{i} * colours + c, depth), want)
                            << "pixel " << i << " colour " << c << " alpha " << a;
                    }
                }
            }
        }
    }
}

TEST(Background, RandomKeyedRowsReplaceOnlyTheKey) {
    std::mt19937 rng(29);
    for (const Layout &l : all_layouts()) {
        // The key applies to gray and RGB rows; the layouts with alpha and the palette ones are
        // left out.
        if (l.color_type != PNG_COLOR_TYPE_GRAY && l.color_type != PNG_COLOR_TYPE_RGB) continue;
        for (int round = 0; round < 40; ++round) {
            const bool with_table = round % 2 == 1;
            const int shift = static_cast<int>(rng() % 9);
            const uint32_t width = rng() % 50;
            const uint32_t max = (1u << l.depth) - 1;
            const unsigned ch = channels_of(l.color_type);
            const auto g8 = random_bytes(rng, 256);
            Table16 g16(rng, shift);
            Tables t;
            if (with_table) {
                // The linear tables stay null, because a keyed pixel is either replaced or
                // corrected, never blended.
                t.gamma = g8.data();
                t.gamma16 = g16.ptrs.data();
                t.shift = shift;
            }
            png_row_info ri = make_info(l.color_type, l.depth, width);
            const auto in = random_bytes(rng, ri.rowbytes);
            png_color_value key = colour(rng() & max, rng() & max, rng() & max, rng() & max);
            // The width check also keeps the modulo below from dividing by zero on an empty row.
            if (width > 0) {  // a key taken from the row matches at least once
                const size_t p = rng() % width;
                // The term (ch > 1) is 0 for gray, so each field reads the same sample, and 1 for
                // RGB, where it steps on to green and blue.
                key = colour(sample_at(in, p * ch, l.depth), sample_at(in, p * ch + (ch > 1), l.depth),
                             sample_at(in, p * ch + 2 * (ch > 1), l.depth), sample_at(in, p, l.depth));
            }
            // Masked to the row's depth, so the expected sample is the background itself with no
            // truncation to model.
            const png_color_value bg = colour(rng() & max, rng() & max, rng() & max, rng() & max);
            SCOPED_TRACE(testing::Message() << "type " << l.color_type << " depth " << l.depth
                                            << " width " << width << " table " << with_table);
            GuardedRow row(in, in.size());
            compose(&ri, row.row(), &key, &bg, &bg, t);
            ASSERT_TRUE(row.guards_intact());
            expect_layout(ri, l.color_type, l.depth);
            const auto out = row.bytes(in.size());
            for (uint32_t i = 0; i < width; ++i) {
                bool transparent = true;
                for (unsigned c = 0; c < ch; ++c) {
                    const uint32_t k = ch == 1 ? key.gray : c == 0 ? key.red : c == 1 ? key.green : key.blue;
                    // A pixel counts as transparent only if all its channels equal the key,
                    // compared at the row's own depth before any gamma.
                    transparent = transparent && sample_at(in, size_t{i} * ch + c, l.depth) == k;
                }
                for (unsigned c = 0; c < ch; ++c) {
                    const uint32_t v = sample_at(in, size_t{i} * ch + c, l.depth);
                    const uint32_t b = ch == 1 ? bg.gray : c == 0 ? bg.red : c == 1 ? bg.green : bg.blue;
                    // Left as it is when there is no table, and for 1-bit samples, which are not
                    // corrected even with one.
                    uint32_t want = v;
                    if (transparent) {
                        want = b;
                    } else if (with_table && l.depth == 16) {
                        want = g16(v, shift);
                    } else if (with_table && l.depth > 1) {
                        // Widens the sample to 8 bits, looks it up and keeps the top bits. At 2
                        // bits, sample 2 becomes 2 * 85 = 170 and the result is shifted right by
                        // 6.
                        want = g8[v * (255 / max)] >> (8 - l.depth);
                    }
                    ASSERT_EQ(sample_at(out, size_t{i} * ch + c, l.depth), want) << "pixel " << i;
                }
            }
            // Padding bits of packed rows are left as they were.
            if (l.depth < 8 && width % (8 / l.depth) != 0) {
                // Five 2-bit pixels use 10 bits, so 8 - 2 = 6 padding bits remain and the mask is
                // 0x3f.
                const unsigned pad_bits = 8 - width * l.depth % 8;
                const unsigned mask = (1u << pad_bits) - 1;
                EXPECT_EQ(out.back() & mask, in.back() & mask);
            }
        }
    }
}

}  // namespace
