// The shared file-output routine: what a path names decides how it is
// written (see file_output.h).
#include "image/file_output.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace lumora {

namespace {

// A symbolic link chain longer than this is a loop (as the kernel counts).
constexpr int kMaxLinkHops = 40;
// Names tried before creating a temporary file gives up.
constexpr int kTempAttempts = 100;

char *copy_of(const char *text, size_t n) {
    char *out = static_cast<char *>(std::malloc(n + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, text, n);
    out[n] = '\0';
    return out;
}

// `folder` + "/" + `name`, where a null or empty folder means the current one.
char *joined(const char *folder, size_t folder_size, const char *name) {
    const size_t name_size = std::strlen(name);
    char *out = static_cast<char *>(std::malloc(folder_size + 1 + name_size + 1));
    if (out == nullptr) return nullptr;
    size_t n = 0;
    if (folder_size != 0) {
        std::memcpy(out, folder, folder_size);
        n = folder_size;
        if (out[n - 1] != '/') out[n++] = '/';
    }
    std::memcpy(out + n, name, name_size + 1);
    return out;
}

// The length of the folder part of `path` ("a/b" -> 1, "/b" -> 1, "b" -> 0).
size_t folder_size_of(const char *path) {
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) return 0;
    return slash == path ? 1 : (size_t)(slash - path);
}

// What a symbolic link holds; malloc'd, null with errno.
char *link_text(const char *path, size_t hint) {
    size_t cap = hint + 1 > 256 ? hint + 1 : 256;
    for (;;) {
        char *buf = static_cast<char *>(std::malloc(cap));
        if (buf == nullptr) return nullptr;
        ssize_t n = readlink(path, buf, cap);
        if (n < 0) {
            int saved = errno;
            std::free(buf);
            errno = saved;
            return nullptr;
        }
        if ((size_t)n < cap) {
            buf[n] = '\0';
            return buf;
        }
        std::free(buf);
        cap *= 2;
    }
}

uint64_t mixed(uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Creates a new file beside `target` under a name no one else holds.  With
// `fresh` (the target does not exist) it is made with the mode any new file
// of the process gets, so nothing has to read the umask; otherwise private
// until the target's mode is given to it.
int create_temp(const char *target, bool fresh, char **name_out) {
    static std::atomic<uint64_t> sequence{0};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const size_t folder_size = folder_size_of(target);
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        uint64_t bits = mixed(((uint64_t)getpid() << 40) ^ (uint64_t)now.tv_nsec ^
                              ((uint64_t)now.tv_sec << 20) ^ mixed(sequence.fetch_add(1)));
        char name[sizeof kFileOutputTempPrefix + 8];
        std::memcpy(name, kFileOutputTempPrefix, sizeof kFileOutputTempPrefix - 1);
        for (int i = 0; i < 8; ++i, bits >>= 6)
            name[sizeof kFileOutputTempPrefix - 1 + i] = kLetters[bits % (sizeof kLetters - 1)];
        name[sizeof name - 1] = '\0';
        char *path = folder_size == 0 ? joined(nullptr, 0, name) : joined(target, folder_size, name);
        if (path == nullptr) return -1;
        int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fresh ? 0666 : 0600);
        if (fd >= 0) {
            *name_out = path;
            return fd;
        }
        int saved = errno;
        std::free(path);
        errno = saved;
        if (saved != EEXIST) return -1;
    }
    return -1;
}

// Makes a rename in the folder of `path` durable.
void sync_folder(const char *path) {
    const size_t n = folder_size_of(path);
    char *folder = n == 0 ? copy_of(".", 1) : copy_of(path, n);
    if (folder == nullptr) return;
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::free(folder);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

void release(FileOutput *out) {
    std::free(out->target);
    std::free(out->temp);
    std::memset(out, 0, sizeof *out);
    out->target_fd = -1;
}

// For calls whose failure changes nothing that follows (the result is
// looked at, and let go).
inline void tried(int) {}

// Fails with `err` after undoing what the open created.
int failed(FileOutput *out, int err) {
    file_output_abort(out);
    return err != 0 ? err : EIO;
}

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A device, FIFO, socket or terminal: opened as it is.  Returns 1 when the
// name turned out to hold a regular file after all (replaced meanwhile).
int open_direct(FileOutput *out, const char *path) {
    int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    out->fp = fdopen(fd, "wb");
    if (out->fp == nullptr) {
        int saved = errno;
        close(fd);
        return saved;
    }
    out->kind = kFileOutputDirect;
    out->target = copy_of(path, std::strlen(path));
    if (out->target == nullptr) return failed(out, ENOMEM);
    return 0;
}

// A regular file (`found` is what stat saw through any links) or a name
// that holds nothing yet.
int open_regular(FileOutput *out, const char *path, const struct stat *found, unsigned flags) {
    out->target = file_output_resolve(path);
    if (out->target == nullptr) return errno;
    if (found != nullptr) {
        // The links must lead to the file stat reached: links the kernel
        // resolves by itself (/proc/self/fd/N to a deleted file) have no
        // name that could be replaced.
        struct stat at;
        if (lstat(out->target, &at) != 0 || !S_ISREG(at.st_mode) || !same_file(at, *found)) {
            release(out);
            return EINVAL;
        }
        out->existed = true;
        out->before = at;
    }
    int fd;
    if (out->existed && (flags & kFileOutputKeepLinks) != 0 && out->before.st_nlink > 1) {
        out->target_fd = open(out->target, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        if (out->target_fd < 0) return failed(out, errno);
        out->kind = kFileOutputRewrite;
        // The new bytes wait in an anonymous file: nothing to clean up.
        FILE *scratch = std::tmpfile();
        if (scratch == nullptr) return failed(out, errno);
        out->fp = scratch;
        return 0;
    }
    fd = create_temp(out->target, !out->existed, &out->temp);
    if (fd < 0) return failed(out, errno);
    out->kind = kFileOutputReplace;
    out->fp = fdopen(fd, "w+b");
    if (out->fp == nullptr) {
        int saved = errno;
        close(fd);
        return failed(out, saved);
    }
    return 0;
}

// Writes all of `size` bytes at `offset`.
bool write_at(int fd, const unsigned char *data, size_t size, off_t offset) {
    while (size > 0) {
        ssize_t n = pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= (size_t)n;
        offset += n;
    }
    return true;
}

// Copies the finished bytes into the target in place: room reserved first,
// then the bytes, the length and the times.
int copy_into_target(FileOutput *out) {
    const int from = fileno(out->fp), to = out->target_fd;
    struct stat st;
    if (fstat(from, &st) != 0) return errno;
    const off_t size = st.st_size;
    if (size > 0 && fallocate(to, 0, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
        int saved = errno;
        // A partial reservation must not leave the file longer.
        struct stat now;
        if (fstat(to, &now) == 0 && now.st_size != out->before.st_size)
            tried(ftruncate(to, out->before.st_size));
        return saved;
    }
    unsigned char buf[65536];
    for (off_t at = 0; at < size;) {
        ssize_t n = pread(from, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0 ? EIO : errno;
        if (!write_at(to, buf, (size_t)n, at)) return errno;
        at += n;
    }
    if (ftruncate(to, size) != 0) return errno;
    if (out->set_times && futimens(to, out->times) != 0) return errno;
    if (fsync(to) != 0) return errno;
    return 0;
}

}  // namespace

char *file_output_resolve(const char *path) {
    char *at = copy_of(path, std::strlen(path));
    for (int hops = 0; at != nullptr; ++hops) {
        struct stat st;
        if (lstat(at, &st) != 0) {
            if (errno == ENOENT) return at;  // nothing there yet: this is the name
            break;
        }
        if (!S_ISLNK(st.st_mode)) return at;
        if (hops == kMaxLinkHops) {
            errno = ELOOP;
            break;
        }
        char *text = link_text(at, (size_t)st.st_size);
        if (text == nullptr) break;
        // A relative link is read from the folder that holds the link.
        char *next = text[0] == '/' ? copy_of(text, std::strlen(text))
                                    : joined(at, folder_size_of(at), text);
        std::free(text);
        std::free(at);
        at = next;
    }
    int saved = errno;
    std::free(at);
    errno = saved;
    return nullptr;
}

int file_output_open(FileOutput *out, const char *path, unsigned flags,
                     const struct timespec *times) {
    std::memset(out, 0, sizeof *out);
    out->target_fd = -1;
    if (path == nullptr || path[0] == '\0') return ENOENT;
    if (times != nullptr) {
        out->set_times = true;
        out->times[0] = times[0];
        out->times[1] = times[1];
    }
    // A name whose file is replaced under us between the checks is looked
    // at again, once.
    for (int look = 0; look < 2; ++look) {
        struct stat st;
        if (stat(path, &st) != 0) {
            if (errno != ENOENT) return errno;
            return open_regular(out, path, nullptr, flags);
        }
        if (S_ISDIR(st.st_mode)) return EISDIR;
        if (S_ISREG(st.st_mode)) return open_regular(out, path, &st, flags);
        int r = open_direct(out, path);
        if (r >= 0) return r;
    }
    return EAGAIN;
}

int file_output_finish(FileOutput *out) {
    if (out->kind == kFileOutputClosed || out->fp == nullptr) return EBADF;
    errno = 0;
    int err = 0;
    if (std::fflush(out->fp) != 0 || std::ferror(out->fp)) err = errno != 0 ? errno : EIO;
    const int fd = fileno(out->fp);
    if (out->kind == kFileOutputReplace && err == 0) {
        if (out->existed) {
            // Owner and group where the process may give them (a user may
            // keep the group when it is one of theirs); then the mode, which
            // a change of owner could have cut.
            if (fchown(fd, out->before.st_uid, out->before.st_gid) != 0)
                tried(fchown(fd, (uid_t)-1, out->before.st_gid));
            if (fchmod(fd, out->before.st_mode & 07777) != 0) err = errno;
        }
        if (err == 0 && out->set_times && futimens(fd, out->times) != 0) err = errno;
        if (err == 0 && fsync(fd) != 0) err = errno;
    } else if (out->kind == kFileOutputDirect && err == 0) {
        // Devices that keep no data (terminals, pipes) cannot be synced.
        if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) err = errno;
    }
    if (out->kind != kFileOutputRewrite) {
        if (std::fclose(out->fp) != 0 && err == 0) err = errno != 0 ? errno : EIO;
        out->fp = nullptr;
    }
    return err != 0 ? failed(out, err) : 0;
}

int file_output_place(FileOutput *out) {
    int err = 0;
    if (out->kind == kFileOutputReplace) {
        // Something that is not a regular file may have taken the name
        // meanwhile: it is not ours to rename over.
        struct stat st;
        if (lstat(out->target, &st) == 0 && !S_ISREG(st.st_mode)) return failed(out, EEXIST);
        if (std::rename(out->temp, out->target) != 0) return failed(out, errno);
        std::free(out->temp);
        out->temp = nullptr;
        sync_folder(out->target);
    } else if (out->kind == kFileOutputRewrite) {
        err = copy_into_target(out);
        if (close(out->target_fd) != 0 && err == 0) err = errno;
        out->target_fd = -1;
        if (err != 0) return failed(out, err);
    } else if (out->kind != kFileOutputDirect) {
        return EBADF;
    }
    file_output_abort(out);  // releases what is left (the scratch file)
    return 0;
}

int file_output_commit(FileOutput *out) {
    int err = file_output_finish(out);
    return err != 0 ? err : file_output_place(out);
}

void file_output_abort(FileOutput *out) {
    if (out->fp != nullptr) std::fclose(out->fp);
    if (out->temp != nullptr) unlink(out->temp);
    if (out->kind == kFileOutputRewrite && out->target_fd >= 0) close(out->target_fd);
    release(out);
}

}  // namespace lumora
