// The keyword-bearing emitters: each case writes one chunk (or nothing)
// after the header and compares the chunk's data, deflated parts inflated,
// and the warnings given.
#include "tests/write_stream/write_support.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <functional>
#include <random>

using namespace write_test;

namespace {

using Warnings = std::vector<std::string>;

// Takes a std::string so that zero bytes inside the data survive. Callers give an explicit length:
// 11 for Title, a zero and Hello (5 + 1 + 5), where the one-argument constructor would stop after
// Title.
Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }

// What one emitter call wrote: the chunks after IHDR, with the stream after
// a zTXt or iCCP keyword and method byte inflated.
struct Emitted {
    bool ok = false;
    std::vector<Chunk> chunks;
    Warnings warnings;
};

// Holds the setjmp in a frame with no C++ objects of its own, so an error that jumps out of any
// call below lands here and skips no destructor; emit() owns the vectors and the sink.
bool run_emitter(png_struct *ctx, void (*fn)(png_struct *), uint32_t buffer_size) {
    if (setjmp(png_jmpbuf(ctx))) return false;
    if (buffer_size != 0) png_set_compression_buffer_size(ctx, buffer_size);
    png_write_sig(ctx);
    // A 1x1 gray image of depth 8. No image data or IEND follows, so whatever comes after IHDR in
    // the sink is fn's work alone.
    png_write_IHDR(ctx, 1, 1, 8, 0, 0, 0, 0);
    fn(ctx);
    return true;
}

// The writer is destroyed before the live allocations are checked, whether or not the emitter
// jumped out, so a failing emitter is checked for leaks too.
Emitted emit(void (*fn)(png_struct *), uint32_t buffer_size = 0) {
    Emitted out;
    lumora_test::Capture capture;
    lumora_test::AllocCounter alloc;
    Sink sink;
    png_struct *ctx = new_writer(&capture, &sink, &alloc);
    out.ok = run_emitter(ctx, fn, buffer_size);
    png_destroy_write_struct(&ctx, nullptr);
    EXPECT_EQ(alloc.live, 0);
    out.warnings = capture.warnings;
    std::vector<Chunk> all = chunks_of(sink.bytes);
    for (size_t i = 1; i < all.size(); ++i) {
        Chunk c = all[i];
        if (c.name == "zTXt" || c.name == "iCCP") {
            // The layout is keyword, zero byte, method byte, zlib stream. In the ztxt case nul is
            // 7, head takes 9 bytes and the inflated text adds 10, which gives the 19 expected.
            // Without a zero byte nul is the data size, and the min keeps head inside the chunk.
            const size_t nul = std::find(c.data.begin(), c.data.end(), 0) - c.data.begin();
            Bytes head(c.data.begin(), c.data.begin() + std::min(nul + 2, c.data.size()));
            Bytes body = inflate_all(Bytes(c.data.begin() + head.size(), c.data.end()));
            head.insert(head.end(), body.begin(), body.end());
            c.data = head;
        }
        out.chunks.push_back(c);
    }
    return out;
}

// fn is a plain function pointer, so the lambdas in the table can capture nothing: what they use
// is built inside them or has static storage.
struct EmitterCase {
    const char *name;
    void (*fn)(png_struct *);
    const char *chunk;  // null: nothing written
    Bytes data;
    Warnings warnings;
};

const char *kParams[] = {"1.5", "-2e3"};
const char *kThreeParams[] = {"1", "2", "3"};

// The first case passes length 99 for a five-letter text and expects five letters, so that
// argument does not decide what is written. The 25 bytes of pcal are temp and its zero (5), -1 and
// 1000 high byte first (8), type and count (2), K and its zero (2), 1.5 and its zero (4), and -2e3
// with no zero after it (4). Its literal is split before 1.5 because \01 would be read as one
// octal escape.
const EmitterCase kCases[] = {
    {"text", [](png_struct *c) { png_write_tEXt(c, "Title", "Hello", 99); }, "tEXt",
     bytes_of(std::string("Title\0Hello", 11)), {}},
    {"text_null", [](png_struct *c) { png_write_tEXt(c, "k", nullptr, 0); }, "tEXt",
     bytes_of(std::string("k\0", 2)), {}},
    {"text_key_spaces", [](png_struct *c) { png_write_tEXt(c, " a  b ", "x", 0); }, "tEXt",
     bytes_of(std::string("a b\0x", 5)),
     {"trailing spaces removed from keyword", "leading spaces removed from keyword",
      "extra interior spaces removed from keyword"}},
    {"text_key_only_spaces", [](png_struct *c) { png_write_tEXt(c, "   ", "x", 0); }, nullptr,
     {},
     {"trailing spaces removed from keyword", "Zero length keyword",
      "Empty keyword in tEXt chunk"}},
    {"ztxt", [](png_struct *c) { png_write_zTXt(c, "Comment", "squeeze me", 0, 0); }, "zTXt",
     bytes_of(std::string("Comment\0\0squeeze me", 19)), {}},
    // Whatever the code, the method byte is deflate's 0.
    {"ztxt_written_code", [](png_struct *c) { png_write_zTXt(c, "k", "abc", 0, -2); }, "zTXt",
     bytes_of(std::string("k\0\0abc", 6)), {}},
    {"ztxt_unknown_code", [](png_struct *c) { png_write_zTXt(c, "k", "abc", 0, 3); }, "zTXt",
     bytes_of(std::string("k\0\0abc", 6)), {"Unknown compression type 3"}},
    {"ztxt_empty_text", [](png_struct *c) { png_write_zTXt(c, "k", "", 0, 0); }, "tEXt",
     bytes_of(std::string("k\0", 2)), {}},
    {"ztxt_plain_code", [](png_struct *c) { png_write_zTXt(c, "k", "t", 0, -1); }, "tEXt",
     bytes_of(std::string("k\0t", 3)), {}},
    {"ztxt_empty_key", [](png_struct *c) { png_write_zTXt(c, "", "t", 0, 0); }, nullptr, {},
     {"zero length keyword", "Empty keyword in zTXt chunk"}},
    {"iccp", [](png_struct *c) { png_write_iCCP(c, "ICC", 0, (const unsigned char *)"prof", 4); },
     "iCCP", bytes_of(std::string("ICC\0\0prof", 9)), {}},
    {"iccp_method", [](png_struct *c) { png_write_iCCP(c, "ICC", 5, (const unsigned char *)"p", 1); },
     "iCCP", bytes_of(std::string("ICC\0\0p", 6)), {"Unknown compression type in iCCP chunk"}},
    {"iccp_no_profile", [](png_struct *c) { png_write_iCCP(c, "ICC", 0, nullptr, 0); }, nullptr,
     {}, {"Empty profile in iCCP chunk"}},
    {"iccp_empty_profile", [](png_struct *c) { png_write_iCCP(c, "ICC", 0, (const unsigned char *)"", 0); },
     nullptr, {}, {"Empty profile in iCCP chunk"}},
    {"splt_8",
     [](png_struct *c) {
         // Depth 8 gives one byte per sample and two for the frequency, high byte first: 0x0506
         // becomes 5, 6. The red of 0x1FF is expected as its low byte, 0xFF. The chunk is 5 + 2 *
         // 6 = 17 bytes.
         png_suggested_color e[2] = {{1, 2, 3, 4, 0x0506}, {0x1FF, 0, 0, 255, 7}};
         png_suggested_palette p{const_cast<char *>("pal"), 8, e, 2};
         png_write_sPLT(c, &p);
     },
     "sPLT", {'p', 'a', 'l', 0, 8, 1, 2, 3, 4, 5, 6, 0xFF, 0, 0, 255, 0, 7}, {}},
    {"splt_16",
     [](png_struct *c) {
         // At depth 16 the samples take two bytes as well, so an entry is 10 bytes; the run from 1
         // to 10 shows up any swapped byte or field.
         png_suggested_color e[1] = {{0x0102, 0x0304, 0x0506, 0x0708, 0x090A}};
         png_suggested_palette p{const_cast<char *>("p"), 16, e, 1};
         png_write_sPLT(c, &p);
     },
     "sPLT", {'p', 0, 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}},
    {"splt_bad_depth",
     [](png_struct *c) {
         // A depth other than 8 or 16 costs a warning and the chunk, but is not an error: the test
         // still requires ok.
         png_suggested_color e[1] = {{1, 2, 3, 4, 5}};
         png_suggested_palette p{const_cast<char *>("p"), 4, e, 1};
         png_write_sPLT(c, &p);
     },
     nullptr, {}, {"Invalid sPLT depth specified"}},
    {"pcal",
     [](png_struct *c) { png_write_pCAL(c, "temp", -1, 1000, 0, 2, "K", kParams); }, "pCAL",
     bytes_of(std::string("temp\0\xFF\xFF\xFF\xFF\0\0\x03\xE8\0\x02K\0" "1.5\0-2e3", 25)), {}},
    // Without parameters (an equation type the format does not know takes
    // any count) the units carry no separator.
    {"pcal_no_params", [](png_struct *c) { png_write_pCAL(c, "t", 0, 1, 9, 0, "m", nullptr); },
     "pCAL", bytes_of(std::string("t\0\0\0\0\0\0\0\0\x01\x09\0m", 13)),
     {"Unrecognized equation type for pCAL chunk"}},
    // The format fixes the counts of types 0 to 3; a chunk with another
    // count is one every reader drops, so none is written.
    {"pcal_linear_with_three",
     [](png_struct *c) { png_write_pCAL(c, "t", 0, 1, 0, 3, "m", kThreeParams); }, nullptr, {},
     {"Invalid pCAL parameters for equation type"}},
    {"pcal_hyperbolic_with_two",
     [](png_struct *c) { png_write_pCAL(c, "t", 0, 1, 3, 2, "m", kParams); }, nullptr, {},
     {"Invalid pCAL parameters for equation type"}},
    {"pcal_equation_type",
     [](png_struct *c) { png_write_pCAL(c, "t", 0, 1, 4, 0, "", nullptr); }, "pCAL",
     bytes_of(std::string("t\0\0\0\0\0\0\0\0\x01\x04\0", 12)),
     {"Unrecognized equation type for pCAL chunk"}},
    {"pcal_empty_purpose",
     [](png_struct *c) { png_write_pCAL(c, " ", 0, 1, 0, 2, "m", kParams); }, nullptr, {},
     {"trailing spaces removed from keyword", "Zero length keyword",
      "Empty keyword in pCAL chunk"}},
};

class Emitter : public ::testing::TestWithParam<EmitterCase> {};

TEST_P(Emitter, WritesTheChunkOrNothing) {
    const EmitterCase &c = GetParam();
    Emitted e = emit(c.fn);
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.warnings, c.warnings);
    if (c.chunk == nullptr) {
        EXPECT_TRUE(e.chunks.empty());
        return;
    }
    ASSERT_EQ(e.chunks.size(), 1u);
    EXPECT_EQ(e.chunks[0].name, c.chunk);
    EXPECT_EQ(e.chunks[0].data, c.data);
}

// The name becomes the test's suffix, so it must be unique in the table and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Emitter, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Equation types 0 to 3 take 2, 3, 3 and 4 parameters: the right count is
// written, one more or one fewer gives the reader's warning and no chunk.
TEST(EmitterPcal, ParameterCountsOfTheKnownEquationTypes) {
    // Static, like type and count, because the lambda must convert to a plain function pointer and
    // so cannot capture locals. Five entries cover the largest count tried, 4 + 1 for type 3.
    static const char *const params[] = {"1", "2", "3", "4", "5"};
    static int type, count;
    const int counts[4] = {2, 3, 3, 4};
    for (type = 0; type < 4; ++type) {
        for (count = counts[type] - 1; count <= counts[type] + 1; ++count) {
            SCOPED_TRACE(::testing::Message() << "type " << type << ", " << count << " parameters");
            Emitted e = emit([](png_struct *c) { png_write_pCAL(c, "t", 0, 1, type, count, "m", params); });
            ASSERT_TRUE(e.ok);
            if (count == counts[type]) {
                EXPECT_TRUE(e.warnings.empty());
                EXPECT_EQ(e.chunks.size(), 1u);
            } else {
                EXPECT_EQ(e.warnings, Warnings{"Invalid pCAL parameters for equation type"});
                EXPECT_TRUE(e.chunks.empty());
            }
        }
    }
}

// A text whose deflated form fills several compression buffers.
TEST(EmitterLongText, SpansSeveralBuffers) {
    // Static so that the lambda can name it, and cleared below because a repeated run in one
    // process would otherwise append to the old text.
    static std::string text;
    std::mt19937 rng(5);
    text.clear();
    // Random letters carry about 4.7 bits each, so 5000 of them cannot deflate below roughly 2900
    // bytes, some 45 fills of the 64-byte buffer.
    for (int i = 0; i < 5000; ++i) text.push_back(static_cast<char>('a' + rng() % 26));
    Emitted e = emit([](png_struct *c) { png_write_zTXt(c, "long", text.c_str(), 0, 0); }, 64);
    ASSERT_TRUE(e.ok);
    // However often the buffer fills, the output must end up in a single zTXt chunk.
    ASSERT_EQ(e.chunks.size(), 1u);
    EXPECT_EQ(e.chunks[0].data, bytes_of(std::string("long\0\0", 6) + text));
}

}  // namespace
