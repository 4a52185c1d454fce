/*
 * Decodes the original and the candidate side by side, one row of each at a time, and stops at the
 * first difference or decoding error. Both decoders get the same request, so rows arrive as four
 * samples per pixel and may differ only in depth.
 */
#include "tools/lumora/verify.h"

#include "tools/lumora/decoder.h"

#include <cstring>
#include <vector>

namespace lumora_tool {

namespace {

// Compares rows of 4 samples per pixel at depths da and db (8 or 16).
bool rows_equal(const unsigned char *a, int da, const unsigned char *b, int db, size_t samples) {
    if (da == db) return std::memcmp(a, b, samples * (da / 8)) == 0;
    // Swaps the arguments so that the loop below can take a as the 16-bit row; this recurses once
    // at most.
    if (da == 8) return rows_equal(b, db, a, da, samples);
    // 0xABAB matches 0xAB, but 0xABAC does not.
    for (size_t i = 0; i < samples; ++i)
        if (a[2 * i] != b[i] || a[2 * i + 1] != b[i]) return false;
    return true;
}

}  // namespace

bool same_pixels(FILE *original, const unsigned char *candidate, size_t size, std::string &error) {
    // The file may already have been read, so decoding must restart at its beginning.
    std::rewind(original);
    ReadRequest req;
    req.layout = Layout::Rgba8;
    // Without this, a loss in the low bytes could go unnoticed.
    req.keep16 = true;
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
        // Matching rows are not enough: the candidate must also finish without error.
        if (ok && !decoder_finish(b)) {
            error = "the result does not decode: " + b.error;
            ok = false;
        }
    }
    // Reached on every path, even when b was never opened.
    decoder_close(a);
    decoder_close(b);
    return ok;
}

}  // namespace lumora_tool
