// The JSON line a batch command prints for each file with --json, so that
// runs split over xargs, GNU parallel or a scheduler can be joined again:
// {"file", "status", "warnings", "error", "size", and for recompress
// "before", "after", "reason" (a file kept for problems), "changes"}.
#ifndef LUMORA_TOOL_BATCH_REPORT_H
#define LUMORA_TOOL_BATCH_REPORT_H

#include <cstdint>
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
    std::string reason;                 // recompress: why a file was kept (empty: left out)
    std::vector<std::string> changes;   // recompress --fix: what was dropped or repaired
};

void print_file_json(FILE *to, const FileRecord &r);

// The record of a recompressed file: status "rewritten", "kept" or
// "error", before and after sizes for the files handled.
FileRecord recompress_record(const std::string &file, bool ok, bool replaced,
                             const std::string &error, const std::vector<std::string> &warnings,
                             long long before, long long after);

// Bytes done over a batch, from the files' sizes, for the progress line.
struct BatchBytes {
    explicit BatchBytes(const std::vector<long long> &weights);
    uint64_t add(size_t i);  // file i is done; returns the bytes done so far
    const std::vector<long long> &weights;
    uint64_t total = 0, done = 0;
};

}  // namespace lumora_tool

#endif
