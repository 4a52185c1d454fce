// Hostile input: declared lengths far beyond the file, inflation bombs,
// floods of text chunks, errors in every place a buffer is held.  Nothing
// may be allocated out of proportion, and nothing may leak.
#include "tests/read/stream.h"

#include <zlib.h>

using namespace lumora_test;

namespace {

// Each test puts the chunk type in front of this and compares the whole warning list, so an extra,
// missing or reordered warning fails as well.
const std::string kOverLimit = ": chunk data over the limit; skipped";

// An allocator that also remembers the largest request.
struct Watch {
    long live = 0;
    uint32_t largest = 0;
};
void *watch_malloc(png_struct *ctx, uint32_t size) {
    auto *w = static_cast<Watch *>(png_get_mem_ptr(ctx));
    // Noted before malloc is tried, so an outsized request shows up even when malloc refuses it.
    if (size > w->largest) w->largest = size;
    void *p = std::malloc(size);
    if (p != nullptr) ++w->live;
    return p;
}
void watch_free(png_struct *ctx, void *p) {
    // A null was never counted in watch_malloc, so counting it here would push live below the real
    // number of blocks.
    if (p == nullptr) return;
    --static_cast<Watch *>(png_get_mem_ptr(ctx))->live;
    std::free(p);
}

// A session on the watching allocator.
struct Watched {
    // The context is made in the body because it takes the addresses of cap and watch, which are
    // fully built by then although they are declared further down.
    explicit Watched(const Bytes &input) {
        ctx = png_create_read_struct_2(PNG_LUMORA_VER_STRING, &cap, capture_error, capture_warning,
                                       &watch, watch_malloc, watch_free);
        info = png_create_info_struct(ctx);
        // Only the address is kept, so the bytes have to outlive this object.
        source.data = &input;
        png_set_read_fn(ctx, &source, source_read);
    }
    // Every test that uses Watched gets its leak check here. The destroy call comes first because
    // it gives blocks back through watch_free, and watch is still alive while this body runs.
    ~Watched() {
        png_destroy_read_struct(&ctx, &info, nullptr);
        EXPECT_EQ(watch.live, 0) << "blocks left allocated";
    }
    // True when png_read_info returned without raising an error; warnings do not matter.
    bool read_info() {
        return !raises(ctx, [&] { png_read_info(ctx, info); });
    }
    Capture cap;
    Watch watch;
    Source source;
    png_struct *ctx = nullptr;
    png_info *info = nullptr;
};

// Deflates `total` zero bytes without holding them all.
Bytes zeros_compressed(size_t total) {
    z_stream z{};
    deflateInit(&z, 9);
    Bytes out;
    Bytes block(1 << 16, 0);
    unsigned char buf[1 << 16];
    size_t left = total;
    int flush = Z_NO_FLUSH;
    do {
        size_t n = left < block.size() ? left : block.size();
        left -= n;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = block.data();
        z.avail_in = static_cast<uInt>(n);
        // A completely filled buffer may mean that deflate has more to give, so it is called again
        // until it leaves room. Moving on earlier would overwrite next_in with input still
        // pending.
        do {
            z.next_out = buf;
            z.avail_out = sizeof buf;
            deflate(&z, flush);
            out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

// 0x7FFFFFF0 is just under the largest length PNG permits, 0x7FFFFFFF, so the chunk is turned down
// for its size and not for a malformed length. Only 13 bytes of data are really there.
TEST(Hostile, HugeDeclaredLengthsAllocateNothing) {
    struct Case {
        const char *type;
        int keep;  // keep setting for unknown chunks, -1 none
    } cases[] = {{"tEXt", -1}, {"zTXt", -1}, {"iCCP", -1}, {"sPLT", -1},
                 {"pCAL", -1}, {"sCAL", -1}, {"prVt", PNG_CHUNK_KEEP_IF_SAFE}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        Bytes file = Stream()
                         .signature()
                         .ihdr(1, 1, 8, 0)
                         .chunk_declared(c.type, 0x7FFFFFF0u, bytes_of("a little data"))
                         .bytes();
        Watched w(file);
        if (c.keep >= 0) png_set_keep_unknown_chunks(w.ctx, c.keep, nullptr, 0);
        // Taken after setup, whose own requests already count. A buffer sized from the declared
        // length would raise the mark.
        uint32_t before = w.watch.largest;
        EXPECT_FALSE(w.read_info());
        EXPECT_EQ(w.cap.warnings, std::vector<std::string>{c.type + kOverLimit});
        EXPECT_EQ(w.cap.errors, std::vector<std::string>{"Read Error"});  // the skip runs out
        EXPECT_EQ(w.watch.largest, before) << "nothing allocated for the chunk";
    }
}

TEST(Hostile, CallbackChunksOverTheLimitAreNotHandedOut) {
    Bytes file = Stream()
                     .signature()
                     .ihdr(1, 1, 8, 0)
                     .chunk("prVt", Bytes(2000, 1))
                     .chunk("prVu", Bytes(10, 1))
                     .idat()
                     .bytes();
    Watched w(file);
    // A lambda that captures nothing is needed for the plain function pointer, so the counter has
    // to be static, and it is reset in case the test runs more than once in a process.
    static int calls;
    calls = 0;
    png_set_read_user_chunk_fn(w.ctx, nullptr, [](png_struct *, png_unknown_record *) {
        ++calls;
        return 1;
    });
    // The limits are per chunk, in total and by count, with 0 for none. The 2000 bytes of prVt
    // exceed 1000, the 10 of prVu do not.
    png_set_chunk_limits(w.ctx, 1000, 0, 0);
    EXPECT_TRUE(w.read_info());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(w.cap.warnings, std::vector<std::string>{"prVt" + kOverLimit});
}

TEST(Hostile, InflationBombsStopAtThePerChunkCap) {
    // Deflate shrinks zeros about a thousandfold, so the chunk itself is only some 65 KB and
    // passes; the cap has to act while inflating.
    Bytes bomb = zeros_compressed(64u << 20);
    for (const char *type : {"zTXt", "iCCP"}) {
        SCOPED_TRACE(type);
        // A keyword, its terminator and compression method 0. The explicit length 3 keeps the zero
        // bytes, which would otherwise end the string.
        Bytes data = cat({bytes_of(std::string("k\0\0", 3)), bomb});
        Bytes file = Stream().signature().ihdr(1, 1, 8, 0).chunk(type, data).idat().bytes();
        Watched w(file);
        // Going over the limit costs the chunk and a warning, not the whole read.
        EXPECT_TRUE(w.read_info());
        EXPECT_EQ(w.cap.warnings, std::vector<std::string>{type + kOverLimit});
        EXPECT_LE(w.watch.largest, (8u << 20) + 1);
        EXPECT_EQ(w.info->text_count, 0);
        EXPECT_FALSE(w.info->valid & PNG_VALID_iCCP);
    }
}

TEST(Hostile, TotalCapCountsEveryKeptChunk) {
    Stream s;
    s.signature().ihdr(1, 1, 8, 0);
    Bytes big = zlib_compress(Bytes(100000, 'x'));
    for (int i = 0; i < 3; ++i) s.chunk("zTXt", cat({bytes_of(std::string("k\0\0", 3)), big}));
    s.chunk("tEXt", cat({bytes_of(std::string("k\0", 2)), Bytes(60000, 'y')}));
    s.chunk("tEXt", cat({bytes_of(std::string("k\0", 2)), Bytes(10000, 'y')}));
    s.idat();
    Watched w(s.bytes());
    // No single chunk reaches 200000, so only the total rejects. Leaving keywords aside: 100000
    // and 200000 fit, 300000 and 260000 do not, 210000 does. A skipped chunk must not use up the
    // total, or the last text would fail.
    png_set_chunk_limits(w.ctx, 200000, 250000, 0);
    EXPECT_TRUE(w.read_info());
    // Two inflated texts fit; the third would pass the total, as would the
    // 60000-byte plain text; the small one still fits.
    EXPECT_EQ(w.cap.warnings,
              (std::vector<std::string>{"zTXt" + kOverLimit, "tEXt" + kOverLimit}));
    EXPECT_EQ(w.info->text_count, 3);
}

TEST(Hostile, AHundredThousandTextChunks) {
    Stream s;
    s.signature().ihdr(1, 1, 8, 0);
    Bytes text = bytes_of(std::string("Key\0value", 9));
    for (int i = 0; i < 100000; ++i) s.chunk("tEXt", text);
    s.idat();
    Session session(s.bytes());
    EXPECT_TRUE(session.read_info());
    // No limits are set here, so this pins the default count of 1000; the other 99000 chunks each
    // give a warning.
    EXPECT_EQ(session.info->text_count, 1000);
    // ASSERT, because front() on an empty vector is undefined.
    ASSERT_EQ(session.cap.warnings.size(), 99000u);
    EXPECT_EQ(session.cap.warnings.front(), "tEXt" + kOverLimit);
}

TEST(Hostile, CountCapCoversTextSuggestedPalettesAndUnknownChunks) {
    Stream s;
    s.signature().ihdr(1, 1, 8, 0);
    for (int i = 0; i < 4; ++i) {
        s.chunk("tEXt", bytes_of(std::string("k\0v", 3)));
        // Name, terminator and sample depth 8, then one 6-byte entry: four one-byte samples and a
        // two-byte frequency.
        s.chunk("sPLT", cat({bytes_of(std::string("p\0\x08", 3)), Bytes(6, 1)}));
        s.chunk("prVt", {1});
    }
    s.idat();
    Session session(s.bytes());
    png_set_keep_unknown_chunks(session.ctx, PNG_CHUNK_KEEP_IF_SAFE, nullptr, 0);
    // Of 12 chunks the first five stay: two tEXt, two sPLT and one prVt. The other seven warn.
    png_set_chunk_limits(session.ctx, 0, 0, 5);
    EXPECT_TRUE(session.read_info());
    EXPECT_EQ(session.info->text_count + session.info->splt_palette_count +
                  session.info->unknown_chunk_count,
              5u);
    EXPECT_EQ(session.cap.warnings.size(), 7u);

    // What the application stores itself is not limited.
    png_text_entry entry{PNG_TEXT_PLAIN, const_cast<char *>("mine"), const_cast<char *>("x"), 1};
    png_set_text(session.ctx, session.info, &entry, 1);
    // Two texts came from the file, and the third goes in although the count is already full.
    EXPECT_EQ(session.info->text_count, 3);
}

TEST(Hostile, NoLimitsWhenSetToZero) {
    Stream s;
    s.signature().ihdr(1, 1, 8, 0);
    // One more than the default count allows.
    for (int i = 0; i < 1001; ++i) s.chunk("tEXt", bytes_of(std::string("k\0v", 3)));
    s.idat();
    Session session(s.bytes());
    png_set_chunk_limits(session.ctx, 0, 0, 0);
    // Nonzero at the start, so the zeros must come from the getter.
    uint32_t a = 1, b = 1, c = 1;
    png_get_chunk_limits(session.ctx, &a, &b, &c);
    EXPECT_EQ(a + b + c, 0u);
    EXPECT_TRUE(session.read_info());
    EXPECT_EQ(session.info->text_count, 1001);
    EXPECT_TRUE(session.cap.warnings.empty());
}

TEST(Hostile, RichFileReadsWhole) {
    Bytes file = rich_file();
    Session s(file);
    png_set_keep_unknown_chunks(s.ctx, PNG_CHUNK_KEEP_IF_SAFE, nullptr, 0);
    ASSERT_TRUE(s.read_info()) << s.messages();
    EXPECT_EQ(s.info->text_count, 3);
    EXPECT_EQ(s.info->unknown_chunk_count, 1u);
    EXPECT_EQ(s.info->splt_palette_count, 1u);
    constexpr uint32_t kAll = PNG_VALID_gAMA | PNG_VALID_iCCP | PNG_VALID_sBIT | PNG_VALID_PLTE |
                              PNG_VALID_tRNS | PNG_VALID_bKGD | PNG_VALID_hIST | PNG_VALID_pCAL |
                              PNG_VALID_sCAL | PNG_VALID_pHYs | PNG_VALID_tIME | PNG_VALID_sPLT;
    // Masked, so that further valid bits do not matter but each listed one must be set.
    EXPECT_EQ(s.info->valid & kAll, kAll);
    EXPECT_EQ(s.cap.warnings,
              (std::vector<std::string>{"invalid block type",
                                        "Data error in compressed datastream in zTXt chunk"}));
}

TEST(Hostile, EveryAllocationFailingInTurnLeaksNothing) {
    Bytes file = rich_file();
    bool completed = false;
    long runs = 0;
    for (long n = 0; !completed && n < 400; ++n) {
        SCOPED_TRACE("failing allocation " + std::to_string(n));
        Session s(file);
        png_set_keep_unknown_chunks(s.ctx, PNG_CHUNK_KEEP_IF_SAFE, nullptr, 0);
        // Counted from the allocations the session has already made, so that setup succeeds and n
        // = 0 aims at the start of the read.
        s.alloc.fail_at = s.alloc.calls + n;
        // Later requests succeed again, which lets the read carry on past a failure it can
        // tolerate.
        s.alloc.fail_once = true;
        bool ok = s.read_info();
        ++runs;
        // Done once the read needs fewer allocations than the one failed.
        if (ok && s.alloc.calls <= s.alloc.fail_at) completed = true;
    }
    EXPECT_TRUE(completed);
    // Guards against a loop that ends early without having failed much.
    EXPECT_GT(runs, 20);
}

// A warning callback that leaves by an error at the n-th warning.
struct Leaving {
    Capture cap;
    int countdown;
};
void leaving_warning(png_struct *ctx, const char *msg) {
    auto *l = static_cast<Leaving *>(png_get_error_ptr(ctx));
    // Recorded before leaving, so the list includes the warning that jumps out.
    l->cap.warnings.emplace_back(msg);
    // Equals zero just once; after that the countdown is negative and warnings are only recorded.
    if (--l->countdown == 0) png_error(ctx, "left from a warning");
}
void leaving_error(png_struct *ctx, const char *msg) {
    static_cast<Leaving *>(png_get_error_ptr(ctx))->cap.errors.emplace_back(msg);
    // longjmp runs no destructors, so the message is stored in a finished statement before the
    // jump.
    longjmp(png_jmpbuf(ctx), 1);
}

TEST(Hostile, LeavingFromAnyWarningLeaksNothing) {
    Bytes file = rich_file();
    // The rich file gives two warnings, so 1 and 2 leave midway while 3 and 4 read to the end.
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE("leaving at warning " + std::to_string(n));
        Leaving l;
        l.countdown = n;
        AllocCounter alloc;
        png_struct *ctx = png_create_read_struct_2(PNG_LUMORA_VER_STRING, &l, leaving_error,
                                                   leaving_warning, &alloc, counting_malloc,
                                                   counting_free);
        png_info *info = png_create_info_struct(ctx);
        Source src{&file, 0};
        png_set_read_fn(ctx, &src, source_read);
        png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_IF_SAFE, nullptr, 0);
        bool raised = raises(ctx, [&] { png_read_info(ctx, info); });
        EXPECT_EQ(raised, l.cap.warnings.size() >= static_cast<size_t>(n));
        // Has to come before the check, as the context and info are themselves counted blocks.
        png_destroy_read_struct(&ctx, &info, nullptr);
        EXPECT_EQ(alloc.live, 0);
    }
}

TEST(Hostile, LeavingFromTheChunkCallbackLeaksNothing) {
    Bytes file = rich_file();
    Session s(file);
    // The return type is spelled out because the body has no return statement; it would be deduced
    // as void and not fit the callback type.
    png_set_read_user_chunk_fn(s.ctx, nullptr, [](png_struct *ctx, png_unknown_record *) -> int {
        png_error(ctx, "callback refuses");
    });
    EXPECT_FALSE(s.read_info());
    EXPECT_EQ(s.cap.errors, std::vector<std::string>{"callback refuses"});
}

}  // namespace
