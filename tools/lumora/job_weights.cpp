// The weights run_jobs orders a batch by: the sizes of its files.
#include "tools/lumora/files.h"
#include "tools/lumora/jobs.h"

namespace lumora_tool {

std::vector<long long> file_weights(const std::vector<std::string> &files) {
    std::vector<long long> w;
    for (const auto &f : files) {
        long long s = f == "-" ? 0 : file_size(f);
        w.push_back(s < 0 ? 0 : s);
    }
    return w;
}

}  // namespace lumora_tool
