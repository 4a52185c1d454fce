// The commands of the lumora program and what they share: the usage lines
// and help pages, and the reporting of argument errors.
#ifndef LUMORA_TOOL_TOOL_H
#define LUMORA_TOOL_TOOL_H

#include <string>
#include <vector>

namespace lumora_tool {

// Each command takes the whole argv; its own arguments start at argv[2].
int cmd_info(int argc, char **argv);
int cmd_check(int argc, char **argv);
int cmd_decode(int argc, char **argv);
int cmd_encode(int argc, char **argv);
int cmd_recompress(int argc, char **argv);
int cmd_help(int argc, char **argv);
// `lumora --version` and `lumora COMMAND --version`.
int print_version();

// Exit statuses shared by the commands (check gives its own meaning to 1
// and 2): 0 success; 1 a file could not be processed (missing, unreadable,
// invalid, or its output could not be written); 2 the command line is
// wrong (unknown option, missing argument).
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// "usage: lumora CMD ..." for a command (or the list of commands for null).
const char *usage_line(const char *command);
// Prints "lumora CMD: message" and the usage line on standard error;
// returns kExitUsage.
int usage_error(const char *command, const std::string &message);
// Prints "lumora: FILE: message" on standard error.
void report_failure(const std::string &file, const std::string &message);
// Prints "lumora: FILE: warning: message" for each warning.
void report_warnings(const std::string &file, const std::vector<std::string> &warnings);
// "1 file", "2 files": a count with its noun.
std::string count_of(size_t n, const char *one, const char *many);
// The end of a one-file command that failed: a usage error when `status`
// is kExitUsage, else the file's failure.  Returns the exit status.
int report_single_failure(const char *command, const std::string &file,
                          const std::string &message, int status);

}  // namespace lumora_tool

#endif
