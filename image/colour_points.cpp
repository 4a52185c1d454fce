// Names of the ITU-T H.273 code points a cICP chunk carries, and which
// colour chunk governs an image.
#include "image/colour_volume.h"

namespace lumora {
namespace image {

namespace {

struct Named {
    int code;
    const char *name;
};

// The code points H.273 defines (the others are reserved; 2 means
// "unspecified").
constexpr Named kPrimaries[] = {
    {1, "BT.709"},         {2, "unspecified"},     {4, "BT.470 System M"},
    {5, "BT.470 System B, G"}, {6, "BT.601"},      {7, "SMPTE ST 240"},
    {8, "generic film"},   {9, "BT.2020"},         {10, "SMPTE ST 428-1 (XYZ)"},
    {11, "SMPTE RP 431-2 (DCI-P3)"}, {12, "SMPTE EG 432-1 (Display P3)"},
    {22, "EBU Tech 3213-E"},
};
constexpr Named kTransfers[] = {
    {1, "BT.709"},
    {2, "unspecified"},
    {4, "gamma 2.2 (BT.470 System M)"},
    {5, "gamma 2.8 (BT.470 System B, G)"},
    {6, "BT.601"},
    {7, "SMPTE ST 240"},
    {8, "linear"},
    {9, "logarithmic 100:1"},
    {10, "logarithmic 316:1"},
    {11, "IEC 61966-2-4 (xvYCC)"},
    {12, "BT.1361"},
    {13, "sRGB (IEC 61966-2-1)"},
    {14, "BT.2020 10-bit"},
    {15, "BT.2020 12-bit"},
    {16, "PQ (SMPTE ST 2084)"},
    {17, "SMPTE ST 428-1"},
    {18, "HLG (ARIB STD-B67)"},
};

// A linear search, with the table's length taken from its type. Codes that are not listed give
// null, which callers read as reserved: primaries 3 is one such gap.
template <size_t N>
const char *find(const Named (&table)[N], int code) {
    for (const Named &n : table)
        if (n.code == code) return n.name;
    return nullptr;
}

constexpr int kUnspecified = 2;

}  // namespace

// True when primaries and transfer both name something definite. Code 2 is in the tables so that
// it can be printed, and so has to be ruled out separately. 9 with 16 passes; 2 with 13 fails as
// unspecified, and 3 with 13 as reserved.
bool cicp_describes(const lumora_cicp &c) {
    return c.primaries != kUnspecified && c.transfer != kUnspecified &&
           find(kPrimaries, c.primaries) != nullptr && find(kTransfers, c.transfer) != nullptr;
}

// Looks at the transfer alone, so the answer is the same for any primaries.
bool pq_or_hlg(const lumora_cicp &c) {
    return c.transfer == LUMORA_TRANSFER_PQ || c.transfer == LUMORA_TRANSFER_HLG;
}

}  // namespace image
}  // namespace lumora

using namespace lumora::image;

extern "C" {

const char *lumora_color_source_name(lumora_color_source source) {
    switch (source) {
    case LUMORA_COLOR_CICP: return "cICP";
    case LUMORA_COLOR_ICC: return "iCCP";
    case LUMORA_COLOR_SRGB: return "sRGB";
    case LUMORA_COLOR_GAMMA: return "gAMA/cHRM";
    case LUMORA_COLOR_UNTAGGED: break;
    }
    // Reached for untagged images and for values outside the enum alike.
    return "none";
}

const char *lumora_cicp_primaries_name(int primaries) {
    const char *n = find(kPrimaries, primaries);
    // Never null, unlike lumora_cicp_name: codes missing from the table read "reserved", while 2
    // reads "unspecified".
    return n != nullptr ? n : "reserved";
}

const char *lumora_cicp_transfer_name(int transfer) {
    const char *n = find(kTransfers, transfer);
    return n != nullptr ? n : "reserved";
}

// Names a pair of primaries and transfer as a whole, and gives null for a null argument or a pair
// not listed. Matrix and full_range are not looked at.
const char *lumora_cicp_name(const lumora_cicp *c) {
    if (c == nullptr) return nullptr;
    static constexpr struct {
        int primaries, transfer;
        const char *name;
    } kPairs[] = {{9, 16, "BT.2100 PQ"}, {9, 18, "BT.2100 HLG"}, {12, 13, "Display P3"},
                  {12, 16, "Display P3 PQ"}, {1, 13, "sRGB"},   {1, 1, "BT.709"},
                  {1, 8, "linear BT.709"},   {9, 14, "BT.2020"}, {9, 15, "BT.2020"},
                  {9, 1, "BT.2020"},         {9, 8, "linear BT.2020"}, {11, 17, "DCI-P3"}};
    // Both codes must match: 12 with 13 is "Display P3", whereas 12 with 1 has no name here even
    // though each code has one of its own. 9 with 14 and 9 with 15 share "BT.2020", as they differ
    // only in bit depth.
    for (const auto &p : kPairs)
        if (p.primaries == c->primaries && p.transfer == c->transfer) return p.name;
    return nullptr;
}

}  // extern "C"
