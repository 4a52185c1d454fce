// cICP, mDCV, cLLI and eXIf written by the driver: each in its place, read
// back unchanged; values a chunk cannot carry refused with a warning naming
// the field before anything is written; mDCV refused without cICP; the
// draft names and unknown copies of recorded chunks never written.
#include "tests/write_stream/write_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace write_test;

namespace {

const unsigned char kExif[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};

// Writes a 3x2 palette image whose record `fill` completes; the chunk
// names written and the warnings given.
struct Written {
    std::vector<std::string> names;
    std::vector<std::string> warnings;
    Bytes png;
};

Written write_with(const std::function<void(png_struct *, png_info *)> &fill) {
    lumora_test::Capture capture;
    lumora_test::AllocCounter alloc;
    Sink sink;
    png_struct *ctx = new_writer(&capture, &sink, &alloc);
    png_info *info = png_create_info_struct(ctx);
    png_set_IHDR(ctx, info, 3, 2, 8, PNG_COLOR_TYPE_PALETTE, 0, 0, 0);
    png_palette_color pal[2] = {{0, 0, 0}, {9, 9, 9}};
    png_set_PLTE(ctx, info, pal, 2);
    fill(ctx, info);
    unsigned char row0[3] = {0, 1, 0}, row1[3] = {1, 0, 1};
    unsigned char *rows[2] = {row0, row1};
    if (setjmp(png_jmpbuf(ctx)) == 0) {
        png_write_info(ctx, info);
        png_write_image(ctx, rows);
        png_write_end(ctx, info);
    } else {
        ADD_FAILURE() << "write failed";
    }
    png_destroy_write_struct(&ctx, &info);
    EXPECT_EQ(alloc.live, 0);
    Written w;
    w.png = sink.bytes;
    w.names = names_of(sink.bytes);
    w.warnings = capture.warnings;
    return w;
}

void set_all(png_struct *ctx, png_info *info) {
    png_set_cICP(ctx, info, 9, 16, 0, 1);
    png_set_mDCV(ctx, info, 0.3127, 0.329, 0.708, 0.292, 0.17, 0.797, 0.131, 0.046, 1000.0,
                 0.005);
    png_set_cLLI(ctx, info, 1000.0, 400.0);
    png_set_eXIf(ctx, info, kExif, sizeof kExif);
}

TEST(ColourVolumeWrite, EachChunkInItsPlaceAndReadBack) {
    const Written w = write_with(set_all);
    EXPECT_TRUE(w.warnings.empty());
    const std::vector<std::string> want = {"IHDR", "cICP", "mDCV", "cLLI", "PLTE",
                                           "eXIf", "IDAT", "IEND"};
    EXPECT_EQ(w.names, want);

    png_struct *ctx = nullptr;
    png_info *info = nullptr;
    std::string error;
    ASSERT_TRUE(read_record(w.png, &ctx, &info, &error)) << error;
    int p, t, m, f;
    ASSERT_TRUE(png_get_cICP(ctx, info, &p, &t, &m, &f));
    EXPECT_EQ(p * 1000000 + t * 10000 + m * 100 + f, 9160001);
    uint32_t v[10];
    ASSERT_TRUE(png_get_mDCV_fixed(ctx, info, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                                   &v[7], &v[8], &v[9]));
    const uint32_t mdcv[10] = {15635, 16450, 35400, 14600, 8500, 39850, 6550, 2300, 10000000, 50};
    EXPECT_TRUE(std::equal(v, v + 10, mdcv));
    ASSERT_TRUE(png_get_cLLI_fixed(ctx, info, &v[0], &v[1]));
    EXPECT_EQ(v[0], 10000000u);
    EXPECT_EQ(v[1], 4000000u);
    unsigned char *exif = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(png_get_eXIf(ctx, info, &exif, &length));
    EXPECT_EQ(Bytes(exif, exif + length), Bytes(kExif, kExif + sizeof kExif));
    // The file's mDCV bytes: red, green, blue, white, then the luminances.
    for (const Chunk &c : chunks_of(w.png)) {
        if (c.name != "mDCV") continue;
        const Bytes want_bytes = {0x8a, 0x48, 0x39, 0x08, 0x21, 0x34, 0x9b, 0xaa,
                                  0x19, 0x96, 0x08, 0xfc, 0x3d, 0x13, 0x40, 0x42,
                                  0x00, 0x98, 0x96, 0x80, 0x00, 0x00, 0x00, 0x32};
        EXPECT_EQ(c.data, want_bytes);
    }
    png_destroy_read_struct(&ctx, &info, nullptr);
}

struct Refusal {
    const char *what;
    std::function<void(png_struct *, png_info *)> set;
    const char *warning;
    uint32_t missing;  // the valid bit left unset
};

const Refusal kRefusals[] = {
    {"cICP matrix", [](png_struct *c, png_info *i) { png_set_cICP(c, i, 9, 16, 1, 1); },
     "Invalid cICP matrix coefficients (must be 0)", PNG_VALID_cICP},
    {"cICP flag", [](png_struct *c, png_info *i) { png_set_cICP(c, i, 9, 16, 0, 2); },
     "Invalid cICP full range flag (must be 0 or 1)", PNG_VALID_cICP},
    {"cICP primaries", [](png_struct *c, png_info *i) { png_set_cICP(c, i, 256, 16, 0, 1); },
     "Invalid cICP colour primaries", PNG_VALID_cICP},
    {"cICP transfer", [](png_struct *c, png_info *i) { png_set_cICP(c, i, 9, -1, 0, 1); },
     "Invalid cICP transfer function", PNG_VALID_cICP},
    {"mDCV white point",
     [](png_struct *c, png_info *i) {
         png_set_mDCV(c, i, 1.4, 0.3, 0.7, 0.3, 0.2, 0.7, 0.1, 0.05, 1000, 0.1);
     },
     "Invalid mDCV white point", PNG_VALID_mDCV},
    {"mDCV red NaN",
     [](png_struct *c, png_info *i) {
         png_set_mDCV(c, i, 0.3, 0.3, 0.0 / 0.0, 0.3, 0.2, 0.7, 0.1, 0.05, 1000, 0.1);
     },
     "Invalid mDCV red primary", PNG_VALID_mDCV},
    {"mDCV blue negative",
     [](png_struct *c, png_info *i) {
         png_set_mDCV(c, i, 0.3, 0.3, 0.7, 0.3, 0.2, 0.7, 0.1, -0.05, 1000, 0.1);
     },
     "Invalid mDCV blue primary", PNG_VALID_mDCV},
    {"mDCV luminance",
     [](png_struct *c, png_info *i) {
         png_set_mDCV(c, i, 0.3, 0.3, 0.7, 0.3, 0.2, 0.7, 0.1, 0.05, 300000.0, 0.1);
     },
     "Invalid mDCV maximum luminance", PNG_VALID_mDCV},
    {"mDCV min above max",
     [](png_struct *c, png_info *i) {
         png_set_mDCV(c, i, 0.3, 0.3, 0.7, 0.3, 0.2, 0.7, 0.1, 0.05, 10, 20);
     },
     "Invalid mDCV minimum luminance (above the maximum)", PNG_VALID_mDCV},
    {"cLLI MaxCLL", [](png_struct *c, png_info *i) { png_set_cLLI(c, i, -1.0, 1.0); },
     "Invalid cLLI maximum content light level", PNG_VALID_cLLI},
    {"cLLI MaxFALL", [](png_struct *c, png_info *i) { png_set_cLLI_fixed(c, i, 1, 0x80000000u); },
     "Invalid cLLI maximum frame-average light level", PNG_VALID_cLLI},
    {"eXIf header",
     [](png_struct *c, png_info *i) {
         const unsigned char bad[] = {'I', 'I', 0, 42};
         png_set_eXIf(c, i, bad, 4);
     },
     "Invalid eXIf byte order or header", PNG_VALID_eXIf},
    {"eXIf short",
     [](png_struct *c, png_info *i) { png_set_eXIf(c, i, kExif, 3); },
     "Invalid eXIf data (shorter than its header)", PNG_VALID_eXIf},
};

TEST(ColourVolumeWrite, BadValuesRefusedByTheSetters) {
    for (const Refusal &r : kRefusals) {
        SCOPED_TRACE(r.what);
        uint32_t valid = 0;
        const Written w = write_with([&](png_struct *c, png_info *i) {
            r.set(c, i);
            valid = i->valid;
        });
        EXPECT_EQ(valid & r.missing, 0u);
        ASSERT_FALSE(w.warnings.empty());
        EXPECT_EQ(w.warnings[0], r.warning);
        const std::vector<std::string> plain = {"IHDR", "PLTE", "IDAT", "IEND"};
        EXPECT_EQ(w.names, plain);
    }
}

TEST(ColourVolumeWrite, BadRecordValuesRefusedByTheEmitters) {
    // Values put into the record directly, past the setters.
    const Written w = write_with([](png_struct *c, png_info *i) {
        set_all(c, i);
        i->cicp_full_range = 7;
        i->clli_max_cll = 0x90000000u;
        i->exif[1] = 'I';
    });
    const std::vector<std::string> want = {
        "Invalid cICP full range flag (must be 0 or 1)",
        "mDCV chunk not written: it needs a cICP chunk",
        "Invalid cLLI maximum content light level", "Invalid eXIf byte order or header"};
    EXPECT_EQ(w.warnings, want);
    const std::vector<std::string> plain = {"IHDR", "PLTE", "IDAT", "IEND"};
    EXPECT_EQ(w.names, plain);
}

TEST(ColourVolumeWrite, MasteringDisplayAloneIsRefused) {
    const Written w = write_with([](png_struct *c, png_info *i) {
        png_set_mDCV_fixed(c, i, 15635, 16450, 35400, 14600, 8500, 39850, 6550, 2300, 10000000,
                           50);
        png_set_cLLI_fixed(c, i, 0, 0);
    });
    const std::vector<std::string> warnings = {"mDCV chunk not written: it needs a cICP chunk"};
    EXPECT_EQ(w.warnings, warnings);
    const std::vector<std::string> want = {"IHDR", "cLLI", "PLTE", "IDAT", "IEND"};
    EXPECT_EQ(w.names, want);
}

TEST(ColourVolumeWrite, DraftNamesAndUnknownCopiesAreNotWritten) {
    const Written w = write_with([](png_struct *c, png_info *i) {
        png_set_cICP(c, i, 1, 13, 0, 1);
        png_set_keep_unknown_chunks(c, PNG_CHUNK_KEEP_ALWAYS, nullptr, 0);
        png_unknown_record u[3] = {};
        const unsigned char cicp[4] = {9, 16, 0, 1};
        std::memcpy(u[0].name, "cICP", 5);
        std::memcpy(u[1].name, "mDCv", 5);
        std::memcpy(u[2].name, "cLLi", 5);
        unsigned char zeros[24] = {};
        u[0].data = const_cast<unsigned char *>(cicp);
        u[0].size = 4;
        u[1].data = zeros;
        u[1].size = 24;
        u[2].data = zeros;
        u[2].size = 8;
        png_set_unknown_chunks(c, i, u, 3);
    });
    const std::vector<std::string> want = {"IHDR", "cICP", "PLTE", "IDAT", "IEND"};
    EXPECT_EQ(w.names, want);
    const Bytes cicp = {1, 13, 0, 1};
    for (const Chunk &c : chunks_of(w.png)) {
        if (c.name == "cICP") {
            EXPECT_EQ(c.data, cicp);
        }
    }
}

}  // namespace
