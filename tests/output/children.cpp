#include "tests/output/children.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace lumora_output_test {

namespace {

// An anonymous scratch file in the test's temporary folder.
int scratch_fd() {
    std::string name = ::testing::TempDir();
    if (name.empty() || name.back() != '/') name += '/';
    name += "lumora-output-XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd >= 0) unlink(buf.data());
    return fd;
}

std::string contents(int fd) {
    std::string out;
    lseek(fd, 0, SEEK_SET);
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
    return out;
}

// In the child: the size limit, with the signal that enforces it ignored
// so that the write fails with EFBIG instead.  A broken pipe is an error
// too, not an ending.
void limit_child(long long file_limit) {
    signal(SIGXFSZ, SIG_IGN);
    if (file_limit >= 0) {
        struct rlimit rl;
        getrlimit(RLIMIT_FSIZE, &rl);
        rl.rlim_cur = (rlim_t)file_limit;
        setrlimit(RLIMIT_FSIZE, &rl);
    }
}

int wait_for(pid_t pid) {
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

}  // namespace

ChildResult run_program(const std::vector<std::string> &argv, long long file_limit,
                        const std::vector<std::pair<std::string, std::string>> &env, int stdout_fd) {
    ChildResult r;
    // Standard error is a pipe: the file-size limit does not cut it short.
    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) != 0) return r;
    int out_fd = stdout_fd >= 0 ? stdout_fd : scratch_fd();
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        for (const auto &e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
        limit_child(file_limit);
        dup2(out_fd, 1);
        dup2(err_pipe[1], 2);
        execv(args[0], args.data());
        _exit(127);
    }
    close(err_pipe[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(err_pipe[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) r.err.append(buf, (size_t)n);
    close(err_pipe[0]);
    r.status = wait_for(pid);
    if (stdout_fd < 0) close(out_fd);
    return r;
}

ChildResult run_function(const std::function<int(std::string &)> &fn, long long file_limit) {
    ChildResult r;
    // The message comes back through a pipe, which no file-size limit cuts.
    int msg_pipe[2];
    if (pipe2(msg_pipe, O_CLOEXEC) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        close(msg_pipe[0]);
        limit_child(file_limit);
        signal(SIGPIPE, SIG_IGN);
        std::string message;
        int status = fn(message);
        if (write(msg_pipe[1], message.data(), message.size()) < 0) status = 126;
        _exit(status);
    }
    close(msg_pipe[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(msg_pipe[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) r.err.append(buf, (size_t)n);
    close(msg_pipe[0]);
    r.status = wait_for(pid);
    return r;
}

FifoReader start_fifo_reader(const std::string &fifo, long keep) {
    FifoReader reader;
    reader.result_fd = scratch_fd();
    const int result_fd = reader.result_fd;
    reader.pid = fork();
    if (reader.pid == 0) {
        int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) _exit(2);
        long got = 0;
        // Linux reports the hang-up of a FIFO only after a writer came and
        // went, so waiting for it is waiting for the writer to finish.
        for (int tick = 0; tick < 600; ++tick) {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            ssize_t n = read(fd, buf, keep >= 0 && keep - got < (long)sizeof buf ? keep - got : sizeof buf);
            if (n > 0) {
                if (write(result_fd, buf, (size_t)n) != n) _exit(3);
                got += n;
                if (keep >= 0 && got >= keep) _exit(0);  // closes its end early
                continue;
            }
            if (n == 0 || (p.revents & POLLHUP) != 0) _exit(0);
        }
        _exit(4);
    }
    return reader;
}

std::vector<unsigned char> finish_fifo_reader(FifoReader &reader, const std::string &fifo) {
    // A writer that never came (refused before opening) is stood in for,
    // so the reader sees the end at once.
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
    wait_for(reader.pid);
    std::string bytes = contents(reader.result_fd);
    close(reader.result_fd);
    reader = FifoReader();
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

}  // namespace lumora_output_test
