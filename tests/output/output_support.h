// Support for the output tests: a program or a function run in a child
// under a file-size limit (so that writing fails with EFBIG, for anyone), a
// process that reads a FIFO, all of it or only its first bytes, and the
// pieces the tests share (a pixel view, the environment tclsh needs).
#ifndef LUMORA_TESTS_OUTPUT_SUPPORT_H
#define LUMORA_TESTS_OUTPUT_SUPPORT_H

#include "image/lumora/image.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace lumora_output_test {

using Environment = std::vector<std::pair<std::string, std::string>>;

struct ChildResult {
    int status = -1;  // exit status; -1 when ended by a signal
    std::string err;  // what it wrote on standard error (or handed back)
};

// Runs `argv` (argv[0] a path) with `env` added.  `file_limit` >= 0 caps
// the size of every file it writes (RLIMIT_FSIZE, SIGXFSZ ignored);
// `stdout_fd` >= 0 becomes its standard output (else a scratch file).
ChildResult run_program(const std::vector<std::string> &argv, long long file_limit = -1,
                        const Environment &env = {}, int stdout_fd = -1);

// Runs `fn` in a forked child under the same limit, SIGPIPE ignored; fn
// gives the exit status and may put a message in its argument, handed back
// as `err`.
ChildResult run_function(const std::function<int(std::string &)> &fn, long long file_limit = -1);

// A process that opens `fifo` for reading (without waiting for a writer)
// and reads it until the writer is done, or, with `keep` >= 0, closes it
// after the first `keep` bytes.  finish hands back what it read.
struct FifoReader {
    pid_t pid = -1;
    std::string result;  // where it puts what it read
};
FifoReader start_fifo_reader(const std::string &fifo, long keep = -1);
std::vector<unsigned char> finish_fifo_reader(FifoReader &reader, const std::string &fifo);

// Writes all of `bytes` to `fd` (false when it stops early).
bool write_all(int fd, const std::vector<unsigned char> &bytes);

// A view of `side` x `side` RGB8 pixels.
lumora_pixels rgb8_pixels(const std::vector<unsigned char> &rgb, uint32_t side);

// Whether the Tcl packages are built, and what tclsh needs to load them.
bool have_tcl();
Environment tcl_environment();
std::string tclsh_path();

}  // namespace lumora_output_test

#endif
