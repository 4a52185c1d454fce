/*
 * Turns a file's colour metadata and Exif summary into text or JSON, and reads a cICP value typed
 * on the command line. The text path goes from colour_volume_lines through the *_text helpers,
 * which build one string for each chunk, while colour_volume_json writes the raw fields itself and
 * shares only the library's name lookups. Both are driven by the has_ flags in Metadata, so a
 * chunk's fields are read only when its flag is set. parse_cicp stands apart: it works from a
 * string and touches no Metadata.
 */
#include "tools/lumora/colour_volume.h"

#include <cstdio>
#include <cstdlib>

namespace lumora_tool {

const char *orientation_name(int orientation) {
    static const char *const names[] = {"normal",
                                        "mirrored left to right",
                                        "rotated 180",
                                        "mirrored top to bottom",
                                        "mirrored along the main diagonal",
                                        "rotated 90 clockwise",
                                        "mirrored along the other diagonal",
                                        "rotated 90 counterclockwise"};
    // The table starts at orientation 1, hence the minus one: 6 reads names[5], "rotated 90
    // clockwise". Anything outside 1..8, including 0, gives "unknown" without touching the table.
    return orientation >= 1 && orientation <= 8 ? names[orientation - 1] : "unknown";
}

std::string cicp_text(const lumora_cicp &c) {
    const char *name = lumora_cicp_name(&c);
    char buf[256];
    // The known name wraps the numbers in parentheses; when it is null, both the opening and the
    // closing one are left out, so the two conditions must stay in step.
    std::snprintf(buf, sizeof buf, "%s%sprimaries %d %s, transfer %d %s, matrix %d, %s range%s",
                  name != nullptr ? name : "", name != nullptr ? " (" : "", c.primaries,
                  lumora_cicp_primaries_name(c.primaries), c.transfer,
                  lumora_cicp_transfer_name(c.transfer), c.matrix,
                  c.full_range ? "full" : "narrow", name != nullptr ? ")" : "");
    return buf;
}

std::string mdcv_text(const lumora_mdcv &m) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "red %.5f,%.5f green %.5f,%.5f blue %.5f,%.5f white %.5f,%.5f, "
                  "luminance %.4f to %.4f cd/m2",
                  m.red_x, m.red_y, m.green_x, m.green_y, m.blue_x, m.blue_y, m.white_x,
                  m.white_y, m.min_luminance, m.max_luminance);
    return buf;
}

namespace {

// Zero stands for a level that was not given, so it is worded rather than printed as 0.0000 cd/m2.
std::string level(double v) {
    if (v == 0) return "unknown";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.4f cd/m2", v);
    return buf;
}

}  // namespace

std::string clli_text(const lumora_clli &c) {
    return "MaxCLL " + level(c.max_cll) + ", MaxFALL " + level(c.max_fall);
}

std::string exif_text(size_t size, int orientation) {
    std::string s = std::to_string(size) + " bytes, orientation ";
    // Orientation 0 means that none was found, and is caught here because orientation_name would
    // call it "unknown".
    if (orientation == 0) return s + "none";
    return s + std::to_string(orientation) + " (" + orientation_name(orientation) + ")";
}

void colour_volume_lines(const Metadata &m) {
    if (m.has_cicp) std::printf("  cICP: %s\n", cicp_text(m.cicp).c_str());
    if (m.has_mdcv) std::printf("  mDCV: %s\n", mdcv_text(m.mdcv).c_str());
    if (m.has_clli) std::printf("  cLLI: %s\n", clli_text(m.clli).c_str());
    if (m.has_exif) std::printf("  eXIf: %s\n", exif_text(m.exif_size, m.exif_orientation).c_str());
    if (m.color_source != LUMORA_COLOR_UNTAGGED)
        std::printf("  colour from %s\n", lumora_color_source_name(m.color_source));
}

// Writes keys into an object the caller has already opened and must close. Every key is written
// whether or not its chunk is present, so the set of keys stays the same for all files.
void colour_volume_json(Json &j, const Metadata &m) {
    j.key("color_source");
    if (m.color_source != LUMORA_COLOR_UNTAGGED) j.str(lumora_color_source_name(m.color_source));
    else j.null();
    j.key("cicp");
    if (m.has_cicp) {
        const lumora_cicp &c = m.cicp;
        const char *name = lumora_cicp_name(&c);
        j.begin_object().key("primaries").num((int)c.primaries).key("transfer").num((int)c.transfer);
        j.key("matrix").num((int)c.matrix).key("full_range").num((int)c.full_range);
        j.key("name");
        if (name != nullptr) j.str(name); else j.null();
        j.key("primaries_name").str(lumora_cicp_primaries_name(c.primaries));
        j.key("transfer_name").str(lumora_cicp_transfer_name(c.transfer));
        j.end_object();
    } else {
        j.null();
    }
    j.key("mdcv");
    if (m.has_mdcv) {
        const lumora_mdcv &d = m.mdcv;
        j.begin_object();
        j.key("red_x").num(d.red_x).key("red_y").num(d.red_y);
        j.key("green_x").num(d.green_x).key("green_y").num(d.green_y);
        j.key("blue_x").num(d.blue_x).key("blue_y").num(d.blue_y);
        j.key("white_x").num(d.white_x).key("white_y").num(d.white_y);
        j.key("max_luminance").num(d.max_luminance).key("min_luminance").num(d.min_luminance);
        j.end_object();
    } else {
        j.null();
    }
    j.key("clli");
    if (m.has_clli)
        j.begin_object().key("max_cll").num(m.clli.max_cll).key("max_fall").num(m.clli.max_fall).end_object();
    else
        j.null();
    j.key("exif");
    if (m.has_exif) {
        j.begin_object().key("size").num((int64_t)m.exif_size).key("orientation");
        // An eXIf chunk without an orientation still gets its object with the size; only this
        // value is null.
        if (m.exif_orientation != 0) j.num(m.exif_orientation); else j.null();
        j.end_object();
    } else {
        j.null();
    }
}

// Fields are split and range-checked first, then the rules on matrix and range flag are applied.
// On failure only error is written.
bool parse_cicp(const std::string &text, lumora_cicp &out, std::string &error) {
    int v[4];
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        size_t end = text.find(',', at);
        // A comma must follow each of the first three fields and none may follow the fourth:
        // "9,16,0" fails at i = 2, "9,16,0,1,5" at i = 3.
        if ((end == std::string::npos) != (i == 3)) {
            error = "--cicp takes four numbers P,T,M,F, not '" + text + "'";
            return false;
        }
        const std::string item = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        char *stop = nullptr;
        const long n = item.empty() ? -1 : std::strtol(item.c_str(), &stop, 10);
        // The empty test comes first because stop is still null for an empty item. Trailing
        // characters, as in "9x", leave stop short of the end, and a number too large for long is
        // clamped by strtol and so fails the 255 limit.
        if (item.empty() || *stop != '\0' || n < 0 || n > 255) {
            error = "--cicp takes four numbers 0..255 P,T,M,F, not '" + text + "'";
            return false;
        }
        v[i] = (int)n;
        // After the last field end is npos and this wraps to 0, which is harmless as the loop is
        // over.
        at = end + 1;
    }
    if (v[2] != 0) {
        error = "--cicp: the matrix coefficients must be 0 (PNG holds RGB)";
        return false;
    }
    if (v[3] > 1) {
        error = "--cicp: the full range flag must be 0 or 1";
        return false;
    }
    // The casts lose nothing, since each value was checked to be 0..255.
    out = lumora_cicp{(uint8_t)v[0], (uint8_t)v[1], (uint8_t)v[2], (uint8_t)v[3]};
    return true;
}

}  // namespace lumora_tool
