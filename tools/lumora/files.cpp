/*
 * Opens inputs, builds outputs and expands folder operands with POSIX calls. An output goes
 * through output_open, writes to its fp, then output_commit or output_abort; until the rename in
 * output_commit the target keeps its old content. OutputFile carries the state between those
 * calls: an empty temp means there is no file left to remove. Failures come back as false or null,
 * mostly with a reason in the error string.
 */
#include "tools/lumora/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora_tool {

FILE *open_input(const std::string &name, std::string &error) {
    if (name != "-") {
        struct stat st;
        // Checked up front because fopen can succeed on a folder in read mode and fail at the
        // first read.
        if (stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            error = "is a folder";
            return nullptr;
        }
        FILE *fp = std::fopen(name.c_str(), "rb");
        if (fp == nullptr) error = std::strerror(errno);
        return fp;
    }
    // Standard input may be a pipe; the commands read their input more than
    // once (chunk walk, then decode), so it is kept in a temporary file.
    FILE *copy = std::tmpfile();
    if (copy == nullptr) {
        error = std::string("cannot buffer standard input: ") + std::strerror(errno);
        return nullptr;
    }
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
        if (std::fwrite(buf, 1, n, copy) != n) {
            error = std::string("cannot buffer standard input: ") + std::strerror(errno);
            std::fclose(copy);
            return nullptr;
        }
    }
    // The copy was left positioned at its end; callers expect to read from the start. A tmpfile
    // has no lasting name and disappears when closed.
    std::rewind(copy);
    return copy;
}

void close_input(FILE *fp) {
    if (fp != nullptr) std::fclose(fp);
}

namespace {

// Gives "a" for "a/b.png", "." for "b.png" and "/" for "/b.png".
std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool folder_writable(const std::string &path, std::string &error) {
    std::string dir = folder_of(path);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        error = "cannot write into '" + dir + "': " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = "cannot write into '" + dir + "': not a folder";
        return false;
    }
    // Creating a name in a folder takes both write and search permission.
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        error = "cannot write into '" + dir + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

bool output_open(OutputFile &out, const std::string &target, std::string &error,
                 const std::string &like) {
    out = OutputFile();
    out.target = target;
    if (target == "-") {
        out.to_stdout = true;
        out.fp = stdout;
        return true;
    }
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "'" + target + "' is a folder";
        return false;
    }
    if (!folder_writable(target, error)) return false;
    // The temporary file shares the target's folder because rename cannot cross file systems.
    std::string name = folder_of(target) + "/.lumora-tmp-XXXXXX";
    // mkstemp overwrites the X characters in place, so it needs a writable, null-terminated
    // buffer.
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0) {
        error = "cannot create a file beside '" + target + "': " + std::strerror(errno);
        return false;
    }
    out.temp = buf.data();
    mode_t mode = 0644;
    if (!like.empty() && stat(like.c_str(), &st) == 0) {
        // Keeps the permission bits and drops the file type, which st_mode also holds.
        mode = st.st_mode & 07777;
    } else {
        // The process mask can be read only by replacing it, so it is put back at once. A mask of
        // 022 gives 0666 & ~022 = 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // mkstemp creates the file readable and writable by its owner alone, so the wanted mode is set
    // explicitly.
    fchmod(fd, mode);
    out.fp = fdopen(fd, "wb");
    if (out.fp == nullptr) {
        error = std::strerror(errno);
        // fdopen takes over the descriptor just when it succeeds; here it still has to be closed
        // by hand.
        close(fd);
        unlink(out.temp.c_str());
        out.temp.clear();
        return false;
    }
    return true;
}

bool output_commit(OutputFile &out, std::string &error) {
    if (out.fp == nullptr) return false;
    if (out.to_stdout) {
        // Standard output is flushed but left open, and clearing fp marks the output as finished.
        out.fp = nullptr;
        if (std::fflush(stdout) != 0) {
            error = std::string("writing standard output: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    // ferror also catches a write that failed earlier, even if this flush succeeds.
    bool ok = std::fflush(out.fp) == 0 && !std::ferror(out.fp);
    int saved = errno;
    // The close runs in every case. Its own error counts only if nothing failed before, and errno
    // is saved because later calls may overwrite it.
    if (std::fclose(out.fp) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    out.fp = nullptr;
    if (ok && std::rename(out.temp.c_str(), out.target.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        error = "writing '" + out.target + "': " + std::strerror(saved);
        unlink(out.temp.c_str());
    }
    // Clearing the name turns a later output_abort into a no-op, so the committed file is left
    // alone.
    out.temp.clear();
    return ok;
}

void output_abort(OutputFile &out) {
    if (out.fp != nullptr && !out.to_stdout) std::fclose(out.fp);
    out.fp = nullptr;
    if (!out.temp.empty()) unlink(out.temp.c_str());
    out.temp.clear();
}

namespace {

bool has_png_suffix(const std::string &name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    // The unsigned char parameter matters: tolower is undefined for negative char values.
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return (char)std::tolower(c); });
    return tail == ".png";
}

void search_folder(const std::string &dir, std::vector<std::string> &out) {
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        out.push_back(dir);  // opening it later reports why
        return;
    }
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        names.push_back(n);
    }
    // Names are collected and the folder closed before descending, so nested folders do not each
    // hold a handle open.
    closedir(d);
    // readdir gives no fixed order. Sorting by bytes makes runs repeatable, and a subfolder's
    // files appear at that folder's place in the order.
    std::sort(names.begin(), names.end());
    for (const auto &n : names) {
        std::string path = dir == "/" ? "/" + n : dir + "/" + n;
        struct stat st;
        // stat follows symbolic links, so a link to a PNG file counts; entries that cannot be
        // examined are skipped.
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            search_folder(path, out);
        else if (S_ISREG(st.st_mode) && has_png_suffix(n))
            out.push_back(path);
    }
}

}  // namespace

std::vector<std::string> expand_operands(const std::vector<std::string> &operands) {
    std::vector<std::string> out;
    for (const auto &op : operands) {
        struct stat st;
        if (op != "-" && stat(op.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            // Trailing slashes are trimmed so that "pics//" yields "pics/x.png"; a lone "/" is
            // kept.
            std::string dir = op;
            while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
            search_folder(dir, out);
        } else {
            // A file named directly is taken whatever its suffix, and repeated operands stay
            // repeated.
            out.push_back(op);
        }
    }
    return out;
}

long long file_size(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    return (long long)st.st_size;
}

// Reads from the current position and appends to out without clearing it. After a read error the
// bytes read so far remain there and the result is false.
bool read_all(FILE *fp, std::vector<unsigned char> &out) {
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) out.insert(out.end(), buf, buf + n);
    return !std::ferror(fp);
}

}  // namespace lumora_tool
