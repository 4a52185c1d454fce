#include "tools/lumora/jobs.h"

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
              const std::function<void(size_t)> &report) {
    if (threads == 0) threads = default_jobs();
    if (threads > n) threads = (unsigned)n;
    if (threads <= 1) {
        for (size_t i = 0; i < n; ++i) {
            work(i);
            report(i);
        }
        return;
    }
    std::atomic<size_t> next{0};
    std::mutex m;
    std::condition_variable cv;
    std::vector<char> done(n, 0);
    // Workers stay at most this far ahead of the reporting, which bounds the
    // results held at once.
    const size_t window = (size_t)threads * 4;
    size_t reported = 0;
    auto worker = [&] {
        for (;;) {
            size_t i = next.fetch_add(1);
            if (i >= n) return;
            {
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [&] { return i < reported + window; });
            }
            work(i);
            {
                std::lock_guard<std::mutex> lock(m);
                done[i] = 1;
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
        {
            std::lock_guard<std::mutex> lock(m);
            reported = i + 1;
        }
        cv.notify_all();
    }
    for (auto &t : pool) t.join();
}

}  // namespace lumora_tool
