#include "tests/output/output_support.h"

#include "tests/tools/tool_runner.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumora_output_test {

namespace {

// A name for a file in the test's temporary folder.
std::string scratch_name() {
    std::string name = ::testing::TempDir();
    if (name.empty() || name.back() != '/') name += '/';
    name += "lumora-output-XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd >= 0) close(fd);
    return buf.data();
}

// An anonymous scratch file.
int scratch_fd() {
    std::string name = scratch_name();
    int fd = open(name.c_str(), O_RDWR);
    unlink(name.c_str());
    return fd;
}

// Everything until the other end closes.
std::string read_to_end(int fd) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) out.append(buf, (size_t)n);
    return out;
}

// In the child: the size limit, with the signal that enforces it ignored
// so that the write fails with EFBIG instead.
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
    if (pid <= 0) return -1;  // never started
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

}  // namespace

ChildResult run_program(const std::vector<std::string> &argv, long long file_limit,
                        const Environment &env, int stdout_fd) {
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
    r.err = read_to_end(err_pipe[0]);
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
        if (!write_all(msg_pipe[1], std::vector<unsigned char>(message.begin(), message.end())))
            status = 126;
        _exit(status);
    }
    close(msg_pipe[1]);
    r.err = read_to_end(msg_pipe[0]);
    close(msg_pipe[0]);
    r.status = wait_for(pid);
    return r;
}

FifoReader start_fifo_reader(const std::string &fifo, long keep) {
    FifoReader reader;
    reader.result = scratch_name();
    const std::string result = reader.result;
    reader.pid = fork();
    if (reader.pid == 0) {
        int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        int out = open(result.c_str(), O_WRONLY | O_TRUNC);
        if (fd < 0 || out < 0) _exit(2);
        long got = 0;
        // Linux reports the hang-up of a FIFO only after a writer came and
        // went, so waiting for it is waiting for the writer to finish.
        for (int tick = 0; tick < 600; ++tick) {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            ssize_t n = read(fd, buf, keep >= 0 && keep - got < (long)sizeof buf ? keep - got : sizeof buf);
            if (n > 0) {
                if (write(out, buf, (size_t)n) != n) _exit(3);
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
    std::vector<unsigned char> bytes = lumora_tool_test::read_file(reader.result);
    unlink(reader.result.c_str());
    reader = FifoReader();
    return bytes;
}

bool write_all(int fd, const std::vector<unsigned char> &bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += (size_t)n;
    }
    return true;
}

lumora_pixels rgb8_pixels(const std::vector<unsigned char> &rgb, uint32_t side) {
    lumora_pixels px;
    std::memset(&px, 0, sizeof px);
    px.data = rgb.data();
    px.width = px.height = side;
    px.stride = (size_t)side * 3;
    px.format = LUMORA_FORMAT_RGB8;
    return px;
}

bool have_tcl() {
#ifdef LUMORA_TCLSH
    return true;
#else
    return false;
#endif
}

Environment tcl_environment() {
    Environment env;
#ifdef LUMORA_TCLSH
    env = {{"SELDRIN_LIB", LUMORA_SELDRIN_LIB}, {"QUORIN_LIB", LUMORA_QUORIN_LIB}};
    if (std::strlen(LUMORA_TCL_PRELOAD) != 0) {
        env.push_back({"LD_PRELOAD", LUMORA_TCL_PRELOAD});
        env.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
    }
#endif
    return env;
}

std::string tclsh_path() {
#ifdef LUMORA_TCLSH
    return LUMORA_TCLSH;
#else
    return std::string();
#endif
}

}  // namespace lumora_output_test
