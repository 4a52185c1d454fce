// How the commands report problems on standard error: usage errors with
// the command's usage line, and failures and warnings naming the file.
#include "tools/lumora/tool.h"

#include <cstdio>

namespace lumora_tool {

int usage_error(const char *command, const std::string &message) {
    std::fprintf(stderr, "lumora %s: %s\n%s\n", command, message.c_str(), usage_line(command));
    return kExitUsage;
}

void report_failure(const std::string &file, const std::string &message) {
    std::fprintf(stderr, "lumora: %s: %s\n", file.c_str(), message.c_str());
}

void report_warnings(const std::string &file, const std::vector<std::string> &warnings) {
    for (const auto &w : warnings)
        std::fprintf(stderr, "lumora: %s: warning: %s\n", file.c_str(), w.c_str());
}

std::string count_of(size_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

int report_single_failure(const char *command, const std::string &file,
                          const std::string &message, int status) {
    if (status == kExitUsage) return usage_error(command, message);
    report_failure(file, message);
    return kExitFailed;
}

}  // namespace lumora_tool
