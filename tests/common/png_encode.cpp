/*
 * Builds a datastream from an ImageSpec: header, optional chunks, then rows that are packed,
 * compressed and divided among IDAT chunks. The samples depend only on the spec, so a test can
 * call image_samples with the same spec to learn which values were encoded. The options that
 * damage the image data act at two stages: missing rows, missing bytes and extra data change the
 * rows before compression, whereas cut_stream and after_stream change what comes out of it.
 */
#include "tests/common/png_encode.h"

#include <zlib.h>

#include <algorithm>
#include <random>

namespace lumora_test {
namespace {

void put32(std::vector<unsigned char> &o, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) o.push_back(static_cast<unsigned char>(v >> s));
}

void chunk(std::vector<unsigned char> &o, const char *type, const std::vector<unsigned char> &d) {
    put32(o, static_cast<uint32_t>(d.size()));
    size_t start = o.size();
    o.insert(o.end(), type, type + 4);
    o.insert(o.end(), d.begin(), d.end());
    uLong crc = crc32(0, o.data() + start, static_cast<uInt>(o.size() - start));
    put32(o, static_cast<uint32_t>(crc));
}

// Appends one filtered (type 0) row of the given pixel columns.
void append_row(std::vector<unsigned char> &raw, const ImageSpec &s, const std::vector<uint16_t> &px,
                uint32_t y, uint32_t x0, uint32_t dx) {
    const int ch = channels_of(s.color_type);
    const int d = s.bit_depth;
    raw.push_back(0);
    uint32_t acc = 0;
    int bits = 0;
    for (uint32_t x = x0; x < s.width; x += dx) {
        for (int c = 0; c < ch; ++c) {
            uint16_t v = px[(size_t(y) * s.width + x) * ch + c];
            if (d == 16) {
                raw.push_back(static_cast<unsigned char>(v >> 8));
                raw.push_back(static_cast<unsigned char>(v));
            } else if (d == 8) {
                raw.push_back(static_cast<unsigned char>(v));
            } else {
                // Samples below 8 bits fill a byte from its high end. At depth 2 the values 1, 2,
                // 3, 0 take acc through 1, 6, 27 and 108, and 0x6C is stored when bits reaches 8.
                acc = (acc << d) | v;
                bits += d;
                if (bits == 8) {
                    raw.push_back(static_cast<unsigned char>(acc));
                    acc = 0;
                    bits = 0;
                }
            }
        }
    }
    // Left-aligns an unfinished last byte: three 1-bit samples 1, 0, 1 leave acc at 5 with bits at
    // 3, and 5 << 5 stores 0xA0.
    if (bits > 0) raw.push_back(static_cast<unsigned char>(acc << (8 - bits)));
}

}  // namespace

int channels_of(int color_type) {
    switch (color_type) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        // Greyscale and palette images both have one channel; a palette pixel is a single index.
        default: return 1;
    }
}

std::vector<uint16_t> image_samples(const ImageSpec &s) {
    std::mt19937 rng(s.seed);
    const int ch = channels_of(s.color_type);
    const uint32_t max = s.color_type == 3 ? (1u << s.bit_depth) - 1 : (1u << s.bit_depth) - 1;
    std::vector<uint16_t> px(size_t(s.width) * s.height * ch);
    // Values run from 0 to max, 15 at depth 4. encode_png writes max + 1 palette entries, so a
    // palette sample is a valid index.
    for (auto &v : px) v = static_cast<uint16_t>(rng() % (max + 1));
    return px;
}

std::vector<unsigned char> encode_png(const ImageSpec &s) {
    const std::vector<uint16_t> px = image_samples(s);
    const int ch = channels_of(s.color_type);
    std::vector<unsigned char> out = {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<unsigned char> ihdr;
    put32(ihdr, s.width);
    put32(ihdr, s.height);
    ihdr.push_back(static_cast<unsigned char>(s.bit_depth));
    ihdr.push_back(static_cast<unsigned char>(s.color_type));
    ihdr.push_back(0);
    ihdr.push_back(static_cast<unsigned char>(s.filter_method));
    ihdr.push_back(static_cast<unsigned char>(s.interlace));
    chunk(out, "IHDR", ihdr);

    // PNG wants sBIT ahead of PLTE, and tRNS and bKGD after it, so these blocks must stay in this
    // order.
    if (s.sbit) {
        int n = s.color_type == 3 ? 3 : ch;
        // Palette colours are 8 bits deep whatever the index depth, hence three values of 7. Depth
        // 1 stays at 1, because zero significant bits are not allowed.
        int bits = s.color_type == 3 ? 7 : (s.bit_depth > 1 ? s.bit_depth - 1 : 1);
        chunk(out, "sBIT", std::vector<unsigned char>(n, static_cast<unsigned char>(bits)));
    }
    const uint32_t entries = s.color_type == 3 ? (1u << s.bit_depth) : 0;
    if (s.color_type == 3) {
        std::vector<unsigned char> plte;
        for (uint32_t i = 0; i < entries; ++i) {
            // The casts wrap modulo 256: entry 3 becomes 111, 222, 47.
            plte.push_back(static_cast<unsigned char>(i * 37));
            plte.push_back(static_cast<unsigned char>(255 - i * 11));
            plte.push_back(static_cast<unsigned char>(i * 101));
        }
        chunk(out, "PLTE", plte);
    }
    if (s.trns) {
        std::vector<unsigned char> t;
        if (s.color_type == 3) {
            // At most five alphas are written; palette entries without one are opaque.
            for (uint32_t i = 0; i < entries && i < 5; ++i) t.push_back(static_cast<unsigned char>(i * 60));
        } else if (s.color_type == 0) {
            t.push_back(static_cast<unsigned char>(px[0] >> 8));
            t.push_back(static_cast<unsigned char>(px[0]));
        } else if (s.color_type == 2) {
            for (int c = 0; c < 3; ++c) {
                t.push_back(static_cast<unsigned char>(px[c] >> 8));
                t.push_back(static_cast<unsigned char>(px[c]));
            }
        }
        // Colour types 4 and 6 carry an alpha channel and leave t empty, so trns writes nothing
        // for them.
        if (!t.empty()) chunk(out, "tRNS", t);
    }
    if (s.bkgd) {
        std::vector<unsigned char> b;
        const uint16_t mid = static_cast<uint16_t>(((1u << s.bit_depth) - 1) / 2);
        if (s.color_type == 3) {
            b.push_back(0);
        } else {
            // Bit 2 of the colour type marks colour, which needs three 16-bit values instead of
            // one grey value.
            int n = (s.color_type & 2) ? 3 : 1;
            for (int c = 0; c < n; ++c) {
                b.push_back(static_cast<unsigned char>(mid >> 8));
                b.push_back(static_cast<unsigned char>(mid));
            }
        }
        chunk(out, "bKGD", b);
    }

    std::vector<unsigned char> raw;
    if (!s.interlace) {
        for (uint32_t y = 0; y < s.height; ++y) append_row(raw, s, px, y, 0, 1);
    } else {
        static const int xs[7] = {0, 4, 0, 2, 0, 1, 0}, xi[7] = {8, 8, 4, 4, 2, 2, 1};
        static const int ys[7] = {0, 0, 4, 0, 2, 0, 1}, yi[7] = {8, 8, 8, 4, 4, 2, 2};
        for (int p = 0; p < 7; ++p) {
            // A pass without columns must add nothing, not even filter bytes: at width 4 the
            // second pass, starting at column 4, is left out.
            if (uint32_t(xs[p]) >= s.width) continue;
            for (uint32_t y = ys[p]; y < s.height; y += yi[p]) append_row(raw, s, px, y, xs[p], xi[p]);
        }
    }
    if (s.rows_missing > 0 && !s.interlace) {
        // Rows are equally long only without interlacing, so the division gives one row including
        // its filter byte.
        const size_t row_len = raw.size() / s.height;
        raw.resize(raw.size() - row_len * s.rows_missing);
    }
    raw.resize(raw.size() - std::min<size_t>(raw.size(), s.bytes_missing));
    raw.insert(raw.end(), s.extra_data.begin(), s.extra_data.end());
    uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> z(zlen);
    compress2(z.data(), &zlen, raw.data(), static_cast<uLong>(raw.size()), 6);
    z.resize(zlen);
    if (s.cut_stream) z.resize(z.size() / 2);
    // With 250 compressed bytes and idat_chunk = 100 the chunks hold 100, 100 and 50 bytes.
    const size_t piece = s.idat_chunk == 0 ? z.size() : s.idat_chunk;
    for (size_t at = 0; at < z.size(); at += piece) {
        const size_t stop = std::min(z.size(), at + piece);
        std::vector<unsigned char> data(z.begin() + at, z.begin() + stop);
        if (stop == z.size()) data.insert(data.end(), s.after_stream.begin(), s.after_stream.end());
        chunk(out, "IDAT", data);
    }
    chunk(out, "IEND", {});
    return out;
}

}  // namespace lumora_test
