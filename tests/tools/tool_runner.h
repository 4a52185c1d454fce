// Support for the tests of the `lumora` program: running the built binary
// with arguments (and a file as standard input), a scratch folder per test,
// file helpers, a small JSON reader for `--json` output and a PAM reader.
#ifndef LUMORA_TESTS_TOOL_RUNNER_H
#define LUMORA_TESTS_TOOL_RUNNER_H

#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace lumora_tool_test {

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out, err;
};

// Runs the lumora binary with `args`; `stdin_file` (if not empty) becomes
// its standard input, otherwise it reads from /dev/null.
RunResult run_lumora(const std::vector<std::string> &args, const std::string &stdin_file = "");
// Starts the binary with `args` on the given descriptors and `env` added
// to its environment; returns its process id (to wait for).
pid_t start_lumora(const std::vector<std::string> &args, int in_fd, int out_fd, int err_fd,
                   const std::vector<std::pair<std::string, std::string>> &env = {});
// The same with standard output going to `stdout_path` (say /dev/full).
RunResult run_lumora_to(const std::vector<std::string> &args, const std::string &stdout_path);
// The same with standard error on a terminal (a pseudo-terminal whose
// output ends up in `err`).
RunResult run_lumora_on_terminal(const std::vector<std::string> &args);

// A folder removed with its contents when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<unsigned char> read_file(const std::string &path);
void write_file(const std::string &path, const std::vector<unsigned char> &bytes);
std::string corpus(const std::string &relative);  // path of a corpus file
std::vector<std::string> list_dir(const std::string &path);  // names, sorted

// Splits output into lines.
std::vector<std::string> lines_of(const std::string &text);

// JSON values as the tool writes them.
struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool b = false;
    double n = 0;
    std::string s;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> fields;
    const JsonValue &operator[](const std::string &key) const;  // Null when absent
    const JsonValue &operator[](size_t i) const { return items.at(i); }
    bool has(const std::string &key) const { return fields.count(key) != 0; }
};
// Parses one JSON text; false when it is not valid JSON.
bool parse_json(const std::string &text, JsonValue &out);

struct Pam {
    std::string magic;  // "P7", "P6" or "P5"
    unsigned width = 0, height = 0, depth = 0, maxval = 0;
    std::string tupltype;
    std::vector<unsigned char> samples;
};
bool parse_pam(const std::vector<unsigned char> &bytes, Pam &out);
std::vector<unsigned char> make_pam(unsigned width, unsigned height, unsigned depth,
                                    unsigned maxval, const std::vector<unsigned char> &samples);

}  // namespace lumora_tool_test

#endif
