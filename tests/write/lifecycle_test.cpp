// Write context creation (version handshake, failure at every allocation,
// the abort recovery point), the older in-place initialisers and teardown.
#include "tests/write/writer.h"

#include <cstdlib>
#include <cstring>

using namespace lumora_test;

namespace {

struct VersionCase {
    const char *version;
    bool created;
    // Read only when the context is created; in the refused rows its value has no effect.
    bool mismatch_flag;
    std::vector<std::string> warnings;
};

// The doubled spaces belong to the message, which is compared character by character.
const std::string kRunning = "Application  is  running with png from lumora-1.2.12";

class WriteHandshake : public ::testing::TestWithParam<VersionCase> {};

TEST_P(WriteHandshake, FlagsMessagesAndResult) {
    const VersionCase &c = GetParam();
    Capture cap;
    AllocCounter alloc;
    png_struct *ctx = png_create_write_struct_2(c.version, &cap, capture_error, capture_warning,
                                                &alloc, counting_malloc, counting_free);
    EXPECT_EQ(cap.warnings, c.warnings);
    if (c.created) {
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ((ctx->flags & PNG_CTX_VERSION_MISMATCH) != 0, c.mismatch_flag);
        // With the mismatch bit masked out nothing may remain, so a fresh context carries no other
        // flag.
        EXPECT_EQ(ctx->flags & ~PNG_CTX_VERSION_MISMATCH, 0u);
        png_destroy_write_struct(&ctx, nullptr);
        EXPECT_EQ(ctx, nullptr);
    } else {
        EXPECT_EQ(ctx, nullptr);
        EXPECT_EQ(cap.errors,
                  std::vector<std::string>{"Incompatible lumora version in application and library"});
    }
    // Checked on both paths: a refused creation has no context to destroy, so it must itself free
    // whatever it allocated.
    EXPECT_EQ(alloc.live, 0);
}

// Against the running 1.2.12, version 1.2.5 is accepted silently and only sets the flag, whereas
// 1.0.12 and 2.0.0 are refused. A null version is refused too, with just the second message
// because there is no version to print.
INSTANTIATE_TEST_SUITE_P(
    Versions, WriteHandshake,
    ::testing::Values(
        VersionCase{"1.2.12", true, false, {}}, VersionCase{"1.2.5", true, true, {}},
        VersionCase{"1.0.12", false, true,
                    {"Application was compiled with png from lumora-1.0.12", kRunning}},
        VersionCase{"2.0.0", false, true,
                    {"Application was compiled with png from lumora-2.0.0", kRunning}},
        VersionCase{nullptr, false, true, {kRunning}}));

TEST(WriteCreate, DefaultsOfAFreshContext) {
    Capture cap;
    png_struct *ctx = png_create_write_struct(PNG_LUMORA_VER_STRING, &cap, capture_error,
                                              capture_warning);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->mode, 0u);
    EXPECT_EQ(ctx->user_width_max, 1000000u);
    EXPECT_EQ(ctx->compression_buffer_size, 8192u);
    EXPECT_NE(ctx->compression_buffer, nullptr);
    EXPECT_EQ(ctx->write_data_fn, png_default_write_data);
    EXPECT_EQ(ctx->flush_fn, png_default_flush);
    EXPECT_EQ(ctx->filter_heuristic, PNG_SELECT_UNWEIGHTED);
    EXPECT_EQ(ctx->filter_history_length, 0);
    EXPECT_EQ(ctx->filter_history, nullptr);
    // Costs are held in eighths, so 8 stands for a neutral cost of 1.0. A cost of 1.1, for
    // instance, is rounded to 9, and its inverse to 7.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ctx->filter_costs[i], 8);
        EXPECT_EQ(ctx->filter_costs_inverse[i], 8);
    }
    // No filter is chosen yet; the defaults are picked when the IHDR is written, once colour type
    // and depth are known.
    EXPECT_EQ(ctx->enabled_filters, 0);
    EXPECT_EQ(ctx->flush_interval, 0u);
    png_destroy_write_struct(&ctx, nullptr);
}

// Every allocation of creation failing in turn (the record, the buffer,
// each cost table): null, and nothing left allocated.
TEST(WriteCreate, EachAllocationFailureGivesNullAndLeaksNothing) {
    bool created = false;
    // The failure moves one allocation further each round. The loop ends when n is past the last
    // allocation made by creation, so it needs no fixed count and keeps working if creation
    // allocates more.
    for (long n = 0; !created; ++n) {
        SCOPED_TRACE("failing allocation " + std::to_string(n));
        Capture cap;
        AllocCounter alloc;
        alloc.fail_at = n;
        alloc.fail_once = true;
        png_struct *ctx = png_create_write_struct_2(PNG_LUMORA_VER_STRING, &cap, capture_error,
                                                    capture_warning, &alloc, counting_malloc,
                                                    counting_free);
        if (ctx != nullptr) {
            created = true;
            png_destroy_write_struct(&ctx, nullptr);
        } else if (n > 0) {
            // Round 0 fails the record itself, and no message is demanded there; from round 1 on
            // the error must have reached the application's handler.
            EXPECT_EQ(cap.errors, std::vector<std::string>{"Out of Memory!"});
        }
        EXPECT_EQ(alloc.live, 0);
    }
}

TEST(WriteCreateDeath, ErrorBeforeTheApplicationArmsItsRecoveryPointAborts) {
    // The statement runs in a child process, which has to die with this text on stderr. The
    // handlers are null, so the default error output is what gets matched, and no setjmp has been
    // done for png_error to return to.
    EXPECT_DEATH(
        {
            png_struct *ctx =
                png_create_write_struct(PNG_LUMORA_VER_STRING, nullptr, nullptr, nullptr);
            png_error(ctx, "no recovery point");
        },
        "lumora error: no recovery point");
}

TEST(WriteInit, OldestEntryPointWarnsAndRefusesTheRecord) {
    Capture cap;
    Sink sink;
    png_struct *ctx = new_writer(&cap, &sink);
    // The messages are expected on stderr and not in cap, so capturing has to start before the
    // call.
    testing::internal::CaptureStderr();
    volatile bool jumped = false;
    // The first return of setjmp is 0 and runs the initialiser; its error jumps back here with a
    // non-zero value and lands in the else branch.
    if (setjmp(png_jmpbuf(ctx)) == 0) {
        png_write_init(ctx);
    } else {
        jumped = true;
    }
    // png_write_init is given neither a version nor a record size, so the text can only say 1.0.6
    // or earlier, and the record counts as too small although new_writer made it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "lumora warning: Application was compiled with png from lumora-1.0.6 or earlier\n"
              "lumora warning: " + kRunning + "\n"
              "lumora error: The png struct allocated by the application for writing is too "
              "small.\n");
    EXPECT_TRUE(jumped);
    // The refused record must still be fit for normal destruction.
    png_destroy_write_struct(&ctx, nullptr);
}

TEST(WriteInit, InitThreeOnARecordOfTheRightSize) {
    auto *record = static_cast<png_struct *>(std::calloc(1, sizeof(png_struct)));
    png_struct *ctx = record;
    testing::internal::CaptureStderr();
    // Version 1.2.11 differs from the running one only in its last part: this brings the
    // deprecation warning, but the record is still initialised.
    png_write_init_3(&ctx, "1.2.11", sizeof(png_struct));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "lumora warning: Application uses deprecated png_write_init() and should be "
              "recompiled.\n");
    // The size passed matches the library's own, so the record is set up in place and the pointer
    // does not change.
    ASSERT_EQ(ctx, record);
    EXPECT_NE(ctx->compression_buffer, nullptr);
    EXPECT_EQ(ctx->filter_costs[0], 8);
    EXPECT_EQ(ctx->write_data_fn, png_default_write_data);
    // The record is the application's: destroying it releases what the
    // library allocated, and the application frees the record itself.
    png_write_destroy(ctx);
    std::free(record);
}

TEST(WriteInit, InitThreeReplacesASmallRecordWithoutTouchingIt) {
    const size_t small = 64;
    auto *old_record = static_cast<unsigned char *>(std::malloc(small));
    // The fill pattern makes any write into the old record visible in the byte check below.
    std::memset(old_record, 0xA5, small);
    png_struct *ctx = reinterpret_cast<png_struct *>(old_record);
    // The address of the pointer is passed because the library has to put its own, larger record
    // in place of one too small to use.
    png_write_init_3(&ctx, PNG_LUMORA_VER_STRING, small);
    ASSERT_NE(ctx, nullptr);
    EXPECT_NE(reinterpret_cast<unsigned char *>(ctx), old_record);
    for (size_t i = 0; i < small; ++i) ASSERT_EQ(old_record[i], 0xA5) << "byte " << i;
    EXPECT_NE(ctx->compression_buffer, nullptr);
    // Ownership is split here: the replacement is the library's and goes through the full destroy
    // call, while the old record stays the application's and is freed separately. Reading it above
    // also relies on the library not having freed it.
    png_destroy_write_struct(&ctx, nullptr);
    std::free(old_record);
}

// Teardown releases the information record's data and the keep list on
// either path, and clears the caller's pointers.
TEST(WriteDestroy, ReleasesEverythingWithOrWithoutAnInformationRecord) {
    for (bool with_info : {true, false}) {
        SCOPED_TRACE(with_info ? "with information record" : "context only");
        Capture cap;
        Sink sink;
        AllocCounter alloc;
        png_struct *ctx = new_writer(&cap, &sink, &alloc);
        png_info *info = png_create_info_struct(ctx);
        // The array is five bytes, the name and its terminator. The count of 1 passed below is in
        // names, not bytes.
        const unsigned char names[] = "abCd";
        png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_ALWAYS, names, 1);
        const png_palette_color palette[2] = {{1, 2, 3}, {4, 5, 6}};
        png_set_PLTE(ctx, info, palette, 2);
        const double weights[3] = {1.0, 0.5, 0.25};
        png_set_filter_heuristics(ctx, PNG_SELECT_WEIGHTED, 3, weights, nullptr);
        // The header sets up the deflate stream and the row start needs the header first. Together
        // with the palette, keep list and weights, they give teardown state of many kinds to
        // release.
        png_write_IHDR(ctx, 4, 4, 8, PNG_COLOR_TYPE_RGB, 0, 0, 0);
        png_write_start_row(ctx);
        if (with_info) {
            png_destroy_write_struct(&ctx, &info);
            EXPECT_EQ(info, nullptr);
        } else {
            // The information record goes first, while the context its destruction needs still
            // exists.
            png_destroy_info_struct(ctx, &info);
            png_destroy_write_struct(&ctx, nullptr);
        }
        EXPECT_EQ(ctx, nullptr);
        EXPECT_EQ(alloc.live, 0);
    }
}

// No information record is ever created and no header written, so the keep list has to be released
// by destroying the context alone.
TEST(WriteDestroy, KeepListIsReleasedWithoutAnInformationRecord) {
    Capture cap;
    Sink sink;
    AllocCounter alloc;
    png_struct *ctx = new_writer(&cap, &sink, &alloc);
    const unsigned char names[] = "abCd";
    png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_ALWAYS, names, 1);
    png_destroy_write_struct(&ctx, nullptr);
    EXPECT_EQ(alloc.live, 0);
}

}  // namespace
