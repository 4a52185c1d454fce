// The tool's inputs that can be read only once (a FIFO, a process
// substitution's /dev/fd/N) in every command, with the limits still
// applied; binary output refused on a terminal unless the terminal is
// named; a failed write named with the system's reason by every writer,
// whether it fails on the way or at the end; and --preserve.
#include "tests/common/png_encode.h"
#include "tests/output/output_support.h"
#include "tests/tools/tool_runner.h"

#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumora_output_test;
using lumora_tool_test::read_file;
using lumora_tool_test::ScratchDir;
using lumora_tool_test::write_file;

namespace {

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

std::vector<unsigned char> noise_png(uint32_t side) {
    lumora_test::ImageSpec spec;
    spec.width = spec.height = side;
    spec.color_type = 2;
    return lumora_test::encode_png(spec);
}

std::vector<unsigned char> noise_pam(uint32_t side) {
    std::vector<unsigned char> rgb(side * side * 3);
    uint32_t x = 5;
    for (auto &b : rgb) b = (unsigned char)((x = x * 1103515245u + 12345u) >> 24);
    return lumora_tool_test::make_pam(side, side, 3, 255, rgb);
}

// A process that writes `bytes` into `fd`, or (with a `fifo` named) into
// the FIFO, opened for writing once a reader has come.
pid_t start_feeder(const std::string &fifo, int fd, const std::vector<unsigned char> &bytes) {
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_IGN);
        if (!fifo.empty()) fd = open(fifo.c_str(), O_WRONLY);
        _exit(fd >= 0 && write_all(fd, bytes) ? 0 : 1);
    }
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);  // gone already, or stuck waiting for a reader that never came
    waitpid(pid, nullptr, 0);
}

enum class Stream { Fifo, ProcessSubstitution };

// Runs the tool with `{}` in `args` replaced by a stream that carries
// `bytes`; the output goes to `stdout_path` when one is given.
ChildResult run_on_stream(Stream kind, const ScratchDir &dir, std::vector<std::string> args,
                          const std::vector<unsigned char> &bytes, const std::string &stdout_path = "") {
    std::string name;
    pid_t feeder;
    int pipe_fds[2] = {-1, -1};
    if (kind == Stream::Fifo) {
        name = dir / "stream";
        unlink(name.c_str());
        EXPECT_EQ(mkfifo(name.c_str(), 0600), 0);
        feeder = start_feeder(name, -1, bytes);
    } else {
        // As a shell's <(...) does: the read end inherited, named /dev/fd/N.
        EXPECT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
        fcntl(pipe_fds[0], F_SETFD, 0);
        name = "/dev/fd/" + std::to_string(pipe_fds[0]);
        feeder = start_feeder(std::string(), pipe_fds[1], bytes);
        close(pipe_fds[1]);
    }
    for (auto &a : args)
        if (a == "{}") a = name;
    args.insert(args.begin(), LUMORA_TOOL_PATH);
    int out_fd = stdout_path.empty() ? -1 : open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ChildResult r = run_program(args, -1, {}, out_fd);
    if (out_fd >= 0) close(out_fd);
    if (pipe_fds[0] >= 0) close(pipe_fds[0]);
    stop(feeder);
    return r;
}

// Every command reads a FIFO and a process substitution as it reads a file.
TEST(Streams, EveryCommandReadsFifosAndProcessSubstitution) {
    ScratchDir dir;
    const std::vector<unsigned char> png = noise_png(48), pam = noise_pam(48);
    write_file(dir / "in.png", png);
    write_file(dir / "in.pam", pam);
    const std::string tool = LUMORA_TOOL_PATH;
    // What the commands give from regular files.
    ASSERT_EQ(run_program({tool, "decode", dir / "in.png", "-o", dir / "file.pam"}).status, 0);
    ASSERT_EQ(run_program({tool, "encode", dir / "in.pam", "-o", dir / "file.png"}).status, 0);
    ASSERT_EQ(run_program({tool, "recompress", "--force", dir / "in.png", "-o", dir / "file-r.png"}).status, 0);
    for (Stream kind : {Stream::Fifo, Stream::ProcessSubstitution}) {
        SCOPED_TRACE(kind == Stream::Fifo ? "FIFO" : "process substitution");
        ChildResult r = run_on_stream(kind, dir, {"decode", "{}", "-o", dir / "s.pam"}, png);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir / "s.pam"), read_file(dir / "file.pam"));
        r = run_on_stream(kind, dir, {"encode", "{}", "-o", dir / "s.png"}, pam);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir / "s.png"), read_file(dir / "file.png"));
        r = run_on_stream(kind, dir, {"recompress", "--force", "{}", "-o", dir / "s-r.png"}, png);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir / "s-r.png"), read_file(dir / "file-r.png"));
        r = run_on_stream(kind, dir, {"info", "{}"}, png, dir / "info.txt");
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<unsigned char> info = read_file(dir / "info.txt");
        EXPECT_TRUE(contains(std::string(info.begin(), info.end()), "48x48, 8-bit RGB"));
        r = run_on_stream(kind, dir, {"check", "{}"}, png);
        EXPECT_EQ(r.status, 0) << r.err;
        // The limits hold for a stream as for a file.
        r = run_on_stream(kind, dir, {"decode", "--max-pixels", "100", "{}", "-o", dir / "big.pam"}, png);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, "limit")) << r.err;
        EXPECT_NE(access((dir / "big.pam").c_str(), F_OK), 0);
        // --in-place has nothing to replace.
        r = run_on_stream(kind, dir, {"recompress", "--in-place", "{}"}, png);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, "not a regular file")) << r.err;
    }
}

// A pseudo-terminal of our own, as standard output.
struct Terminal {
    int master = -1, slave = -1;
    std::string name;
    Terminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        name = ptsname(master);
        slave = open(name.c_str(), O_RDWR | O_NOCTTY);
    }
    ~Terminal() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    size_t pending() {
        size_t total = 0;
        char buf[4096];
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0) total += (size_t)n;
        return total;
    }
};

// Binary data is not written to a terminal on standard output; named, the
// terminal gets it.
TEST(Streams, BinaryOutputIsRefusedOnATerminal) {
    Terminal tty;
    if (tty.slave < 0) GTEST_SKIP() << "no pseudo-terminal";
    ScratchDir dir;
    write_file(dir / "in.png", noise_png(4));
    write_file(dir / "in.pam", noise_pam(4));
    const std::string tool = LUMORA_TOOL_PATH;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{tool, "decode", dir / "in.png", "-o", "-"},
          std::vector<std::string>{tool, "encode", dir / "in.pam", "-o", "-"},
          std::vector<std::string>{tool, "recompress", "--force", dir / "in.png", "-o", "-"}}) {
        ChildResult r = run_program(args, -1, {}, tty.slave);
        EXPECT_EQ(r.status, 1) << args[1];
        EXPECT_TRUE(contains(r.err, "standard output is a terminal")) << r.err;
        EXPECT_EQ(tty.pending(), 0u) << args[1];
    }
    ChildResult named = run_program({tool, "decode", dir / "in.png", "-o", tty.name}, -1, {}, tty.slave);
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_GT(tty.pending(), 0u);
    struct stat st;
    EXPECT_TRUE(stat(tty.name.c_str(), &st) == 0 && S_ISCHR(st.st_mode));
}

// A write that fails on the way (a large image) and one that fails only
// when the last bytes are flushed (a small one) give the same message with
// the system's reason, in the library, in Tcl's channel and path writes
// and in the tool.
TEST(Streams, FailedWritesNameTheSystemsReasonForAnySize) {
    ScratchDir dir;
    const long long limit = 40;  // less than the smallest PNG
    const std::string path = dir / "lib.png";
    for (uint32_t side : {2u, 160u}) {
        SCOPED_TRACE(side);
        std::vector<unsigned char> rgb(side * side * 3);
        uint32_t x = 3;
        for (auto &b : rgb) b = (unsigned char)((x = x * 1103515245u + 12345u) >> 24);
        // The library to a path and into the caller's FILE (which sees the
        // failures on the way; a small image's last bytes are the caller's
        // to flush).
        for (bool to_file : {false, true}) {
            if (to_file && side == 2) continue;
            ChildResult r = run_function(
                [&](std::string &message) {
                    lumora_pixels px = rgb8_pixels(rgb, side);
                    lumora_error e;
                    std::memset(&e, 0, sizeof e);
                    lumora_status st;
                    if (to_file) {
                        FILE *fp = std::fopen(path.c_str(), "wb");
                        st = lumora_encode_file(&px, nullptr, fp, &e);
                        std::fclose(fp);
                        unlink(path.c_str());
                    } else {
                        st = lumora_encode_path(&px, nullptr, path.c_str(), &e);
                    }
                    message = std::string(lumora_status_name(st)) + " " + e.message;
                    return 0;
                },
                limit);
            EXPECT_EQ(r.err, to_file ? "IO cannot write the file: File too large"
                                     : "IO cannot write " + path + ": File too large");
            EXPECT_NE(access(path.c_str(), F_OK), 0);
        }

        write_file(dir / "in.png", noise_png(side));
        write_file(dir / "in.pam", noise_pam(side));
        const std::string tool = LUMORA_TOOL_PATH;
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{tool, "decode", dir / "in.png", "-o", dir / "out.pam"},
              std::vector<std::string>{tool, "encode", dir / "in.pam", "-o", dir / "out.png"},
              std::vector<std::string>{tool, "recompress", "--force", dir / "in.png", "-o",
                                       dir / "out.png"}}) {
            ChildResult t = run_program(args, limit);
            EXPECT_EQ(t.status, 1) << args[1];
            EXPECT_TRUE(contains(t.err, "cannot write '" + args.back() + "': File too large"))
                << args[1] << ": " << t.err;
        }
        std::vector<std::string> left = {"in.pam", "in.png"};
        if (have_tcl()) {
            const std::string script =
                "load $env(SELDRIN_LIB) Seldrin\n"
                "load $env(QUORIN_LIB) Quorin\n"
                "set fh [open [lindex $argv 0] rb]\n"
                "set d [quorin::decode -data [read $fh]]\n"
                "close $fh\n"
                "catch {quorin::encode $d [lindex $argv 1]} msg\n"
                "puts stderr \"path: $::errorCode $msg\"\n"
                "set out [open [lindex $argv 2] wb]\n"
                "fconfigure $out -buffersize 4096\n"
                "if {[catch {quorin::encode $d -channel $out; flush $out} msg]} {\n"
                "    puts stderr \"channel: $msg\"\n"
                "}\n"
                "catch {close $out}\n";
            write_file(dir / "write.tcl", std::vector<unsigned char>(script.begin(), script.end()));
            ChildResult tcl = run_program(
                {tclsh_path(), dir / "write.tcl", dir / "in.png", dir / "tcl.png", dir / "chan.png"},
                limit, tcl_environment());
            EXPECT_TRUE(contains(tcl.err, "path: QUORIN IO cannot write " + dir / "tcl.png" +
                                              ": File too large"))
                << tcl.err;
            // Tcl words the reasons of its channels itself, in lower case.
            EXPECT_TRUE(contains(tcl.err, "channel: error ") && contains(tcl.err, "file too large"))
                << tcl.err;
            EXPECT_NE(access((dir / "tcl.png").c_str(), F_OK), 0);
            unlink((dir / "chan.png").c_str());
            left.push_back("write.tcl");
        }
        EXPECT_EQ(lumora_tool_test::list_dir(dir.path()), left);
    }
}

struct timespec mtime_of(const std::string &path) {
    struct stat st;
    stat(path.c_str(), &st);
    return st.st_mtim;
}

// --preserve keeps the input's times on what recompress writes; without
// it the result is new.
TEST(Streams, PreserveKeepsTheTimes) {
    ScratchDir dir;
    const struct timespec old_times[2] = {{978307200, 0}, {978307200, 500}};  // 2001-01-01
    for (bool preserve : {false, true}) {
        SCOPED_TRACE(preserve);
        write_file(dir / "a.png", noise_png(32));
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / "a.png").c_str(), old_times, 0), 0);
        std::vector<std::string> args = {LUMORA_TOOL_PATH, "recompress", "--force", "--in-place", dir / "a.png"};
        if (preserve) args.push_back("--preserve");
        ChildResult r = run_program(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const struct timespec in_place = mtime_of(dir / "a.png");
        std::vector<std::string> to = {LUMORA_TOOL_PATH, "recompress", "--force", dir / "a.png", "-o", dir / "b.png"};
        if (preserve) to.push_back("--preserve");
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / "a.png").c_str(), old_times, 0), 0);
        r = run_program(to);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const struct timespec &m : {in_place, mtime_of(dir / "b.png")}) {
            if (preserve) {
                EXPECT_EQ(m.tv_sec, old_times[1].tv_sec);
                EXPECT_EQ(m.tv_nsec, old_times[1].tv_nsec);
            } else {
                EXPECT_GT(m.tv_sec, old_times[1].tv_sec + 86400);
            }
        }
    }
}

}  // namespace
