// lumora: inspect, check, decode, encode and recompress PNG files from the
// shell, built on the library's public interface only.
#include "tools/lumora/files.h"
#include "tools/lumora/tool.h"

#include <cstdio>
#include <cstring>

using namespace lumora_tool;

// The exit status is the command's own return value, or kExitUsage when no command or an unknown
// one is given.
int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "%s\nTry 'lumora help'.\n", usage_line(nullptr));
        return kExitUsage;
    }
    install_signal_cleanup();
    const char *command = argv[1];
    if (std::strcmp(command, "--version") == 0) return print_version();
    struct Entry {
        const char *name;
        int (*run)(int, char **);
    };
    static const Entry commands[] = {
        {"info", cmd_info},           {"check", cmd_check},   {"decode", cmd_decode},
        {"encode", cmd_encode},       {"recompress", cmd_recompress},
        {"help", cmd_help},           {"--help", cmd_help},   {"-h", cmd_help},
    };
    for (const Entry &e : commands) {
        // The "--version" scan below runs once a name has matched, so an unknown command followed
        // by "--version" is still reported as unknown. The scan stops at "--": "lumora info --
        // --version" goes on to cmd_info.
        if (std::strcmp(command, e.name) != 0) continue;
        for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
            if (std::strcmp(argv[i], "--version") == 0) return print_version();
        // argv is passed unshifted, so a command's own arguments begin at argv[2].
        return e.run(argc, argv);
    }
    std::fprintf(stderr, "lumora: unknown command '%s'\n%s\n", command, usage_line(nullptr));
    return kExitUsage;
}
