// lumora: inspect, check, decode, encode and recompress PNG files from the
// shell, built on the library's public interface only.
#include "tools/lumora/tool.h"

#include <cstdio>
#include <cstring>

using namespace lumora_tool;

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "%s\nTry 'lumora help'.\n", usage_line(nullptr));
        return kExitUsage;
    }
    const char *command = argv[1];
    struct Entry {
        const char *name;
        int (*run)(int, char **);
    };
    static const Entry commands[] = {
        {"info", cmd_info},           {"check", cmd_check},   {"decode", cmd_decode},
        {"encode", cmd_encode},       {"recompress", cmd_recompress},
        {"help", cmd_help},           {"--help", cmd_help},   {"-h", cmd_help},
    };
    for (const Entry &e : commands)
        if (std::strcmp(command, e.name) == 0) return e.run(argc, argv);
    std::fprintf(stderr, "lumora: unknown command '%s'\n%s\n", command, usage_line(nullptr));
    return kExitUsage;
}
