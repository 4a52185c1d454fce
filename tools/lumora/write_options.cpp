/*
 * Turns parsed command-line arguments into fields of lumora_encode_options. Two functions supply
 * the option specs, and two readers then look the same names up in the parsed arguments, so a name
 * must match in both places. Words go through small name tables and numbers through a range check.
 * The readers stop at the first bad value, leaving a message in `error` and the fields read before
 * it already changed.
 */
#include "tools/lumora/write_options.h"

#include <zlib.h>

namespace lumora_tool {

namespace {

struct NamedValue {
    const char *name;
    int value;
};

// The value of `name` in a table of names.
template <size_t N>
bool lookup(const NamedValue (&table)[N], const std::string &name, int &out) {
    // Exact, case-sensitive match; on a miss `out` keeps its old value.
    for (const NamedValue &e : table)
        if (name == e.name) {
            out = e.value;
            return true;
        }
    return false;
}

// The integer option `name`, when given, into `out`; false with `message`
// when it is not a whole number from `min` to `max`.
bool read_int_option(const ParsedArgs &args, const char *name, long min, long max,
                     const char *message, int &out, std::string &error) {
    // An absent option is a success that leaves `out` as it was, so the caller's default survives.
    if (!args.has(name)) return true;
    long value;
    if (!parse_int(args.value(name), min, max, value)) {
        error = message;
        return false;
    }
    // The cast loses nothing as long as `min` and `max` fit an int; the widest range used here is
    // 0 to 65535.
    out = (int)value;
    return true;
}

}  // namespace

std::vector<OptionSpec> write_option_specs() {
    // The last field is true for options read with a value; interlace is only tested for presence.
    return {{"level", 0, true},
            {"filter", 0, true},
            {"strategy", 0, true},
            {"interlace", 0, false},
            {"threads", 0, true},
            {"segments", 0, true}};
}

OptionSpec effort_option_spec() { return {"effort", 0, true}; }

bool read_effort_option(const ParsedArgs &args, lumora_encode_options &s, std::string &error) {
    static const NamedValue efforts[] = {
        {"fast", LUMORA_EFFORT_FAST}, {"default", LUMORA_EFFORT_DEFAULT}, {"max", LUMORA_EFFORT_MAXIMUM}};
    if (args.has("effort") && !lookup(efforts, args.value("effort"), s.effort)) {
        error = "--effort takes fast, default or max";
        return false;
    }
    return true;
}

bool read_write_options(const ParsedArgs &args, lumora_encode_options &s, bool &filter_given,
                        bool &strategy_given, std::string &error) {
    if (!read_int_option(args, "level", 0, 9, "--level takes 0 to 9", s.level, error)) return false;
    static const NamedValue filters[] = {
        {"none", LUMORA_FILTER_NONE}, {"sub", LUMORA_FILTER_SUB}, {"up", LUMORA_FILTER_UP},
        {"avg", LUMORA_FILTER_AVERAGE}, {"paeth", LUMORA_FILTER_PAETH}, {"all", LUMORA_FILTER_ADAPTIVE}};
    // Set before the lookup, so it is true even when the name is then refused.
    filter_given = args.has("filter");
    if (filter_given && !lookup(filters, args.value("filter"), s.filter)) {
        error = "--filter takes none, sub, up, avg, paeth or all";
        return false;
    }
    static const NamedValue strategies[] = {
        {"default", Z_DEFAULT_STRATEGY}, {"filtered", Z_FILTERED},
        {"huffman", Z_HUFFMAN_ONLY}, {"rle", Z_RLE}};
    strategy_given = args.has("strategy");
    if (strategy_given && !lookup(strategies, args.value("strategy"), s.strategy)) {
        error = "--strategy takes default, filtered, huffman or rle";
        return false;
    }
    // Unlike the other fields, this one is overwritten even when the option is absent: a 1 set
    // beforehand becomes 0.
    s.interlace = args.has("interlace") ? 1 : 0;
    return read_int_option(args, "threads", 0, 1024, "--threads takes 0 (one per core) to 1024",
                           s.threads, error) &&
           read_int_option(args, "segments", 0, 65535, "--segments takes 0 (none) to 65535",
                           s.segments, error);
}

}  // namespace lumora_tool
