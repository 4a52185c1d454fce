// Read context creation (version handshake, failure at every allocation,
// the abort recovery point), the older in-place initialisers, and teardown.
#include "tests/read/stream.h"

#include <cstdlib>
#include <cstring>

using namespace lumora_test;

namespace {

// Follows a read context from creation to teardown through the public calls. Most tests record
// messages in a Capture, and those that check for leaks add an AllocCounter whose live count must
// be zero after teardown. The handshake cases pass version strings to png_create_read_struct_2,
// and a later test makes one allocation of that call fail per round. Tests that run without
// callbacks capture standard error instead, and those that jump must arm the recovery point before
// the call that raises the error.
struct VersionCase {
    const char *version;
    bool created;
    bool mismatch_flag;
    std::vector<std::string> warnings;
};

// The doubled spaces belong to the expected text, since the warnings are compared exactly. Every
// refused version ends with this line.
const std::string kRunning = "Application  is  running with png from lumora-1.2.12";

class Handshake : public ::testing::TestWithParam<VersionCase> {};

// In these cases a version that agrees in its first two numbers is accepted: "1.2.5" and
// "1.2.12beta" still give a context but set the mismatch flag. A different first or second number,
// as in "2.0.0" or "1.0.12", is refused.
TEST_P(Handshake, FlagsMessagesAndResult) {
    const VersionCase &c = GetParam();
    Capture cap;
    AllocCounter alloc;
    png_struct *ctx = png_create_read_struct_2(c.version, &cap, capture_error, capture_warning,
                                               &alloc, counting_malloc, counting_free);
    // Compared before the branch because it holds for both outcomes. An accepted mismatch such as
    // "1.2.5" expects an empty list, so the flag is its one trace.
    EXPECT_EQ(cap.warnings, c.warnings);
    if (c.created) {
        ASSERT_NE(ctx, nullptr);
        EXPECT_TRUE(cap.errors.empty());
        // The flag can be read from a created context but not from a null one, so mismatch_flag
        // has no effect in the refused rows.
        EXPECT_EQ((ctx->flags & PNG_CTX_VERSION_MISMATCH) != 0, c.mismatch_flag);
        // Masking out the mismatch bit lets one check cover matching and mismatched versions: no
        // other flag may be set on a new context.
        EXPECT_EQ(ctx->flags & ~PNG_CTX_VERSION_MISMATCH, 0u);
        EXPECT_EQ(ctx->mode, 0u);
        EXPECT_EQ(ctx->transformations, 0u);
        png_destroy_read_struct(&ctx, nullptr, nullptr);
        EXPECT_EQ(ctx, nullptr);
    } else {
        EXPECT_EQ(ctx, nullptr);
        // Fatal, because the next line indexes the first error.
        ASSERT_EQ(cap.errors.size(), 1u);
        EXPECT_EQ(cap.errors[0], "Incompatible lumora version in application and library");
    }
    // Covers both branches. After a refusal there is no context to destroy, so creation itself
    // must have given back whatever it allocated.
    EXPECT_EQ(alloc.live, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, Handshake,
    ::testing::Values(
        VersionCase{"1.2.12", true, false, {}},
        VersionCase{"1.2.5", true, true, {}},
        VersionCase{"1.2.12beta", true, true, {}},
        VersionCase{"1.0.12", false, true,
                    {"Application was compiled with png from lumora-1.0.12", kRunning}},
        VersionCase{"2.0.0", false, true,
                    {"Application was compiled with png from lumora-2.0.0", kRunning}},
        // Too short to have a third character: incompatible, and nothing
        // past the string is read.
        VersionCase{"1", false, true, {"Application was compiled with png from lumora-1", kRunning}},
        VersionCase{nullptr, false, true, {kRunning}}));

TEST(ReadCreate, DefaultsOfAFreshContext) {
    Capture cap;
    png_struct *ctx = new_context(&cap);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->user_width_max, 1000000u);
    EXPECT_EQ(ctx->user_height_max, 1000000u);
    EXPECT_EQ(ctx->compression_buffer_size, 8192u);
    ASSERT_NE(ctx->compression_buffer, nullptr);
    // The inflate output starts at the beginning of the buffer with its full 8192 bytes free, so
    // the first inflate call can write without further set-up.
    EXPECT_EQ(ctx->zlib_stream.next_out, ctx->compression_buffer);
    EXPECT_EQ(ctx->zlib_stream.avail_out, 8192u);
    // zlib hands opaque to its allocation callbacks as their first argument, which is how they can
    // reach the context.
    EXPECT_EQ(ctx->zlib_stream.opaque, ctx);
    EXPECT_EQ(ctx->read_data_fn, png_default_read_data);
    EXPECT_EQ(ctx->io_ptr, nullptr);
    uint32_t chunk = 0, total = 0, count = 0;
    png_get_chunk_limits(ctx, &chunk, &total, &count);
    // The shifts give 8388608 for one chunk and 67108864 for the total.
    EXPECT_EQ(chunk, 8u << 20);
    EXPECT_EQ(total, 64u << 20);
    EXPECT_EQ(count, 1000u);
    free_context(ctx);
}

// Every allocation of creation failing in turn: null, the message for that
// step, nothing left allocated.  The first (the record itself) fails
// silently.
TEST(ReadCreate, EachAllocationFailureGivesNullAndLeaksNothing) {
    bool created = false;
    // Each round fails a later allocation until n passes the last one creation makes; that round
    // succeeds and ends the loop. The bound of 50 stops the test from running forever if creation
    // keeps failing.
    for (long n = 0; !created && n < 50; ++n) {
        SCOPED_TRACE("failing allocation " + std::to_string(n));
        Capture cap;
        AllocCounter alloc;
        alloc.fail_at = n;
        alloc.fail_once = true;
        png_struct *ctx = png_create_read_struct_2(PNG_LUMORA_VER_STRING, &cap, capture_error,
                                                   capture_warning, &alloc, counting_malloc,
                                                   counting_free);
        // No allocation failed in this round, so the context is complete and has to be destroyed
        // before the live count is checked.
        if (ctx != nullptr) {
            created = true;
            png_destroy_read_struct(&ctx, nullptr, nullptr);
        } else if (n == 0) {
            EXPECT_TRUE(cap.errors.empty());
        } else if (n == 1) {
            // The second allocation has its own message; every later one that fails is reported as
            // a zlib error.
            EXPECT_EQ(cap.errors, std::vector<std::string>{"Out of Memory!"});
        } else {
            EXPECT_EQ(cap.errors, std::vector<std::string>{"zlib memory error"});
        }
        EXPECT_EQ(alloc.live, 0);
    }
    // Without this check, a loop that ran out at 50 rounds with nothing but failures would pass.
    EXPECT_TRUE(created);
}

// EXPECT_DEATH runs the block in a child process, so the abort does not end the test program. The
// last argument is a pattern looked for in the child's standard error.
TEST(ReadCreateDeath, ErrorBeforeTheApplicationArmsItsRecoveryPointAborts) {
    EXPECT_DEATH(
        {
            png_struct *ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, nullptr, nullptr, nullptr);
            png_error(ctx, "no recovery point");
        },
        "lumora error: no recovery point");
}

TEST(ReadCreate, ApplicationRecoveryPointIsUsedOnceArmed) {
    png_struct *ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, nullptr, nullptr, nullptr);
    ASSERT_NE(ctx, nullptr);
    testing::internal::CaptureStderr();
    bool jumped = false;
    // setjmp returns zero at first, so png_error runs; its jump returns here a second time with a
    // nonzero value and takes the else branch. The function holding the setjmp must still be
    // active when the jump happens.
    if (setjmp(png_jmpbuf(ctx)) == 0) {
        png_error(ctx, "armed");
    } else {
        jumped = true;
    }
    // The comparison is exact, so the default handler must write one line, newline included,
    // before it jumps.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "lumora error: armed\n");
    EXPECT_TRUE(jumped);
    png_destroy_read_struct(&ctx, nullptr, nullptr);
}

TEST(ReadDestroy, NullAddressesAndPointersAreCleared) {
    Capture cap;
    AllocCounter alloc;
    png_struct *ctx = new_context(&cap, &alloc);
    png_info *info = png_create_info_struct(ctx);
    png_info *end_info = png_create_info_struct(ctx);
    ASSERT_NE(end_info, nullptr);
    png_destroy_read_struct(nullptr, &info, nullptr);  // no context: nothing
    EXPECT_NE(info, nullptr);
    // The second information record is released on its own because the call below passes null in
    // its place. Leaving this out would keep the live count above zero.
    png_destroy_info_struct(ctx, &end_info);
    png_destroy_read_struct(&ctx, &info, nullptr);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(alloc.live, 0);
}

TEST(ReadDestroy, KeepListIsReleasedWithoutAnInformationRecord) {
    Capture cap;
    AllocCounter alloc;
    png_struct *ctx = new_context(&cap, &alloc);
    // Each entry takes five bytes, four for the chunk name and one for a closing zero, so the
    // count of 2 passed below covers all ten bytes.
    const unsigned char list[] = {'a', 'b', 'c', 'D', 0, 'e', 'f', 'g', 'H', 0};
    png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_ALWAYS, list, 2);
    ASSERT_NE(ctx->keep_list, nullptr);
    png_destroy_read_struct(&ctx, nullptr, nullptr);
    // No png_info was created, so a zero count shows that destroying the context alone releases
    // the keep list.
    EXPECT_EQ(alloc.live, 0);
}

TEST(ReadDestroy, CallbacksSurviveReadDestroy) {
    Capture cap;
    png_struct *ctx = new_context(&cap);
    // This releases what the context holds but not the record itself, which is why the record can
    // still be used below and is given back by png_destroy_struct_2 at the end.
    png_read_destroy(ctx, nullptr, nullptr);
    EXPECT_EQ(ctx->compression_buffer, nullptr);
    EXPECT_EQ(ctx->mode, 0u);
    png_warning(ctx, "still heard");
    EXPECT_EQ(cap.warnings, std::vector<std::string>{"still heard"});
    EXPECT_TRUE(raises(ctx, [&] { png_error(ctx, "also heard"); }));
    EXPECT_EQ(cap.errors, std::vector<std::string>{"also heard"});
    // free_fn is read as an argument, before the call releases the record that holds it.
    png_destroy_struct_2(ctx, ctx->free_fn, nullptr);
}

// The older initialisers report through the default handlers (they clear
// the callbacks), so their lines go to standard error.
TEST(ReadInit, TooSmallRecordsAreRefused) {
    // The two sizes are used when use_init is false; png_read_init takes no sizes, so the zeros in
    // the first row go unused. The second row passes the true context size, so the information
    // size of 1 is what gets refused.
    struct Case {
        size_t struct_size;
        size_t info_size;
        bool use_init;
        std::string expected;
    } cases[] = {
        {0, 0, true,
         "lumora warning: Application was compiled with png from lumora-1.0.6 or earlier\n"
         "lumora warning: Application  is  running with png from lumora-1.2.12\n"
         "lumora error: The png struct allocated by the application for reading is too small.\n"},
        {sizeof(png_struct), 1, false,
         "lumora warning: Application was compiled with png from lumora-1.2.12\n"
         "lumora warning: Application  is  running with png from lumora-1.2.12\n"
         "lumora error: The info struct allocated by application for reading is too small.\n"},
    };
    for (const Case &c : cases) {
        Capture cap;
        png_struct *ctx = new_context(&cap);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(raises(ctx, [&] {
            if (c.use_init) {
                png_read_init(ctx);
            } else {
                png_read_init_2(ctx, PNG_LUMORA_VER_STRING, c.struct_size, c.info_size);
            }
        }));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
        // The initialiser has cleared the callback, so the Capture given to new_context no longer
        // receives the messages and the text is checked on standard error.
        EXPECT_EQ(ctx->error_fn, nullptr);
        EXPECT_EQ(ctx->flags, 0u);
        free_context(ctx);
    }
}

TEST(ReadInit, InitThreeOnAnApplicationRecord) {
    // Both versions must leave an initialised record; the older one adds a single warning.
    for (const char *version : {PNG_LUMORA_VER_STRING, "1.2.1"}) {
        auto *record = static_cast<png_struct *>(std::calloc(1, sizeof(png_struct)));
        // A second pointer keeps the original address, so the check below can tell whether
        // png_read_init_3 kept the record or replaced it.
        png_struct *ctx = record;
        testing::internal::CaptureStderr();
        png_read_init_3(&ctx, version, sizeof(png_struct));
        std::string err = testing::internal::GetCapturedStderr();
        if (std::strcmp(version, PNG_LUMORA_VER_STRING) == 0) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(err,
                      "lumora warning: Application uses deprecated png_read_init() and should be "
                      "recompiled.\n");
        }
        EXPECT_EQ(ctx, record);
        EXPECT_NE(ctx->compression_buffer, nullptr);
        EXPECT_EQ(ctx->compression_buffer_size, 8192u);
        EXPECT_EQ(ctx->user_width_max, 1000000u);
        EXPECT_EQ(ctx->read_data_fn, png_default_read_data);
        EXPECT_EQ(ctx->asm_flags, 0u);
        EXPECT_EQ(ctx->warning_fn, nullptr);
        png_destroy_read_struct(&ctx, nullptr, nullptr);  // releases the record too
    }
}

// A record smaller than the library's stays the application's: it is not
// released (nor written), and a new record takes its place.
TEST(ReadInit, InitThreeReplacesATooSmallRecordWithoutReleasingIt) {
    const size_t small = 64;
    auto *old_record = static_cast<unsigned char *>(std::malloc(small));
    // The fill pattern makes a write show up: a byte that no longer reads 0xA5 fails the loop
    // below.
    std::memset(old_record, 0xA5, small);
    png_struct *ctx = reinterpret_cast<png_struct *>(old_record);
    png_read_init_3(&ctx, PNG_LUMORA_VER_STRING, small);
    ASSERT_NE(ctx, nullptr);
    EXPECT_NE(reinterpret_cast<unsigned char *>(ctx), old_record);
    for (size_t i = 0; i < small; ++i) ASSERT_EQ(old_record[i], 0xA5) << "byte " << i;
    EXPECT_NE(ctx->compression_buffer, nullptr);
    png_destroy_read_struct(&ctx, nullptr, nullptr);
    // The context destroyed above is the replacement, so the original block is still the test's to
    // free.
    std::free(old_record);
}

TEST(ReadInit, InitThreeErrorsUseTheKeptRecoveryPoint) {
    // Reading the signature of an empty stream fails: the jump lands in the
    // recovery point the application armed before png_read_init_3.
    auto *record = static_cast<png_struct *>(std::calloc(1, sizeof(png_struct)));
    Bytes empty;
    Source src{&empty, 0};
    // volatile keeps a local's value defined after longjmp if it changes once setjmp has returned.
    volatile bool jumped = false;
    testing::internal::CaptureStderr();
    // Arms the recovery point directly in the record, before the library has seen it. The
    // initialiser must preserve the field, or the later error would have nowhere to return to.
    if (setjmp(record->jump_buffer) == 0) {
        png_struct *ctx = record;
        png_read_init_3(&ctx, PNG_LUMORA_VER_STRING, sizeof(png_struct));
        png_set_read_fn(ctx, &src, source_read);
        png_read_info(ctx, nullptr);
    } else {
        jumped = true;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "lumora error: Read Error\n");
    EXPECT_TRUE(jumped);
    // ctx went out of scope with the jump. The full size was passed, so the record was kept in
    // place and record still points to the live context.
    png_destroy_read_struct(&record, nullptr, nullptr);
}

}  // namespace
