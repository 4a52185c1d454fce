/*
 * Turns an AnimationSpec into PNG chunks by encoding the static image and each further frame as
 * ordinary PNGs and moving the frames' IDAT bytes into fdAT chunks. apng_chunks walks the static
 * image's chunks and slips the animation chunks in before the first IDAT and before IEND, while
 * frame_as_still makes the still image a decoded frame can be checked against. Both take a frame's
 * picture from frame_image, so the two forms carry the same image data.
 */
#include "tests/common/apng_build.h"

#include <algorithm>

namespace lumora_test {
namespace {

void put32(std::vector<unsigned char> &o, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) o.push_back(static_cast<unsigned char>(v >> s));
}
void put16(std::vector<unsigned char> &o, uint32_t v) {
    o.push_back(static_cast<unsigned char>(v >> 8));
    o.push_back(static_cast<unsigned char>(v));
}

// The 26 data bytes of an fcTL: five 32-bit fields, two 16-bit delay fields, then one byte each
// for dispose and blend.
RawChunk fctl(uint32_t sequence, const FrameSpec &f) {
    RawChunk c;
    c.type = "fcTL";
    put32(c.data, sequence);
    put32(c.data, f.width);
    put32(c.data, f.height);
    put32(c.data, f.x);
    put32(c.data, f.y);
    put16(c.data, f.delay_num);
    put16(c.data, f.delay_den);
    c.data.push_back(f.dispose);
    c.data.push_back(f.blend);
    return c;
}

// The image data of a whole PNG, its IDAT chunks joined.
std::vector<unsigned char> image_data(const std::vector<unsigned char> &png) {
    std::vector<unsigned char> out;
    for (const RawChunk &c : split_chunks(png)) {
        if (c.type == "IDAT") out.insert(out.end(), c.data.begin(), c.data.end());
    }
    return out;
}

}  // namespace

ImageSpec frame_image(const AnimationSpec &spec, size_t i) {
    if (i == 0 && spec.static_is_frame) return spec.image;
    // Starts from a copy so that the frame inherits everything not overridden below.
    ImageSpec s = spec.image;
    s.width = spec.frames[i].width;
    s.height = spec.frames[i].height;
    s.seed = spec.frames[i].seed;
    s.idat_chunk = 0;
    return s;
}

FrameSpec region_frame(uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint8_t dispose,
                       uint8_t blend, uint32_t seed) {
    FrameSpec f;
    f.width = w;
    f.height = h;
    f.x = x;
    f.y = y;
    f.dispose = dispose;
    f.blend = blend;
    f.seed = seed;
    return f;
}

FrameSpec whole_frame(const ImageSpec &image, uint32_t seed) {
    return region_frame(image.width, image.height, 0, 0, 0, 0, seed);
}

std::vector<unsigned char> frame_as_still(const AnimationSpec &spec, size_t i) {
    const ImageSpec image = frame_image(spec, i);
    std::vector<RawChunk> chunks = split_chunks(encode_png(spec.image));
    std::vector<RawChunk> out;
    for (RawChunk &c : chunks) {
        if (c.type == "IHDR") {
            set32(c, 0, image.width);
            set32(c, 4, image.height);
        }
        if (c.type == "IDAT") {
            // The first IDAT receives the whole replacement stream, so the ones following it are
            // dropped; keeping them would append stale data.
            if (!out.empty() && out.back().type == "IDAT") continue;
            c.data = image_data(encode_png(image));
        }
        out.push_back(c);
    }
    return join_chunks(out);
}

std::vector<RawChunk> apng_chunks(const AnimationSpec &spec) {
    std::vector<RawChunk> chunks = split_chunks(encode_png(spec.image));
    // One counter numbers fcTL and fdAT together. A static frame plus one frame in three pieces
    // gives fcTL 0, fcTL 1, then fdAT 2, 3 and 4.
    uint32_t sequence = 0;
    std::vector<RawChunk> out;
    size_t first_idat = find_chunk(chunks, "IDAT");
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (i == first_idat) {
            RawChunk actl;
            actl.type = "acTL";
            put32(actl.data, static_cast<uint32_t>(spec.frames.size()));
            put32(actl.data, spec.plays);
            out.push_back(actl);
            // An fcTL ahead of IDAT is what makes the static image frame 0. Its data stays in
            // IDAT, so the loop at IEND starts from frame 1.
            if (spec.static_is_frame && !spec.frames.empty()) {
                out.push_back(fctl(sequence++, spec.frames[0]));
            }
        }
        if (chunks[i].type == "IEND") {
            for (size_t f = spec.static_is_frame ? 1 : 0; f < spec.frames.size(); ++f) {
                out.push_back(fctl(sequence++, spec.frames[f]));
                const std::vector<unsigned char> data = image_data(encode_png(frame_image(spec, f)));
                const size_t piece = spec.fdat_piece != 0 ? spec.fdat_piece : data.size();
                size_t at = 0;
                // Ten data bytes with a piece of 4 give fdAT chunks carrying 4, 4 and 2 bytes,
                // each behind its own sequence number. The body runs at least once, so empty data
                // still yields one fdAT.
                do {
                    const size_t n = std::min(piece, data.size() - at);
                    RawChunk fdat;
                    fdat.type = "fdAT";
                    put32(fdat.data, sequence++);
                    fdat.data.insert(fdat.data.end(), data.begin() + at, data.begin() + at + n);
                    out.push_back(fdat);
                    at += n;
                } while (at < data.size());
            }
        }
        out.push_back(chunks[i]);
    }
    return out;
}

std::vector<unsigned char> encode_apng(const AnimationSpec &spec) {
    return join_chunks(apng_chunks(spec));
}

// The caller must make sure that four bytes exist from `at`; neither this nor set32 checks or
// extends the data.
uint32_t get32(const RawChunk &c, size_t at) {
    return (uint32_t(c.data[at]) << 24) | (uint32_t(c.data[at + 1]) << 16) |
           (uint32_t(c.data[at + 2]) << 8) | c.data[at + 3];
}

void set32(RawChunk &c, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) c.data[at + k] = static_cast<unsigned char>(v >> (24 - 8 * k));
}

}  // namespace lumora_test
