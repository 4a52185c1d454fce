// Command-line parsing shared by every command: long options (--name,
// --name=value, --name value), short options (-o FILE, -oFILE, -j4), "--" to
// end the options, and "-" as a file name (standard input or output).
#ifndef LUMORA_TOOL_ARGS_H
#define LUMORA_TOOL_ARGS_H

#include <string>
#include <utility>
#include <vector>

namespace lumora_tool {

struct OptionSpec {
    const char *name;   // long name without the dashes
    char short_name;    // 0 when there is none
    bool takes_value;
};

struct ParsedArgs {
    std::vector<std::pair<std::string, std::string>> options;  // long name, value
    std::vector<std::string> operands;

    bool has(const char *name) const;
    // The last value given for `name`, or `fallback`.
    std::string value(const char *name, const std::string &fallback = std::string()) const;
    // Every value given for a repeatable option, in order.
    std::vector<std::string> values(const char *name) const;
};

// Parses argv[first..argc).  On an unknown option or a missing value returns
// false with the reason in `error`.
bool parse_args(int argc, char **argv, int first, const std::vector<OptionSpec> &specs,
                ParsedArgs &out, std::string &error);

// The options every batch command takes: --files-from FILE|- (one path a
// line) and -0/--null (the list is NUL-separated, as `find -print0` gives).
const std::vector<OptionSpec> &batch_option_specs();

// Strict number parsing for option values.
bool parse_int(const std::string &text, long min, long max, long &out);
bool parse_double(const std::string &text, double min, double max, double &out);

}  // namespace lumora_tool

#endif
