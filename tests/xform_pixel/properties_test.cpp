// Round trips and independent checks on random rows of every colour type
// and depth (widths include ones that leave a packed row's last byte partly
// used).  Every run checks the guard bytes around the widest row allowed.
#include "tests/xform_pixel/rows.h"

#include <functional>

using namespace xform_pixel_test;

namespace {

// At 1 bit per pixel, 7 leaves one bit of the byte unused, 8 fills it and 9 starts a second byte.
const uint32_t kWidths[] = {1, 2, 3, 7, 8, 9, 31, 64, 257};

using Step = std::function<void(png_row_info *, unsigned char *)>;

// The bytes are cut to the rowbytes the last step left in info, so comparing them also checks the
// final row length.
struct Outcome {
    png_row_info info;
    Bytes bytes;
};

// Runs `steps` in order on a copy of `row` inside a guarded buffer of
// `capacity` bytes; returns the final description and row bytes.
Outcome run(const png_row_info &ri, const Bytes &row, size_t capacity,
            std::initializer_list<Step> steps) {
    // Steps edit the description as well as the bytes, and each one sees what the step before it
    // left. Working on copies lets a test run the same row many times. The capacity must fit the
    // widest row reached on the way, not just the last one.
    png_row_info info = ri;
    GuardedRow buf(row, capacity);
    for (const Step &s : steps) s(&info, buf.data());
    EXPECT_TRUE(buf.guards_intact());
    return Outcome{info, buf.first(info.rowbytes)};
}

void expect_same_info(const png_row_info &a, const png_row_info &b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.rowbytes, b.rowbytes);
    EXPECT_EQ(a.color_type, b.color_type);
    EXPECT_EQ(a.bit_depth, b.bit_depth);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_EQ(a.pixel_depth, b.pixel_depth);
}

// Calls fn(format, info, random row) for every format and width.
template <class F>
void for_random_rows(unsigned seed, F &&fn) {
    // A fixed seed makes a failure repeatable. Callbacks draw from this same generator, so an
    // extra draw in one of them changes the rows that follow.
    std::mt19937 rng(seed);
    for (const Format &f : all_formats()) {
        for (uint32_t w : kWidths) {
            png_row_info ri = make_info({w, f.color_type, f.bit_depth, channels_for(f.color_type)});
            Bytes row = random_bytes(rng, ri.rowbytes);
            // Unpacking keeps whole pixels and loses the leftover bits of the last byte. They are
            // cleared up front so that a round trip can be compared byte for byte.
            clear_padding(row, ri);
            SCOPED_TRACE(::testing::Message() << "type " << int(f.color_type) << " depth "
                                              << int(f.bit_depth) << " width " << w);
            fn(ri, row, rng);
        }
    }
}

// Sample i of a row (any depth), read with the first pixel in the most
// significant bits.
unsigned sample_at(const Bytes &row, unsigned depth, size_t i) {
    // 16-bit samples are stored high byte first.
    if (depth == 16) return (row[2 * i] << 8) | row[2 * i + 1];
    if (depth == 8) return row[i];
    // Depths of 1, 2 and 4 divide 8, so a sample stays within one byte. For depth 2 and i = 5, bit
    // is 10: byte 1 is shifted right by 8 - 2 - 2 = 4 and masked with 3.
    size_t bit = i * depth;
    return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

TEST(Properties, SelfInverseSteps) {
    const Step self_inverse[] = {png_do_swap, png_do_bgr, png_do_packswap, png_do_invert};
    for_random_rows(1, [&](const png_row_info &ri, const Bytes &row, std::mt19937 &) {
        // All formats go through, including those a step does not apply to; two runs must give
        // back the row either way.
        for (const Step &s : self_inverse) {
            Outcome o = run(ri, row, row.size(), {s, s});
            expect_same_info(o.info, ri);
            EXPECT_EQ(o.bytes, row);
        }
        Outcome a = run(ri, row, row.size(), {png_do_read_invert_alpha, png_do_write_invert_alpha});
        EXPECT_EQ(a.bytes, row);
        // Moving alpha is not its own inverse with four channels: RGBA becomes ARGB, and a second
        // read-side move would give BARG. Hence the write-side partner.
        Outcome s = run(ri, row, row.size(), {png_do_read_swap_alpha, png_do_write_swap_alpha});
        EXPECT_EQ(s.bytes, row);
        Outcome ip = run(ri, row, row.size(), {png_do_write_intrapixel, png_do_read_intrapixel});
        EXPECT_EQ(ip.bytes, row);
    });
}

// Byte swapping, red/blue exchange and alpha moves against a per-sample
// reading of the row.
TEST(Properties, SampleOrderAgainstDirectReading) {
    for_random_rows(2, [&](const png_row_info &ri, const Bytes &row, std::mt19937 &) {
        unsigned d = ri.bit_depth, ch = ri.channels;
        // Types 2 and 6 are RGB and RGBA, and bit 4 marks alpha. Palette rows, type 3, count as
        // neither.
        bool colour = ri.color_type == 2 || ri.color_type == 6;
        bool alpha = ri.color_type & 4;
        Outcome bgr = run(ri, row, row.size(), {png_do_bgr});
        Outcome ra = run(ri, row, row.size(), {png_do_read_swap_alpha});
        Outcome ps = run(ri, row, row.size(), {png_do_packswap});
        for (uint32_t x = 0; x < ri.width; ++x) {
            for (unsigned c = 0; c < ch; ++c) {
                size_t i = size_t(x) * ch + c;
                // Channels 0 and 2 trade places through 2 - c, while green (1) and alpha (3) stay.
                // Below 8 bits, or without colour, the row must come back unchanged.
                unsigned from_bgr = colour && d >= 8 && c != 1 && c != 3 ? 2 - c : c;
                EXPECT_EQ(sample_at(bgr.bytes, d, i), sample_at(row, d, size_t(x) * ch + from_bgr));
                // The last channel moves to the front: with four channels, output 0 reads input (0
                // + 3) % 4 = 3 and output 1 reads input 0.
                unsigned from_ra = alpha && d >= 8 ? (c + ch - 1) % ch : c;
                EXPECT_EQ(sample_at(ra.bytes, d, i), sample_at(row, d, size_t(x) * ch + from_ra));
            }
            if (d < 8) {
                // Packswapped: the pixels of each byte in reverse order.
                unsigned per = 8 / d;
                // With 2-bit pixels per is 4, so pixel 5 has first = 4 and pos = 1 and turns up as
                // sample 4 + 3 - 1 = 6. In a partly used last byte that sample can lie past the
                // width, yet still inside the row.
                size_t first = x / per * per, pos = x % per;
                EXPECT_EQ(sample_at(ps.bytes, d, first + per - 1 - pos), sample_at(row, d, x));
            }
        }
        if (d == 16) {
            Outcome sw = run(ri, row, row.size(), {png_do_swap});
            // b ^ 1 pairs bytes 0 and 1, 2 and 3, and so on; a 16-bit row has an even number of
            // bytes.
            for (size_t b = 0; b < row.size(); ++b) EXPECT_EQ(sw.bytes[b], row[b ^ 1]);
        }
    });
}

TEST(Properties, UnpackThenPackReturnsTheRow) {
    for_random_rows(3, [&](const png_row_info &ri, const Bytes &row, std::mt19937 &) {
        if (ri.bit_depth >= 8) return;
        unsigned d = ri.bit_depth;
        // Rows below 8 bits have one channel, so the unpacked row takes one byte per pixel and
        // ri.width is enough capacity.
        Outcome u = run(ri, row, ri.width, {png_do_unpack});
        ASSERT_EQ(u.info.rowbytes, ri.width);
        EXPECT_EQ(u.info.bit_depth, 8);
        EXPECT_EQ(u.info.pixel_depth, 8);
        // Unpacking does not scale: a 2-bit 3 becomes the byte 3, not 255.
        for (uint32_t x = 0; x < ri.width; ++x) EXPECT_EQ(u.bytes[x], sample_at(row, d, x));
        Outcome back = run(ri, row, ri.width,
                           {png_do_unpack, [d](png_row_info *i, unsigned char *r) { png_do_pack(i, r, int(d)); }});
        expect_same_info(back.info, ri);
        EXPECT_EQ(back.bytes, row);
    });
}

TEST(Properties, ChopKeepsEachHighByte) {
    for_random_rows(4, [&](const png_row_info &ri, const Bytes &row, std::mt19937 &) {
        Outcome o = run(ri, row, row.size(), {png_do_chop});
        if (ri.bit_depth != 16) {
            EXPECT_EQ(o.bytes, row);
            return;
        }
        EXPECT_EQ(o.info.rowbytes, row.size() / 2);
        EXPECT_EQ(o.info.pixel_depth, 8 * ri.channels);
        // The low byte is dropped without rounding, so 0x12ff becomes 0x12.
        for (size_t i = 0; i < o.bytes.size(); ++i) EXPECT_EQ(o.bytes[i], row[2 * i]);
    });
}

TEST(Properties, AddFillerThenStripItReturnsTheRow) {
    for_random_rows(5, [&](const png_row_info &ri, const Bytes &row, std::mt19937 &rng) {
        bool fillable = (ri.color_type == 0 || ri.color_type == 2) && ri.bit_depth >= 8;
        uint32_t filler = rng() & 0xffff;
        for (uint32_t flags : {0u, uint32_t(PNG_CTX_FILLER_AFTER)}) {
            // One more sample per pixel: three 8-bit RGB pixels grow from 9 bytes to 9 / 3 * 4 =
            // 12. Other formats must keep their size.
            size_t wide = fillable ? row.size() / ri.channels * (ri.channels + 1) : row.size();
            Step add = [=](png_row_info *i, unsigned char *r) { png_do_read_filler(i, r, filler, flags); };
            Outcome added = run(ri, row, wide, {add});
            if (!fillable) {
                expect_same_info(added.info, ri);
                EXPECT_EQ(added.bytes, row);
                continue;
            }
            ASSERT_EQ(added.info.channels, ri.channels + 1);
            ASSERT_EQ(added.info.rowbytes, wide);
            // The filler sample of every pixel: low byte, then high byte on
            // 16-bit rows, first or last.
            unsigned bps = ri.bit_depth / 8, px = bps * added.info.channels;
            for (uint32_t x = 0; x < ri.width; ++x) {
                // A trailing filler on 16-bit RGB has px = 8 and bps = 2, so it starts at byte 6
                // of the pixel; a leading one starts at byte 0.
                size_t at = size_t(x) * px + (flags ? px - bps : 0);
                EXPECT_EQ(added.bytes[at], filler & 0xff);
                if (bps == 2) {
                    EXPECT_EQ(added.bytes[at + 1], filler >> 8);
                }
            }
            Step strip = [=](png_row_info *i, unsigned char *r) { png_do_strip_filler(i, r, flags); };
            Outcome back = run(ri, row, wide, {add, strip});
            expect_same_info(back.info, ri);
            EXPECT_EQ(back.bytes, row);
        }
    });
}

// Random significant bits from 1 to the depth per channel; rows hold values
// of that many bits.  Shifting up then down returns them, and shifting up
// puts each value in the top bits of its sample.
TEST(Properties, ShiftThenUnshiftReturnsTheRow) {
    for_random_rows(6, [&](const png_row_info &ri, const Bytes &, std::mt19937 &rng) {
        unsigned d = ri.bit_depth;
        // Palette indices are not intensities to scale, and a 1-bit sample has no room for a
        // shift.
        if (ri.color_type == 3 || d == 1) return;
        png_sig_bits sb;
        auto pick = [&] { return uint8_t(1 + rng() % d); };
        sb.red = pick(), sb.green = pick(), sb.blue = pick(), sb.gray = pick(), sb.alpha = pick();
        if (d == 2) sb.gray = 1 + (rng() % 2);
        // Holds the significant bits in the order the channels lie in a pixel, so that i %
        // channels finds the entry for sample i.
        unsigned bits[4];
        unsigned n = 0;
        if (ri.color_type & 2) {
            bits[n++] = sb.red, bits[n++] = sb.green, bits[n++] = sb.blue;
        } else {
            bits[n++] = sb.gray;
        }
        if (ri.color_type & 4) bits[n++] = sb.alpha;
        size_t samples = size_t(ri.width) * ri.channels;
        Bytes row(ri.rowbytes, 0);
        std::vector<unsigned> values(samples);
        for (size_t i = 0; i < samples; ++i) {
            unsigned s = bits[i % ri.channels];
            values[i] = rng() & ((1u << s) - 1);
            if (d == 16) {
                row[2 * i] = uint8_t(values[i] >> 8), row[2 * i + 1] = uint8_t(values[i]);
            } else if (d == 8) {
                row[i] = uint8_t(values[i]);
            } else {
                size_t bit = i * d;
                // The row starts zeroed, so samples can be ORed in. A value has at most d bits and
                // cannot spill into its neighbour.
                row[bit / 8] |= uint8_t(values[i] << (8 - d - bit % 8));
            }
        }
        Step up = [&](png_row_info *i, unsigned char *r) { png_do_shift(i, r, &sb); };
        Step down = [&](png_row_info *i, unsigned char *r) { png_do_unshift(i, r, &sb); };
        Outcome scaled = run(ri, row, row.size(), {up});
        for (size_t i = 0; i < samples; ++i) {
            unsigned s = bits[i % ri.channels];
            // The low d - s bits may hold any fill, so they are shifted out first: with d = 8 and
            // s = 5, a value of 19 is read back from the top five bits.
            EXPECT_EQ(sample_at(scaled.bytes, d, i) >> (d - s), values[i]);
        }
        Outcome back = run(ri, row, row.size(), {up, down});
        expect_same_info(back.info, ri);
        EXPECT_EQ(back.bytes, row);
    });
}

}  // namespace
