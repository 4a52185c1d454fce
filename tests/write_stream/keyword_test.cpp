// Keyword normalisation: each case is a keyword, the normalised result (or
// refusal) and the warnings in the order they are given.
#include "core/png.h"
#include "tests/common/fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Warnings = std::vector<std::string>;

struct KeywordCase {
    const char *name;
    // Passed on as a C string, so a key cannot contain a NUL.
    std::string key;
    std::string result;  // empty: refused
    Warnings warnings;
};

// Defined above the table because the table's initialisers copy it, and objects in one source file
// are initialised in order of definition.
const std::string kLetters100(100, 'k');

// Replacement comes before space removal: 0x7F and 0xA0 each turn into a space, and the resulting
// pair collapses to one. In the 78-letter case the cut at 79 keeps the space, which is then
// dropped with no warning of its own. The literal "a\x85" "b" is split because b would otherwise
// be read as another hex digit.
const KeywordCase kCases[] = {
    {"plain", "Title", "Title", {}},
    {"latin1_kept", "Caf\xE9", "Caf\xE9", {}},
    {"tab_replaced", "a\tb", "a b", {"invalid keyword character 0x09"}},
    {"c1_control_replaced", "a\x85" "b", "a b", {"invalid keyword character 0x85"}},
    {"del_and_nbsp_replaced", "x\x7F\xA0y", "x y",
     {"invalid keyword character 0x7F", "invalid keyword character 0xA0",
      "extra interior spaces removed from keyword"}},
    {"spaces_everywhere", "  two   words  ", "two words",
     {"trailing spaces removed from keyword", "leading spaces removed from keyword",
      "extra interior spaces removed from keyword"}},
    {"only_spaces", "    ", "", {"trailing spaces removed from keyword", "Zero length keyword"}},
    {"empty", "", "", {"zero length keyword"}},
    {"cut_to_79", kLetters100, kLetters100.substr(0, 79),
     {"keyword length must be 1 - 79 characters"}},
    // The cut ends on the space between two words: it goes too.
    {"cut_leaves_no_trailing_space", std::string(78, 'a') + " bbbb", std::string(78, 'a'),
     {"keyword length must be 1 - 79 characters"}},
    {"exactly_79", std::string(79, 'z'), std::string(79, 'z'), {}},
};

class Keyword : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(Keyword, Normalises) {
    const KeywordCase &c = GetParam();
    lumora_test::Capture capture;
    lumora_test::AllocCounter alloc;
    png_struct *ctx = lumora_test::new_context(&capture, &alloc);
    ASSERT_NE(ctx, nullptr);
    // The context has allocations of its own, so leaks are measured against this baseline, not
    // zero.
    const long live_before = alloc.live;
    // A deliberately non-null start value: on refusal the pointer can only be null if the function
    // stored that itself.
    char *out = reinterpret_cast<char *>(1);
    const size_t len = png_check_keyword(ctx, c.key.c_str(), &out);
    EXPECT_EQ(capture.warnings, c.warnings);
    if (c.result.empty()) {
        EXPECT_EQ(len, 0u);
        EXPECT_EQ(out, nullptr);
        // A refused keyword leaves the caller nothing to free, even when a copy was made and
        // trimmed down to nothing.
        EXPECT_EQ(alloc.live, live_before);
    } else {
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(len, c.result.size());
        // Reads up to the terminator, so together with the length check it shows that the NUL sits
        // right after the last kept character.
        EXPECT_EQ(std::string(out), c.result);
        // The copy handed back is the block allocated, whatever was skipped.
        png_free(ctx, out);
        EXPECT_EQ(alloc.live, live_before);
    }
    lumora_test::free_context(ctx);
}

INSTANTIATE_TEST_SUITE_P(Cases, Keyword, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(KeywordMemory, FailedCopyWarnsAndRefuses) {
    lumora_test::Capture capture;
    lumora_test::AllocCounter alloc;
    png_struct *ctx = lumora_test::new_context(&capture, &alloc);
    ASSERT_NE(ctx, nullptr);
    // Makes the very next allocation fail, which is the keyword's copy.
    alloc.fail_at = alloc.calls;
    char *out = nullptr;
    // No jump target is set in this test, so running out of memory has to come back as a zero
    // length and a warning.
    EXPECT_EQ(png_check_keyword(ctx, "Title", &out), 0u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(capture.warnings, Warnings{"Out of memory while procesing keyword"});
    // Switched off so that tearing down the context does not run under the forced failure.
    alloc.fail_at = -1;
    lumora_test::free_context(ctx);
}

}  // namespace
