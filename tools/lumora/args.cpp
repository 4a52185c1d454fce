/*
 * Splits a command line into options and operands against a table of specs, and converts text to
 * bounded numbers. parse_args stores an option under its long name whichever spelling was typed,
 * and the ParsedArgs lookups scan that list by the same name. Failures return false: parse_args
 * also sets a message, while the numeric parsers leave their output untouched.
 */
#include "tools/lumora/args.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace lumora_tool {

bool ParsedArgs::has(const char *name) const {
    for (const auto &o : options)
        if (o.first == name) return true;
    return false;
}

std::string ParsedArgs::value(const char *name, const std::string &fallback) const {
    std::string result = fallback;
    // No early exit, so the last occurrence wins: --x=1 --x=2 gives "2".
    for (const auto &o : options)
        if (o.first == name) result = o.second;
    return result;
}

std::vector<std::string> ParsedArgs::values(const char *name) const {
    std::vector<std::string> result;
    for (const auto &o : options)
        if (o.first == name) result.push_back(o.second);
    return result;
}

namespace {

const OptionSpec *find_long(const std::vector<OptionSpec> &specs, const std::string &name) {
    for (const auto &s : specs)
        if (name == s.name) return &s;
    return nullptr;
}

// A spec with short_name 0 never matches, since a character inside an argument is not NUL.
const OptionSpec *find_short(const std::vector<OptionSpec> &specs, char c) {
    for (const auto &s : specs)
        if (s.short_name == c) return &s;
    return nullptr;
}

}  // namespace

bool parse_args(int argc, char **argv, int first, const std::vector<OptionSpec> &specs,
                ParsedArgs &out, std::string &error) {
    bool options_done = false;
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" and an empty argument are operands; after "--" even "--help" is one.
        if (options_done || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            out.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        const OptionSpec *spec;
        std::string value;
        bool have_value = false;
        if (arg[1] == '-') {
            std::string name = arg.substr(2);
            // Splits at the first '=', so --name=a=b carries "a=b"; the value is copied before
            // name is cut.
            size_t eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name.resize(eq);
                have_value = true;
            }
            spec = find_long(specs, name);
            if (spec == nullptr) {
                error = "unknown option '" + arg + "'";
                return false;
            }
            if (have_value && !spec->takes_value) {
                error = "option '--" + name + "' takes no value";
                return false;
            }
        } else {
            spec = find_short(specs, arg[1]);
            if (spec == nullptr) {
                error = "unknown option '" + arg + "'";
                return false;
            }
            // The rest of a short option is its value, so -ofile gives "file"; flags cannot be
            // bundled.
            if (arg.size() > 2) {
                if (!spec->takes_value) {
                    error = "unknown option '" + arg + "'";
                    return false;
                }
                value = arg.substr(2);
                have_value = true;
            }
        }
        // "--name=" counts as having a value, the empty one, and does not consume the next
        // argument.
        if (spec->takes_value && !have_value) {
            if (i + 1 >= argc) {
                error = "option '" + arg + "' needs a value";
                return false;
            }
            // Taken as it stands, even when it begins with '-'.
            value = argv[++i];
        }
        out.options.emplace_back(spec->name, value);
    }
    return true;
}

const std::vector<OptionSpec> &batch_option_specs() {
    static const std::vector<OptionSpec> specs = {{"files-from", 0, true}, {"null", '0', false}};
    return specs;
}

bool parse_int(const std::string &text, long min, long max, long &out) {
    if (text.empty()) return false;
    // strtol reports overflow through errno but never clears it, so a stale error would reject a
    // good number.
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

bool parse_double(const std::string &text, double min, double max, double &out) {
    if (text.empty()) return false;
    errno = 0;
    char *end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // strtod accepts "nan", which passes both range comparisons, hence the isfinite test.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < min || v > max) return false;
    out = v;
    return true;
}

}  // namespace lumora_tool
