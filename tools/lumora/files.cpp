/*
 * Opens inputs so that they can be read twice, writes outputs through a temporary file, and turns
 * operands and list files into input paths. An output goes through output_open, then output_commit
 * or output_abort, with its state kept in OutputFile. For as long as a temporary file exists, its
 * path also sits in temp_slots, a table shared by all outputs of the process, from which the
 * signal handler removes leftovers. Functions that can fail put their reason in a string, often
 * built from errno, so errno has to be intact when the message is made.
 */
#include "tools/lumora/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <set>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora_tool {

namespace {

// The temporary files being written, for the signal handler: it may run on
// any thread at any moment, so it only reads these slots and calls unlink.
// A path is stored while the file cannot come or go (signals blocked) and
// cleared after its rename.
constexpr int kTempSlots = 1024;
// Null marks a free slot. A stored path is a heap copy that the slot owns until unregister_temp
// frees it.
std::atomic<char *> temp_slots[kTempSlots];

// Claims the first free slot by compare-and-exchange, so two threads opening outputs at once
// cannot take the same one. With all 1024 in use it gives -1 and the caller keeps ownership of the
// path; the output still works, but a signal will not remove its file.
int register_temp(char *path) {
    for (int i = 0; i < kTempSlots; ++i) {
        char *expected = nullptr;
        if (temp_slots[i].compare_exchange_strong(expected, path)) return i;
    }
    return -1;
}

// Takes -1 for an output that was never registered. The slot is emptied before the path is freed,
// so the table does not keep a pointer to freed memory.
void unregister_temp(int slot) {
    if (slot < 0) return;
    char *path = temp_slots[slot].exchange(nullptr);
    std::free(path);
}

void on_fatal_signal(int sig) {
    for (int i = 0; i < kTempSlots; ++i) {
        char *path = temp_slots[i].load();
        if (path != nullptr) unlink(path);
    }
    // _exit runs no exit handlers and flushes no stdio buffers, neither of which may be done from
    // a signal handler. SIGINT is 2, which gives status 130.
    _exit(128 + sig);
}

// Blocks the cleanup signals while a temporary file comes into being or
// goes away, so that none is left between creation and registration.
struct SignalBlock {
    sigset_t old;
    SignalBlock() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &set, &old);
    }
    // Puts back the saved mask instead of unblocking the three signals, so one that the caller had
    // already blocked stays blocked. A signal that arrived meanwhile is delivered here.
    ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

}  // namespace

void install_signal_cleanup() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        // A signal ignored by the parent (nohup) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
}

void test_pause(const char *point) {
    const char *want = std::getenv("LUMORA_TEST_PAUSE_AT");
    if (want == nullptr || std::strcmp(want, point) != 0) return;
    std::fprintf(stderr, "lumora: paused at %s\n", point);
    std::fflush(stderr);
    const char *secs = std::getenv("LUMORA_TEST_PAUSE_SECONDS");
    // Counted in naps of a tenth of a second: "2" gives 20 naps, no value gives 300, which is 30
    // seconds, and text that is no number gives 0 and so no pause.
    int tenths = secs != nullptr ? 10 * std::atoi(secs) : 300;
    for (int i = 0; i < tenths; ++i) {
        struct timespec t = {0, 100000000};
        nanosleep(&t, nullptr);
    }
}

namespace {

// Copies a stream that cannot be read twice (standard input, a pipe, a
// FIFO, a process substitution) to an anonymous temporary file, read from
// the start: the commands read their input more than once (chunk walk, then
// decode), and the limits apply to the copy as to any file.
FILE *spooled(FILE *in, std::string &error) {
    FILE *copy = std::tmpfile();
    if (copy == nullptr) {
        error = std::string("cannot buffer the input: ") + std::strerror(errno);
        return nullptr;
    }
    char buf[65536];
    size_t n;
    // fread gives 0 both at the end and on an error; the ferror test after the loop tells them
    // apart, so a broken read does not pass for a short input.
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
        if (std::fwrite(buf, 1, n, copy) != n) {
            error = std::string("cannot buffer the input: ") + std::strerror(errno);
            std::fclose(copy);
            return nullptr;
        }
    }
    if (std::ferror(in)) {
        error = std::string("read error: ") + std::strerror(errno);
        std::fclose(copy);
        return nullptr;
    }
    // Besides going back to the start, this is the positioning call that C requires between
    // writing a stream and reading it.
    std::rewind(copy);
    return copy;
}

}  // namespace

FILE *open_input(const std::string &name, std::string &error) {
    if (name == "-") return spooled(stdin, error);
    struct stat st;
    // Tested before fopen, because a folder can be opened for reading on Linux and would fail only
    // at the first read, with a less clear message.
    if (stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "is a folder";
        return nullptr;
    }
    FILE *fp = std::fopen(name.c_str(), "rb");
    if (fp == nullptr) {
        error = std::strerror(errno);
        return nullptr;
    }
    // Regular files and block devices can be read again; anything else is
    // read once, as it comes.
    if (fstat(fileno(fp), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) return fp;
    // The copy replaces the original stream, which is closed whether or not copying worked; on
    // failure copy is null and error is already set.
    FILE *copy = spooled(fp, error);
    std::fclose(fp);
    return copy;
}

void close_input(FILE *fp) {
    if (fp != nullptr) std::fclose(fp);
}

namespace {

// The folder part of a path, by text alone: "a.png" gives ".", "/a.png" gives "/", and "x/y.png"
// gives "x".
std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool folder_writable(const std::string &path, std::string &error) {
    struct stat st;
    // Devices, FIFOs and the like are written as they are.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return true;
    // The folder that counts is that of the resolved name, which can differ from the one in `path`
    // when that is a symbolic link. The string is released with free below.
    char *final_name = lumora::file_output_resolve(path.c_str());
    if (final_name == nullptr) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::string dir = folder_of(final_name);
    std::free(final_name);
    if (stat(dir.c_str(), &st) != 0) {
        error = "cannot write into '" + dir + "': " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = "cannot write into '" + dir + "': not a folder";
        return false;
    }
    // Making or renaming a file in a folder needs search permission as well as write permission.
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        error = "cannot write into '" + dir + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

bool output_possible(const std::string &target, std::string &error) {
    if (target != "-") return folder_writable(target, error);
    if (isatty(STDOUT_FILENO)) {
        error = "standard output is a terminal: binary image data is not written there "
                "(redirect it, or name the terminal, e.g. -o /dev/tty)";
        return false;
    }
    return true;
}

bool output_open(OutputFile &out, const std::string &target, std::string &error,
                 const OutputOptions &options) {
    // Starts from a blank state, so that reusing an OutputFile leaves no slot or stream of an
    // earlier output behind.
    out = OutputFile();
    out.target = target;
    if (target == "-") {
        out.to_stdout = true;
        out.fp = stdout;
        return true;
    }
    const unsigned flags = options.keep_links ? lumora::kFileOutputKeepLinks : 0u;
    int e;
    {
        SignalBlock block;
        e = lumora::file_output_open(&out.file, target.c_str(), flags,
                                     options.set_times ? options.times : nullptr);
        // Without a temporary file there is nothing for the handler to remove, and slot stays -1.
        // The table gets its own copy of the path, so its lifetime does not depend on out.file.
        if (e == 0 && out.file.temp != nullptr) {
            char *path = strdup(out.file.temp);
            out.slot = path != nullptr ? register_temp(path) : -1;
            if (out.slot < 0) std::free(path);
        }
    }
    if (e != 0) {
        // The routine returns its error code, while write_failure reads errno, so the code is put
        // there first.
        errno = e;
        error = e == EISDIR ? "'" + target + "' is a folder" : write_failure(target);
        return false;
    }
    out.fp = out.file.fp;
    test_pause("created");
    return true;
}

bool output_commit(OutputFile &out, std::string &error) {
    if (out.fp == nullptr) return false;
    // Cleared before anything can fail, so a second commit returns false at the test above and
    // does not finish the same file twice.
    out.fp = nullptr;
    if (out.to_stdout) {
        if (std::fflush(stdout) != 0) {
            error = write_failure("-");
            return false;
        }
        return true;
    }
    // Finishing stays outside the signal block, so a signal during it still ends the run and the
    // handler still finds the registered file.
    int e = lumora::file_output_finish(&out.file);
    if (e == 0) test_pause("renaming");
    {
        SignalBlock block;
        // Renaming and clearing the slot share one signal block; a signal handled between them
        // would unlink a name that this output no longer holds.
        if (e == 0) e = lumora::file_output_place(&out.file);
        // Renamed, or removed by the routine on failure: gone either way.
        unregister_temp(out.slot);
        out.slot = -1;
    }
    if (e != 0) {
        errno = e;
        error = write_failure(out.target);
        return false;
    }
    return true;
}

void output_abort(OutputFile &out) {
    out.fp = nullptr;
    if (out.to_stdout) return;
    SignalBlock block;
    lumora::file_output_abort(&out.file);
    unregister_temp(out.slot);
    out.slot = -1;
}

namespace {

bool has_png_suffix(const std::string &name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF, which bytes above 127 can be in a plain char.
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return (char)std::tolower(c); });
    return tail == ".png";
}

// The folders searched so far, by device and inode: a folder reached
// again (through a symbolic link, or a link loop) is not searched twice.
using Visited = std::set<std::pair<dev_t, ino_t>>;

void search_folder(const std::string &dir, const struct stat &st, Visited &visited,
                   std::vector<std::string> &out) {
    // Marked before the folder is read, so a link further down that leads back here ends the
    // recursion.
    if (!visited.insert({st.st_dev, st.st_ino}).second) return;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        out.push_back(dir);  // opening it later reports why
        return;
    }
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        // Temporary outputs (an interrupted run's, or another run's under
        // way) are never inputs.
        if (n == "." || n == ".." || n.compare(0, sizeof kTempPrefix - 1, kTempPrefix) == 0) continue;
        names.push_back(n);
    }
    // Closed before going deeper, so the recursion holds one open folder at a time, however deep
    // the tree is.
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const auto &n : names) {
        std::string path = dir == "/" ? "/" + n : dir + "/" + n;
        struct stat st;
        // stat follows links, so a link to a folder is searched and a link to a file is judged by
        // the link's own name. A dangling link is skipped.
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            search_folder(path, st, visited, out);
        else if (S_ISREG(st.st_mode) && has_png_suffix(n))
            out.push_back(path);
    }
}

}  // namespace

std::vector<std::string> expand_operands(const std::vector<std::string> &operands) {
    std::vector<std::string> out;
    // Shared by all operands: after "a", the operand "a/sub" adds nothing if the search of "a"
    // reached it. Only folders are tracked, so a file named directly and also found in a folder is
    // listed twice.
    Visited visited;
    for (const auto &op : operands) {
        struct stat st;
        if (op != "-" && stat(op.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            // "a//" becomes "a", so the joined paths read "a/x.png"; the root "/" is left alone.
            std::string dir = op;
            while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
            search_folder(dir, st, visited, out);
        } else {
            out.push_back(op);
        }
    }
    return out;
}

std::string write_failure(const std::string &name) {
    // Saved first, because building the strings below may change errno.
    int saved = errno;
    std::string shown = name == "-" ? "standard output" : "'" + name + "'";
    return "cannot write " + shown + (saved != 0 ? std::string(": ") + std::strerror(saved) : "");
}

bool batch_inputs(const ParsedArgs &args, std::vector<std::string> &out, std::string &error) {
    out = args.operands;
    if (!args.has("files-from")) {
        if (args.has("null")) {
            error = "-0 goes with --files-from";
            return false;
        }
        return true;
    }
    std::string list = args.value("files-from");
    bool from_stdin = list == "-";
    FILE *fp = from_stdin ? stdin : std::fopen(list.c_str(), "rb");
    if (fp == nullptr) {
        error = "cannot read the list '" + list + "': " + std::strerror(errno);
        return false;
    }
    char separator = args.has("null") ? '\0' : '\n';
    std::string path;
    int c;
    while ((c = std::fgetc(fp)) != EOF) {
        if ((char)c != separator) {
            path += (char)c;
            continue;
        }
        // Lists with CRLF line ends work this way; with NUL as separator a trailing carriage
        // return belongs to the name and is kept.
        if (separator == '\n' && !path.empty() && path.back() == '\r') path.pop_back();
        if (!path.empty()) out.push_back(path);
        path.clear();
    }
    // The last entry needs no separator after it.
    if (!path.empty()) out.push_back(path);
    // Read before fclose, after which the stream may not be used.
    bool failed = std::ferror(fp) != 0;
    if (!from_stdin) std::fclose(fp);
    if (failed) {
        error = "cannot read the list '" + list + "'";
        return false;
    }
    // Checks the command's own operands as well as the list's entries, since both are in `out` by
    // now.
    if (from_stdin)
        for (const auto &f : out)
            if (f == "-") {
                error = "standard input holds the list of files; it cannot be an input too";
                return false;
            }
    return true;
}

long long file_size(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    return (long long)st.st_size;
}

bool is_regular_file(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Appends to what `out` already holds. On a read error it returns false and leaves the bytes read
// so far in place.
bool read_all(FILE *fp, std::vector<unsigned char> &out) {
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) out.insert(out.end(), buf, buf + n);
    return !std::ferror(fp);
}

}  // namespace lumora_tool
