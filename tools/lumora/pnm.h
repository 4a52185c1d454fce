// Netpbm images: PAM (P7, any depth, with alpha), PPM (P6, plain P3), PGM
// (P5, plain P2) and PBM (P4, plain P1) read; PAM, PPM and PGM written.
// Maxval up to 65535 (binary: two bytes per sample, most significant
// first, as in PNG rows).
#ifndef LUMORA_TOOL_PNM_H
#define LUMORA_TOOL_PNM_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lumora_tool {

enum class PnmKind { Pam, Ppm, Pgm };

struct PnmHeader {
    PnmKind kind = PnmKind::Pam;
    char magic = '7';    // the digit after 'P' of a file read
    bool plain = false;  // P1, P2, P3: samples as decimal text
    uint32_t width = 0, height = 0;
    int depth = 0;       // samples per pixel
    uint32_t maxval = 0;
    std::string tupltype;
    // Bytes of a binary row as written (PBM rows are one bit a pixel).
    size_t row_bytes() const {
        if (magic == '4') return ((size_t)width + 7) / 8;
        return (size_t)width * depth * (maxval > 255 ? 2 : 1);
    }
};

// Reads the header; the stream is left at the first sample.  A PBM reads
// as gray with maxval 1 (white 1, black 0).
bool pnm_read_header(FILE *fp, PnmHeader &h, std::string &error);
// One row of samples (width * depth values up to maxval); `raw` is scratch
// for binary rows.
bool pnm_read_samples(FILE *fp, const PnmHeader &h, uint16_t *samples, std::vector<unsigned char> &raw);

bool pnm_write_header(FILE *fp, const PnmHeader &h);

// The TUPLTYPE of palette indices (decode --native of a palette image).
constexpr const char *kPaletteTupleType = "PALETTE_INDEX";

// The TUPLTYPE of a sample count (and whether it carries alpha).
const char *pam_tupltype(int depth);

}  // namespace lumora_tool

#endif
