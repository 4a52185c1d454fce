#include "tools/lumora/verify.h"

#include "tools/lumora/read_png.h"

#include <cstring>
#include <vector>

namespace lumora_tool {

namespace {

// The ancillary chunks to compare, with the side of the image data each is on.
struct Listed {
    const ChunkEntry *chunk;
    bool after_image;
};

std::vector<Listed> ancillary_list(const ChunkWalk &walk, const std::vector<ChunkFate> *fates,
                                   bool new_layout) {
    std::vector<Listed> out;
    bool after = false;
    for (size_t i = 0; i < walk.chunks.size(); ++i) {
        const ChunkEntry &c = walk.chunks[i];
        if (c.name == "IDAT") after = true;
        if (!ancillary(c.name) || (new_layout && layout_chunk(c.name))) continue;
        // The restart marker goes with the image data, the input's or the new.
        if (image_data_marker(c.name)) continue;
        if (fates != nullptr && (*fates)[i] != ChunkFate::Copy && (*fates)[i] != ChunkFate::Rename) continue;
        out.push_back({&c, after});
    }
    return out;
}

}  // namespace

bool same_chunks(FILE *original, const ChunkWalk &walk, const std::vector<ChunkFate> &fates,
                 bool new_layout, const unsigned char *candidate, size_t size, std::string &error) {
    ChunkWalk got = walk_chunks(candidate, size);
    if (!got.problem.empty() || got.trailing_bytes != 0) {
        error = "the result's chunks are damaged: " + (got.problem.empty() ? "data after IEND" : got.problem);
        return false;
    }
    for (const ChunkEntry &c : got.chunks)
        if (!c.crc_ok) {
            error = "the result's " + c.name + " chunk has a wrong CRC";
            return false;
        }
    std::vector<Listed> want = ancillary_list(walk, &fates, new_layout);
    std::vector<Listed> have = ancillary_list(got, nullptr, new_layout);
    std::vector<unsigned char> data;
    for (size_t i = 0; i < want.size() || i < have.size(); ++i) {
        if (i >= want.size() || i >= have.size()) {
            const ChunkEntry &c = i < want.size() ? *want[i].chunk : *have[i].chunk;
            error = "the result " + std::string(i < want.size() ? "lacks" : "adds") + " a " + c.name +
                    " chunk";
            return false;
        }
        const ChunkEntry &a = *want[i].chunk, &b = *have[i].chunk;
        data.resize((size_t)a.length + 8);
        // A draft-era chunk is written under its final name: the rest of
        // it (length and data) is the same.
        bool same = final_name(a.name) == b.name && a.length == b.length &&
                    want[i].after_image == have[i].after_image &&
                    std::fseek(original, (long)a.offset, SEEK_SET) == 0 &&
                    std::fread(data.data(), 1, data.size(), original) == data.size() &&
                    std::memcmp(data.data(), candidate + b.offset, 4) == 0 &&
                    std::memcmp(data.data() + 8, candidate + b.offset + 8, data.size() - 8) == 0;
        if (!same) {
            error = "the result's " + b.name + " chunk at byte " + std::to_string(b.offset) +
                    " differs from the input's " + a.name + " chunk at byte " + std::to_string(a.offset);
            return false;
        }
    }
    return true;
}

bool same_pixels(FILE *original, const unsigned char *candidate, size_t size, std::string &error) {
    // Both at 16 bits when either has 16-bit samples (an 8-bit sample v
    // reads as v * 257, which is what a 16-bit sample with two equal bytes
    // holds), else at 8.
    std::rewind(original);
    unsigned char head[kPngHeaderBytes];
    size_t head_size = std::fread(head, 1, sizeof head, original);
    std::rewind(original);
    PngHeader a, b;
    bool wide = (parse_png_header(head, head_size, a) && a.bit_depth == 16) ||
                (parse_png_header(candidate, size, b) && b.bit_depth == 16);
    ReadRequest req;
    req.layout = Layout::Rgba8;
    req.widen16 = wide;
    req.hold_image = true;
    req.enforce_limits = false;  // the caller planned for this
    // Only the pixels count: the reader keeps no chunk data (and inflates
    // no text) beside them.
    req.max_chunk_bytes = req.max_chunk_total = req.max_chunk_count = 1;
    ReadResult result;
    if (!read_png_memory(candidate, size, req, result)) {
        error = "the result does not decode: " + result.error;
        return false;
    }
    // The input's rows, as they come, against the held result.
    const lumora_image &held = *result.image;
    ReadRequest again = req;
    again.hold_image = false;
    ReadResult input;
    bool differ = false, other_size = false;
    uint32_t bad_row = 0;
    again.on_row = [&](const unsigned char *row, uint32_t y) {
        if (input.width != held.width || input.height != held.height || input.rowbytes != held.stride) {
            other_size = true;
            return false;
        }
        if (std::memcmp(row, held.pixels + (size_t)y * held.stride, held.stride) != 0) {
            differ = true;
            bad_row = y;
            return false;
        }
        return true;
    };
    // The held image is in the layer's host byte order: so are the rows.
    again.on_row_host_order = true;
    bool read = read_png(original, again, input);
    if (other_size) {
        error = "the result has another size";
        return false;
    }
    if (differ) {
        error = "the result's pixels differ from the input's in row " + std::to_string(bad_row);
        return false;
    }
    if (!read) {
        error = "the input does not decode again: " + input.error;
        return false;
    }
    return true;
}

}  // namespace lumora_tool
