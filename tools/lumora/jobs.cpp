/*
 * Worker threads take positions in a weight-sorted order from an atomic counter, while the calling
 * thread waits for the results in index order and reports them. One mutex guards the completion
 * flags and the budget's counts. One condition variable serves both the workers waiting for budget
 * and the reporting loop, hence notify_all throughout.
 */
#include "tools/lumora/jobs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace lumora_tool {

unsigned default_jobs() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

void run_jobs(size_t n, unsigned threads, const std::function<void(size_t)> &work,
              const std::function<void(size_t)> &report, const std::vector<long long> *weights,
              const JobBudget *budget) {
    if (threads == 0) threads = default_jobs();
    if (threads > n) threads = (unsigned)n;
    // One job at a time needs neither weights nor budget, so both are ignored here. n = 0 also
    // lands here and does nothing.
    if (threads <= 1) {
        for (size_t i = 0; i < n; ++i) {
            work(i);
            report(i);
        }
        return;
    }
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    if (weights != nullptr && weights->size() == n)
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return (*weights)[a] > (*weights)[b]; });
    std::atomic<size_t> next{0};
    std::mutex m;
    std::condition_variable cv;
    std::vector<char> done(n, 0);
    // The budget: jobs are admitted in the order taken, each once its cost
    // fits beside the running ones.
    size_t admitted = 0, running = 0;
    unsigned long long in_use = 0;
    auto worker = [&] {
        for (;;) {
            size_t k = next.fetch_add(1);
            if (k >= n) return;
            size_t i = order[k];
            // Called on the worker threads without the lock, so cost must bear concurrent calls.
            unsigned long long cost = budget != nullptr ? budget->cost(i) : 0;
            if (budget != nullptr) {
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [&] {
                    // With a total of 100 and 70 in use, a cost of 30 starts and 40 waits. A job
                    // running alone may exceed the total; std::min then keeps the subtraction from
                    // wrapping.
                    return admitted == k && (running == 0 || cost <= budget->total - std::min(in_use, budget->total));
                });
                ++admitted;
                ++running;
                in_use += cost;
            }
            // Admitting k may let the worker holding k + 1 start at once.
            cv.notify_all();
            work(i);
            {
                std::lock_guard<std::mutex> lock(m);
                done[i] = 1;
                if (budget != nullptr) {
                    --running;
                    in_use -= cost;
                }
            }
            cv.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (size_t i = 0; i < n; ++i) {
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return done[i] != 0; });
        }
        report(i);
    }
    for (auto &t : pool) t.join();
}

}  // namespace lumora_tool
