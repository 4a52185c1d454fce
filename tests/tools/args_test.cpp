// Argument errors give a usage line and exit status 2; help pages exist
// for every command.
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

using namespace lumora_tool_test;

namespace {

// The rows share one directory and one good image, so a row fails through its arguments and not
// through its input.
TEST(Arguments, ErrorsGiveAUsageLineAndStatus2) {
    ScratchDir dir;
    std::string png = dir / "in.png";
    write_file(png, read_file(corpus("pngsuite/basn0g08.png")));
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{}, "usage: lumora COMMAND"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"info", "--colour", png}, "unknown option '--colour'"},
        {{"info"}, "no file named"},
        {{"check", "-j", "zero", png}, "-j needs a number"},
        {{"check"}, "no file or folder named"},
        {{"decode", png}, "no output named"},
        {{"decode", "-o", dir / "x.pam"}, "no input named"},
        {{"decode", png, "--rgb8", "--gray8", "-o", dir / "x.pam"}, "choose one of"},
        {{"decode", png, "--background", "red", "-o", dir / "x.pam"}, "--background needs"},
        {{"decode", png, "-o"}, "needs a value"},
        {{"help", "frobnicate"}, "no command 'frobnicate'"},
    };
    for (const Case &c : cases) {
        RunResult r = run_lumora(c.args);
        // The row without arguments has no args[0] to name it by, so it gets a label of its own.
        std::string shown = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, 2) << shown << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << ": " << r.err;
        EXPECT_NE(r.err.find("usage: lumora"), std::string::npos) << shown << ": " << r.err;
        // The message belongs on standard error; a pipeline reading standard output must get no
        // bytes.
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // Three rows name x.pam as their output. Finding in.png alone after the loop shows that none
    // of them got as far as creating it.
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"in.png"});
}

TEST(Arguments, HelpHasAPageForEveryCommand) {
    RunResult all = run_lumora({"help"});
    EXPECT_EQ(all.status, 0);
    for (const char *cmd : {"info", "check", "decode", "encode", "recompress"}) {
        // The spaces on both sides pin the whole name in the command list, as in "  info ".
        EXPECT_NE(all.out.find(std::string("  ") + cmd + " "), std::string::npos) << cmd;
        RunResult page = run_lumora({"help", cmd});
        EXPECT_EQ(page.status, 0);
        // rfind with position 0 looks at the start alone, so this is a prefix test: the page must
        // open with NAME.
        EXPECT_EQ(page.out.rfind(std::string("NAME\n  lumora ") + cmd + " - ", 0), 0u) << page.out;
        EXPECT_NE(page.out.find("SYNOPSIS\n  lumora " + std::string(cmd)), std::string::npos);
        EXPECT_NE(page.out.find("EXIT STATUS"), std::string::npos) << cmd;
    }
}

}  // namespace
