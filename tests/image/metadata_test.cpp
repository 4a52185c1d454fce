// Metadata out of a decode (iTXt included), and decode -> encode -> decode
// keeping the pixels and every chunk's meaning.
#include "tests/common/decode.h"
#include "tests/image/image_support.h"
#include "tests/image/metadata_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace lumora_test;

namespace {

// Frees the image even when an ASSERT leaves the test early. It is passed by reference because a
// copy would free the same image twice.
struct Owned {
    lumora_image *image = nullptr;
    ~Owned() { lumora_image_free(image); }
};

// The failure text is printed here, where `err` still exists. The status is returned as well, so
// that callers can stop with ASSERT before they touch a missing image.
lumora_status decode_native(const std::vector<unsigned char> &file, Owned &out, bool unknown) {
    lumora_decode_options o;
    lumora_decode_options_init(&o);
    o.format = LUMORA_FORMAT_NATIVE;
    o.keep_unknown = unknown;
    lumora_source src = lumora_source_memory(file.data(), file.size());
    lumora_error err{};
    lumora_status st = lumora_decode(&src, &o, &out.image, &err);
    EXPECT_EQ(st, LUMORA_OK) << err.message;
    return st;
}

// Gives the first entry with this key, or null. The pointer leads into the metadata's own array
// and lasts only as long as the image.
const lumora_text *find_text(const lumora_metadata &m, const char *key) {
    for (size_t i = 0; i < m.text_count; ++i)
        if (std::strcmp(m.text[i].key, key) == 0) return &m.text[i];
    return nullptr;
}

// Runs on a first decode and again on a decoded re-encode, so it may only expect what survives
// both. A failing ASSERT leaves just this function, and the calling test goes on.
void expect_fixture_metadata(const lumora_metadata &m, bool unknown) {
    EXPECT_TRUE(m.has_gamma);
    EXPECT_EQ(m.gamma, 45455);
    EXPECT_TRUE(m.has_chromaticities);
    // The first and last of the eight values, so a shift in their order or count shows up.
    EXPECT_EQ(m.chromaticities[0], 31270);
    EXPECT_EQ(m.chromaticities[7], 6000);
    EXPECT_TRUE(m.has_physical);
    // The fixture's bytes 0x0b, 0x13 are 11 * 256 + 19 = 2835.
    EXPECT_EQ(m.physical_x, 2835u);
    EXPECT_EQ(m.physical_unit, 1);
    EXPECT_TRUE(m.has_offsets);
    EXPECT_EQ(m.offset_y, -3);
    EXPECT_TRUE(m.has_time);
    // The fixture's bytes 0x07, 0xe6 are 7 * 256 + 230 = 2022.
    EXPECT_EQ(m.time.year, 2022);
    EXPECT_EQ(m.time.second, 58);
    EXPECT_TRUE(m.has_background);
    EXPECT_TRUE(m.has_significant_bits);
    EXPECT_GT(m.palette_count, 0u);
    EXPECT_GT(m.palette_alpha_count, 0u);
    // Title, Comment, Author and Description.
    EXPECT_EQ(m.text_count, 4u);
    const lumora_text *t = find_text(m, "Title");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, LUMORA_TEXT_TEXT);
    EXPECT_STREQ(t->text, "A tree");
    t = find_text(m, "Comment");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, LUMORA_TEXT_ZTXT);
    EXPECT_EQ(std::string(t->text, t->text_length), "compressed words");
    t = find_text(m, "Author");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, LUMORA_TEXT_ITXT);
    EXPECT_STREQ(t->language, "de");
    EXPECT_STREQ(t->translated_key, "Autor");
    EXPECT_STREQ(t->text, "J\xc3\xb6rg");
    EXPECT_FALSE(t->after_image);
    t = find_text(m, "Description");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, LUMORA_TEXT_ITXT);
    EXPECT_TRUE(t->compressed);  // written compressed again
    EXPECT_TRUE(t->after_image);
    EXPECT_STREQ(t->text, "a long description, squeezed");
    // The histogram has one entry per palette entry (the reducer may drop
    // unused ones at the end); the suggested palette comes whole.
    ASSERT_NE(m.histogram, nullptr);
    EXPECT_EQ(m.histogram_count, m.palette_count);
    for (size_t i = 0; i < m.histogram_count; ++i) EXPECT_EQ(m.histogram[i], i + 1) << i;
    ASSERT_EQ(m.suggested_palette_count, 1u);
    const lumora_suggested_palette &sp = m.suggested_palettes[0];
    EXPECT_STREQ(sp.name, "shades");
    EXPECT_EQ(sp.depth, 8);
    ASSERT_EQ(sp.entry_count, 2u);
    EXPECT_EQ(sp.entries[0].red, 10);
    EXPECT_EQ(sp.entries[0].frequency, 7);
    EXPECT_EQ(sp.entries[1].alpha, 128);
    // Stored as the bytes 1, 0, so reading them in the wrong order would give 1. The first entry's
    // 0, 7 would give 1792.
    EXPECT_EQ(sp.entries[1].frequency, 256);
    if (unknown) {
        ASSERT_EQ(m.unknown_count, 1u);
        EXPECT_STREQ(m.unknown[0].name, "ruSt");
        EXPECT_EQ(m.unknown[0].size, 4u);
        EXPECT_EQ(m.unknown[0].location & LUMORA_CHUNK_AFTER_IDAT, 0);
    } else {
        // Without keep_unknown the ruSt chunk must leave no trace, although the file still carries
        // it.
        EXPECT_EQ(m.unknown_count, 0u);
    }
}

TEST(ImageMetadata, DecodeGivesEveryChunk) {
    // The file is the same both times, so only the option can make the difference in the unknown
    // chunks.
    for (bool unknown : {false, true}) {
        Owned img;
        ASSERT_EQ(decode_native(metadata_png(), img, unknown), LUMORA_OK);
        expect_fixture_metadata(img.image->metadata, unknown);
    }
}

TEST(ImageMetadata, DecodeEncodeDecodeKeepsPixelsAndMeaning) {
    for (int interlace : {0, 1}) {
        for (bool reduce : {false, true}) {
            SCOPED_TRACE(std::string(interlace ? "interlaced" : "") + (reduce ? " reduce" : ""));
            std::vector<unsigned char> file = metadata_png(interlace);
            Owned first;
            ASSERT_EQ(decode_native(file, first, true), LUMORA_OK);
            lumora_encode_options eo;
            lumora_encode_options_init(&eo);
            // The encoder is given a pointer into `first`, so that image has to stay alive until
            // lumora_encode returns.
            eo.metadata = &first.image->metadata;
            eo.lossless_reduce = reduce;
            eo.interlace = interlace;
            lumora_pixels view = lumora_image_view(first.image);
            unsigned char *png = nullptr;
            size_t size = 0;
            lumora_error err{};
            ASSERT_EQ(lumora_encode(&view, &eo, &png, &size, &err), LUMORA_OK) << err.message;
            // Copied and freed at once, so that a later ASSERT leaving the test cannot leak the
            // block.
            std::vector<unsigned char> again(png, png + size);
            // The null allocator matches the encode above, which set none in its options.
            lumora_free(nullptr, png);
            Owned second;
            ASSERT_EQ(decode_native(again, second, true), LUMORA_OK);
            // Unknown chunks are expected here too, so ruSt has to pass through the encoder and
            // keep its place before IDAT.
            expect_fixture_metadata(second.image->metadata, true);
            // The same colours, whatever layout the reducer chose.
            Decoded a = decode_png(file, Mode::Rgba8), b = decode_png(again, Mode::Rgba8);
            ASSERT_TRUE(a.ok && b.ok) << b.error;
            // Both files are compared as RGBA8 because the reducer may store the second one in
            // another layout, which makes the native bytes differ.
            EXPECT_EQ(a.pixels, b.pixels);
            EXPECT_EQ(second.image->interlaced, interlace);
        }
    }
}

}  // namespace
