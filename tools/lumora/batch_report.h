// The JSON line a batch command prints for each file with --json, so that
// runs split over xargs, GNU parallel or a scheduler can be joined again:
// {"file", "status", "warnings", "error", "size", and for recompress
// "before", "after"}.
#ifndef LUMORA_TOOL_BATCH_REPORT_H
#define LUMORA_TOOL_BATCH_REPORT_H

#include <cstdio>
#include <string>
#include <vector>

namespace lumora_tool {

struct FileRecord {
    std::string file, status;
    std::vector<std::string> warnings;
    std::string error;     // empty: null
    long long size = -1;   // the input's bytes (-1: null)
    long long before = -1, after = -1;  // recompress only (-1: left out)
};

void print_file_json(FILE *to, const FileRecord &r);

}  // namespace lumora_tool

#endif
