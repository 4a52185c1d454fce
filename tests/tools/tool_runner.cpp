/*
 * Runs the lumora binary as a child process, hands its exit status and output back to the tests,
 * and parses the JSON and PAM that come out. The run_lumora variants choose the descriptors and go
 * through run_with, which starts the child with start_lumora, waits for it and collects what it
 * wrote. Ordinary output goes to unnamed temporary files, read after the child has ended; terminal
 * output is read while the child runs. The two parsers report bad input by returning false and may
 * leave the output object partly filled by then.
 */
#include "tests/tools/tool_runner.h"

#include "tests/common/fixture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <algorithm>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace lumora_tool_test {

namespace {

std::string slurp(int fd) {
    std::string out;
    // The child writes through a duplicate of this descriptor and so moves the shared file offset;
    // without the rewind the read would start at the end and return nothing.
    lseek(fd, 0, SEEK_SET);
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
    return out;
}

// Unlinks the file at once, so there is no name to clean up and the storage goes when the last
// descriptor closes, the child's duplicates included. Returns -1 when no file could be made.
int temp_fd() {
    char name[] = "/tmp/lumora-tool-test-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) unlink(name);
    return fd;
}

}  // namespace

pid_t start_lumora(const std::vector<std::string> &args, int in_fd, int out_fd, int err_fd,
                   const std::vector<std::pair<std::string, std::string>> &env) {
    std::vector<std::string> full = {LUMORA_TOOL_PATH};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // The pointers lead into the strings of full, which must not change or go away before execv;
    // execv also needs the closing null pointer.
    for (auto &a : full) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Set after the fork, so the additions reach the program but leave the test process's own
        // environment alone. An existing variable of the same name is replaced.
        for (const auto &e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, and the caller sees status 127.
        _exit(127);
    }
    return pid;
}

namespace {

// Runs the program with its standard error on `err_fd` (or a temporary
// file when it is -1) and collects what it wrote.
RunResult run_with(const std::vector<std::string> &args, const std::string &stdin_file, int tty_master,
                   int tty_slave, const std::string &stdout_path = "") {
    RunResult r;
    int out_fd = stdout_path.empty() ? temp_fd() : open(stdout_path.c_str(), O_WRONLY);
    int err_fd = tty_slave >= 0 ? tty_slave : temp_fd();
    int in_fd = open(stdin_file.empty() ? "/dev/null" : stdin_file.c_str(), O_RDONLY);
    pid_t pid = start_lumora(args, in_fd, out_fd, err_fd);
    if (tty_master >= 0) {
        close(tty_slave);  // the master sees end of input once the child is done
        char buf[4096];
        // Drained before waitpid: a child that fills the terminal's buffer would block in write
        // while the parent waited for it. The loop ends on 0 and on an error alike, as Linux
        // reports a closed slave side as EIO.
        ssize_t n;
        while ((n = read(tty_master, buf, sizeof buf)) > 0) r.err.append(buf, (size_t)n);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    if (stdout_path.empty()) r.out = slurp(out_fd);
    if (tty_master < 0) r.err = slurp(err_fd);
    close(out_fd);
    // On a terminal err_fd is the slave, already closed above; closing it again could hit a
    // descriptor number reused since.
    if (tty_master < 0) close(err_fd);
    if (in_fd >= 0) close(in_fd);
    return r;
}

}  // namespace

RunResult run_lumora(const std::vector<std::string> &args, const std::string &stdin_file) {
    return run_with(args, stdin_file, -1, -1);
}

RunResult run_lumora_to(const std::vector<std::string> &args, const std::string &stdout_path) {
    return run_with(args, "", -1, -1, stdout_path);
}

RunResult run_lumora_on_terminal(const std::vector<std::string> &args) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return RunResult();
    }
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    RunResult r = run_with(args, "", master, slave);
    close(master);
    return r;
}

ScratchDir::ScratchDir() {
    std::string base = ::testing::TempDir();
    if (base.empty() || base.back() != '/') base += '/';
    std::string tmpl = base + "lumora-tool-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    path_ = buf.data();
}

namespace {
// Works depth first, because rmdir refuses a folder that still has entries.
void remove_tree(const std::string &path) {
    DIR *d = opendir(path.c_str());
    if (d != nullptr) {
        while (struct dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            std::string p = path + "/" + n;
            struct stat st;
            // lstat does not follow links, so a link to a folder is itself unlinked and what it
            // points to is left alone.
            if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                // Listing and removing entries needs read, write and search permission on the
                // folder, which a test may have taken away.
                chmod(p.c_str(), 0700);
                remove_tree(p);
            } else {
                unlink(p.c_str());
            }
        }
        closedir(d);
    }
    rmdir(path.c_str());
}
}  // namespace

ScratchDir::~ScratchDir() { remove_tree(path_); }

std::vector<unsigned char> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const std::vector<unsigned char> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
}

std::string corpus(const std::string &relative) { return lumora_test::corpus_path(relative); }

std::vector<std::string> list_dir(const std::string &path) {
    std::vector<std::string> names;
    DIR *d = opendir(path.c_str());
    if (d == nullptr) return names;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

const JsonValue &JsonValue::operator[](const std::string &key) const {
    // One shared Null value, so the returned reference stays valid and lookups chain: v["a"]["b"]
    // on an object without "a" gives Null instead of failing.
    static const JsonValue none;
    auto it = fields.find(key);
    return it == fields.end() ? none : it->second;
}

namespace {

// Recursive descent over t with i as the only cursor. When string or value returns true, i is just
// past what it read; a false from either ends the whole parse.
struct JsonReader {
    const std::string &t;
    size_t i = 0;
    void blank() {
        while (i < t.size() && std::isspace((unsigned char)t[i])) ++i;
    }
    // Moves i only on a match, so value can try one word after another at the same place. compare
    // shortens the range at the end of the text, so a cut-off word does not match.
    bool literal(const char *word) {
        size_t n = std::strlen(word);
        if (t.compare(i, n, word) != 0) return false;
        i += n;
        return true;
    }
    bool string(std::string &out) {
        if (i >= t.size() || t[i] != '"') return false;
        ++i;
        while (i < t.size() && t[i] != '"') {
            char c = t[i++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i >= t.size()) return false;
            char e = t[i++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    if (i + 4 > t.size()) return false;
                    // Turns the code into UTF-8: 00e9 is 0xE9, below 0x800, and gives 0xC3 0xA9;
                    // 20ac gives the three bytes 0xE2 0x82 0xAC.
                    unsigned v = (unsigned)std::strtoul(t.substr(i, 4).c_str(), nullptr, 16);
                    i += 4;
                    if (v < 0x80) {
                        out += (char)v;
                    } else if (v < 0x800) {
                        out += (char)(0xC0 | (v >> 6));
                        out += (char)(0x80 | (v & 0x3F));
                    } else {  // the tool escapes no surrogates
                        out += (char)(0xE0 | (v >> 12));
                        out += (char)(0x80 | ((v >> 6) & 0x3F));
                        out += (char)(0x80 | (v & 0x3F));
                    }
                    break;
                }
                default: out += e;
            }
        }
        if (i >= t.size()) return false;
        ++i;
        return true;
    }
    bool value(JsonValue &v) {
        blank();
        if (i >= t.size()) return false;
        char c = t[i];
        if (c == '{') {
            v.kind = JsonValue::Object;
            ++i;
            blank();
            if (i < t.size() && t[i] == '}') return ++i, true;
            for (;;) {
                blank();
                std::string key;
                if (!string(key)) return false;
                blank();
                if (i >= t.size() || t[i++] != ':') return false;
                if (!value(v.fields[key])) return false;
                blank();
                if (i < t.size() && t[i] == ',') { ++i; continue; }
                if (i < t.size() && t[i] == '}') return ++i, true;
                return false;
            }
        }
        if (c == '[') {
            v.kind = JsonValue::Array;
            ++i;
            blank();
            if (i < t.size() && t[i] == ']') return ++i, true;
            for (;;) {
                // The element is added first and filled in place; deeper calls grow only its own
                // items, so the reference from back() holds.
                v.items.emplace_back();
                if (!value(v.items.back())) return false;
                blank();
                if (i < t.size() && t[i] == ',') { ++i; continue; }
                if (i < t.size() && t[i] == ']') return ++i, true;
                return false;
            }
        }
        if (c == '"') {
            v.kind = JsonValue::String;
            return string(v.s);
        }
        if (literal("true")) { v.kind = JsonValue::Bool; v.b = true; return true; }
        if (literal("false")) { v.kind = JsonValue::Bool; v.b = false; return true; }
        if (literal("null")) { v.kind = JsonValue::Null; return true; }
        char *end = nullptr;
        v.n = std::strtod(t.c_str() + i, &end);
        // No character was taken, so this is not a number. It also catches a trailing comma: in
        // [1,] the second element would start at the closing bracket.
        if (end == t.c_str() + i) return false;
        v.kind = JsonValue::Number;
        i = (size_t)(end - t.c_str());
        return true;
    }
};

}  // namespace

bool parse_json(const std::string &text, JsonValue &out) {
    JsonReader r{text};
    if (!r.value(out)) return false;
    r.blank();
    // Anything but blanks after the value makes the text invalid, as in {} {}.
    return r.i == text.size();
}

bool parse_pam(const std::vector<unsigned char> &bytes, Pam &out) {
    // Only the first 512 bytes are read as text, which saves copying the samples; the header has
    // to end within them.
    std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 512));
    std::istringstream in(head);
    in >> out.magic;
    size_t data_at;
    if (out.magic == "P7") {
        std::string key;
        while (in >> key && key != "ENDHDR") {
            if (key == "WIDTH") in >> out.width;
            else if (key == "HEIGHT") in >> out.height;
            else if (key == "DEPTH") in >> out.depth;
            else if (key == "MAXVAL") in >> out.maxval;
            else if (key == "TUPLTYPE") in >> out.tupltype;
        }
        if (key != "ENDHDR") return false;
        data_at = (size_t)in.tellg() + 1;
    } else if (out.magic == "P6" || out.magic == "P5") {
        in >> out.width >> out.height >> out.maxval;
        out.depth = out.magic == "P6" ? 3 : 1;
        // For "P5 2 1 255\n" the stream stops at offset 10, on the newline, and the samples start
        // at 11.
        data_at = (size_t)in.tellg() + 1;
    } else {
        return false;
    }
    size_t bytes_per = out.maxval > 255 ? 2 : 1;
    size_t want = (size_t)out.width * out.height * out.depth * bytes_per;
    // The size must fit exactly, so cut-off data and trailing bytes both fail: 2 x 2 RGB with
    // maxval 65535 needs 2 * 2 * 3 * 2 = 24 bytes.
    if (data_at + want != bytes.size()) return false;
    out.samples.assign(bytes.begin() + (long)data_at, bytes.end());
    return true;
}

std::vector<unsigned char> make_pam(unsigned width, unsigned height, unsigned depth,
                                    unsigned maxval, const std::vector<unsigned char> &samples) {
    // Indexed by depth, which must not exceed 4.
    static const char *types[] = {"", "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
    std::string head = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                       "\nDEPTH " + std::to_string(depth) + "\nMAXVAL " + std::to_string(maxval) +
                       "\nTUPLTYPE " + types[depth] + "\nENDHDR\n";
    std::vector<unsigned char> out(head.begin(), head.end());
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

}  // namespace lumora_tool_test
