// Every writer of the project against every kind of output target: the
// library's path call, quorin::encode to a file, the tool's encode, decode
// and recompress -o, and recompress --in-place (with and without
// --keep-links), each writing to a missing name, a regular file, a
// read-only one, a symbolic link to a file, a dangling link, a file with a
// second hard link and a FIFO, and (as root) a private null and full
// device node and a full file system (holding a plain and a hard-linked
// file); each once succeeding and once
// failing (a file-size limit, a FIFO whose reader leaves, the full device
// and file system).  Afterwards the target is checked: its type, content,
// mode, owner and links, and nothing else is left in its folder.
#include "tests/common/png_encode.h"
#include "tests/output/output_support.h"
#include "tests/tools/tool_runner.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace lumora_output_test;
using lumora_tool_test::list_dir;
using lumora_tool_test::read_file;
using lumora_tool_test::ScratchDir;
using lumora_tool_test::write_file;

namespace {

constexpr uint32_t kSide = 160;  // noise of 160x160 RGB: ~77 KB, more than a pipe holds
// Under this file-size limit every output fails part way.
constexpr long long kSmallLimit = 16 * 1024;

enum class Writer { Library, Tcl, Encode, Decode, Recompress, InPlace, InPlaceKeepLinks };
enum class Target {
    Missing, Regular, ReadOnly, Symlink, Dangling, HardLinked, Fifo,
    Owned, NullDevice, FullDevice, FullFs, FullFsHardLinked  // these need root
};
enum class Outcome { Success, Failure };

const char *name_of(Writer w) {
    static const char *names[] = {"library", "tcl", "encode -o", "decode -o", "recompress -o",
                                  "recompress --in-place", "recompress --in-place --keep-links"};
    return names[(int)w];
}

const char *name_of(Target t) {
    static const char *names[] = {"missing", "regular", "read-only", "symlink", "dangling symlink",
                                  "hard-linked", "FIFO", "owned by another user", "null device",
                                  "full device", "full file system",
                                  "hard-linked on a full file system"};
    return names[(int)t];
}

bool in_place(Writer w) { return w == Writer::InPlace || w == Writer::InPlaceKeepLinks; }

// The inputs every writer starts from, in a folder of their own.
struct Inputs {
    ScratchDir dir;
    std::vector<unsigned char> rgb, png;
    // What --in-place rewrites: a smooth image, small as stored, that
    // recompress --level 0 makes larger (so a full disk stops it even in
    // place).
    std::vector<unsigned char> smooth_png;
    std::string png_path, pam_path, tcl_script;
};

const Inputs &inputs() {
    static Inputs *in = [] {
        auto *in = new Inputs;
        lumora_test::ImageSpec spec;
        spec.width = spec.height = kSide;
        spec.color_type = 2;
        spec.seed = 7;
        in->png = lumora_test::encode_png(spec);
        for (uint16_t v : lumora_test::image_samples(spec)) in->rgb.push_back((unsigned char)v);
        std::vector<unsigned char> smooth(kSide * kSide * 3);
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x) {
                unsigned char *p = &smooth[(y * kSide + x) * 3];
                p[0] = (unsigned char)x;
                p[1] = (unsigned char)y;
                p[2] = (unsigned char)(x + y);
            }
        lumora_pixels px = rgb8_pixels(smooth, kSide);
        lumora_encode_options o;
        lumora_encode_options_init(&o);
        o.level = 9;
        unsigned char *bytes = nullptr;
        size_t size = 0;
        EXPECT_EQ(lumora_encode(&px, &o, &bytes, &size, nullptr), LUMORA_OK);
        in->smooth_png.assign(bytes, bytes + size);
        lumora_free(nullptr, bytes);
        in->png_path = in->dir / "in.png";
        in->pam_path = in->dir / "in.pam";
        write_file(in->png_path, in->png);
        write_file(in->pam_path, lumora_tool_test::make_pam(kSide, kSide, 3, 255, in->rgb));
        in->tcl_script = in->dir / "write.tcl";
        const std::string script =
            "load $env(SELDRIN_LIB) Seldrin\n"
            "load $env(QUORIN_LIB) Quorin\n"
            "set fh [open [lindex $argv 0] rb]\n"
            "set png [read $fh]\n"
            "close $fh\n"
            "if {[catch {quorin::encode [quorin::decode -format rgb8 -data $png] [lindex $argv 1]} msg]} {\n"
            "    puts stderr $msg\n"
            "    exit 1\n"
            "}\n";
        write_file(in->tcl_script, std::vector<unsigned char>(script.begin(), script.end()));
        return in;
    }();
    return *in;
}

// Runs `w` writing to `path` (for --in-place: rewriting it).
ChildResult run_writer(Writer w, const std::string &path, long long limit) {
    const Inputs &in = inputs();
    const std::string tool = LUMORA_TOOL_PATH;
    switch (w) {
        case Writer::Library:
            return run_function(
                [&](std::string &message) {
                    lumora_pixels px = rgb8_pixels(in.rgb, kSide);
                    lumora_error e;
                    std::memset(&e, 0, sizeof e);
                    lumora_status st = lumora_encode_path(&px, nullptr, path.c_str(), &e);
                    message = e.message;
                    return st == LUMORA_OK ? 0 : 1;
                },
                limit);
        case Writer::Tcl:
            return run_program({tclsh_path(), in.tcl_script, in.png_path, path}, limit, tcl_environment());
        case Writer::Encode:
            return run_program({tool, "encode", "--quiet", in.pam_path, "-o", path}, limit);
        case Writer::Decode:
            return run_program({tool, "decode", "--quiet", "--format", "pam", in.png_path, "-o", path},
                               limit);
        case Writer::Recompress:
            return run_program({tool, "recompress", "--quiet", "--force", in.png_path, "-o", path},
                               limit);
        case Writer::InPlace:
            return run_program(
                {tool, "recompress", "--quiet", "--force", "--level", "0", "--in-place", path}, limit);
        case Writer::InPlaceKeepLinks:
            return run_program({tool, "recompress", "--quiet", "--force", "--level", "0", "--in-place",
                                "--keep-links", path},
                               limit);
    }
    return ChildResult();
}

// What the writer gives when nothing is in its way.
std::vector<unsigned char> reference(Writer w) {
    ScratchDir dir;
    std::string path = dir / "reference";
    if (in_place(w)) write_file(path, inputs().smooth_png);
    ChildResult r = run_writer(w, path, -1);
    EXPECT_EQ(r.status, 0) << name_of(w) << ": " << r.err;
    return read_file(path);
}

// A tmpfs of `bytes` mounted on a folder, unmounted when the object goes.
struct SmallFileSystem {
    std::string at;
    bool mounted = false;
    SmallFileSystem(const std::string &folder, size_t bytes) : at(folder) {
        mkdir(at.c_str(), 0755);
        std::string options = "size=" + std::to_string(bytes);
        mounted = mount("lumora-test", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted) umount2(at.c_str(), MNT_DETACH);
    }
};

struct Stat {
    bool exists = false;
    struct stat st;
};

Stat lstat_of(const std::string &path) {
    Stat s;
    s.exists = lstat(path.c_str(), &s.st) == 0;
    return s;
}

std::string link_of(const std::string &path) {
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, (size_t)n);
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

const std::vector<unsigned char> kOld = {'o', 'l', 'd', ' ', 'b', 'y', 't', 'e', 's', '\n'};

// One row of the table: sets the target up in `work`, runs the writer,
// checks what is there afterwards.  False when the row cannot be set up
// here (a node or mount the process may not make).
bool run_case(Writer w, Target t, Outcome o, const std::vector<unsigned char> &expected) {
    const std::string label = std::string(name_of(w)) + ", " + name_of(t) + ", " +
                              (o == Outcome::Success ? "success" : "failure");
    SCOPED_TRACE(label);
    ScratchDir dir;
    std::string work = dir / "work";
    std::unique_ptr<SmallFileSystem> fs;
    const bool small_fs = t == Target::FullFs || t == Target::FullFsHardLinked;
    const std::vector<unsigned char> old = in_place(w) ? inputs().smooth_png
                                           : small_fs  ? std::vector<unsigned char>(20000, 'x')
                                                       : kOld;
    if (small_fs) {
        // Room for the old file and half the new one.
        fs.reset(new SmallFileSystem(work, old.size() + expected.size() / 2));
        if (!fs->mounted) return false;
    } else {
        mkdir(work.c_str(), 0755);
    }
    const std::string path = work + "/out";
    std::string final_path = path, other;
    mode_t mode = 0644;
    switch (t) {
        case Target::Missing: break;
        case Target::Regular:
        case Target::Owned:
        case Target::FullFs:
            write_file(path, old);
            mode = 0640;
            chmod(path.c_str(), mode);
            if (t == Target::Owned && chown(path.c_str(), 4242, 4243) != 0) return false;
            break;
        case Target::ReadOnly:
            write_file(path, old);
            mode = 0444;
            chmod(path.c_str(), mode);
            break;
        case Target::Symlink:
            final_path = work + "/real";
            write_file(final_path, old);
            mode = 0600;
            chmod(final_path.c_str(), mode);
            EXPECT_EQ(symlink("real", path.c_str()), 0);
            break;
        case Target::Dangling:
            final_path = work + "/nowhere";
            EXPECT_EQ(symlink("nowhere", path.c_str()), 0);
            break;
        case Target::HardLinked:
        case Target::FullFsHardLinked:
            write_file(path, old);
            chmod(path.c_str(), mode);
            other = work + "/other";
            EXPECT_EQ(link(path.c_str(), other.c_str()), 0);
            break;
        case Target::Fifo:
            mode = 0600;
            EXPECT_EQ(mkfifo(path.c_str(), mode), 0);
            break;
        case Target::NullDevice:
        case Target::FullDevice:
            // The numbers of /dev/null and /dev/full, on a node of our own.
            mode = 0600;
            if (mknod(path.c_str(), S_IFCHR | mode,
                      t == Target::NullDevice ? makedev(1, 3) : makedev(1, 7)) != 0)
                return false;
            break;
    }
    const Stat before = lstat_of(path), final_before = lstat_of(final_path);
    const std::vector<std::string> names_before = list_dir(work);

    const bool limited = o == Outcome::Failure && t != Target::Fifo && t != Target::FullDevice &&
                         !small_fs;
    FifoReader reader;
    if (t == Target::Fifo) reader = start_fifo_reader(path, o == Outcome::Failure ? 1000 : -1);
    ChildResult r = run_writer(w, path, limited ? kSmallLimit : -1);
    std::vector<unsigned char> through_fifo;
    if (t == Target::Fifo) through_fifo = finish_fifo_reader(reader, path);

    // --in-place rewrites regular files only; a name that holds nothing is
    // an input that cannot be opened.
    const bool refused = in_place(w) && (t == Target::Missing || t == Target::Dangling ||
                                         t == Target::Fifo || t == Target::NullDevice ||
                                         t == Target::FullDevice);
    const bool succeeds = o == Outcome::Success && !refused;
    if (succeeds) {
        EXPECT_EQ(r.status, 0) << r.err;
    } else {
        EXPECT_NE(r.status, 0);
        // The message gives the reason (a FIFO's writer may end by SIGPIPE).
        std::string reason = refused ? (t == Target::Missing || t == Target::Dangling
                                            ? "No such file or directory"
                                            : "not a regular file")
                             : limited             ? "File too large"
                             : t != Target::Fifo ? "No space left on device"
                                                 : "";
        EXPECT_TRUE(contains(r.err, reason)) << r.err;
    }

    // Nothing but the target (and what a success creates) in the folder.
    std::set<std::string> names(names_before.begin(), names_before.end());
    if (succeeds && t == Target::Missing) names.insert("out");
    if (succeeds && t == Target::Dangling) names.insert("nowhere");
    const std::vector<std::string> names_after = list_dir(work);
    EXPECT_EQ(std::set<std::string>(names_after.begin(), names_after.end()), names);

    const Stat after = lstat_of(path), final_after = lstat_of(final_path);
    switch (t) {
        case Target::Missing:
        case Target::Dangling:
            if (t == Target::Dangling) {
                EXPECT_TRUE(after.exists && S_ISLNK(after.st.st_mode));
                EXPECT_EQ(link_of(path), "nowhere");
            }
            if (succeeds) {
                EXPECT_TRUE(final_after.exists && S_ISREG(final_after.st.st_mode));
                EXPECT_EQ(final_after.st.st_mode & 07777, 0644u);
                EXPECT_EQ(read_file(final_path), expected);
            } else {
                EXPECT_FALSE(final_after.exists);
            }
            break;
        case Target::Regular:
        case Target::Owned:
        case Target::ReadOnly:
        case Target::Symlink:
        case Target::HardLinked:
        case Target::FullFs:
        case Target::FullFsHardLinked:
            if (t == Target::Symlink) {
                EXPECT_TRUE(after.exists && S_ISLNK(after.st.st_mode));
                EXPECT_EQ(link_of(path), "real");
            }
            EXPECT_TRUE(final_after.exists && S_ISREG(final_after.st.st_mode)) << final_path;
            if (!final_after.exists) break;
            EXPECT_EQ(final_after.st.st_mode & 07777, mode);
            EXPECT_EQ(read_file(final_path), succeeds ? expected : old);
            EXPECT_EQ(final_after.st.st_uid, final_before.st.st_uid);
            EXPECT_EQ(final_after.st.st_gid, final_before.st.st_gid);
            if (!succeeds) {
                EXPECT_EQ(final_after.st.st_ino, final_before.st.st_ino);
            }
            if (t == Target::HardLinked || t == Target::FullFsHardLinked) {
                const Stat o2 = lstat_of(other);
                if (succeeds && w == Writer::InPlaceKeepLinks) {
                    // Rewritten in place: both names see the new file.
                    EXPECT_EQ(final_after.st.st_ino, final_before.st.st_ino);
                    EXPECT_EQ(read_file(other), expected);
                    EXPECT_EQ(o2.st.st_nlink, 2u);
                } else if (succeeds) {
                    // Replaced: the other name keeps the old file.
                    EXPECT_EQ(read_file(other), old);
                    EXPECT_EQ(o2.st.st_nlink, 1u);
                } else {
                    EXPECT_EQ(read_file(other), old);
                    EXPECT_EQ(o2.st.st_nlink, 2u);
                }
            }
            break;
        case Target::Fifo:
            EXPECT_TRUE(after.exists && S_ISFIFO(after.st.st_mode));
            EXPECT_EQ(after.st.st_mode & 07777, mode);
            if (succeeds) {
                EXPECT_EQ(through_fifo, expected);
            }
            break;
        case Target::NullDevice:
        case Target::FullDevice:
            EXPECT_TRUE(after.exists && S_ISCHR(after.st.st_mode));
            EXPECT_EQ(after.st.st_rdev, before.st.st_rdev);
            EXPECT_EQ(after.st.st_mode & 07777, mode);
            break;
    }
    return true;
}

void run_table(Writer w, bool privileged) {
    if (w == Writer::Tcl && !have_tcl()) GTEST_SKIP() << "the Tcl packages are not built";
    if (privileged && geteuid() != 0) GTEST_SKIP() << "device nodes, owners and mounts need root";
    umask(022);
    const std::vector<unsigned char> expected = reference(w);
    ASSERT_FALSE(expected.empty());
    ASSERT_GT(expected.size(), (size_t)kSmallLimit * 2);
    struct Row {
        Target target;
        Outcome outcome;
    };
    std::vector<Row> rows;
    if (privileged) {
        rows = {{Target::Owned, Outcome::Success},     {Target::Owned, Outcome::Failure},
                {Target::NullDevice, Outcome::Success}, {Target::FullDevice, Outcome::Failure},
                {Target::FullFs, Outcome::Failure}, {Target::FullFsHardLinked, Outcome::Failure}};
    } else {
        for (Target t : {Target::Missing, Target::Regular, Target::ReadOnly, Target::Symlink,
                         Target::Dangling, Target::HardLinked, Target::Fifo})
            for (Outcome o : {Outcome::Success, Outcome::Failure}) rows.push_back({t, o});
    }
    std::vector<std::string> skipped;
    for (const Row &row : rows)
        if (!run_case(w, row.target, row.outcome, expected)) skipped.push_back(name_of(row.target));
    if (!skipped.empty()) {
        std::string list;
        for (const auto &s : skipped) list += (list.empty() ? "" : ", ") + s;
        GTEST_SKIP() << "could not set up here: " << list;
    }
}

TEST(Targets, LibraryPathCall) { run_table(Writer::Library, false); }
TEST(Targets, TclEncodeToFile) { run_table(Writer::Tcl, false); }
TEST(Targets, ToolEncode) { run_table(Writer::Encode, false); }
TEST(Targets, ToolDecode) { run_table(Writer::Decode, false); }
TEST(Targets, ToolRecompress) { run_table(Writer::Recompress, false); }
TEST(Targets, ToolInPlace) { run_table(Writer::InPlace, false); }
TEST(Targets, ToolInPlaceKeepingLinks) { run_table(Writer::InPlaceKeepLinks, false); }

TEST(PrivilegedTargets, LibraryPathCall) { run_table(Writer::Library, true); }
TEST(PrivilegedTargets, TclEncodeToFile) { run_table(Writer::Tcl, true); }
TEST(PrivilegedTargets, ToolEncode) { run_table(Writer::Encode, true); }
TEST(PrivilegedTargets, ToolDecode) { run_table(Writer::Decode, true); }
TEST(PrivilegedTargets, ToolRecompress) { run_table(Writer::Recompress, true); }
TEST(PrivilegedTargets, ToolInPlace) { run_table(Writer::InPlace, true); }
TEST(PrivilegedTargets, ToolInPlaceKeepingLinks) { run_table(Writer::InPlaceKeepLinks, true); }

}  // namespace
