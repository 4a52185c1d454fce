// Round trip over the corpus: every valid PNG-suite file and every
// real-world file, read into an information record (png_read_png, no
// transformations, unknown chunks kept) and written back with png_write_png
// (unknown chunks kept), decodes to the same image and carries the same
// chunks with the same data.  The differences reading makes on purpose:
//  * IDAT is compared by its pixels: the image data is compressed anew;
//  * zTXt and iCCP are compared by their inflated contents;
//  * a file with sRGB gets the gAMA and cHRM of sRGB (the reader sets them);
//  * text and tIME found after the image data come before it;
//  * chunks come in the writer's fixed order within each part of the file.
// The same record written twice gives the same file twice.
#include "tests/common/decode.h"
#include "tests/write_stream/write_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace write_test;

namespace {

std::vector<std::string> corpus_files() {
    std::vector<std::string> out;
    if (!lumora_test::corpus_available()) return out;
    std::ifstream manifest(lumora_test::corpus_path("pngsuite/MANIFEST.tsv"));
    std::string line;
    std::getline(manifest, line);
    while (std::getline(manifest, line)) {
        std::stringstream ss(line);
        std::string name, expect;
        std::getline(ss, name, '\t');
        std::getline(ss, expect, '\t');
        if (expect == "ok") out.push_back("pngsuite/" + name);
    }
    std::ifstream sources(lumora_test::corpus_path("realworld/SOURCES.tsv"));
    std::getline(sources, line);
    while (std::getline(sources, line)) out.push_back("realworld/" + line.substr(0, line.find('\t')));
    return out;
}

// A chunk as compared: which part of the file an unknown chunk is in (0
// before PLTE, 1 between PLTE and IDAT, 2 after IDAT), its name and its
// data (inflated where compressed).
using Compared = std::tuple<int, std::string, Bytes>;

std::vector<Compared> comparable(const Bytes &png, bool drop_srgb_colour) {
    std::vector<Compared> out;
    int part = 0;
    for (Chunk &c : chunks_of(png)) {
        if (c.name == "PLTE") part = std::max(part, 1);
        if (c.name == "IDAT") {
            part = 2;
            continue;
        }
        if (c.name == "IEND") continue;
        if (drop_srgb_colour && (c.name == "gAMA" || c.name == "cHRM")) continue;
        // The chunks the library knows go in its fixed order; unknown chunks
        // keep their part of the file.
        static const char *const kKnown[] = {"IHDR", "PLTE", "gAMA", "cHRM", "sRGB", "iCCP",
                                             "sBIT", "tRNS", "bKGD", "hIST", "pHYs", "oFFs",
                                             "pCAL", "sCAL", "tIME", "tEXt", "zTXt", "sPLT"};
        const bool anywhere = std::find(std::begin(kKnown), std::end(kKnown), c.name) !=
                              std::end(kKnown);
        if (c.name == "zTXt" || c.name == "iCCP") {
            // Keyword, NUL, method byte, then the stream.
            const size_t nul = std::find(c.data.begin(), c.data.end(), 0) - c.data.begin();
            if (nul + 2 <= c.data.size()) {
                Bytes head(c.data.begin(), c.data.begin() + nul + 2);
                Bytes body = inflate_all(Bytes(c.data.begin() + nul + 2, c.data.end()));
                head.insert(head.end(), body.begin(), body.end());
                c.data = head;
            }
        }
        out.emplace_back(anywhere ? -1 : part, c.name, c.data);
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool has_chunk(const Bytes &png, const char *name) {
    for (const std::string &n : names_of(png))
        if (n == name) return true;
    return false;
}

Bytes chunk_data(const Bytes &png, const char *name) {
    for (const Chunk &c : chunks_of(png))
        if (c.name == name) return c.data;
    return {};
}

class RoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(RoundTrip, KeepsPixelsAndChunks) {
    const Bytes original = lumora_test::read_file(lumora_test::corpus_path(GetParam()));
    ASSERT_FALSE(original.empty());

    png_struct *rctx = nullptr;
    png_info *info = nullptr;
    std::string error;
    const bool read = read_record(original, &rctx, &info, &error);
    ASSERT_TRUE(read) << error;
    const Bytes written = write_record(info, &error);
    const Bytes again = write_record(info, &error);
    png_destroy_read_struct(&rctx, &info, nullptr);
    ASSERT_FALSE(written.empty()) << error;
    EXPECT_TRUE(written == again) << "a second write of the same record differs";

    const auto a = lumora_test::decode_png(original, lumora_test::Mode::Raw);
    const auto b = lumora_test::decode_png(written, lumora_test::Mode::Raw);
    ASSERT_TRUE(a.ok && b.ok) << b.error;
    EXPECT_EQ(b.width, a.width);
    EXPECT_EQ(b.height, a.height);
    EXPECT_EQ(b.bit_depth, a.bit_depth);
    EXPECT_EQ(b.color_type, a.color_type);
    EXPECT_EQ(b.interlace, a.interlace);
    EXPECT_TRUE(b.pixels == a.pixels) << "pixels differ";
    EXPECT_TRUE(b.warnings.empty()) << b.warnings[0];

    const bool srgb = has_chunk(original, "sRGB");
    if (srgb) {
        EXPECT_EQ(chunk_data(written, "gAMA"), (Bytes{0, 0, 0xB1, 0x8F}));
        EXPECT_EQ(chunk_data(written, "cHRM").size(), 32u);
    }
    const auto want = comparable(original, srgb);
    const auto got = comparable(written, srgb);
    EXPECT_EQ(got.size(), want.size());
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
        EXPECT_EQ(std::get<1>(got[i]), std::get<1>(want[i])) << "chunk " << i;
        EXPECT_EQ(std::get<0>(got[i]), std::get<0>(want[i])) << std::get<1>(want[i]);
        EXPECT_TRUE(std::get<2>(got[i]) == std::get<2>(want[i]))
            << std::get<1>(want[i]) << " data differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, RoundTrip, ::testing::ValuesIn(corpus_files()),
                         [](const auto &info) {
                             std::string n = info.param;
                             for (char &c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RoundTrip);

}  // namespace
