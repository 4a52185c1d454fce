// Runs one job per file on a number of threads and hands the results back
// on the calling thread in file order, each as soon as it and every earlier
// one are done (so output stays in order while memory holds only the
// results not yet reported).
#ifndef LUMORA_TOOL_JOBS_H
#define LUMORA_TOOL_JOBS_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace lumora_tool {

// work(i) runs on some thread for every i below n; report(i) runs on the
// calling thread, in order of i, after work(i) returned.  threads 0 means
// one per core.  Jobs start in the order of `weights`, heaviest first (when
// given, one per job), so that a large file does not start last and hold
// up the end of the run.
//
// With a budget, a job starts only when the memory its cost(i) plans fits
// beside the jobs running, or when none is running (a job needing more
// than the budget runs alone); jobs start in order, so a large one is not
// overtaken for ever by small ones.
struct JobBudget {
    std::function<unsigned long long(size_t)> cost;
    unsigned long long total = 0;
};
void run_jobs(size_t n, unsigned threads, const std::function<void(size_t)> &work,
              const std::function<void(size_t)> &report,
              const std::vector<long long> *weights = nullptr, const JobBudget *budget = nullptr);

// The sizes of the files, as weights for run_jobs (0 for those that cannot
// be read).
std::vector<long long> file_weights(const std::vector<std::string> &files);

unsigned default_jobs();

}  // namespace lumora_tool

#endif
