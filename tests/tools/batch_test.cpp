// The batch commands in pipelines: lists of files from --files-from (lines
// or NUL-separated), one JSON object per file and line, check's -q and
// --quiet, the progress line and the version lines.
#include "tests/common/png_chunks.h"
#include "tests/tools/crafted.h"
#include "tests/tools/tool_runner.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace lumora_tool_test;

namespace {

// One file for each outcome of a check: ok, warnings, error. dir has to stay the first member,
// because the path initialisers below it use it and members are built in the order they are
// declared.
struct Batch {
    ScratchDir dir;
    std::string clean = dir / "a.png", warn = dir / "b.png", fail = dir / "c.png";
    Batch() {
        write_file(clean, clean_png());
        write_file(warn, bad_ancillary_crc_png());
        write_file(fail, bad_idat_crc_png());
    }
    // Writes the three paths in the order clean, warn, fail, each followed by the separator, the
    // last one too. A later call overwrites the same list file. The bytes go through a vector
    // built from iterators, so NUL separators survive.
    std::string list(char separator) const {
        std::string text = clean + separator + warn + separator + fail + separator;
        write_file(dir / "list", std::vector<unsigned char>(text.begin(), text.end()));
        return dir / "list";
    }
};

std::vector<JsonValue> json_lines(const std::string &out) {
    std::vector<JsonValue> values;
    for (const auto &line : lines_of(out)) {
        JsonValue v;
        // A line that does not parse is reported but still takes its place in the result, so an
        // index keeps matching its line. ASSERT_TRUE would not compile here, since it needs a
        // function returning void.
        EXPECT_TRUE(parse_json(line, v)) << line;
        values.push_back(v);
    }
    return values;
}

TEST(Batch, FilesFromAListOrStandardInput) {
    Batch b;
    for (char separator : {'\n', '\0'}) {
        std::vector<std::string> extra;
        if (separator == '\0') extra.push_back("-0");
        for (bool from_stdin : {false, true}) {
            std::string list = b.list(separator);
            // With "-" the tool reads the names from standard input, and the list's path goes to
            // run_lumora as the second argument instead.
            std::vector<std::string> args = {"check", "--json", "--files-from", from_stdin ? "-" : list};
            args.insert(args.end(), extra.begin(), extra.end());
            RunResult r = run_lumora(args, from_stdin ? list : "");
            // The worst file sets the status: c.png fails, which for check means 2, although a.png
            // is fine and b.png only warns.
            EXPECT_EQ(r.status, 2) << r.err;
            std::vector<JsonValue> v = json_lines(r.out);
            // Three file objects and a closing summary. This must be an ASSERT, as the lines below
            // index up to v[3].
            ASSERT_EQ(v.size(), 4u) << r.out;
            EXPECT_EQ(v[0]["file"].s, b.clean);
            EXPECT_EQ(v[0]["status"].s, "ok");
            EXPECT_EQ(v[0]["size"].n, (double)read_file(b.clean).size());
            EXPECT_EQ(v[1]["status"].s, "warnings");
            EXPECT_EQ(v[1]["warnings"].items.size(), 1u);
            EXPECT_EQ(v[2]["status"].s, "error");
            EXPECT_EQ(v[2]["error"].s, "IDAT: CRC error");
            EXPECT_EQ(v[3]["summary"]["files"].n, 3);
        }
    }
    // info takes the list too: one block per file.
    RunResult info = run_lumora({"info", "--files-from", b.list('\n')});
    size_t blocks = 0;
    // A block opens with the file's path, so lines that start with the directory are counted.
    for (const auto &line : lines_of(info.out))
        if (line.rfind(b.dir.path(), 0) == 0) ++blocks;
    EXPECT_EQ(blocks, 3u) << info.out;
    EXPECT_EQ(run_lumora({"check", "-0", b.clean}).status, 2);  // -0 needs a list
    EXPECT_EQ(run_lumora({"check", "--files-from", b.dir / "nolist"}).status, 2);
}

TEST(Batch, RecompressJsonGivesBeforeAndAfter) {
    Batch b;
    RunResult r = run_lumora({"recompress", "--in-place", "--json", "--files-from", b.list('\n')});
    // A failed file gives 1 here, where check gives 2 for the same list.
    EXPECT_EQ(r.status, 1) << r.err;
    std::vector<JsonValue> v = json_lines(r.out);
    ASSERT_EQ(v.size(), 3u) << r.out;
    for (size_t i = 0; i < 2; ++i) {
        // Both outcomes are accepted, as the size rule below holds for either: the result may not
        // be larger than the input.
        EXPECT_TRUE(v[i]["status"].s == "rewritten" || v[i]["status"].s == "kept") << v[i]["status"].s;
        EXPECT_GT(v[i]["before"].n, 0);
        EXPECT_LE(v[i]["after"].n, v[i]["before"].n);
    }
    EXPECT_EQ(v[1]["warnings"].items.size(), 1u);
    EXPECT_EQ(v[2]["status"].s, "error");
    // A failed file has no result, so the key itself must be absent, not zero or null.
    EXPECT_FALSE(v[2].has("after"));
}

TEST(Batch, CheckProblemsOnlyAndQuiet) {
    Batch b;
    RunResult problems = run_lumora({"check", "-q", b.clean, b.warn, b.fail});
    EXPECT_EQ(problems.status, 2);
    EXPECT_EQ(lines_of(problems.out),
              (std::vector<std::string>{b.warn + ": warning: sBIT: CRC error", b.fail + ": error: IDAT: CRC error"}));
    // The totals go to standard error, which leaves standard output with one line per problem.
    EXPECT_NE(problems.err.find("3 files: 1 ok, 1 with warnings, 1 failed"), std::string::npos) << problems.err;
    EXPECT_EQ(run_lumora({"check", "--problems-only", b.clean}).out, "");

    // --quiet goes further than -q: the warning for b.png and the totals disappear too, while the
    // status stays 2.
    RunResult quiet = run_lumora({"check", "--quiet", b.clean, b.warn, b.fail});
    EXPECT_EQ(quiet.status, 2);
    EXPECT_EQ(lines_of(quiet.out), std::vector<std::string>{b.fail + ": error: IDAT: CRC error"});
    EXPECT_EQ(quiet.err, "");
}

// Interrupted runs' temporary files are never taken for inputs.
TEST(Batch, TemporaryOutputsAreNotInputs) {
    Batch b;
    // The name ends in .png like a real input, so the folder holds four candidates and the count
    // of 3 shows that the prefix rules this one out.
    write_file(b.dir / ".lumora-tmp-AbC123.png", clean_png());
    RunResult r = run_lumora({"check", b.dir.path()});
    EXPECT_EQ(r.out.find(".lumora-tmp-"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 files:"), std::string::npos) << r.out;
}

// The progress line is up before the first file is done (each file here
// waits a second in a test pause), and counts by bytes.
TEST(Batch, ProgressLineComesBeforeTheFirstFileIsDone) {
    Batch b;
    // These variables are set in the test's own process, so they are cleared right after the run;
    // otherwise later tests in it would pause too.
    setenv("LUMORA_TEST_PAUSE_AT", "checking", 1);
    setenv("LUMORA_TEST_PAUSE_SECONDS", "1", 1);
    RunResult r = run_lumora_on_terminal({"check", "-j", "1", b.clean, b.warn});
    unsetenv("LUMORA_TEST_PAUSE_AT");
    unsetenv("LUMORA_TEST_PAUSE_SECONDS");
    // Only the clock draws "0/2": the count moves when a file is done.
    EXPECT_NE(r.err.find("0/2 files"), std::string::npos) << r.err;
    // The two files differ in a CRC alone and are equally long, so one of them done is half the
    // bytes.
    EXPECT_NE(r.err.find("1/2 files, 5"), std::string::npos) << r.err;  // about half the bytes
    EXPECT_NE(r.err.find(" left"), std::string::npos) << r.err;
}

TEST(Batch, VersionLines) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--version"}, std::vector<std::string>{"check", "--version"},
          std::vector<std::string>{"recompress", "-j", "2", "--version"}}) {
        // No file is named in these runs, yet they succeed: --version is answered before missing
        // inputs are complained about, also after a command and its options.
        RunResult r = run_lumora(args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.out.rfind("lumora 1.2.12\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("\nzlib "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nlibdeflate "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nvector paths available:"), std::string::npos) << r.out;
    }
}

}  // namespace
