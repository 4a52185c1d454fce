/*
 * Turns one file's outcome into a line of JSON and keeps the byte count behind a batch's progress
 * line. A command fills a FileRecord, directly or through recompress_record, and print_file_json
 * writes it, with negative sizes and empty strings marking absent values.
 */
#include "tools/lumora/batch_report.h"

#include "tools/lumora/json.h"

namespace lumora_tool {

void print_file_json(FILE *to, const FileRecord &r) {
    Json j;
    j.begin_object();
    json_file_name(j, "file", r.file);
    j.key("status").str(r.status);
    j.key("warnings").begin_array();
    for (const auto &w : r.warnings) j.str(w);
    j.end_array().key("error");
    if (r.error.empty()) j.null(); else j.str(r.error);
    j.key("size");
    if (r.size < 0) j.null(); else j.num((int64_t)r.size);
    if (r.before >= 0) j.key("before").num((int64_t)r.before);
    if (r.after >= 0) j.key("after").num((int64_t)r.after);
    if (!r.reason.empty()) j.key("reason").str(r.reason);
    if (!r.changes.empty()) {
        j.key("changes").begin_array();
        for (const auto &c : r.changes) j.str(c);
        j.end_array();
    }
    j.end_object();
    std::fprintf(to, "%s\n", j.text().c_str());
}

FileRecord recompress_record(const std::string &file, bool ok, bool replaced,
                             const std::string &error, const std::vector<std::string> &warnings,
                             long long before, long long after) {
    FileRecord r;
    r.file = file;
    r.status = !ok ? "error" : replaced ? "rewritten" : "kept";
    r.warnings = warnings;
    r.error = ok ? std::string() : error;
    r.size = before > 0 ? before : -1;
    if (ok) {
        r.before = before;
        r.after = after;
    }
    return r;
}

// Keeps a reference to w, so the vector must outlive this object. Sizes of zero or less add
// nothing: {100, -1, 50} gives a total of 150.
BatchBytes::BatchBytes(const std::vector<long long> &w) : weights(w) {
    for (long long x : w) total += x > 0 ? (uint64_t)x : 0;
}

uint64_t BatchBytes::add(size_t i) {
    // The same filter as for total, so done equals total once each index has been added exactly
    // once.
    if (i < weights.size() && weights[i] > 0) done += (uint64_t)weights[i];
    return done;
}

}  // namespace lumora_tool
