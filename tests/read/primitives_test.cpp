// Chunk input primitives: integers, CRC checks under every policy, skipping
// in compression-buffer pieces, chunk type letters, inflating payloads.
#include "tests/read/stream.h"

#include <cstdlib>
#include <cstring>
#include <map>

using namespace lumora_test;

namespace {

// The two 31-bit samples sit on either side of the limit: 0x7FFFFFFF is accepted as 2147483647,
// and 0x80000000, one higher, has to raise. The same top-bit pattern is legal for the signed
// reader, which gives INT32_MIN.
TEST(Integers, BigEndianReaders) {
    const unsigned char max31[] = {0x7F, 0xFF, 0xFF, 0xFF};
    const unsigned char top[] = {0x80, 0x00, 0x00, 0x00};
    const unsigned char minus2[] = {0xFF, 0xFF, 0xFF, 0xFE};
    const unsigned char min32[] = {0x80, 0x00, 0x00, 0x00};
    EXPECT_EQ(png_get_uint_32(minus2), 0xFFFFFFFEu);
    EXPECT_EQ(png_get_int_32(minus2), -2);
    EXPECT_EQ(png_get_int_32(min32), INT32_MIN);
    // Starting two bytes in reads FF FE, so the 16-bit result is 0xFFFE.
    EXPECT_EQ(png_get_uint_16(minus2 + 2), 0xFFFE);

    Capture cap;
    png_struct *ctx = new_context(&cap);
    EXPECT_EQ(png_get_uint_31(ctx, max31), 2147483647u);
    EXPECT_TRUE(raises(ctx, [&] { png_get_uint_31(ctx, top); }));
    EXPECT_EQ(cap.errors, std::vector<std::string>{"PNG unsigned integer out of range."});
    free_context(ctx);
}

// What a wrong CRC leads to under each policy pair.
struct CrcCase {
    int critical_policy;
    int ancillary_policy;
    const char *type;
    int result;           // png_crc_finish's result when it returns
    const char *warning;  // or null
    const char *error;    // or null
};

class CrcPolicy : public ::testing::TestWithParam<CrcCase> {};

// Runs each policy row twice, first with a damaged CRC and then with an intact one. The intact
// pass must give 0 with no error or warning, whatever the policies are.
TEST_P(CrcPolicy, WrongCrc) {
    const CrcCase &c = GetParam();
    for (bool wrong : {true, false}) {
        Bytes body = chunk_body(c.type, bytes_of("data"));
        // The last byte of the body belongs to the stored CRC, so flipping one bit there leaves
        // the data intact and still guarantees a mismatch.
        if (wrong) body.back() ^= 1;
        Session s(body);
        png_set_crc_action(s.ctx, c.critical_policy, c.ancillary_policy);
        // Five bytes take the terminating NUL along with the four letters.
        std::memcpy(s.ctx->chunk_name, c.type, 5);
        png_reset_crc(s.ctx);
        // A PNG CRC covers the type as well as the data. The body starts after the type, so the
        // type is fed in by hand; without it even the intact pass would mismatch.
        png_calculate_crc(s.ctx, reinterpret_cast<const unsigned char *>(c.type), 4);
        // Neither 0 nor 1, so a result that was never assigned cannot pass for a real one.
        int result = -1;
        bool raised = raises(s.ctx, [&] { result = png_crc_finish(s.ctx, 4); });
        if (!wrong) {
            EXPECT_FALSE(raised);
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(s.cap.warnings.empty());
            continue;
        }
        // In rows that name an error, c.result is only a filler, because png_crc_finish does not
        // return there.
        if (c.error != nullptr) {
            EXPECT_TRUE(raised);
            EXPECT_EQ(s.cap.errors, std::vector<std::string>{c.error});
        } else {
            EXPECT_FALSE(raised);
            EXPECT_EQ(result, c.result);
        }
        std::vector<std::string> warnings;
        if (c.warning != nullptr) warnings.push_back(c.warning);
        EXPECT_EQ(s.cap.warnings, warnings);
        // Holds for the raising rows too: the 4 data bytes and the 4 CRC bytes have been read
        // before the policy is applied.
        EXPECT_EQ(s.source.pos, body.size());
    }
}

// Among the rows that return, a result of 1 goes with a warning and 0 with silence. Whether a
// chunk is critical follows from the case of its first letter, so IHDR, PLTE and IDAT take the
// first policy and tEXt and zTXt the second.
INSTANTIATE_TEST_SUITE_P(
    Policies, CrcPolicy,
    ::testing::Values(
        CrcCase{PNG_CRC_POLICY_DEFAULT, PNG_CRC_POLICY_DEFAULT, "IHDR", 0, nullptr, "IHDR: CRC error"},
        CrcCase{PNG_CRC_POLICY_DEFAULT, PNG_CRC_POLICY_DEFAULT, "tEXt", 1, "tEXt: CRC error", nullptr},
        CrcCase{PNG_CRC_POLICY_ACCEPT, PNG_CRC_POLICY_DEFAULT, "PLTE", 1, "PLTE: CRC error", nullptr},
        CrcCase{PNG_CRC_POLICY_IGNORE, PNG_CRC_POLICY_DEFAULT, "PLTE", 0, nullptr, nullptr},
        CrcCase{PNG_CRC_POLICY_DEFAULT, PNG_CRC_POLICY_FATAL, "tEXt", 0, nullptr, "tEXt: CRC error"},
        CrcCase{PNG_CRC_POLICY_DEFAULT, PNG_CRC_POLICY_ACCEPT, "tEXt", 1, "tEXt: CRC error", nullptr},
        CrcCase{PNG_CRC_POLICY_DEFAULT, PNG_CRC_POLICY_IGNORE, "tEXt", 0, nullptr, nullptr},
        // The ancillary policy leaves critical chunks alone and vice versa.
        CrcCase{PNG_CRC_POLICY_DEFAULT, PNG_CRC_POLICY_IGNORE, "IDAT", 0, nullptr, "IDAT: CRC error"},
        CrcCase{PNG_CRC_POLICY_IGNORE, PNG_CRC_POLICY_DEFAULT, "zTXt", 1, "zTXt: CRC error", nullptr}));

TEST(CrcAction, PolicyBits) {
    constexpr uint32_t kAU = PNG_CTX_CRC_ANCILLARY_USE, kAN = PNG_CTX_CRC_ANCILLARY_NOWARN;
    constexpr uint32_t kCU = PNG_CTX_CRC_CRITICAL_USE, kCI = PNG_CTX_CRC_CRITICAL_IGNORE;
    // The before bits are chosen so that merely adding bits is not enough. ACCEPT, for instance,
    // starts from kCI | kAN and must end at kCU | kAU with the old bits gone. The last row shows
    // that values outside the named policies clear the bits like a default, without a warning.
    struct Case {
        int critical, ancillary;
        uint32_t before, after;
        bool warns;
    } cases[] = {
        {PNG_CRC_POLICY_ACCEPT, PNG_CRC_POLICY_ACCEPT, kCI | kAN, kCU | kAU, false},
        {PNG_CRC_POLICY_IGNORE, PNG_CRC_POLICY_IGNORE, 0, kCU | kCI | kAU | kAN, false},
        {PNG_CRC_POLICY_DROP, PNG_CRC_POLICY_DROP, kCU | kAU, 0, true},
        {PNG_CRC_POLICY_FATAL, PNG_CRC_POLICY_FATAL, kCU | kAU, kAN, false},
        {PNG_CRC_POLICY_UNCHANGED, PNG_CRC_POLICY_UNCHANGED, kCI | kAU, kCI | kAU, false},
        {9, -1, kCU | kCI | kAU | kAN, 0, false},
    };
    for (const auto &c : cases) {
        Capture cap;
        png_struct *ctx = new_context(&cap);
        ctx->flags |= c.before;
        png_set_crc_action(ctx, c.critical, c.ancillary);
        // Masked to the four CRC bits, since the context may carry other flags.
        EXPECT_EQ(ctx->flags & (kAU | kAN | kCU | kCI), c.after)
            << c.critical << "/" << c.ancillary;
        EXPECT_EQ(cap.warnings.size(), c.warns ? 1u : 0u);
        if (c.warns) {
            EXPECT_EQ(cap.warnings[0], "Can't discard critical data on CRC error.");
        }
        free_context(ctx);
    }
}

// Reads handed to the callback, by length.
std::vector<size_t> g_reads;
// Logs the length before passing the read on, because source_read may raise and not come back.
void logging_read(png_struct *ctx, unsigned char *out, size_t length) {
    g_reads.push_back(length);
    source_read(ctx, out, length);
}

TEST(CrcFinish, SkipsInCompressionBufferPieces) {
    // Expected reads, CRC last: 8192 gives 8192, 4; 8193 gives 8192, 1, 4; 20000 gives 8192, 8192,
    // 3616, 4; and 0 gives just the 4.
    for (uint32_t skip : {8192u, 8193u, 20000u, 0u}) {
        Bytes body = chunk_body("prVt", Bytes(skip, 7));
        Session s(body);
        // Replaces the callback but keeps the session's Source as its pointer, which source_read
        // needs when logging_read forwards to it.
        png_set_read_fn(s.ctx, &s.source, logging_read);
        std::memcpy(s.ctx->chunk_name, "prVt", 5);
        png_reset_crc(s.ctx);
        png_calculate_crc(s.ctx, reinterpret_cast<const unsigned char *>("prVt"), 4);
        // The log is global and still holds the previous round's reads.
        g_reads.clear();
        EXPECT_EQ(png_crc_finish(s.ctx, skip), 0);
        // Exactly one buffer is one piece; more starts with full buffers.
        std::vector<size_t> expected;
        uint32_t left = skip;
        // The comparison is strict so that a remainder of exactly 8192 is left for the final push
        // instead of being followed by an empty piece.
        for (; left > 8192; left -= 8192) expected.push_back(8192);
        if (left != 0) expected.push_back(left);
        expected.push_back(4);  // the stored CRC
        EXPECT_EQ(g_reads, expected) << "skip " << skip;
    }
}

// The bad bytes include the direct neighbours of both letter ranges: @ (40) and [ (5B) around A to
// Z, and ` (60) and { (7B) around a to z. The message shows the offending byte as bracketed hex
// and the letters as they are.
TEST(ChunkName, OnlyLettersPass) {
    struct Case {
        const char *name;
        const char *error;
    } cases[] = {
        {"abcD", nullptr}, {"ZzAa", nullptr},          {"ab_d", "ab[5F]d: invalid chunk type"},
        {"ab1d", "ab[31]d: invalid chunk type"},        {"[abc", "[5B]abc: invalid chunk type"},
        {"`abc", "[60]abc: invalid chunk type"},        {"abc@", "abc[40]: invalid chunk type"},
        {"abc{", "abc[7B]: invalid chunk type"},
    };
    for (const auto &c : cases) {
        Capture cap;
        png_struct *ctx = new_context(&cap);
        std::memcpy(ctx->chunk_name, c.name, 5);
        bool raised = raises(ctx, [&] {
            png_check_chunk_name(ctx, reinterpret_cast<const unsigned char *>(c.name));
        });
        EXPECT_EQ(raised, c.error != nullptr) << c.name;
        if (c.error != nullptr) {
            EXPECT_EQ(cap.errors, std::vector<std::string>{c.error});
        }
        free_context(ctx);
    }
}

// An allocator that remembers the size of every live block.
struct SizedAlloc {
    // Maps a block's address to the size that was asked for. An empty map means that everything
    // allocated has been freed.
    std::map<void *, uint32_t> live;
};
void *sized_malloc(png_struct *ctx, uint32_t size) {
    void *p = std::malloc(size);
    static_cast<SizedAlloc *>(png_get_mem_ptr(ctx))->live[p] = size;
    return p;
}
void sized_free(png_struct *ctx, void *p) {
    if (p == nullptr) return;
    // Erased before the block is freed, while the pointer value is still valid to use as a key.
    static_cast<SizedAlloc *>(png_get_mem_ptr(ctx))->live.erase(p);
    std::free(p);
}

// The cut takes the 4-byte Adler-32 trailer and the last 4 bytes of deflate data, so the inflater
// runs out of input before it sees the end of the stream.
Bytes truncated_payload() {
    Bytes z = zlib_compress(Bytes(5000, 'a'));
    z.resize(z.size() - 8);
    return z;
}

// png_decompress_chunk on a keyword prefix and a payload; the chunk data is
// a png_malloc'd copy, as the handlers give it.
class Decompress : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = png_create_read_struct_2(PNG_LUMORA_VER_STRING, &cap, capture_error, capture_warning,
                                       &sized, sized_malloc, sized_free);
        ASSERT_NE(ctx, nullptr);
        std::memcpy(ctx->chunk_name, "zTXt", 5);
    }
    // Destroying the context first releases its own blocks, so whatever is left in the map is
    // chunk data or a result that nobody freed.
    void TearDown() override {
        png_destroy_read_struct(&ctx, nullptr, nullptr);
        EXPECT_TRUE(sized.live.empty());
    }
    // Allocates one byte more than the data for a closing NUL. That byte is not counted in the
    // size run passes on.
    char *chunk(const Bytes &data) {
        char *p = static_cast<char *>(png_malloc(ctx, static_cast<uint32_t>(data.size() + 1)));
        std::memcpy(p, data.data(), data.size());
        p[data.size()] = '\0';
        return p;
    }
    // Runs png_decompress_chunk on "key\0\0" + payload.
    std::string run(const Bytes &payload, int type = 0) {
        // The explicit length of 5 keeps both NULs; built from the bare literal, the string would
        // stop after "key".
        Bytes data = cat({bytes_of(std::string("key\0\0", 5)), payload});
        char *in = chunk(data);
        uint32_t length = 0;
        // Hands the block over: run never frees `in` itself. When null comes back, the check in
        // TearDown proves that the callee released it.
        char *out = png_decompress_chunk(ctx, type, in, static_cast<uint32_t>(data.size()), 5, &length);
        if (out == nullptr) {
            EXPECT_EQ(length, 0u);
            return "(null)";
        }
        EXPECT_EQ(std::memcmp(out, "key\0", 4), 0);
        EXPECT_EQ(out[length], '\0');
        // The exact size is checked just for clean runs. Warnings accumulate in cap, so once a
        // test has provoked one, later runs skip this check until the list is cleared.
        if (type == 0 && cap.warnings.empty()) {
            EXPECT_EQ(sized.live[out], length + 1) << "the result is exactly prefix + text + 1";
        }
        // An unknown type gives back the very block that was passed in, cut short instead of
        // copied.
        if (type != 0) {
            EXPECT_EQ(out, in);
        }
        // A result holding the prefix alone has length 5 and yields an empty text.
        std::string text(out + 5, length - 5);
        png_free(ctx, out);
        return text;
    }
    Capture cap;
    SizedAlloc sized;
    png_struct *ctx = nullptr;
};

TEST_F(Decompress, UnknownTypeLeavesTheDataCutAtThePrefix) {
    EXPECT_EQ(run(bytes_of("payload"), 1), "");
    EXPECT_EQ(cap.warnings, std::vector<std::string>{"Unknown zTXt compression type 1"});
}

TEST_F(Decompress, LargeTextsArriveWholeInAnExactBuffer) {
    for (size_t n : {size_t{1}, size_t{8191}, size_t{8192}, size_t{8193}, size_t{100000},
                     size_t{3} << 20}) {
        Bytes text(n);
        // The i / 13 term shifts the 26-letter cycle as it goes, so a window that is lost,
        // repeated or misplaced changes the text. Index 0 gives 'a', 1 gives 'h' and 13 gives 'o'.
        for (size_t i = 0; i < n; ++i) text[i] = static_cast<unsigned char>('a' + (i * 7 + i / 13) % 26);
        EXPECT_EQ(run(zlib_compress(text)), std::string(text.begin(), text.end())) << n;
    }
    // Highly compressible data: a few input bytes fill many windows.
    EXPECT_EQ(run(zlib_compress(Bytes(5u << 20, 'z'))), std::string(5u << 20, 'z'));
    // Also confirms that the exact-size check in run was active for every text above.
    EXPECT_TRUE(cap.warnings.empty());
}

// 78 9C is a valid zlib header, and the FF after it selects the reserved block type. 78 00 fails
// the header check, as 0x7800 is not a multiple of 31. An empty payload counts as incomplete, not
// as damaged.
TEST_F(Decompress, DamagedPayloadsYieldThePrefixAlone) {
    struct Case {
        Bytes payload;
        std::vector<std::string> warnings;
    } cases[] = {
        {truncated_payload(), {"Incomplete compressed datastream in zTXt chunk"}},
        {{0x78, 0x9c, 0xff, 0xff}, {"invalid block type", "Data error in compressed datastream in zTXt chunk"}},
        {{0x78, 0x00}, {"incorrect header check", "Data error in compressed datastream in zTXt chunk"}},
        {{}, {"Incomplete compressed datastream in zTXt chunk"}},
    };
    for (const Case &c : cases) {
        cap.warnings.clear();
        EXPECT_EQ(run(c.payload), "");
        EXPECT_EQ(cap.warnings, c.warnings);
    }
}

TEST_F(Decompress, OverTheLimitGivesNullAndFreesTheChunkData) {
    png_set_chunk_limits(ctx, 1000, 0, 0);
    EXPECT_EQ(run(zlib_compress(Bytes(995, 'a'))), std::string(995, 'a'));  // 5 + 995
    // One byte more makes 1001 with the prefix, which shows that the limit is inclusive and counts
    // the prefix.
    EXPECT_EQ(run(zlib_compress(Bytes(996, 'a'))), "(null)");
    EXPECT_EQ(cap.warnings, std::vector<std::string>{"zTXt: chunk data over the limit; skipped"});
    // The stream is left ready for the next payload.
    EXPECT_EQ(run(zlib_compress(bytes_of("next"))), "next");
}

}  // namespace
