// Version identity of the library and the version constant it exports.
#include "core/priv.h"

extern "C" {

// Also the Tcl package version of the quorin build.
const char png_lumora_ver[] = PNG_LUMORA_VER_STRING;

}  // extern "C"

namespace lumora {
namespace {

constexpr char kCopyright[] =
    "\n"
    "lumora version 1.2.12 - June 27, 2006\n"
    "Copyright (c) 2004-2006 the lumora developers\n"
    "Copyright (c) 2006 the quorin Tcl package maintainers\n"
    "Copyright (c) 2006 the lumora contributors\n";

static_assert(PNG_LUMORA_VER == 10212, "version number and string must agree");

}  // namespace
}  // namespace lumora

extern "C" {

uint32_t png_access_version_number(void) { return PNG_LUMORA_VER; }

const char *png_get_lumora_ver(png_struct *) { return png_lumora_ver; }

// The header this library was built with is the one it ships, so the header
// version is the library version.
const char *png_get_header_ver(png_struct *) { return png_lumora_ver; }

const char *png_get_header_version(png_struct *) { return PNG_HEADER_VERSION_STRING; }

const char *png_get_copyright(png_struct *) { return lumora::kCopyright; }

}  // extern "C"
