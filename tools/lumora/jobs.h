// Runs one job per file on a number of threads and hands the results back
// on the calling thread in file order, each as soon as it and every earlier
// one are done (so output stays in order while memory holds only the
// results not yet reported).
#ifndef LUMORA_TOOL_JOBS_H
#define LUMORA_TOOL_JOBS_H

#include <cstddef>
#include <functional>

namespace lumora_tool {

// work(i) runs on some thread for every i below n; report(i) runs on the
// calling thread, in order of i, after work(i) returned.  threads 0 means
// one per core.
void run_jobs(size_t n, unsigned threads, const std::function<void(size_t)> &work,
              const std::function<void(size_t)> &report);

unsigned default_jobs();

}  // namespace lumora_tool

#endif
