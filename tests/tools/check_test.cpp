// lumora check: outcomes per file, recursion, exit status, parallel runs
// giving the same report as serial ones.
#include "tests/common/fixture.h"
#include "tests/tools/crafted.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace lumora_tool_test;

namespace {

// A folder tree: clean and damaged files, a nested folder, a file that is
// not PNG by name (skipped) and one that is not PNG by content.
struct CheckTree {
    ScratchDir dir;
    CheckTree() {
        // The folder has to exist before the two PNG-named files and the note are written into it.
        mkdir((dir / "sub").c_str(), 0755);
        write_file(dir / "a-clean.png", clean_png());
        write_file(dir / "b-warn.png", bad_ancillary_crc_png());
        write_file(dir / "sub/c-fail.png", bad_idat_crc_png());
        std::string text = "just some text, not an image";
        // The upper-case extension shows that the folder search ignores case: the file is picked
        // up by its name and then fails by its content.
        write_file(dir / "sub/d-text.PNG", std::vector<unsigned char>(text.begin(), text.end()));
        // The fifth file of the tree. The folder search passes over it, which is why the summary
        // line below counts 4 files.
        write_file(dir / "sub/notes.txt", {'x'});
    }
};

// Outcomes rank as 0 for ok, 1 for warnings and 2 for failure, and the run returns the highest.
// The third case puts the clean file last and the failing one in the middle, so a status taken
// from the first or last file would be caught. A file that cannot be opened counts as a failure.
TEST(Check, ExitStatusIsTheWorstOutcome) {
    CheckTree t;
    struct Case {
        std::vector<std::string> files;
        int status;
    } cases[] = {
        {{t.dir / "a-clean.png"}, 0},
        {{t.dir / "a-clean.png", t.dir / "b-warn.png"}, 1},
        {{t.dir / "b-warn.png", t.dir / "sub/c-fail.png", t.dir / "a-clean.png"}, 2},
        {{t.dir / "missing.png"}, 2},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"check"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        RunResult r = run_lumora(args);
        EXPECT_EQ(r.status, c.status) << r.out;
    }
}

// The serial run is held against a fixed list, and its output then serves as the reference for
// eight jobs. The a, b, sub names make the expected order the sorted one. "-j 1" and "-j8" also
// cover both spellings of the option.
TEST(Check, SearchesFoldersAndReportsEachOutcomeInOrder) {
    CheckTree t;
    RunResult r = run_lumora({"check", "-j", "1", t.dir.path()});
    EXPECT_EQ(r.status, 2);
    std::vector<std::string> expected = {
        t.dir / "a-clean.png: ok",
        t.dir / "b-warn.png: warning: sBIT: CRC error",
        t.dir / "sub/c-fail.png: error: IDAT: CRC error",
        t.dir / "sub/d-text.PNG: error: Not a PNG file",
        "4 files: 1 ok, 1 with warnings, 2 failed",
    };
    EXPECT_EQ(lines_of(r.out), expected);

    RunResult parallel = run_lumora({"check", "-j8", t.dir.path()});
    EXPECT_EQ(parallel.status, 2);
    // Files may finish in any order with eight jobs, so equal text means the report is put back
    // into input order.
    EXPECT_EQ(parallel.out, r.out);
}

TEST(Check, JsonGivesOneObjectPerFileAndASummary) {
    CheckTree t;
    RunResult r = run_lumora({"check", "--json", t.dir / "b-warn.png", t.dir / "sub/c-fail.png"});
    EXPECT_EQ(r.status, 2);
    std::vector<std::string> lines = lines_of(r.out);
    // An ASSERT, because the three lines are indexed right after it: one object per file in
    // argument order, then the summary.
    ASSERT_EQ(lines.size(), 3u);
    JsonValue warn, fail, summary;
    ASSERT_TRUE(parse_json(lines[0], warn));
    ASSERT_TRUE(parse_json(lines[1], fail));
    ASSERT_TRUE(parse_json(lines[2], summary));
    EXPECT_EQ(warn["status"].s, "warnings");
    EXPECT_EQ(warn["warnings"][0].s, "sBIT: CRC error");
    // A file with warnings only still has the error key read as null; the CRC message sits in the
    // warnings array instead.
    EXPECT_EQ(warn["error"].kind, JsonValue::Null);
    EXPECT_EQ(fail["status"].s, "error");
    EXPECT_EQ(fail["error"].s, "IDAT: CRC error");
    EXPECT_EQ(summary["summary"]["files"].n, 2);
    EXPECT_EQ(summary["summary"]["warnings"].n, 1);
    EXPECT_EQ(summary["summary"]["failed"].n, 1);
}

// The progress line goes to a terminal only, and --quiet silences it.
TEST(Check, ShowsProgressOnATerminalOnly) {
    CheckTree t;
    std::vector<std::string> files = {t.dir / "a-clean.png", t.dir / "b-warn.png"};
    // Two files make the total in the progress text "/2 files", and b-warn.png makes the exit
    // status 1.
    RunResult tty = run_lumora_on_terminal({"check", files[0], files[1]});
    EXPECT_EQ(tty.status, 1);
    EXPECT_NE(tty.err.find("/2 files"), std::string::npos) << tty.err;
    RunResult quiet = run_lumora_on_terminal({"check", "--quiet", files[0], files[1]});
    EXPECT_EQ(quiet.err, "");
    RunResult plain = run_lumora({"check", files[0], files[1]});
    EXPECT_EQ(plain.err, "");
    // The report itself is the same with and without a terminal; only standard error differs.
    EXPECT_EQ(plain.out, tty.out);
}

TEST(Check, TheCorpusGivesTheExpectedOutcomes) {
    if (!lumora_test::corpus_available()) GTEST_SKIP() << "corpus not found";
    RunResult r = run_lumora({"check", "--quiet", corpus("pngsuite"), corpus("realworld")});
    EXPECT_EQ(r.status, 2);  // the suite's must-fail files
    size_t failed = 0;
    for (const auto &line : lines_of(r.out)) {
        // Lines for good files, files with warnings and the summary are passed over; only failures
        // are counted.
        if (line.find(": error: ") == std::string::npos) continue;
        ++failed;
        // A failure has to come from a pngsuite file whose name starts with x, so a failing
        // realworld image is reported here by its line.
        EXPECT_NE(line.find("/pngsuite/x"), std::string::npos) << line;
    }
    // The exact count catches the opposite mistake, a must-fail file that is suddenly accepted and
    // so never reaches the check in the loop.
    EXPECT_EQ(failed, 14u);
}

}  // namespace
