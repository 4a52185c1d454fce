// The lumora program on the corpus: `check -j N` over the real-world
// images and the PNG suite for 1 to all cores (files per second, and the
// rate as a multiple of one job's), and `recompress -o 3` over a copy of
// the real-world images (total size before and after, no file larger).
// Each measurement runs the built program as a user would.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Times the built lumora program as a child process and reports on its speed and on the sizes it
// produces. Both benchmarks start it through run, which waits for it to end and hands back its
// exit status for checking. BM_check relies on the one-job run coming first, because later job
// counts are compared with the time it leaves in a shared variable. BM_recompress_o3 rewrites
// files in place, so it works on copies in a temporary directory.
extern char **environ;

namespace {

std::string corpus_dir() {
    const char *env = std::getenv("LUMORA_CORPUS_DIR");
    // A variable that is set but empty counts as unset, and the path compiled in is used.
    return env != nullptr && *env ? env : LUMORA_CORPUS_DIR;
}

// Runs lumora with `args`, its output discarded; returns the exit status.
int run(const std::vector<std::string> &args) {
    std::vector<std::string> full = {LUMORA_TOOL_PATH};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // The pointers refer to the strings in full, which must not change from here until the spawn.
    for (auto &a : full) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // Stays -1 if the spawn fails, which does not count as a normal exit, so run returns -1, as it
    // does for a child ended by a signal.
    int status = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> pngs_in(const std::string &dir) {
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            // The length test keeps substr's start in range and leaves out a file named just
            // ".png".
            if (n.size() > 4 && n.substr(n.size() - 4) == ".png") out.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    return out;
}

long long size_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : 0;
}

// Zero until the one-job run has finished; no speedup is reported before that. If one job takes 8
// s and four take 2 s, the speedup is 4.
double single_job_seconds = 0;

void BM_check(benchmark::State &state) {
    std::string jobs = std::to_string(state.range(0));
    size_t files = pngs_in(corpus_dir() + "/realworld").size() + pngs_in(corpus_dir() + "/pngsuite").size();
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        int status = run({"check", "--quiet", "-j", jobs, corpus_dir() + "/realworld", corpus_dir() + "/pngsuite"});
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Status 2 is the expected outcome here, because the suite contains bad files on purpose.
        if (status != 2) state.SkipWithError("check did not report the suite's bad files");
        state.SetIterationTime(secs);
        if (state.range(0) == 1) single_job_seconds = secs;
        if (single_job_seconds > 0) state.counters["speedup"] = single_job_seconds / secs;
    }
    state.counters["files/s"] = benchmark::Counter((double)files * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_recompress_o3(benchmark::State &state) {
    std::vector<std::string> inputs = pngs_in(corpus_dir() + "/realworld");
    char tmpl[] = "/tmp/lumora-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    long long before = 0, after = 0, grown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> args = {"recompress", "--in-place", "-o", "3", "--quiet"};
        // Reset for each iteration, so the counters describe the last one alone.
        before = after = grown = 0;
        for (const auto &in : inputs) {
            // The substring keeps its slash: "/c/a.png" becomes dir + "/a.png".
            std::string copy = dir + in.substr(in.rfind('/'));
            std::string cmd = "cp '" + in + "' '" + copy + "' && chmod u+w '" + copy + "'";
            if (std::system(cmd.c_str()) != 0) state.SkipWithError("cannot copy the corpus");
            before += size_of(copy);
            args.push_back(copy);
        }
        state.ResumeTiming();
        if (run(args) != 0) state.SkipWithError("recompress failed");
        state.PauseTiming();
        for (size_t i = 0; i < inputs.size(); ++i) {
            // Five fixed arguments come before the copies, which were added in the order of
            // inputs, so args[5 + i] is the copy of inputs[i].
            long long s = size_of(args[5 + i]);
            after += s;
            if (s > size_of(inputs[i])) ++grown;
        }
        state.ResumeTiming();
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    state.counters["bytes_before"] = (double)before;
    state.counters["bytes_after"] = (double)after;
    state.counters["saved_%"] = before > 0 ? 100.0 * (double)(before - after) / (double)before : 0;
    state.counters["files_larger"] = (double)grown;
}

void check_jobs(benchmark::internal::Benchmark *b) {
    unsigned cores = std::thread::hardware_concurrency();
    // Doubles up to but not including the core count, which is added once afterwards: 6 cores give
    // 1, 2, 4, 6 and 8 give 1, 2, 4, 8.
    for (unsigned j = 1; j < cores; j *= 2) b->Arg(j);
    b->Arg(cores);
}

}  // namespace

// Manual time, because the work is done in a child process and the elapsed time is measured around
// run.
BENCHMARK(BM_check)->Apply(check_jobs)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_recompress_o3)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
