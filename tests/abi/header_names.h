// The names the public header declares with PNG_API (functions and data),
// read from the header text itself, so that the list follows whatever the
// header holds when the tests run.
#ifndef LUMORA_TESTS_ABI_HEADER_NAMES_H
#define LUMORA_TESTS_ABI_HEADER_NAMES_H

#include <set>
#include <string>

namespace lumora_abi {

struct DeclaredNames {
    std::set<std::string> functions;
    std::set<std::string> data;
    std::set<std::string> unparsed;  // PNG_API declarations whose name was not found
};

// `api` is the header's export macro (PNG_API in core/png.h, LUMORA_API in
// lumora/image.h).
DeclaredNames declared_names(const std::string &header_text, const std::string &api = "PNG_API");

}  // namespace lumora_abi

#endif
