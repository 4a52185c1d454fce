// How the tool takes the names it is given: the output format a decode
// name asks for, folders searched once however links lead back to them,
// an empty list of files, and file names that are not UTF-8 in JSON.
#include "tests/tools/crafted.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumora_tool_test;

namespace {

// decode -o: the known extensions and a name without one are written; any
// other extension is refused (nothing written) unless --format names it.
TEST(OutputFormat, AnUnknownExtensionIsRefusedUnlessFormatNamesIt) {
    ScratchDir dir;
    std::string png = dir / "in.png";
    write_file(png, clean_png());
    struct Case {
        const char *out;
        std::vector<std::string> extra;
        int status;
        const char *magic;    // the output's first bytes; empty: no output
        const char *message;  // in the usage error
    } cases[] = {
        {"x.pam", {}, 0, "P7", ""},
        {"x.PPM", {}, 0, "P6", ""},
        {"x.pgm", {}, 0, "P5", ""},
        {"x.raw", {}, 0, "", ""},
        {"rows", {}, 0, "", ""},  // no extension: raw rows
        {".hidden", {}, 0, "", ""},
        {"x.pbm", {}, 2, nullptr, "PBM is not written"},
        {"x.jpg", {}, 2, nullptr, "extension '.jpg'"},
        {"x.pngx", {}, 2, nullptr, "--format pam|ppm|pgm|raw"},
        {"x.pbm", {"--format", "pgm"}, 0, "P5", ""},
        {"x.dat", {"--format", "raw"}, 0, "", ""},
    };
    for (const Case &c : cases) {
        std::string out = dir / c.out;
        unlink(out.c_str());
        std::vector<std::string> args = {"decode", png, "-o", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult r = run_lumora(args);
        EXPECT_EQ(r.status, c.status) << c.out << ": " << r.err;
        if (c.magic == nullptr) {
            EXPECT_NE(access(out.c_str(), F_OK), 0) << c.out << " was written";
            EXPECT_NE(r.err.find(c.message), std::string::npos) << c.out << ": " << r.err;
            continue;
        }
        std::vector<unsigned char> bytes = read_file(out);
        std::string head(bytes.begin(), bytes.begin() + (bytes.size() < 2 ? bytes.size() : 2));
        if (*c.magic != 0) EXPECT_EQ(head, c.magic) << c.out;
        else EXPECT_EQ(bytes.size(), 8u * 8 * 3) << c.out;  // 8x8 RGB rows, no header
    }
}

// A folder reached again through a symbolic link (a loop, or a second link
// to a folder already searched) adds no file twice.
TEST(FolderSearch, EachFolderIsSearchedOnce) {
    ScratchDir dir;
    std::string top = dir / "top";
    mkdir(top.c_str(), 0755);
    mkdir((top + "/sub").c_str(), 0755);
    write_file(top + "/a.png", clean_png());
    write_file(top + "/sub/b.png", clean_png());
    ASSERT_EQ(symlink("..", (top + "/sub/loop").c_str()), 0);
    ASSERT_EQ(symlink("sub", (top + "/again").c_str()), 0);
    RunResult r = run_lumora({"check", "-j", "2", top, dir / "top/sub"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> expected = {top + "/a.png: ok", top + "/again/b.png: ok", "2 files: 2 ok, 0 with warnings, 0 failed"};
    EXPECT_EQ(lines_of(r.out), expected);
}

// An empty list is nothing to do: exit 0, and the report says no file was
// handled; without any list, no operand stays a usage error.
TEST(FileLists, AnEmptyListIsACleanNoOp) {
    ScratchDir dir;
    std::string list = dir / "list";
    write_file(list, {});
    struct Case {
        std::vector<std::string> args;
        const char *out;  // the whole standard output
    } cases[] = {
        {{"check", "--files-from", list}, "0 files: 0 ok, 0 with warnings, 0 failed\n"},
        {{"check", "--json", "--files-from", list, "-0"}, "{\"summary\":{\"files\":0,\"ok\":0,\"warnings\":0,\"failed\":0}}\n"},
        {{"info", "--files-from", list}, ""},
        {{"info", "--json", "--files-from", list}, ""},
        {{"recompress", "--in-place", "--files-from", list}, "0 files, 0 rewritten, 0 failed\n"},
        {{"recompress", "--in-place", "--json", "--files-from", list}, ""},
    };
    for (const Case &c : cases) {
        RunResult r = run_lumora(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, "") << c.args[0];
    }
    for (const char *command : {"check", "info", "recompress"}) {
        RunResult r = run_lumora({command});
        EXPECT_EQ(r.status, 2) << command;
    }
}

// A name that is not UTF-8 keeps its bytes in file_hex; the byte itself
// shows as U+FFFD, never as the Latin-1 character it would be.  A name
// that is UTF-8 (even one holding U+FFFD or é) has no file_hex.
TEST(JsonNames, ANameThatIsNotUtf8KeepsItsBytes) {
    ScratchDir dir;
    const std::string latin1 = dir / "caf\xe9.png", utf8 = dir / "caf\xc3\xa9.png",
                      replacement = dir / "x\xef\xbf\xbd.png";
    for (const std::string &p : {latin1, utf8, replacement}) write_file(p, clean_png());
    auto hex = [](const std::string &s) {
        static const char d[] = "0123456789abcdef";
        std::string h;
        for (unsigned char c : s) h += {d[c >> 4], d[c & 15]};
        return h;
    };
    for (const char *command : {"check", "info"}) {
        RunResult r = run_lumora({command, "--json", latin1, utf8, replacement});
        std::vector<std::string> lines = lines_of(r.out);
        ASSERT_GE(lines.size(), 3u) << r.out;
        JsonValue v[3];
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(parse_json(lines[(size_t)i], v[i])) << lines[(size_t)i];
        std::string base = dir.path() + "/";
        EXPECT_EQ(v[0]["file"].s, base + "caf\xef\xbf\xbd.png") << command;
        EXPECT_EQ(v[0]["file_hex"].s, hex(latin1)) << command;
        EXPECT_EQ(v[1]["file"].s, utf8) << command;
        EXPECT_FALSE(v[1].has("file_hex")) << command;
        EXPECT_EQ(v[2]["file"].s, replacement) << command;
        EXPECT_FALSE(v[2].has("file_hex")) << command;
    }
}

}  // namespace
