// The C++ side of the client extension: the same table calls compile from
// C++ (quorinDecls.h types them with decltype there).
#include "lumora/quorin.h"

extern "C" int quorinclient_cpp_version(void) {
    return static_cast<int>(png_access_version_number());
}
