#include "tools/lumora/batch_report.h"

#include "tools/lumora/json.h"

namespace lumora_tool {

void print_file_json(FILE *to, const FileRecord &r) {
    Json j;
    j.begin_object().key("file").str(r.file).key("status").str(r.status);
    j.key("warnings").begin_array();
    for (const auto &w : r.warnings) j.str(w);
    j.end_array().key("error");
    if (r.error.empty()) j.null(); else j.str(r.error);
    j.key("size");
    if (r.size < 0) j.null(); else j.num((int64_t)r.size);
    if (r.before >= 0) j.key("before").num((int64_t)r.before);
    if (r.after >= 0) j.key("after").num((int64_t)r.after);
    j.end_object();
    std::fprintf(to, "%s\n", j.text().c_str());
}

}  // namespace lumora_tool
