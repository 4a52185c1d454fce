// Setters acting on the context: keep list, user chunk callback, compression
// buffer, size limits and MNG permissions.
#include "tests/info/info_fixture.h"

#include <vector>

namespace lumora_test {
namespace {

// Drives the setters that write to the context itself and reads the results back through its
// fields and getters. Keep rules take two routes: a call without a list changes the two default
// flags, while a call with one appends entries to a list the context owns. The failure tests make
// the next allocation fail and check that the old list or buffer is still in place and unchanged.
constexpr uint32_t kKeepFlags = PNG_CTX_KEEP_UNKNOWN | PNG_CTX_KEEP_UNSAFE;

TEST_F(InfoTest, KeepDefaultSetsTheTwoFlags) {
    const struct {
        int keep;
        uint32_t flags;
    } cases[] = {
        {PNG_CHUNK_KEEP_ALWAYS, kKeepFlags},
        {PNG_CHUNK_KEEP_NEVER, 0},
        {PNG_CHUNK_KEEP_IF_SAFE, PNG_CTX_KEEP_UNKNOWN},
        {PNG_CHUNK_KEEP_DEFAULT, 0},
    };
    // An unrelated flag is set first, so a setter that overwrote the whole word instead of the two
    // keep bits would be caught. The cases share one context: NEVER has to clear both bits that
    // ALWAYS has just set.
    ctx->flags = PNG_CTX_STRIP_ERROR_NUMBERS;
    for (const auto &c : cases) {
        png_set_keep_unknown_chunks(ctx, c.keep, nullptr, 0);
        EXPECT_EQ(ctx->flags & kKeepFlags, c.flags) << c.keep;
        EXPECT_TRUE(ctx->flags & PNG_CTX_STRIP_ERROR_NUMBERS);
    }
    EXPECT_EQ(ctx->keep_list, nullptr);
}

TEST_F(InfoTest, KeepListAppendsEntriesWithTheirKeepValue) {
    // An entry is five bytes, a four-byte name and a keep byte. The setter overwrites the X, Y and
    // Z given here with the keep value of the call: 1 for NEVER, 3 for ALWAYS.
    const unsigned char first[10] = {'a', 'b', 'C', 'd', 'X', 'e', 'f', 'G', 'h', 'Y'};
    const unsigned char again[5] = {'a', 'b', 'C', 'd', 'Z'};
    png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_NEVER, first, 2);
    png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_ALWAYS, again, 1);
    png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_ALWAYS, nullptr, 4);  // no list: nothing
    png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_ALWAYS, again, -1);
    // 2 + 1 entries: a name already in the list is appended again, not merged.
    ASSERT_EQ(ctx->keep_list_count, 3);
    const unsigned char expected[15] = {'a', 'b', 'C', 'd', 1, 'e', 'f', 'G', 'h', 1,
                                        'a', 'b', 'C', 'd', 3};
    EXPECT_EQ(std::memcmp(ctx->keep_list, expected, 15), 0);
    EXPECT_TRUE(ctx->owned_data & PNG_OWN_LIST);
    EXPECT_EQ(ctx->flags & kKeepFlags, 0u);  // a list leaves the default alone
}

TEST_F(InfoTest, KeepListFailureLeavesTheOldList) {
    const unsigned char one[5] = {'a', 'b', 'C', 'd', 0};
    png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_NEVER, one, 1);
    unsigned char *old = ctx->keep_list;
    fail_in(0);
    // Keep value 3 would show up in the fifth byte if the failed call had touched the list; it
    // must still be 1.
    EXPECT_TRUE(raises(ctx, [&] { png_set_keep_unknown_chunks(ctx, 3, one, 1); }));
    EXPECT_EQ(cap.errors, std::vector<std::string>{"Out of Memory!"});
    EXPECT_EQ(ctx->keep_list, old);
    EXPECT_EQ(ctx->keep_list_count, 1);
    EXPECT_EQ(ctx->keep_list[4], 1);
}

TEST_F(InfoTest, CompressionBufferIsReplacedOnlyWhenTheNewOneExists) {
    png_set_compression_buffer_size(ctx, 4096);
    ASSERT_NE(ctx->compression_buffer, nullptr);
    EXPECT_EQ(png_get_compression_buffer_size(ctx), 4096u);
    EXPECT_EQ(ctx->zlib_stream.next_out, ctx->compression_buffer);
    EXPECT_EQ(ctx->zlib_stream.avail_out, 4096u);

    unsigned char *old = ctx->compression_buffer;
    png_set_compression_buffer_size(ctx, 0);
    EXPECT_EQ(cap.warnings,
              std::vector<std::string>{"Ignoring request for a compression buffer of 0 bytes"});
    EXPECT_EQ(ctx->compression_buffer, old);
    EXPECT_EQ(ctx->compression_buffer_size, 4096u);

    // The replacement must be allocated before the old buffer is released, or this failure would
    // leave the zlib stream pointing at freed memory.
    fail_in(0);
    EXPECT_TRUE(raises(ctx, [&] { png_set_compression_buffer_size(ctx, 100); }));
    EXPECT_EQ(ctx->compression_buffer, old);
    EXPECT_EQ(ctx->compression_buffer_size, 4096u);
    old[4095] = 1;  // still the live buffer (ASan would catch a freed one)

    png_set_compression_buffer_size(ctx, 100);
    EXPECT_EQ(ctx->zlib_stream.avail_out, 100u);
    // free_context releases the buffer.
}

TEST_F(InfoTest, LimitsCallbackAndMngSettings) {
    EXPECT_EQ(png_get_user_width_max(ctx), 1000000u);
    png_set_user_limits(ctx, 7, 9);
    EXPECT_EQ(png_get_user_width_max(ctx), 7u);
    EXPECT_EQ(png_get_user_height_max(ctx), 9u);

    int datum = 0;
    auto cb = [](png_struct *, png_unknown_record *) { return 1; };
    png_set_read_user_chunk_fn(ctx, &datum, cb);
    EXPECT_EQ(png_get_user_chunk_ptr(ctx), &datum);
    EXPECT_EQ(ctx->read_user_chunk_fn, static_cast<png_user_chunk_cb>(cb));

    // Unknown bits in the request are masked off, and the result tells the caller what was
    // granted.
    EXPECT_EQ(png_permit_mng_features(ctx, 0xFFFFFFFFu), PNG_MNG_ALL);
    // Zero clears just the empty-palette bit, so the filter permission survives; a nonzero value
    // such as 3 sets it again.
    png_permit_empty_plte(ctx, 0);
    EXPECT_EQ(ctx->mng_features, PNG_MNG_FILTER_64);
    png_permit_empty_plte(ctx, 3);
    EXPECT_EQ(ctx->mng_features, PNG_MNG_ALL);
    EXPECT_EQ(png_permit_mng_features(nullptr, 1), 0u);
    png_permit_empty_plte(nullptr, 1);
    png_set_user_limits(nullptr, 1, 1);
    png_set_compression_buffer_size(nullptr, 10);
    png_set_keep_unknown_chunks(nullptr, 3, nullptr, 0);
    EXPECT_EQ(png_get_rgb_to_gray_status(ctx), 0);
}

}  // namespace
}  // namespace lumora_test
