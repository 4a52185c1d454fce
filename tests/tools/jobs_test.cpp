// The tool's job runner: results come back in order, and with a memory
// budget the jobs running together never plan more than it, except a job
// that needs more than the whole budget, which runs alone.
#include "tools/lumora/jobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

using lumora_tool::JobBudget;
using lumora_tool::run_jobs;

namespace {

TEST(Jobs, TheBudgetBoundsWhatRunsTogether) {
    const std::vector<unsigned long long> costs = {60, 10, 60, 200, 10, 30, 60, 0, 100, 40, 40, 40};
    JobBudget budget;
    budget.total = 100;
    budget.cost = [&](size_t i) { return costs[i]; };
    for (unsigned threads : {2u, 4u, 12u}) {
        std::mutex m;
        unsigned long long running_cost = 0;
        size_t running = 0;
        bool over = false;
        std::vector<size_t> reported;
        run_jobs(
            costs.size(), threads,
            [&](size_t i) {
                {
                    std::lock_guard<std::mutex> lock(m);
                    running_cost += costs[i];
                    ++running;
                    if (running_cost > budget.total && running > 1) over = true;
                }
                // Long enough for the others to start beside it if they could.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                std::lock_guard<std::mutex> lock(m);
                running_cost -= costs[i];
                --running;
            },
            [&](size_t i) { reported.push_back(i); }, nullptr, &budget);
        EXPECT_FALSE(over) << threads << " threads";
        ASSERT_EQ(reported.size(), costs.size());
        for (size_t i = 0; i < reported.size(); ++i) EXPECT_EQ(reported[i], i);
    }
}

}  // namespace
