// Text chunks through the tool: info shows every kind in UTF-8 (tEXt and
// zTXt hold Latin-1, iTXt UTF-8 and reaches the tool as an unknown chunk),
// and encode --text writes Latin-1 where it can and iTXt where it cannot.
#include "tests/common/fixture.h"
#include "tests/common/png_chunks.h"
#include "tests/tools/crafted.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

using namespace lumora_tool_test;
using lumora_test::RawChunk;

namespace {

// Builds small PNGs with hand-made text chunks, runs the tool on them as a separate process, and
// checks its exit status, its messages and the chunks it writes. Two directions are covered:
// chunks made here are read back through info, and chunks written by encode are split out of the
// file and compared byte for byte with ones made here. The helpers carry chunk data in
// std::string, so zero bytes inside it survive only while lengths are explicit. Each test that
// writes files does so in its own scratch directory.
RawChunk chunk(const std::string &type, const std::string &data) {
    RawChunk c;
    c.type = type;
    c.data.assign(data.begin(), data.end());
    return c;
}

// Copies by iterator range, so zero bytes inside chunk data are kept and EXPECT_EQ compares the
// full length.
std::string bytes(const std::vector<unsigned char> &v) { return std::string(v.begin(), v.end()); }

// An iTXt chunk's data: keyword, flags, language, translated keyword, text.
std::string itxt(const std::string &key, bool compressed, const std::string &lang,
                 const std::string &translated, const std::string &text) {
    std::string body = compressed ? bytes(lumora_test::zlib_compress(text)) : text;
    // Starting from the std::string key makes each + append one char, zeros included; the cast is
    // needed because the conditional yields an int. The zero after the flag is the compression
    // method. With "Title", no compression and both language fields empty, the result is "Title",
    // five zero bytes, then the text.
    return key + '\0' + (char)(compressed ? 1 : 0) + '\0' + lang + '\0' + translated + '\0' + body;
}

// The checks are EXPECT, not ASSERT, because a fatal assertion can't be used in a function that
// returns a value. After a failure the caller still gets a JsonValue, so callers check the number
// of entries before indexing.
JsonValue info_json(const std::string &path) {
    RunResult r = run_lumora({"info", "--json", path});
    EXPECT_EQ(r.status, 0) << r.err;
    JsonValue v;
    EXPECT_TRUE(parse_json(r.out, v)) << r.out;
    return v;
}

TEST(Text, InfoShowsEveryKindOfTextInUtf8) {
    ScratchDir dir;
    std::vector<unsigned char> png = clean_png();
    // The length is explicit because a plain literal would end at the zero after the keyword: 5 +
    // 1 + 6 = 12 bytes. Successive inserts before IDAT keep their order, which the indexes 0 to 2
    // below rely on.
    png = lumora_test::insert_chunk(png, "IDAT", chunk("tEXt", std::string("Autor\0J\xfcrgen", 12)));
    png = lumora_test::insert_chunk(png, "IDAT", chunk("iTXt", itxt("Title", false, "zh", "\xe6\xa0\x87\xe9\xa2\x98", "\xe4\xb8\xad\xe6\x96\x87")));
    png = lumora_test::insert_chunk(png, "IDAT", chunk("iTXt", itxt("Comment", true, "", "", "line one\nline two")));
    write_file(dir / "t.png", png);
    JsonValue v = info_json(dir / "t.png");
    const JsonValue &text = v["text"];
    ASSERT_EQ(text.items.size(), 3u) << "text entries";
    EXPECT_EQ(text[0]["chunk"].s, "tEXt");
    EXPECT_EQ(text[0]["text"].s, "J\xc3\xbcrgen");  // Latin-1 0xfc shown as UTF-8
    EXPECT_EQ(text[1]["chunk"].s, "iTXt");
    EXPECT_EQ(text[1]["key"].s, "Title");
    EXPECT_EQ(text[1]["language"].s, "zh");
    EXPECT_EQ(text[1]["translated_key"].s, "\xe6\xa0\x87\xe9\xa2\x98");
    EXPECT_EQ(text[1]["text"].s, "\xe4\xb8\xad\xe6\x96\x87");
    EXPECT_TRUE(text[2]["compressed"].b);
    EXPECT_EQ(text[2]["text"].s, "line one\nline two");

    // The text layout: continuation lines indented under the first.
    RunResult r = run_lumora({"info", dir / "t.png"});
    EXPECT_NE(r.out.find("  text Autor: J\xc3\xbcrgen\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Title [zh] (\xe6\xa0\x87\xe9\xa2\x98): \xe4\xb8\xad\xe6\x96\x87\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Comment: line one\n      line two\n"), std::string::npos) << r.out;
}

TEST(Text, InfoShowsTheSuitesInternationalText) {
    // Only this test reads the corpus; the others make their own input and run without it.
    if (!lumora_test::corpus_available()) GTEST_SKIP() << "corpus not found";
    for (const char *name : {"ctjn0g04", "ctgn0g04"}) {
        JsonValue v = info_json(corpus(std::string("pngsuite/") + name + ".png"));
        ASSERT_EQ(v["text"].items.size(), 6u) << name;
        EXPECT_EQ(v["text"][0]["key"].s, "Title") << name;
        EXPECT_EQ(v["text"][0]["text"].s, "PngSuite") << name;
        // A language is a field of iTXt alone, so this also shows that the entry did not come from
        // tEXt or zTXt.
        EXPECT_FALSE(v["text"][0]["language"].s.empty()) << name;
    }
}

// Damaged iTXt chunks give a warning each, never a failure.
TEST(Text, DamagedInternationalTextIsAWarning) {
    ScratchDir dir;
    struct Case {
        std::string data, why;
    } cases[] = {
        {std::string("NoEnd"), "no keyword"},
        {std::string("Key\0", 4), "too short"},
        {std::string("Key\0\2\0\0\0x", 9), "unknown compression"},
        {std::string("Key\0\1\0\0\0garbage", 15), "damaged compressed text"},
        {std::string("Key\0\0\0\0\0\xff\xfe", 10), "not UTF-8"},
    };
    // Each pass starts from a fresh clean image, so one damaged chunk is tested at a time. The
    // data breaks off or goes wrong a step later each time: no zero after the keyword, nothing
    // after that zero, flag 2, flag 1 over bytes that are not a zlib stream, and plain text that
    // is invalid UTF-8.
    for (const Case &c : cases) {
        write_file(dir / "d.png", lumora_test::insert_chunk(clean_png(), "IDAT", chunk("iTXt", c.data)));
        RunResult r = run_lumora({"info", dir / "d.png"});
        EXPECT_EQ(r.status, 0) << c.why << ": " << r.err;
        EXPECT_NE(r.out.find("  warning: iTXt: "), std::string::npos) << c.why << ": " << r.out;
        EXPECT_NE(r.out.find(c.why), std::string::npos) << c.why << ": " << r.out;
        EXPECT_NE(r.out.find("decoded ok"), std::string::npos) << r.out;
    }
}

TEST(Text, EncodeWritesLatin1OrInternationalText) {
    ScratchDir dir;
    write_file(dir / "g.pam", make_pam(2, 2, 1, 255, {1, 2, 3, 4}));
    RunResult r = run_lumora({"encode", dir / "g.pam", "-o", dir / "t.png", "--text", "Autor=J\xc3\xbcrgen",
                              "--text", "Title=\xe4\xb8\xad\xe6\x96\x87"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<RawChunk> chunks = lumora_test::split_chunks(read_file(dir / "t.png"));
    size_t text = lumora_test::find_chunk(chunks, "tEXt"), intl = lumora_test::find_chunk(chunks, "iTXt");
    size_t idat = lumora_test::find_chunk(chunks, "IDAT");
    // find_chunk returns the number of chunks when the type is absent, so these must stop the test
    // before the indexing below.
    ASSERT_LT(text, chunks.size());
    ASSERT_LT(intl, chunks.size());
    EXPECT_EQ(bytes(chunks[text].data), std::string("Autor\0J\xfcrgen", 12));  // Latin-1
    EXPECT_EQ(bytes(chunks[intl].data), itxt("Title", false, "", "", "\xe4\xb8\xad\xe6\x96\x87"));
    EXPECT_LT(intl, idat);
    JsonValue v = info_json(dir / "t.png");
    ASSERT_EQ(v["text"].items.size(), 2u);
    EXPECT_EQ(v["text"][0]["text"].s, "J\xc3\xbcrgen");
    EXPECT_EQ(v["text"][1]["text"].s, "\xe4\xb8\xad\xe6\x96\x87");

    // Long text goes compressed, and still reads back.
    std::string long_text(3000, 'x');
    // One character outside Latin-1 is enough to move the whole value to iTXt. The short iTXt
    // above was expected with flag 0, so length makes the difference here.
    long_text += "\xe2\x82\xac";  // the euro sign is not Latin-1
    r = run_lumora({"encode", dir / "g.pam", "-o", dir / "l.png", "--text", "Long=" + long_text});
    ASSERT_EQ(r.status, 0) << r.err;
    v = info_json(dir / "l.png");
    ASSERT_EQ(v["text"].items.size(), 1u);
    EXPECT_TRUE(v["text"][0]["compressed"].b);
    EXPECT_EQ(v["text"][0]["text"].s, long_text);
}

TEST(Text, EncodeRefusesBadKeywords) {
    ScratchDir dir;
    write_file(dir / "g.pam", make_pam(1, 1, 1, 255, {1}));
    struct Case {
        std::string text, message;
    } cases[] = {
        {"=value", "1 to 79"},
        {std::string(80, 'k') + "=v", "1 to 79"},
        {"\xe4\xb8\xad=v", "not Latin-1"},
        {" Lead=v", "spaces"},
        {"Two  spaces=v", "spaces"},
        {"Tab\there=v", "printable"},
        {"novalue", "KEY=VALUE"},
        {"Key=\xff", "not UTF-8"},
    };
    for (const Case &c : cases) {
        RunResult r = run_lumora({"encode", dir / "g.pam", "-o", dir / "t.png", "--text", c.text});
        EXPECT_EQ(r.status, 2) << c.text;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.text << ": " << r.err;
    }
    // Checked once after all the cases: a refused keyword or value must leave neither t.png nor a
    // temporary file. The 80-character key is one past the limit, and "=value" is one short of it.
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"g.pam"});
}

}  // namespace
