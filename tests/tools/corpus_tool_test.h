// The fixture of the tool's tests that run on corpus files: skipped where
// the corpus is not found, with a run that must succeed.
#ifndef LUMORA_TESTS_CORPUS_TOOL_TEST_H
#define LUMORA_TESTS_CORPUS_TOOL_TEST_H

#include "tests/common/fixture.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumora_tool_test {

class CorpusToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!lumora_test::corpus_available()) GTEST_SKIP() << "corpus not found";
    }
    void run_ok(const std::vector<std::string> &args) {
        RunResult r = run_lumora(args);
        ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
    }
};

}  // namespace lumora_tool_test

#endif
