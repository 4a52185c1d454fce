// The push fuzz target's comparison catches a push reader that does less
// than the sequential one: known-bad push results, made from a good one,
// are flagged, and the good one is not.
#include "tests/common/png_chunks.h"
#include "tests/common/png_encode.h"
#include "tests/fuzz/push_oracle.h"

#include <gtest/gtest.h>

#include <functional>

using namespace lumora_test;
using lumora_fuzz::push_fault;

namespace {

// A 5 x 4 RGB image with a tEXt chunk; `cut` stops its image data halfway.
std::vector<unsigned char> four_rows_with_text(bool cut) {
    ImageSpec s;
    s.width = 5;
    s.height = 4;
    s.color_type = 2;
    s.seed = 7;
    s.cut_stream = cut;
    const std::string text = std::string("Comment") + '\0' + "four rows";
    return insert_chunk(encode_png(s), "IDAT", RawChunk{"tEXt", {text.begin(), text.end()}});
}

struct BadPush {
    const char *name;
    std::function<void(Observed &)> spoil;
};

const BadPush kBadPushes[] = {
    {"no rows", [](Observed &o) {
         o.rows = 0;
         std::fill(o.image.begin(), o.image.end(), 0);
         std::fill(o.combined.begin(), o.combined.end(), 0);
     }},
    {"3 of 4 rows, the last one wrong", [](Observed &o) {
         o.rows = 3;
         for (size_t i = o.image.size() - o.rowbytes; i < o.image.size(); ++i) o.image[i] ^= 0x5a;
         o.combined = o.image;
     }},
    {"text lost and a warning added", [](Observed &o) {
         o.text.clear();
         o.warnings.push_back("tEXt: CRC error");
     }},
};

TEST(PushOracle, FlagsAPushReadThatDoesLessThanASuccessfulSequentialRead) {
    const std::vector<unsigned char> file = four_rows_with_text(false);
    const Observed seq = read_sequential(file, {});
    const Observed push = read_pushed(file, {}, pieces_of(file.size(), 7));
    ASSERT_EQ(seq.result, Observed::kOk);
    ASSERT_EQ(seq.rows, 4u);
    ASSERT_EQ(seq.text.size(), 1u);
    EXPECT_EQ(push_fault(seq, push), "");
    for (const BadPush &bad : kBadPushes) {
        Observed spoiled = push;
        bad.spoil(spoiled);
        EXPECT_NE(push_fault(seq, spoiled), "") << bad.name;
    }
}

TEST(PushOracle, FlagsFewerRowsWithTheSameFailure) {
    const std::vector<unsigned char> file = four_rows_with_text(true);
    const Observed seq = read_sequential(file, {});
    const Observed push = read_pushed(file, {}, pieces_of(file.size(), 7));
    ASSERT_NE(seq.result, Observed::kOk);
    ASSERT_GT(seq.rows, 0u);
    EXPECT_EQ(push_fault(seq, push), "");
    Observed fewer = push;
    fewer.rows = seq.rows - 1;
    EXPECT_NE(push_fault(seq, fewer), "");
    // A push read that fails differently is judged by its outcome alone.
    Observed other = fewer;
    other.result = Observed::kIncomplete;
    other.error.clear();
    EXPECT_EQ(push_fault(seq, other), "");
}

// A text chunk with a wrong CRC is kept by the push reader after the
// warning both give, and may warn as it is read; nothing else is excused:
// another chunk refused at a limit, or a warning of another chunk, is a
// difference.
TEST(PushOracle, ExcusesOnlyWhatAKeptDamagedTextExplains) {
    const std::string text = std::string("Comment") + '\0' + "damaged";
    RawChunk damaged{"tEXt", {text.begin(), text.end()}};
    damaged.bad_crc = true;
    ImageSpec s;
    s.width = 5;
    s.height = 4;
    s.color_type = 2;
    const std::vector<unsigned char> file = insert_chunk(encode_png(s), "IDAT", damaged);
    const Observed seq = read_sequential(file, {});
    const Observed push = read_pushed(file, {}, pieces_of(file.size(), 7));
    ASSERT_EQ(seq.result, Observed::kOk);
    ASSERT_EQ(seq.warnings, std::vector<std::string>{"tEXt: CRC error"});
    ASSERT_EQ(push.text.size(), seq.text.size() + 1);
    EXPECT_EQ(push_fault(seq, push), "");
    for (const char *extra : {"sPLT: chunk data over the limit; skipped", "gAMA: CRC error"}) {
        Observed spoiled = push;
        spoiled.warnings.push_back(extra);
        EXPECT_NE(push_fault(seq, spoiled), "") << extra;
    }
    Observed text_warning = push;
    text_warning.warnings.push_back("zTXt: incorrect header check");
    EXPECT_EQ(push_fault(seq, text_warning), "");
}

}  // namespace
