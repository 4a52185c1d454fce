/*
 * Makes test images, sends them through the writer's row calls and takes the bytes that come out
 * apart again. make_image builds rows in the file's layout, write_direct hands them over one at a
 * time, and sink_write gathers the output in the Sink that new_writer attached to the context.
 * parse_chunks then splits those bytes and checks CRCs, and idat_stream joins the image data for
 * inflating. The writer calls keep a fixed order: header, palette, interlace request, row start,
 * rows, end.
 */
#include "tests/write/writer.h"

#include <zlib.h>

#include <cstring>

namespace lumora_test {

void sink_write(png_struct *ctx, const unsigned char *data, size_t length) {
    auto *s = static_cast<Sink *>(png_get_io_ptr(ctx));
    // The count before the increment is compared, so fail_at 0 fails the first call and -1 matches
    // none. The failing call is counted but stores nothing, because png_error does not return.
    if (s->calls++ == s->fail_at) png_error(ctx, "cut");
    s->bytes.insert(s->bytes.end(), data, data + length);
}

void sink_flush(png_struct *ctx) { ++static_cast<Sink *>(png_get_io_ptr(ctx))->flushes; }

png_struct *new_writer(Capture *cap, Sink *sink, AllocCounter *alloc) {
    // Without a counter both allocator functions are null together, so a counting malloc is never
    // paired with another free.
    png_struct *ctx = png_create_write_struct_2(PNG_LUMORA_VER_STRING, cap, capture_error,
                                                capture_warning, alloc,
                                                alloc ? counting_malloc : nullptr,
                                                alloc ? counting_free : nullptr);
    if (ctx != nullptr) png_set_write_fn(ctx, sink, sink_write, sink_flush);
    return ctx;
}

static uint32_t be32(const unsigned char *p) {
    // The casts come before the shifts because a byte of 0x80 or more, promoted to int and shifted
    // by 24, would reach the sign bit.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

std::vector<Chunk> parse_chunks(const std::vector<unsigned char> &bytes, size_t offset) {
    std::vector<Chunk> out;
    size_t pos = offset;
    // Twelve bytes is the smallest chunk: length, name and CRC of four bytes each, with no data.
    while (pos + 12 <= bytes.size()) {
        const uint32_t length = be32(&bytes[pos]);
        // A chunk cut short ends the loop with pos still at its start, so the check after the loop
        // reports it; the whole chunks before it are still returned.
        if (pos + 12 + size_t(length) > bytes.size()) break;
        Chunk c;
        c.name.assign(reinterpret_cast<const char *>(&bytes[pos + 4]), 4);
        c.data.assign(bytes.begin() + pos + 8, bytes.begin() + pos + 8 + length);
        // The CRC covers the name and the data but not the length field, hence 4 + length bytes
        // from pos + 4.
        const uLong crc = crc32(0, &bytes[pos + 4], 4 + length);
        c.crc_ok = crc == be32(&bytes[pos + 8 + length]);
        out.push_back(std::move(c));
        pos += 12 + size_t(length);
    }
    EXPECT_EQ(pos, bytes.size()) << "trailing bytes after the last chunk";
    return out;
}

std::vector<unsigned char> idat_stream(const std::vector<Chunk> &chunks) {
    std::vector<unsigned char> out;
    for (const Chunk &c : chunks) {
        if (c.name == "IDAT") out.insert(out.end(), c.data.begin(), c.data.end());
    }
    return out;
}

static int channels_for(int color_type) {
    switch (color_type) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

int RawImage::pixel_depth() const { return bit_depth * channels_for(color_type); }

size_t RawImage::row_bytes(uint32_t pixels) const {
    // Rounds up to whole bytes: 13 pixels of 1 bit give (13 + 7) / 8 = 2.
    return (size_t(pixels) * pixel_depth() + 7) / 8;
}

RawImage make_image(uint32_t width, uint32_t height, int bit_depth, int color_type,
                    int interlace, uint32_t seed) {
    RawImage image;
    image.width = width;
    image.height = height;
    image.bit_depth = bit_depth;
    image.color_type = color_type;
    image.interlace = interlace;
    const int channels = channels_for(color_type);
    const uint32_t max = (1u << bit_depth) - 1;
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t y = 0; y < height; ++y) {
        std::vector<unsigned char> row(image.row_bytes(width), 0);
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                state = state * 1103515245u + 12345u;
                // The last factor scales the slope to the depth: 1 up to 4 bits, 4 at 8 bits, 1024
                // at 16 bits. At 8 bits, one pixel to the right adds 28.
                const uint32_t smooth = (x * 7 + y * 3 + uint32_t(c) * 50) * (max / 64 + 1);
                const uint32_t v = (smooth + ((state >> 16) & 7)) & max;
                const size_t sample = size_t(x) * channels + c;
                if (bit_depth == 16) {
                    row[2 * sample] = uint8_t(v >> 8);
                    row[2 * sample + 1] = uint8_t(v);
                } else if (bit_depth == 8) {
                    row[sample] = uint8_t(v);
                } else {
                    const size_t bit = sample * bit_depth;
                    // The first sample lands in the highest bits. At depth 2, sample 5 starts at
                    // bit 10, so it goes into byte 1 shifted left by 8 - 2 - 2 = 4. The OR relies
                    // on the row starting as zeros.
                    row[bit / 8] |= uint8_t(v << (8 - bit_depth - bit % 8));
                }
            }
        }
        image.rows.push_back(std::move(row));
    }
    return image;
}

std::vector<unsigned char> pass_pixels(const RawImage &image, const std::vector<unsigned char> &row,
                                       int pass) {
    const int depth = image.pixel_depth();
    std::vector<unsigned char> out(image.row_bytes(image.width), 0);
    uint32_t kept = 0;
    // Copying bit by bit serves every depth with one loop. For a 1-bit row 13 pixels wide, pass 0
    // keeps columns 0 and 8, so source bit 8 becomes output bit 1 and the result is trimmed to one
    // byte. A pass without columns gives an empty row.
    for (uint32_t x = png_pass_start[pass]; x < image.width; x += png_pass_inc[pass], ++kept) {
        for (int b = 0; b < depth; ++b) {
            const size_t from = size_t(x) * depth + b, to = size_t(kept) * depth + b;
            const int bit = (row[from / 8] >> (7 - from % 8)) & 1;
            out[to / 8] |= uint8_t(bit << (7 - to % 8));
        }
    }
    out.resize(image.row_bytes(kept));
    return out;
}

static void hand_over(png_struct *ctx, const std::vector<unsigned char> &bytes, uint32_t pixels,
                      const RawImage &image) {
    // Byte 0 of the row buffer is left for the filter type. Nothing checks the size here, so rows
    // must have been started and the bytes must fit the buffer. All of row_info is set again for
    // each row, since pass extraction changes it.
    std::memcpy(ctx->row_buffer + 1, bytes.data(), bytes.size());
    ctx->row_info.width = pixels;
    ctx->row_info.rowbytes = uint32_t(bytes.size());
    ctx->row_info.color_type = uint8_t(image.color_type);
    ctx->row_info.bit_depth = uint8_t(image.bit_depth);
    ctx->row_info.channels = uint8_t(channels_for(image.color_type));
    ctx->row_info.pixel_depth = uint8_t(image.pixel_depth());
}

void write_direct(png_struct *ctx, const RawImage &image, Interlacer who) {
    png_write_sig(ctx);
    png_write_IHDR(ctx, image.width, image.height, image.bit_depth, image.color_type, 0, 0,
                   image.interlace);
    if (image.color_type == PNG_COLOR_TYPE_PALETTE) {
        png_palette_color palette[256];
        for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
        // The palette gets as many entries as the depth can index, 4 at 2 bits, so every sample
        // value is valid.
        png_write_PLTE(ctx, palette, 1u << image.bit_depth);
    }
    if (image.interlace && who == Interlacer::Library) png_set_interlace_handling(ctx);
    png_write_start_row(ctx);
    if (!image.interlace) {
        for (const auto &row : image.rows) {
            hand_over(ctx, row, image.width, image);
            png_write_find_filter(ctx, &ctx->row_info);
        }
    } else if (who == Interlacer::Caller) {
        for (int pass = 0; pass < 7; ++pass) {
            // A pass with no columns hands in no rows at all; a pass with no lines ends in the
            // loop below by itself.
            if (image.width <= uint32_t(png_pass_start[pass])) continue;
            for (uint32_t y = png_pass_ystart[pass]; y < image.height; y += png_pass_yinc[pass]) {
                const auto bytes = pass_pixels(image, image.rows[y], pass);
                // Rounds up, and must equal the number of pixels pass_pixels kept: width 13 in
                // pass 0 gives (13 - 0 + 8 - 1) / 8 = 2.
                const uint32_t pixels =
                    (image.width - png_pass_start[pass] + png_pass_inc[pass] - 1) /
                    png_pass_inc[pass];
                hand_over(ctx, bytes, pixels, image);
                png_write_find_filter(ctx, &ctx->row_info);
            }
        }
    } else {
        for (int pass = 0; pass < 7; ++pass) {
            for (uint32_t y = 0; y < image.height; ++y) {
                const bool in_pass = y >= uint32_t(png_pass_ystart[pass]) &&
                                     (y - png_pass_ystart[pass]) % png_pass_yinc[pass] == 0;
                if (!in_pass) {
                    // Skipped lines are still finished, so in every pass each image line reaches
                    // the library through exactly one call, either this or png_write_find_filter.
                    png_write_finish_row(ctx);
                    continue;
                }
                hand_over(ctx, image.rows[y], image.width, image);
                png_do_write_interlace(&ctx->row_info, ctx->row_buffer + 1, pass);
                // The extraction leaves width 0 when the image is too narrow for the pass, as with
                // width 1 in pass 1, which starts at column 4. There is nothing to filter, but the
                // line still counts.
                if (ctx->row_info.width == 0) {
                    png_write_finish_row(ctx);
                    continue;
                }
                png_write_find_filter(ctx, &ctx->row_info);
            }
        }
    }
    png_write_IEND(ctx);
}

}  // namespace lumora_test
