// encode and recompress need the library's writer.
#include "tools/lumora/tool.h"

#include <cstdio>

namespace lumora_tool {

int cmd_encode(int, char **) {
    std::fprintf(stderr, "lumora encode: this build of the library has no writer\n");
    return kExitFailed;
}

int cmd_recompress(int, char **) {
    std::fprintf(stderr, "lumora recompress: this build of the library has no writer\n");
    return kExitFailed;
}

}  // namespace lumora_tool
