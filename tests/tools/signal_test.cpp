// Interrupted writes: a signal while encode, decode or recompress
// --in-place writes (held at a test pause: temporary file created, part of
// the data written, data synced just before the rename) removes the
// temporary file, leaves the original as it was, and ends the run with 128
// plus the signal's number.
#include "tests/common/png_encode.h"
#include "tests/tools/tool_runner.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumora_tool_test;

namespace {

// Runs the tool paused at `point`, sends `sig` once it says so; returns the
// exit status (-1 when it did not exit by itself).
int interrupt_at(const std::vector<std::string> &args, const char *point, int sig) {
    int err_pipe[2];
    if (pipe(err_pipe) != 0) return -2;
    int null_fd = open("/dev/null", O_RDWR);
    pid_t pid = start_lumora(args, null_fd, null_fd, err_pipe[1], {{"LUMORA_TEST_PAUSE_AT", point}});
    close(null_fd);
    close(err_pipe[1]);
    std::string err;
    char buf[256];
    ssize_t n;
    const std::string mark = std::string("paused at ") + point;
    while (err.find(mark) == std::string::npos && (n = read(err_pipe[0], buf, sizeof buf)) > 0)
        err.append(buf, (size_t)n);
    bool paused = err.find(mark) != std::string::npos;
    if (paused) kill(pid, sig);
    close(err_pipe[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    EXPECT_TRUE(paused) << point << ": " << err;
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

TEST(Signals, InterruptedWritesLeaveNothingBehind) {
    ScratchDir dir;
    lumora_test::ImageSpec spec;
    spec.width = 64;
    spec.height = 64;
    spec.color_type = 2;
    std::vector<unsigned char> png = lumora_test::encode_png(spec);
    write_file(dir / "in.png", png);
    write_file(dir / "in.pam", make_pam(64, 64, 3, 255, std::vector<unsigned char>(64 * 64 * 3, 5)));
    struct Case {
        std::vector<std::string> args;
        const char *point;
        int sig;
    } cases[] = {
        {{"encode", dir / "in.pam", "-o", dir / "out.png"}, "created", SIGINT},
        {{"encode", dir / "in.pam", "-o", dir / "out.png"}, "writing", SIGTERM},
        {{"encode", dir / "in.pam", "-o", dir / "out.png"}, "renaming", SIGHUP},
        {{"decode", "--16", dir / "in.png", "-o", dir / "out.pam"}, "created", SIGTERM},
        {{"decode", dir / "in.png", "-o", dir / "out.pam"}, "writing", SIGINT},
        {{"decode", dir / "in.png", "-o", dir / "out.pam"}, "renaming", SIGTERM},
        {{"recompress", "--in-place", "--force", dir / "in.png"}, "created", SIGINT},
        {{"recompress", "--in-place", "--force", dir / "in.png"}, "renaming", SIGTERM},
        {{"recompress", "--in-place", "--force", dir / "in.png"}, "renaming", SIGHUP},
    };
    for (const Case &c : cases) {
        int status = interrupt_at(c.args, c.point, c.sig);
        EXPECT_EQ(status, 128 + c.sig) << c.args[0] << " at " << c.point;
        EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"in.pam", "in.png"}))
            << c.args[0] << " at " << c.point;
        EXPECT_EQ(read_file(dir / "in.png"), png) << c.args[0] << " at " << c.point;
    }
}

}  // namespace
