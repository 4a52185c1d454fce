/*
 * Checks the allocation layer: the plain, warning and default allocators, the hooks handed to
 * zlib, and the functions that create and destroy the context and info records. Two kinds of
 * caller allocator are used: a counter that can be told to fail, and a recorder that returns a
 * fixed block without allocating. Allocator callbacks find their state through png_get_mem_ptr, so
 * the pointer set with them must match the callback's type. Counts are compared with a value taken
 * at the start of a test, since creating a context may itself allocate.
 */
#include "core/priv.h"
#include "tests/common/fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

using namespace lumora_test;

namespace {

// An allocator that only records what it was asked for and hands out one
// static block, so huge requests can be checked without allocating them.
struct RecordingAlloc {
    uint32_t last_size = 0;
    int calls = 0;
    int frees = 0;
    // Set only by the callbacks in the record layer test, to prove which pointer reached them.
    void *mem_ptr_seen = nullptr;
};
// Handed out whatever size was asked for, so nothing may write more than 64 bytes through it. It
// is static and must never reach free.
unsigned char g_block[64];

void *recording_malloc(png_struct *ctx, uint32_t size) {
    auto *r = static_cast<RecordingAlloc *>(png_get_mem_ptr(ctx));
    r->last_size = size;
    ++r->calls;
    return g_block;
}
// Counts only, since the block handed out is static.
void recording_free(png_struct *ctx, void *) {
    ++static_cast<RecordingAlloc *>(png_get_mem_ptr(ctx))->frees;
}

class Memory : public ::testing::Test {
protected:
    void SetUp() override { ctx = new_context(&cap, &alloc); }
    // The context goes first, as its own blocks count as live until then; anything above zero
    // afterwards was leaked by the test or the library.
    void TearDown() override {
        free_context(ctx);
        EXPECT_EQ(alloc.live, 0) << "blocks leaked";
    }
    Capture cap;
    AllocCounter alloc;
    png_struct *ctx = nullptr;
};

TEST_F(Memory, ZeroSizeAndNullContextGiveNullWithoutError) {
    long calls = alloc.calls;
    EXPECT_EQ(png_malloc(ctx, 0), nullptr);
    EXPECT_EQ(png_malloc(nullptr, 100), nullptr);
    EXPECT_EQ(png_malloc_warn(nullptr, 100), nullptr);
    EXPECT_EQ(png_malloc_default(ctx, 0), nullptr);
    EXPECT_EQ(png_malloc_default(nullptr, 10), nullptr);
    // These requests must be answered before any allocator is called, so the count does not move.
    EXPECT_EQ(alloc.calls, calls);
    EXPECT_TRUE(cap.errors.empty());
}

TEST_F(Memory, AllocationGoesThroughTheCallerAllocator) {
    long calls = alloc.calls;
    long live = alloc.live;
    void *p = png_malloc(ctx, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(alloc.calls, calls + 1);
    EXPECT_EQ(alloc.live, live + 1);
    png_free(ctx, p);
    EXPECT_EQ(alloc.live, live);
}

TEST_F(Memory, FailingAllocatorRaisesOutOfMemory) {
    // fail_at is a zero-based call number, so the present count makes the next request fail.
    alloc.fail_at = alloc.calls;
    EXPECT_TRUE(raises(ctx, [&] { png_malloc(ctx, 16); }));
    ASSERT_EQ(cap.errors.size(), 1u);
    EXPECT_EQ(cap.errors[0], "Out of Memory!");
}

TEST_F(Memory, NullPermittedFlagTurnsFailureIntoNull) {
    alloc.fail_at = alloc.calls;
    ctx->flags |= PNG_CTX_MALLOC_NULL_OK;
    // A non-null start value, so that the null check proves the call returned and assigned its
    // result.
    void *p = reinterpret_cast<void *>(1);
    EXPECT_FALSE(raises(ctx, [&] { p = png_malloc(ctx, 16); }));
    EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(cap.errors.empty());
}

TEST_F(Memory, MallocWarnRestoresTheWholeFlagsWord) {
    alloc.fail_at = alloc.calls;
    // The second pattern has every bit but the null-permitted one, so both a lost bit and a
    // permission left behind would show. One fail_at value serves all three rounds: requests keep
    // failing once it is reached.
    for (uint32_t flags : {0u, 0xFFFFFFFFu & ~PNG_CTX_MALLOC_NULL_OK, 0x00040800u}) {
        ctx->flags = flags;
        void *p = reinterpret_cast<void *>(1);
        EXPECT_FALSE(raises(ctx, [&] { p = png_malloc_warn(ctx, 16); }));
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(ctx->flags, flags);
    }
    EXPECT_TRUE(cap.errors.empty());
    EXPECT_TRUE(cap.warnings.empty());
}

TEST_F(Memory, FreeIgnoresNullArguments) {
    long live = alloc.live;
    png_free(ctx, nullptr);
    // The block is not from the heap, so passing it on to a release function would be undefined
    // behaviour.
    png_free(nullptr, g_block);  // must not reach any release function
    png_free_default(ctx, nullptr);
    png_free_default(nullptr, g_block);
    EXPECT_EQ(alloc.live, live);
}

TEST(MemoryDefaults, SystemFunctionsWhenNoCallbacks) {
    Capture cap;
    png_struct *ctx = new_context(&cap);
    // Null callbacks select the system functions, yet the pointer is still stored and can be read
    // back.
    png_set_mem_fn(ctx, &cap, nullptr, nullptr);
    EXPECT_EQ(png_get_mem_ptr(ctx), &cap);
    void *p = png_malloc(ctx, 32);
    ASSERT_NE(p, nullptr);
    png_free(ctx, p);
    void *q = png_malloc_default(ctx, 32);
    ASSERT_NE(q, nullptr);
    png_free_default(ctx, q);
    // Both helpers return the destination, like the standard functions they wrap.
    EXPECT_EQ(png_memset_check(ctx, g_block, 7, 4), g_block);
    unsigned char src[4] = {1, 2, 3, 4};
    EXPECT_EQ(png_memcpy_check(ctx, g_block, src, 4), g_block);
    EXPECT_EQ(std::memcmp(g_block, src, 4), 0);
    free_context(ctx);
}

TEST(MemoryZlib, OverflowingRequestWarnsWithoutAllocating) {
    Capture cap;
    RecordingAlloc rec;
    png_struct *ctx = new_context(&cap);
    // Installed after the context exists, so its own memory did not come from the recorder. The
    // callbacks are taken out again before free_context, or recording_free would only count blocks
    // that need a real release.
    png_set_mem_fn(ctx, &rec, recording_malloc, recording_free);
    // 65536 * 65537 is 4295032832, which would wrap to 65536 in 32 bits and give zlib far too
    // small a block. The request is refused with a warning, and the allocator is not called.
    EXPECT_EQ(png_zalloc(ctx, 65536, 65537), nullptr);
    EXPECT_EQ(rec.calls, 0);
    ASSERT_EQ(cap.warnings.size(), 1u);
    EXPECT_EQ(cap.warnings[0], "Potential overflow in png_zalloc()");

    // The largest product that fits is passed on whole.
    EXPECT_EQ(png_zalloc(ctx, 65536, 65535), g_block);
    // 65536 * 65535 is 4294901760, still below 2^32, so the full size arrives.
    EXPECT_EQ(rec.last_size, 65536u * 65535u);
    png_zfree(ctx, g_block);
    EXPECT_EQ(rec.frees, 1);
    EXPECT_EQ(cap.warnings.size(), 1u);
    png_set_mem_fn(ctx, nullptr, nullptr, nullptr);
    free_context(ctx);
}

TEST_F(Memory, ZallocFailureGivesNullAndNoError) {
    alloc.fail_at = alloc.calls;
    ctx->flags = 0x00000A00u;
    void *p = reinterpret_cast<void *>(1);
    // zlib expects a null result on failure. An error raised here would jump out through zlib's
    // own frames, so the hook must return, with the flags word as it was.
    EXPECT_FALSE(raises(ctx, [&] { p = png_zalloc(ctx, 4, 4); }));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(ctx->flags, 0x00000A00u);
    EXPECT_TRUE(cap.errors.empty());
}

// zlib's own allocations are counted by the caller's allocator and all
// returned by inflateEnd; a failing allocator makes inflateInit report
// Z_MEM_ERROR instead of raising an error from inside zlib.
TEST_F(Memory, ZlibAllocatesThroughTheContext) {
    for (bool fail : {false, true}) {
        long before = alloc.live;
        // -1 matches no call and turns failing off; otherwise the first request made by zlib
        // fails.
        alloc.fail_at = fail ? alloc.calls : -1;
        z_stream zs;
        std::memset(&zs, 0, sizeof zs);
        zs.zalloc = png_zalloc;
        zs.zfree = png_zfree;
        zs.opaque = ctx;
        int rc = Z_OK;
        EXPECT_FALSE(raises(ctx, [&] {
            // zlib compares the version and structure size with its own before it allocates
            // anything.
            rc = lumora::z_inflateInit_(&zs, lumora::kZlibVersion, (int)sizeof(z_stream));
        }));
        if (fail) {
            EXPECT_EQ(rc, Z_MEM_ERROR);
        } else {
            ASSERT_EQ(rc, Z_OK);
            EXPECT_GT(alloc.live, before);
            lumora::z_inflateEnd(&zs);
        }
        // Holds for both rounds: a failed init must not leave a block behind either.
        EXPECT_EQ(alloc.live, before);
    }
    alloc.fail_at = -1;
    EXPECT_TRUE(cap.errors.empty());
}

// ---- record layer ---------------------------------------------------------

struct RecordCase {
    int kind;
    size_t size;  // 0: refused
};

// Lets GoogleTest print a readable parameter instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const RecordCase &c) {
    return os << "kind" << c.kind;
}

class RecordKinds : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordKinds, SizeAndZeroFill) {
    const RecordCase &c = GetParam();
    AllocCounter alloc;
    void *record = png_create_struct_2(c.kind, counting_malloc, &alloc);
    if (c.size == 0) {
        EXPECT_EQ(record, nullptr);
        // An unknown kind is refused before memory is requested, and the variant without callbacks
        // refuses it too.
        EXPECT_EQ(alloc.calls, 0) << "a refused kind must not reach the allocator";
        EXPECT_EQ(png_create_struct(c.kind), nullptr);
        return;
    }
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(alloc.calls, 1);
    const unsigned char *bytes = static_cast<const unsigned char *>(record);
    size_t nonzero = 0;
    // Counts nonzero bytes over the whole record, so a failure reports how many were left unset.
    for (size_t i = 0; i < c.size; ++i) nonzero += bytes[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    png_destroy_struct_2(record, counting_free, &alloc);
    EXPECT_EQ(alloc.live, 0);

    void *plain = png_create_struct(c.kind);
    ASSERT_NE(plain, nullptr);
    png_destroy_struct(plain);
}

// Only kinds 1 and 2 name a record; 0, 3 and -1 cover the values on either side and a negative
// one.
INSTANTIATE_TEST_SUITE_P(Kinds, RecordKinds,
                         ::testing::Values(RecordCase{1, sizeof(png_struct)},
                                           RecordCase{2, sizeof(png_info)}, RecordCase{0, 0},
                                           RecordCase{3, 0}, RecordCase{-1, 0}));

TEST(RecordLayer, CallbacksSeeTheGivenMemPtr) {
    RecordingAlloc rec;
    png_struct *ctx =
        static_cast<png_struct *>(png_create_struct_2(1, [](png_struct *c, uint32_t size) {
            auto *r = static_cast<RecordingAlloc *>(png_get_mem_ptr(c));
            r->mem_ptr_seen = r;
            r->last_size = size;
            return std::calloc(1, size);
        }, &rec));
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(rec.mem_ptr_seen, &rec);
    EXPECT_EQ(rec.last_size, sizeof(png_struct));
    // The stand-in context is not the record itself.
    EXPECT_EQ(ctx->mem_ptr, nullptr);

    rec.mem_ptr_seen = nullptr;
    // Here too the callback's context is separate from the block being released, so freeing the
    // block does not pull the context away from under it.
    png_destroy_struct_2(ctx, [](png_struct *c, void *p) {
        auto *r = static_cast<RecordingAlloc *>(png_get_mem_ptr(c));
        r->mem_ptr_seen = r;
        std::free(p);
    }, &rec);
    EXPECT_EQ(rec.mem_ptr_seen, &rec);
    // A null record returns before the callback, so the free count stays 0.
    png_destroy_struct_2(nullptr, recording_free, &rec);
    EXPECT_EQ(rec.frees, 0);
}

TEST(RecordLayer, FailingAllocatorGivesNull) {
    AllocCounter alloc;
    // Zero is the first call, so both creations fail and must return null; with no context yet,
    // there is nothing to raise an error on.
    alloc.fail_at = 0;
    EXPECT_EQ(png_create_struct_2(1, counting_malloc, &alloc), nullptr);
    EXPECT_EQ(png_create_struct_2(2, counting_malloc, &alloc), nullptr);
    EXPECT_EQ(alloc.live, 0);
}

}  // namespace
