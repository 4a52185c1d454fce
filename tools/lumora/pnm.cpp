/*
 * Reads Netpbm headers and sample rows, and writes headers, on a stdio stream. pnm_read_header
 * takes the digit after 'P', parses either the keyword lines of a PAM or the bare numbers of the
 * older formats, then applies one set of range checks to both. Its PnmHeader drives
 * pnm_read_samples, which is called once per row, in order, since it reads on from wherever the
 * stream stands. Every kind of input ends up as 16-bit samples in host order, from 0 to maxval.
 */
#include "tools/lumora/pnm.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace lumora_tool {

// A count outside 1 to 4 gives an empty string, not null, so the result can go straight to a %s.
const char *pam_tupltype(int depth) {
    switch (depth) {
        case 1: return "GRAYSCALE";
        case 2: return "GRAYSCALE_ALPHA";
        case 3: return "RGB";
        case 4: return "RGB_ALPHA";
        default: return "";
    }
}

namespace {

// Skips blanks and comments, then reads one unsigned decimal number.
bool read_number(FILE *fp, uint32_t &out) {
    int c = std::fgetc(fp);
    for (;;) {
        // The skip stops on the newline itself, which the next round then passes over as a blank.
        // If the file ends inside the comment, the digit test below fails.
        if (c == '#') {
            while (c != EOF && c != '\n') c = std::fgetc(fp);
        } else if (c != EOF && std::isspace(c)) {
            c = std::fgetc(fp);
        } else {
            break;
        }
    }
    if (c == EOF || !std::isdigit(c)) return false;
    uint64_t v = 0;
    while (c != EOF && std::isdigit(c)) {
        v = v * 10 + (uint64_t)(c - '0');
        // Checked after each digit, so v stays below 2^32 before the next multiplication and
        // cannot wrap in 64 bits: 4294967295 is accepted, 4294967296 is refused.
        if (v > 0xffffffffu) return false;
        c = std::fgetc(fp);
    }
    // Exactly one blank ends the header's last number; other delimiters too.
    if (c != EOF && !std::isspace(c)) std::ungetc(c, fp);
    out = (uint32_t)v;
    return true;
}

// Returns a last line that has no newline, and fails at the end of the file or past 4096
// characters, so a file without line breaks cannot grow the string without bound.
bool read_line(FILE *fp, std::string &line) {
    line.clear();
    int c;
    while ((c = std::fgetc(fp)) != EOF && c != '\n') {
        line += (char)c;
        if (line.size() > 4096) return false;
    }
    return c != EOF || !line.empty();
}

bool read_pam_header(FILE *fp, PnmHeader &h, std::string &error) {
    bool have_w = false, have_h = false, have_d = false, have_m = false;
    std::string line;
    for (;;) {
        if (!read_line(fp, line)) {
            error = "PAM header without ENDHDR";
            return false;
        }
        size_t start = line.find_first_not_of(" \t\r");
        // Blank lines and comment lines may stand anywhere before ENDHDR.
        if (start == std::string::npos || line[start] == '#') continue;
        line = line.substr(start);
        size_t sp = line.find_first_of(" \t");
        std::string key = line.substr(0, sp);
        std::string value;
        if (sp != std::string::npos) {
            value = line.substr(line.find_first_not_of(" \t", sp) == std::string::npos
                                    ? line.size()
                                    : line.find_first_not_of(" \t", sp));
            while (!value.empty() && std::isspace((unsigned char)value.back())) value.pop_back();
        }
        if (key == "ENDHDR") break;
        char *end = nullptr;
        unsigned long v = std::strtoul(value.c_str(), &end, 10);
        // The whole value must be a number: "12x" leaves `end` on the 'x'. A keyword with such a
        // value matches none of the numeric branches and ends in the bad-line error.
        bool numeric = !value.empty() && *end == '\0' && v <= 0xffffffffUL;
        if (key == "WIDTH" && numeric) {
            h.width = (uint32_t)v;
            have_w = true;
        } else if (key == "HEIGHT" && numeric) {
            h.height = (uint32_t)v;
            have_h = true;
        } else if (key == "DEPTH" && numeric) {
            // Capped before the cast so that a huge value cannot turn negative as an int; 64 is
            // still beyond the 4 that pnm_read_header allows, so it is refused there.
            h.depth = (int)(v > 64 ? 64 : v);
            have_d = true;
        } else if (key == "MAXVAL" && numeric) {
            h.maxval = (uint32_t)v;
            have_m = true;
        } else if (key == "TUPLTYPE") {
            // Repeated TUPLTYPE lines are joined with a space, whereas a repeated number replaces
            // the earlier one.
            h.tupltype = h.tupltype.empty() ? value : h.tupltype + " " + value;
        } else {
            error = "bad PAM header line '" + line + "'";
            return false;
        }
    }
    if (!have_w || !have_h || !have_d || !have_m) {
        error = "PAM header lacks WIDTH, HEIGHT, DEPTH or MAXVAL";
        return false;
    }
    return true;
}

}  // namespace

bool pnm_read_header(FILE *fp, PnmHeader &h, std::string &error) {
    // Clears what an earlier file left in `h`; a leftover tupltype would otherwise be joined to
    // the new one.
    h = PnmHeader();
    int a = std::fgetc(fp), b = std::fgetc(fp);
    if (a != 'P' || b < '1' || b > '7') {
        error = "not a PAM, PPM, PGM or PBM file";
        return false;
    }
    h.magic = (char)b;
    h.plain = b <= '3';
    if (b == '7') {
        int c = std::fgetc(fp);
        if (c != '\n') {
            error = "bad PAM signature";
            return false;
        }
        h.kind = PnmKind::Pam;
        if (!read_pam_header(fp, h, error)) return false;
    } else {
        bool color = b == '6' || b == '3', bitmap = b == '4' || b == '1';
        // A bitmap counts as Pgm, so `magic` is what still tells its one-bit samples apart when
        // rows are read.
        h.kind = color ? PnmKind::Ppm : PnmKind::Pgm;
        h.depth = color ? 3 : 1;
        // A PBM header has no maxval. Reading a third number there would consume the first pixels.
        if (!read_number(fp, h.width) || !read_number(fp, h.height) ||
            (!bitmap && !read_number(fp, h.maxval))) {
            error = "bad PPM/PGM/PBM header";
            return false;
        }
        if (bitmap) h.maxval = 1;
    }
    if (h.width == 0 || h.height == 0) {
        error = "image has no pixels";
        return false;
    }
    // Keeps each sample within uint16_t and at most two bytes wide.
    if (h.maxval == 0 || h.maxval > 65535) {
        error = "maxval must be 1 to 65535";
        return false;
    }
    if (h.depth < 1 || h.depth > 4) {
        error = "PAM depth must be 1 to 4 samples";
        return false;
    }
    return true;
}

namespace {

// A plain PBM pixel: one digit, blanks and comments around it optional.
bool read_bit(FILE *fp, uint32_t &out) {
    // Digits may touch: "101" is three pixels here, where read_number would take it as one hundred
    // and one.
    int c;
    while ((c = std::fgetc(fp)) != EOF) {
        if (c == '#') {
            while (c != EOF && c != '\n') c = std::fgetc(fp);
        } else if (c == '0' || c == '1') {
            out = (uint32_t)(c - '0');
            return true;
        } else if (!std::isspace(c)) {
            return false;
        }
    }
    return false;
}

}  // namespace

// `samples` must have room for width * depth values. False means that the data ended early, was
// malformed or held a value above maxval; the row may then be partly filled.
bool pnm_read_samples(FILE *fp, const PnmHeader &h, uint16_t *samples, std::vector<unsigned char> &raw) {
    size_t n = (size_t)h.width * h.depth;
    bool bitmap = h.magic == '1' || h.magic == '4';
    if (h.plain) {
        for (size_t i = 0; i < n; ++i) {
            uint32_t v;
            if (!(bitmap ? read_bit(fp, v) : read_number(fp, v)) || v > h.maxval) return false;
            // Inverted so that larger is lighter, as in the gray formats; the binary branch below
            // does the same.
            samples[i] = (uint16_t)(bitmap ? 1 - v : v);  // PBM: 1 is black
        }
        return true;
    }
    raw.resize(h.row_bytes());
    if (std::fread(raw.data(), 1, raw.size(), fp) != raw.size()) return false;
    if (bitmap) {
        // The leftmost pixel is the top bit: pixel 9 is in raw[1], shifted down by 6.
        for (size_t i = 0; i < n; ++i) samples[i] = (uint16_t)(1 - ((raw[i / 8] >> (7 - i % 8)) & 1));
    } else if (h.maxval > 255) {
        // Most significant byte first whatever the host: bytes 1 and 2 give 258.
        for (size_t i = 0; i < n; ++i) samples[i] = (uint16_t)(raw[2 * i] << 8 | raw[2 * i + 1]);
    } else {
        for (size_t i = 0; i < n; ++i) samples[i] = raw[i];
    }
    // A byte can hold more than maxval allows, such as 200 when maxval is 100; such a row is
    // refused, not clipped.
    for (size_t i = 0; i < n; ++i)
        if (samples[i] > h.maxval) return false;
    return true;
}

// Writes the binary forms alone, so a header read from a plain file comes out as P5, P6 or P7. The
// result covers the fprintf call; with buffering, a full disk may show up only at a later write,
// flush or close.
bool pnm_write_header(FILE *fp, const PnmHeader &h) {
    int r;
    switch (h.kind) {
        case PnmKind::Pam:
            r = std::fprintf(fp, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %d\nMAXVAL %u\nTUPLTYPE %s\nENDHDR\n",
                             h.width, h.height, h.depth, h.maxval,
                             h.tupltype.empty() ? pam_tupltype(h.depth) : h.tupltype.c_str());
            break;
        case PnmKind::Ppm: r = std::fprintf(fp, "P6\n%u %u\n%u\n", h.width, h.height, h.maxval); break;
        default: r = std::fprintf(fp, "P5\n%u %u\n%u\n", h.width, h.height, h.maxval); break;
    }
    return r > 0;
}

}  // namespace lumora_tool
