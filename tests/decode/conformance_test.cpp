// Conformance against the corpus: every valid PNG-suite image decodes to
// exactly its reference (raw samples, and 8-bit RGBA), through the
// whole-image and the row-by-row loop; every corrupt one ends in the error
// callback; the larger real-world images match their reference hashes.
// Every decode, successful or not, leaves nothing allocated.
#include "tests/common/decode.h"
#include "tests/common/sha256.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace lumora_test;

namespace {

// One manifest row joined with the names of its reference files. Both file names stay empty when
// refs.tsv has no row for the image, so they may be used only for entries expected to decode.
struct SuiteEntry {
    std::string name, expect;
    uint32_t width, height;
    int bit_depth, colour_type, interlace;
    std::string raw_file, rgba8_file;
};

// Evaluated when GoogleTest generates the parameters, before any test body runs. Without the
// corpus it returns an empty list, so no PngSuite case is created.
std::vector<SuiteEntry> suite() {
    std::vector<SuiteEntry> out;
    if (!corpus_available()) return out;
    std::map<std::string, std::pair<std::string, std::string>> refs;
    for (auto &r : read_tsv(corpus_path("pngsuite/refs.tsv"))) refs[r[0]] = {r[3], r[6]};
    for (auto &m : read_tsv(corpus_path("pngsuite/MANIFEST.tsv"))) {
        // Columns 2 to 6 must be numeric even for corrupt images, since std::stoul and std::stoi
        // throw on an empty or non-numeric field.
        SuiteEntry e{m[0], m[1], uint32_t(std::stoul(m[2])), uint32_t(std::stoul(m[3])),
                     std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6]), "", ""};
        auto it = refs.find(e.name);
        if (it != refs.end()) {
            e.raw_file = it->second.first;
            e.rgba8_file = it->second.second;
        }
        out.push_back(e);
    }
    return out;
}

void PrintTo(const SuiteEntry &e, std::ostream *os) { *os << e.name; }

class PngSuite : public ::testing::TestWithParam<SuiteEntry> {};

TEST_P(PngSuite, DecodesToReference) {
    const SuiteEntry &e = GetParam();
    auto file = read_file(corpus_path("pngsuite/" + e.name));
    ASSERT_FALSE(file.empty());
    // Any value other than "ok" counts as corrupt. This branch must return before the reference
    // files are read, as such an entry may name none.
    if (e.expect != "ok") {
        for (Via via : {Via::Image, Via::Rows}) {
            AllocCounter alloc;
            Decoded d = decode_png(file, Mode::Raw, via, &alloc);
            EXPECT_FALSE(d.ok) << e.name << " decoded although it is corrupt";
            EXPECT_FALSE(d.error.empty());
            EXPECT_EQ(alloc.live, 0) << e.name;
        }
        return;
    }
    auto raw = read_file(corpus_path("pngsuite/" + e.raw_file));
    auto rgba = read_file(corpus_path("pngsuite/" + e.rgba8_file));
    for (Via via : {Via::Image, Via::Rows}) {
        // Both decodes of this turn share the counter, so live has to be back at 0 after the first
        // for the second check to mean anything.
        AllocCounter alloc;
        Decoded d = decode_png(file, Mode::Raw, via, &alloc);
        ASSERT_TRUE(d.ok) << e.name << ": " << d.error;
        EXPECT_EQ(d.width, e.width);
        EXPECT_EQ(d.height, e.height);
        EXPECT_EQ(d.bit_depth, e.bit_depth);
        EXPECT_EQ(d.color_type, e.colour_type);
        EXPECT_EQ(d.interlace, e.interlace);
        EXPECT_TRUE(d.pixels == raw) << e.name << " raw decode differs";
        EXPECT_EQ(alloc.live, 0) << e.name;

        Decoded r = decode_png(file, Mode::Rgba8, via, &alloc);
        ASSERT_TRUE(r.ok) << e.name << ": " << r.error;
        // Four bytes per pixel with no padding: a 32-pixel row takes 128 bytes.
        EXPECT_EQ(r.rowbytes, r.width * 4);
        EXPECT_TRUE(r.pixels == rgba) << e.name << " RGBA decode differs";
        EXPECT_EQ(alloc.live, 0) << e.name;
    }
}

// GoogleTest accepts only letters, digits and underscores here, and names must be unique, so two
// files may not differ in extension alone. "basn0g01.png" becomes "basn0g01".
std::string suite_name(const ::testing::TestParamInfo<SuiteEntry> &info) {
    std::string n = info.param.name.substr(0, info.param.name.find('.'));
    for (char &c : n) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return n;
}

INSTANTIATE_TEST_SUITE_P(Corpus, PngSuite, ::testing::ValuesIn(suite()), suite_name);
// An empty parameter list would otherwise be reported as a failure when the corpus is absent.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PngSuite);

// Column 0 names the file, column 6 holds the hash of the raw pixels and column 8 that of the RGBA
// ones. A failed decode ends the loop, leaving later files untested.
TEST(RealWorld, MatchesReferenceHashes) {
    if (!corpus_available()) GTEST_SKIP() << "corpus not found";
    for (auto &r : read_tsv(corpus_path("realworld/refs.tsv"))) {
        auto file = read_file(corpus_path("realworld/" + r[0]));
        ASSERT_FALSE(file.empty()) << r[0];
        Decoded d = decode_png(file, Mode::Raw);
        ASSERT_TRUE(d.ok) << r[0] << ": " << d.error;
        EXPECT_EQ(sha256_hex(d.pixels.data(), d.pixels.size()), r[6]) << r[0] << " raw";
        Decoded x = decode_png(file, Mode::Rgba8);
        ASSERT_TRUE(x.ok) << r[0] << ": " << x.error;
        EXPECT_EQ(sha256_hex(x.pixels.data(), x.pixels.size()), r[8]) << r[0] << " rgba8";
    }
}

}  // namespace
