// How the commands show cICP, mDCV, cLLI and eXIf: text lines, JSON
// objects, and the --cicp value of encode.
#ifndef LUMORA_TOOL_COLOUR_VOLUME_H
#define LUMORA_TOOL_COLOUR_VOLUME_H

#include "tools/lumora/json.h"
#include "tools/lumora/metadata.h"

#include <string>

namespace lumora_tool {

// The reader keeps an mDCV without cICP (it is informative only), but the
// format requires the cICP that says which colour space the mastering
// display's values refer to: info and check warn of it.
constexpr const char kMdcvAlone[] = "mDCV chunk without cICP";

// "normal", "rotated 90 clockwise", ... for an Exif orientation 1..8.
const char *orientation_name(int orientation);
// One-line descriptions ("BT.2100 PQ (primaries 9 ..., full range)").
std::string cicp_text(const lumora_cicp &c);
std::string mdcv_text(const lumora_mdcv &m);
std::string clli_text(const lumora_clli &c);
std::string exif_text(size_t size, int orientation);

// Prints the lines of `info` for whichever of the four the file has, and
// the chunk that governs colour.
void colour_volume_lines(const Metadata &m);
// The keys "color_source", "cicp", "mdcv", "clli" and "exif" (null when
// absent).
void colour_volume_json(Json &j, const Metadata &m);

// Parses "P,T,M,F" (four numbers 0..255); false with the reason.
bool parse_cicp(const std::string &text, lumora_cicp &out, std::string &error);

}  // namespace lumora_tool

#endif
