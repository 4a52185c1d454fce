/*
 * Checks how error and warning messages are reworded, and where they go when no callback is set. A
 * Capture passed to new_context records what callbacks receive, while a context given null
 * callbacks prints to standard error, which the tests capture. Errors do not return to the caller,
 * so they are triggered inside raises, or inside a death test where the process is expected to
 * end. Strip modes live in the context's flags and stay in force for later messages on that
 * context.
 */
#include "tests/common/fixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace lumora_test;

namespace {

struct StripCase {
    uint32_t strip;
    const char *message;
    // Text expected at the callback after stripping, without any prefix or newline.
    const char *delivered;
};

class ErrorStrip : public ::testing::TestWithParam<StripCase> {};

TEST_P(ErrorStrip, CallbackReceivesStrippedText) {
    const StripCase &c = GetParam();
    Capture cap;
    png_struct *ctx = new_context(&cap);
    png_set_strip_error_numbers(ctx, c.strip);
    EXPECT_TRUE(raises(ctx, [&] { png_error(ctx, c.message); }));
    ASSERT_EQ(cap.errors.size(), 1u);
    EXPECT_EQ(cap.errors[0], c.delivered);
    free_context(ctx);
}

// With "#123 Bad thing", stripping numbers cuts up to the blank but keeps the blank itself, giving
// " Bad thing", while stripping text leaves only the digits, "123". An unnumbered message has no
// number to keep, so text stripping yields "0".
INSTANTIATE_TEST_SUITE_P(
    Modes, ErrorStrip,
    ::testing::Values(StripCase{0, "#123 Bad thing", "#123 Bad thing"},
                      StripCase{PNG_CTX_STRIP_ERROR_NUMBERS, "#123 Bad thing", " Bad thing"},
                      StripCase{PNG_CTX_STRIP_ERROR_TEXT, "#123 Bad thing", "123"},
                      StripCase{PNG_CTX_STRIP_ERROR_TEXT, "plain", "0"},
                      StripCase{PNG_CTX_STRIP_ERROR_NUMBERS, "plain", "plain"},
                      // A short numbered text without a blank: nothing beyond it is read.
                      StripCase{PNG_CTX_STRIP_ERROR_TEXT, "#12", "12"},
                      StripCase{PNG_CTX_STRIP_ERROR_NUMBERS, "#12", ""}));

// A number counts only if a blank ends it soon enough. "#123 Bad thing" has its blank at index 4
// and prints as numbered, with two blanks after the colon because the message keeps its own. The
// long digit string has none, so the scan gives up at offset 15, and "# x" has its blank at offset
// 1, leaving no digits.
TEST(ErrorDefaultLine, NumberedAndOffsetForms) {
    struct Case {
        const char *message;
        const char *line;
    } cases[] = {
        {"#123 Bad thing", "lumora error no. 123:  Bad thing\n"},
        {"#1234567890123456789", "lumora error: #1234567890123456789, offset=15\n"},
        {"# x", "lumora error: # x, offset=1\n"},
        {"plain text", "lumora error: plain text\n"},
    };
    for (const Case &c : cases) {
        png_struct *ctx = new_context(nullptr);
        png_set_error_fn(ctx, nullptr, nullptr, nullptr);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(raises(ctx, [&] { png_error(ctx, c.message); }));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        free_context(ctx);
    }
}

// Stripping happens before the default line is chosen: what is left, "123", no longer starts with
// '#', so the line takes the unnumbered form.
TEST(ErrorDefaultLine, StripTextUsesPlainForm) {
    png_struct *ctx = new_context(nullptr);
    png_set_error_fn(ctx, nullptr, nullptr, nullptr);
    png_set_strip_error_numbers(ctx, PNG_CTX_STRIP_ERROR_TEXT);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(raises(ctx, [&] { png_error(ctx, "#123 Bad thing"); }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "lumora error: 123\n");
    free_context(ctx);
}

TEST(ErrorDeath, NoContextEndsTheProcess) {
    EXPECT_DEATH(png_error(nullptr, "gone"), "lumora error: gone");
}

TEST(ErrorDeath, CreatorRecoveryPointAborts) {
    // A recovery point armed in a frame that has returned must not be used.
    png_struct *ctx = new_context(nullptr);
    png_set_error_fn(ctx, nullptr, nullptr, nullptr);
    // The lambda gives setjmp a frame that is gone by the time the error is raised. Its buffer is
    // copied and marked armed only on the direct return of 0.
    [](png_struct *c) {
        if (setjmp(c->jump_buffer) == 0) {
            std::memcpy(c->lumora_creator_jump, c->jump_buffer, sizeof(jmp_buf));
            c->lumora_creator_jump_armed = 1;
        }
    }(ctx);
    // A jump into the dead frame would be undefined behaviour, so the process must end instead.
    // The death happens in a child process, which leaves this context valid to free.
    EXPECT_DEATH(png_error(ctx, "late"), "lumora error: late");
    free_context(ctx);
}

TEST(Warning, ChunkNamesAndTruncation) {
    Capture cap;
    png_struct *ctx = new_context(&cap);
    std::memcpy(ctx->chunk_name, "tEXt", 5);
    png_chunk_warning(ctx, "odd");
    // A byte that is not a letter is shown as bracketed hex, so 0x01 turns the prefix into
    // "[01]EXt".
    ctx->chunk_name[0] = 0x01;
    png_chunk_warning(ctx, "odd");
    std::memcpy(ctx->chunk_name, "tEXt", 5);
    std::string hundred(100, 'x');
    png_chunk_warning(ctx, hundred.c_str());
    // For warnings this mode drops the number and keeps the text, " numbered"; for errors the same
    // flag keeps the number.
    png_set_strip_error_numbers(ctx, PNG_CTX_STRIP_ERROR_TEXT);
    png_warning(ctx, "#7 numbered");
    ASSERT_EQ(cap.warnings.size(), 4u);
    EXPECT_EQ(cap.warnings[0], "tEXt: odd");
    EXPECT_EQ(cap.warnings[1], "[01]EXt: odd");
    // Only 63 of the 100 characters survive, and the chunk prefix is not counted among them.
    EXPECT_EQ(cap.warnings[2], "tEXt: " + std::string(63, 'x'));
    EXPECT_EQ(cap.warnings[3], " numbered");
    free_context(ctx);
}

TEST(Warning, DefaultLinesOnStandardError) {
    png_struct *ctx = new_context(nullptr);
    png_set_error_fn(ctx, nullptr, nullptr, nullptr);
    testing::internal::CaptureStderr();
    png_warning(ctx, "with context");
    // A null context still prints, and a chunk warning without a context has no name to put in
    // front.
    png_warning(nullptr, "#42 numbered");
    png_chunk_warning(nullptr, "no chunk");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "lumora warning: with context\nlumora warning no. 42:  numbered\n"
              "lumora warning: no chunk\n");
    free_context(ctx);
}

TEST(ErrorSettings, StripModeTouchesOnlyItsBits) {
    png_struct *ctx = new_context(nullptr);
    // Starting with all bits set shows any bit cleared by mistake; mode 0 must clear just the two
    // strip bits.
    ctx->flags = 0xFFFFFFFFu;
    png_set_strip_error_numbers(ctx, 0);
    EXPECT_EQ(ctx->flags, 0xFFFFFFFFu & ~(PNG_CTX_STRIP_ERROR_NUMBERS | PNG_CTX_STRIP_ERROR_TEXT));
    EXPECT_EQ(png_get_error_ptr(nullptr), nullptr);
    free_context(ctx);
}

}  // namespace
