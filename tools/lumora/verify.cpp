#include "tools/lumora/verify.h"

#include "tools/lumora/decoder.h"

#include <cstring>
#include <vector>

namespace lumora_tool {

namespace {

// Compares rows of 4 samples per pixel at depths da and db (8 or 16).
bool rows_equal(const unsigned char *a, int da, const unsigned char *b, int db, size_t samples) {
    if (da == db) return std::memcmp(a, b, samples * (da / 8)) == 0;
    if (da == 8) return rows_equal(b, db, a, da, samples);
    for (size_t i = 0; i < samples; ++i)
        if (a[2 * i] != b[i] || a[2 * i + 1] != b[i]) return false;
    return true;
}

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
        if (fates != nullptr && (*fates)[i] != ChunkFate::Copy) continue;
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
        bool same = a.name == b.name && a.length == b.length && want[i].after_image == have[i].after_image &&
                    std::fseek(original, (long)a.offset, SEEK_SET) == 0 &&
                    std::fread(data.data(), 1, data.size(), original) == data.size() &&
                    std::memcmp(data.data(), candidate + b.offset, data.size()) == 0;
        if (!same) {
            error = "the result's " + b.name + " chunk at byte " + std::to_string(b.offset) +
                    " differs from the input's " + a.name + " chunk at byte " + std::to_string(a.offset);
            return false;
        }
    }
    return true;
}

bool same_pixels(FILE *original, const unsigned char *candidate, size_t size, std::string &error) {
    std::rewind(original);
    ReadRequest req;
    req.layout = Layout::Rgba8;
    req.keep16 = true;
    req.enforce_limits = false;  // the caller planned for this
    Decoder a, b;
    bool ok = true;
    if (!decoder_open(a, original, req)) {
        error = "the input does not decode again: " + a.error;
        ok = false;
    } else if (!decoder_open_memory(b, candidate, size, req)) {
        error = "the result does not decode: " + b.error;
        ok = false;
    } else if (a.width != b.width || a.height != b.height || a.out_channels != 4 ||
               b.out_channels != 4) {
        error = "the result has another size";
        ok = false;
    }
    if (ok) {
        std::vector<unsigned char> ra(a.rowbytes), rb(b.rowbytes);
        size_t samples = (size_t)a.width * 4;
        for (uint32_t y = 0; ok && y < a.height; ++y) {
            if (!decoder_row(a, ra.data())) {
                error = "the input does not decode again: " + a.error;
                ok = false;
            } else if (!decoder_row(b, rb.data())) {
                error = "the result does not decode: " + b.error;
                ok = false;
            } else if (!rows_equal(ra.data(), a.out_bit_depth, rb.data(), b.out_bit_depth, samples)) {
                error = "the result's pixels differ from the input's in row " + std::to_string(y);
                ok = false;
            }
        }
        if (ok && !decoder_finish(b)) {
            error = "the result does not decode: " + b.error;
            ok = false;
        }
    }
    decoder_close(a);
    decoder_close(b);
    return ok;
}

}  // namespace lumora_tool
