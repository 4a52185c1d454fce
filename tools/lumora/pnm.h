// Netpbm images: PAM (P7, any depth, with alpha), PPM (P6) and PGM (P5),
// binary forms only, with maxval up to 65535 (two bytes per sample,
// most significant first, as in PNG rows).
#ifndef LUMORA_TOOL_PNM_H
#define LUMORA_TOOL_PNM_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace lumora_tool {

enum class PnmKind { Pam, Ppm, Pgm };

struct PnmHeader {
    PnmKind kind = PnmKind::Pam;
    uint32_t width = 0, height = 0;
    int depth = 0;       // samples per pixel
    uint32_t maxval = 0;
    std::string tupltype;
    size_t row_bytes() const { return (size_t)width * depth * (maxval > 255 ? 2 : 1); }
};

// Reads the header; the stream is left at the first sample.
bool pnm_read_header(FILE *fp, PnmHeader &h, std::string &error);
bool pnm_read_row(FILE *fp, const PnmHeader &h, unsigned char *row);

bool pnm_write_header(FILE *fp, const PnmHeader &h);

// The TUPLTYPE of a sample count (and whether it carries alpha).
const char *pam_tupltype(int depth);

}  // namespace lumora_tool

#endif
