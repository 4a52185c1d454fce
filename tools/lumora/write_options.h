// The encoder options shared by encode and recompress: --level, --filter,
// --strategy, --interlace, --threads, --segments.
#ifndef LUMORA_TOOL_WRITE_OPTIONS_H
#define LUMORA_TOOL_WRITE_OPTIONS_H

#include "tools/lumora/args.h"
#include "image/lumora/image.h"

#include <string>
#include <vector>

namespace lumora_tool {

// The option specs, to append to a command's own.
std::vector<OptionSpec> write_option_specs();

// encode's --effort fast|default|max, to append to its specs.
OptionSpec effort_option_spec();
// Reads --effort (when given) into the options; false with the reason in
// `error`.
bool read_effort_option(const ParsedArgs &args, lumora_encode_options &s, std::string &error);

// Reads the options into the layer's encoding options; false with the
// reason in `error`.  The filter and strategy given (if any) are also
// returned through the flags.
bool read_write_options(const ParsedArgs &args, lumora_encode_options &s, bool &filter_given,
                        bool &strategy_given, std::string &error);

}  // namespace lumora_tool

#endif
