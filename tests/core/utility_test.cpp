/*
 * Checks small services of the library: version strings, signature comparison, the running CRC,
 * time formatting, the list of chunks to keep as unknown, and resetting the decompressor.
 * Table-driven cases hold input and expected result, with a print operator so that failures are
 * readable. Several tests write context fields directly to set up a state, such as the chunk name
 * and flags that decide whether a CRC is computed. Where such a field points at a test's own data,
 * it is put back before the context is freed.
 */
#include "core/priv.h"
#include "tests/common/fixture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace lumora_test;

namespace {

// ---- version identity and exported constants -------------------------------

TEST(Version, IdentityStrings) {
    // The number packs 1.2.12 as 1 * 10000 + 2 * 100 + 12.
    EXPECT_EQ(png_access_version_number(), 10212u);
    EXPECT_STREQ(png_lumora_ver, "1.2.12");
    EXPECT_STREQ(PNG_LUMORA_VER_STRING, png_lumora_ver);
    // Compares pointers, not text: both getters return the exported string itself, and accept a
    // null context.
    EXPECT_EQ(png_get_lumora_ver(nullptr), png_lumora_ver);
    EXPECT_EQ(png_get_header_ver(nullptr), png_lumora_ver);
    EXPECT_STREQ(png_get_header_version(nullptr),
                 " lumora version 1.2.12 - June 27, 2006 (header)\n");
}

TEST(Version, CopyrightNotice) {
    std::string c = png_get_copyright(nullptr);
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c[0], '\n');
    // The notice opens with a newline, so the search starts at index 1 and finds the end of the
    // product line.
    size_t first = c.find('\n', 1);
    ASSERT_NE(first, std::string::npos);
    std::string product = c.substr(1, first - 1);
    for (const char *word : {"lumora", "1.2.12", "June 27, 2006"}) {
        EXPECT_NE(product.find(word), std::string::npos) << word;
    }
    std::string rest = c.substr(first + 1);
    int lines = 0;
    // Each hit is stepped over by ++p before the next search. Together with the check on the last
    // character, this means exactly three complete lines follow the product line.
    for (size_t p = 0; (p = rest.find('\n', p)) != std::string::npos; ++p) ++lines;
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(rest.back(), '\n');
}

TEST(Constants, SignatureAndChunkNames) {
    const unsigned char sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    EXPECT_EQ(std::memcmp(png_sig, sig, 8), 0);
    struct Name {
        const char *constant;
        const char *text;
    } names[] = {{png_IHDR, "IHDR"}, {png_IDAT, "IDAT"}, {png_IEND, "IEND"}, {png_PLTE, "PLTE"},
                 {png_bKGD, "bKGD"}, {png_cHRM, "cHRM"}, {png_gAMA, "gAMA"}, {png_hIST, "hIST"},
                 {png_iCCP, "iCCP"}, {png_iTXt, "iTXt"}, {png_oFFs, "oFFs"}, {png_pCAL, "pCAL"},
                 {png_sCAL, "sCAL"}, {png_pHYs, "pHYs"}, {png_sBIT, "sBIT"}, {png_sPLT, "sPLT"},
                 {png_sRGB, "sRGB"}, {png_tEXt, "tEXt"}, {png_tIME, "tIME"}, {png_tRNS, "tRNS"},
                 {png_zTXt, "zTXt"}};
    // Five bytes include the terminator, so a constant with trailing characters would fail.
    for (const Name &n : names) EXPECT_EQ(std::memcmp(n.constant, n.text, 5), 0) << n.text;
}

// ---- signature ----------------------------------------------------------------

struct SigCase {
    int changed_at;  // -1: the correct signature
    unsigned char value;
    // First byte to compare and how many; a count running past the eighth byte is cut there.
    size_t start, count;
    int expected;
};

std::ostream &operator<<(std::ostream &os, const SigCase &c) {
    return os << "byte" << c.changed_at << "=" << int(c.value) << "_from" << c.start << "_count"
              << c.count;
}

class SigCmp : public ::testing::TestWithParam<SigCase> {};

TEST_P(SigCmp, Result) {
    const SigCase &c = GetParam();
    unsigned char sig[8];
    std::memcpy(sig, png_sig, 8);
    if (c.changed_at >= 0) sig[c.changed_at] = c.value;
    EXPECT_EQ(png_sig_cmp(sig, c.start, c.count), c.expected);
}

// The result is the difference at the first wrong byte: 0x88 against 137 gives -1, 0x51 against 80
// gives 1, and 0 against 13 at index 4 gives -13. A start of 8 or a count of 0 leaves nothing to
// compare and gives -1, not a match. A count of 20 is treated as 8, so a wrong last byte is still
// found: 0 - 10 = -10.
INSTANTIATE_TEST_SUITE_P(
    Cases, SigCmp,
    ::testing::Values(SigCase{-1, 0, 0, 8, 0}, SigCase{0, 0x88, 0, 8, -1},
                      SigCase{1, 0x51, 0, 8, 1}, SigCase{0, 0x00, 0, 8, -137},
                      // Only bytes 6 and 7 are looked at from start 6.
                      SigCase{0, 0x00, 6, 8, 0}, SigCase{7, 0x0B, 6, 8, 1},
                      SigCase{-1, 0, 8, 1, -1}, SigCase{-1, 0, 0, 0, -1},
                      SigCase{-1, 0, 0, 20, 0}, SigCase{7, 0x00, 0, 20, -10},
                      // A short count stops before the changed byte.
                      SigCase{4, 0x00, 0, 4, 0}, SigCase{4, 0x00, 0, 5, -13}));

TEST(CheckSig, MatchAndCounts) {
    unsigned char sig[8];
    std::memcpy(sig, png_sig, 8);
    EXPECT_EQ(png_check_sig(sig, 8), 1);
    EXPECT_EQ(png_check_sig(sig, 3), 1);
    // Zero and negative counts are no match, although no byte differs.
    EXPECT_EQ(png_check_sig(sig, 0), 0);
    EXPECT_EQ(png_check_sig(sig, -1), 0);
    sig[2] = 'X';
    // The wrong byte is at index 2, just beyond the two compared.
    EXPECT_EQ(png_check_sig(sig, 2), 1);
    EXPECT_EQ(png_check_sig(sig, 8), 0);
}

TEST(SigBytes, StoredClampedOrRefused) {
    Capture cap;
    png_struct *ctx = new_context(&cap);
    png_set_sig_bytes(ctx, -3);
    EXPECT_EQ(ctx->sig_bytes, 0);
    png_set_sig_bytes(ctx, 8);
    EXPECT_EQ(ctx->sig_bytes, 8);
    EXPECT_TRUE(raises(ctx, [&] { png_set_sig_bytes(ctx, 9); }));
    ASSERT_EQ(cap.errors.size(), 1u);
    EXPECT_EQ(cap.errors[0], "Too many bytes for PNG signature.");
    // The refused 9 leaves the earlier value in place, whereas a negative count is stored as 0.
    EXPECT_EQ(ctx->sig_bytes, 8);
    free_context(ctx);
}

// ---- CRC ----------------------------------------------------------------------

TEST(Crc, MatchesTheChunkChecksum) {
    Capture cap;
    png_struct *ctx = new_context(&cap);
    // The name matters even for a plain CRC, because its case decides which flags apply.
    std::memcpy(ctx->chunk_name, "IEND", 5);
    // A leftover value, so that the reset is seen to do something.
    ctx->crc = 0x12345678u;
    png_reset_crc(ctx);
    EXPECT_EQ(ctx->crc, 0u);
    png_calculate_crc(ctx, reinterpret_cast<const unsigned char *>("IEND"), 4);
    // An IEND chunk has no data, so its CRC covers only the four type letters; this is the value
    // found at the end of ordinary PNG files.
    EXPECT_EQ(ctx->crc, 0xAE426082u);
    // Fed in pieces, the running CRC is the same.
    png_reset_crc(ctx);
    png_calculate_crc(ctx, reinterpret_cast<const unsigned char *>("IE"), 2);
    png_calculate_crc(ctx, reinterpret_cast<const unsigned char *>("ND"), 2);
    // Zero bytes must leave the running value alone, even with a null pointer.
    png_calculate_crc(ctx, nullptr, 0);
    EXPECT_EQ(ctx->crc, 0xAE426082u);
    free_context(ctx);
}

struct CrcPolicyCase {
    const char *chunk;
    uint32_t flags;
    // Whether the CRC is expected to be computed rather than skipped.
    bool updated;
};

std::ostream &operator<<(std::ostream &os, const CrcPolicyCase &c) {
    return os << c.chunk << "_flags" << std::hex << c.flags;
}

class CrcPolicy : public ::testing::TestWithParam<CrcPolicyCase> {};

TEST_P(CrcPolicy, SkipsOnlyWhenTheActionSaysSo) {
    const CrcPolicyCase &c = GetParam();
    png_struct *ctx = new_context(nullptr);
    std::memcpy(ctx->chunk_name, c.chunk, 5);
    // Replaces the whole word, so only the flags of this case are in force.
    ctx->flags = c.flags;
    png_reset_crc(ctx);
    png_calculate_crc(ctx, reinterpret_cast<const unsigned char *>("data"), 4);
    // The reset leaves 0 and the CRC of "data" is not 0, so a nonzero value means the bytes were
    // counted.
    EXPECT_EQ(ctx->crc != 0, c.updated);
    free_context(ctx);
}

constexpr uint32_t kAncUse = PNG_CTX_CRC_ANCILLARY_USE;
constexpr uint32_t kAncNowarn = PNG_CTX_CRC_ANCILLARY_NOWARN;
constexpr uint32_t kCritIgnore = PNG_CTX_CRC_CRITICAL_IGNORE;
constexpr uint32_t kCritUse = PNG_CTX_CRC_CRITICAL_USE;

// The first letter's case marks a chunk as critical (IDAT) or ancillary (tEXt), and only flags of
// its own class count. A critical chunk is skipped on the ignore flag alone. An ancillary one
// needs both of its flags, since with just one of them the CRC must still be checked.
INSTANTIATE_TEST_SUITE_P(
    Actions, CrcPolicy,
    ::testing::Values(CrcPolicyCase{"IDAT", 0, true}, CrcPolicyCase{"IDAT", kCritUse, true},
                      CrcPolicyCase{"IDAT", kAncUse | kAncNowarn, true},
                      CrcPolicyCase{"IDAT", kCritIgnore, false},
                      CrcPolicyCase{"tEXt", 0, true}, CrcPolicyCase{"tEXt", kAncUse, true},
                      CrcPolicyCase{"tEXt", kAncNowarn, true},
                      CrcPolicyCase{"tEXt", kCritIgnore, true},
                      CrcPolicyCase{"tEXt", kAncUse | kAncNowarn, false}));

// ---- RFC 1123 time ------------------------------------------------------------

struct TimeCase {
    // Initialised in the order year, month, day, hour, minute, second.
    png_time_stamp t;
    const char *text;
};

std::ostream &operator<<(std::ostream &os, const TimeCase &c) { return os << c.text; }

class Rfc1123 : public ::testing::TestWithParam<TimeCase> {};

TEST_P(Rfc1123, Renders) {
    Capture cap;
    png_struct *ctx = new_context(&cap);
    const char *s = png_convert_to_rfc1123(ctx, &GetParam().t);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, GetParam().text);
    // 28 characters and the terminator fill the 29-byte buffer.
    EXPECT_LE(std::strlen(s), 28u);
    free_context(ctx);
}

// Fields out of range wrap instead of failing. Day 33 becomes 1, as days wrap after 32, hour 25
// becomes 1 and minute 60 becomes 0. Second 60 is kept for leap seconds, and 61 becomes 0. In the
// widest case 255 gives (255 - 1) % 12 = 2, March; (255 - 1) % 32 + 1 = 31; 255 % 24 = 15; 255 %
// 60 = 15; and 255 % 61 = 11.
INSTANTIATE_TEST_SUITE_P(
    Times, Rfc1123,
    ::testing::Values(TimeCase{{2006, 6, 27, 14, 5, 9}, "27 Jun 2006 14:05:09 +0000"},
                      TimeCase{{2006, 6, 33, 25, 60, 60}, "1 Jun 2006 01:00:60 +0000"},
                      TimeCase{{2006, 13, 1, 0, 0, 61}, "1 Jan 2006 00:00:00 +0000"},
                      TimeCase{{1999, 12, 31, 23, 59, 59}, "31 Dec 1999 23:59:59 +0000"},
                      // Month 0 is the month before January.
                      TimeCase{{2000, 0, 1, 0, 0, 0}, "1 Dec 2000 00:00:00 +0000"},
                      // The widest fields still fit the 29-byte buffer.
                      TimeCase{{65535, 255, 255, 255, 255, 255},
                               "31 Mar 65535 15:15:11 +0000"}));

TEST(Rfc1123Buffer, KeptInTheContextAndReused) {
    Capture cap;
    AllocCounter alloc;
    png_struct *ctx = new_context(&cap, &alloc);
    png_time_stamp a = {2006, 6, 27, 14, 5, 9};
    png_time_stamp b = {2001, 2, 3, 4, 5, 6};
    const char *first = png_convert_to_rfc1123(ctx, &a);
    long live = alloc.live;
    const char *second = png_convert_to_rfc1123(ctx, &b);
    // Same buffer both times, so the second call overwrites the first text; a caller who needs it
    // longer must copy it.
    EXPECT_EQ(first, second);
    EXPECT_EQ(alloc.live, live);
    EXPECT_STREQ(second, "3 Feb 2001 04:05:06 +0000");
    EXPECT_EQ(png_convert_to_rfc1123(ctx, nullptr), nullptr);
    EXPECT_EQ(png_convert_to_rfc1123(nullptr, &a), nullptr);
    free_context(ctx);
    EXPECT_EQ(alloc.live, 0);
}

TEST(Rfc1123Buffer, AllocationFailureRaisesOutOfMemory) {
    Capture cap;
    AllocCounter alloc;
    png_struct *ctx = new_context(&cap, &alloc);
    // Set after the context exists, so the request that fails is the one for the text buffer, made
    // at the first conversion.
    alloc.fail_at = alloc.calls;
    png_time_stamp t = {2006, 6, 27, 14, 5, 9};
    EXPECT_TRUE(raises(ctx, [&] { png_convert_to_rfc1123(ctx, &t); }));
    ASSERT_EQ(cap.errors.size(), 1u);
    EXPECT_EQ(cap.errors[0], "Out of Memory!");
    // The pointer must stay null, or freeing the context would release a block it never got.
    EXPECT_EQ(ctx->rfc1123_text, nullptr);
    free_context(ctx);
    EXPECT_EQ(alloc.live, 0);
}

// ---- keep list ----------------------------------------------------------------

TEST(KeepList, LastEntryForATypeWins) {
    png_struct *ctx = new_context(nullptr);
    // Entries are five bytes, four for the name and one for the keep value. tEXt appears twice,
    // with 1 and then 3.
    unsigned char list[] = {'t', 'E', 'X', 't', 1, 'v', 'p', 'A', 'g', 2,
                            't', 'E', 'X', 't', 3};
    const unsigned char *text = reinterpret_cast<const unsigned char *>("tEXt");
    const unsigned char *vpag = reinterpret_cast<const unsigned char *>("vpAg");
    const unsigned char *none = reinterpret_cast<const unsigned char *>("zzZZ");
    EXPECT_EQ(png_handle_as_unknown(ctx, text), 0);  // empty list
    ctx->keep_list = list;
    // Counts entries, not bytes.
    ctx->keep_list_count = 3;
    EXPECT_EQ(png_handle_as_unknown(ctx, text), 3);
    EXPECT_EQ(png_handle_as_unknown(ctx, vpag), 2);
    EXPECT_EQ(png_handle_as_unknown(ctx, none), 0);
    ctx->keep_list_count = 1;  // only the first entry counts now
    EXPECT_EQ(png_handle_as_unknown(ctx, text), 1);
    EXPECT_EQ(png_handle_as_unknown(ctx, vpag), 0);
    // A negative count behaves like an empty list.
    ctx->keep_list_count = -2;
    EXPECT_EQ(png_handle_as_unknown(ctx, text), 0);
    ctx->keep_list_count = 3;
    EXPECT_EQ(png_handle_as_unknown(ctx, nullptr), 0);
    EXPECT_EQ(png_handle_as_unknown(nullptr, text), 0);
    // The list is a local array, so it is detached before the context is freed, which must not try
    // to release it.
    ctx->keep_list = nullptr;
    ctx->keep_list_count = 0;
    free_context(ctx);
}

// ---- decompression reset ------------------------------------------------------

TEST(ZstreamReset, StreamCanBeReusedAfterReset) {
    Capture cap;
    png_struct *ctx = new_context(&cap);
    // A stream of the test's own in the context's place, whatever the
    // context held before.
    z_stream saved = ctx->zlib_stream;
    // A reference into the context, because png_reset_zstream works on that field and not on a
    // stream passed in.
    z_stream &zs = ctx->zlib_stream;
    std::memset(&zs, 0, sizeof zs);
    zs.zalloc = png_zalloc;
    zs.zfree = png_zfree;
    zs.opaque = ctx;
    ASSERT_EQ(lumora::z_inflateInit_(&zs, lumora::kZlibVersion, (int)sizeof(z_stream)), Z_OK);

    const unsigned char text[] = "two compressed chunks";
    unsigned char packed[128];
    uLongf packed_len = sizeof packed;
    // packed_len goes in as the capacity and comes out as the compressed size. The length of the
    // text includes its terminator, so the output can be compared as a string.
    ASSERT_EQ(compress(packed, &packed_len, text, sizeof text), Z_OK);
    // The second round decompresses the same bytes again, which works only if the reset made the
    // finished stream ready for a new one.
    for (int round = 0; round < 2; ++round) {
        unsigned char out[64] = {};
        zs.next_in = packed;
        zs.avail_in = static_cast<uInt>(packed_len);
        zs.next_out = out;
        zs.avail_out = sizeof out;
        EXPECT_EQ(lumora::z_inflate(&zs, Z_PARTIAL_FLUSH), Z_STREAM_END) << round;
        EXPECT_STREQ(reinterpret_cast<char *>(out), reinterpret_cast<const char *>(text));
        EXPECT_EQ(png_reset_zstream(ctx), Z_OK);
    }
    lumora::z_inflateEnd(&zs);
    // A stream never initialised (or already ended) reports zlib's error.
    EXPECT_EQ(png_reset_zstream(ctx), Z_STREAM_ERROR);
    // Puts the context's own stream back, so that freeing the context deals with that one and not
    // with the stream ended here.
    ctx->zlib_stream = saved;
    free_context(ctx);
}

}  // namespace
