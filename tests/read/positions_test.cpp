// Where chunks may come: every handler without a header, and after the
// image data, called as the driver calls it.
#include "tests/read/stream.h"

using namespace lumora_test;

namespace {

using Handler = void (*)(png_struct *, png_info *, uint32_t);

// One row serves both parameterised tests: the same handler and body are tried without a header
// and again after the image data.
struct Position {
    const char *type;
    Handler handler;
    Bytes data;               // a valid body for an RGB image
    const char *after_idat;   // warning after IDAT, null when allowed there
};

// Bodies containing zero bytes are built with an explicit length, because a plain C string would
// stop at the first zero. The sCAL literal is split so that its escapes do not absorb the digit 1
// that follows them; it yields the four bytes 1, '1', 0, '1'.
const Position kPositions[] = {
    {"gAMA", png_handle_gAMA, be32(45455), "Invalid gAMA after IDAT"},
    {"sBIT", png_handle_sBIT, {8, 8, 8}, "Invalid sBIT after IDAT"},
    {"cHRM", png_handle_cHRM, Bytes(32, 0), "Invalid cHRM after IDAT"},
    {"sRGB", png_handle_sRGB, {0}, "Invalid sRGB after IDAT"},
    {"iCCP", png_handle_iCCP, bytes_of(std::string("n\0\0", 3)), "Invalid iCCP after IDAT"},
    {"tRNS", png_handle_tRNS, Bytes(6, 0), "Invalid tRNS after IDAT"},
    {"bKGD", png_handle_bKGD, Bytes(6, 0), "Invalid bKGD after IDAT"},
    {"hIST", png_handle_hIST, Bytes(2, 0), "Invalid hIST after IDAT"},
    {"pHYs", png_handle_pHYs, Bytes(9, 0), "Invalid pHYs after IDAT"},
    {"oFFs", png_handle_oFFs, Bytes(9, 0), "Invalid oFFs after IDAT"},
    {"pCAL", png_handle_pCAL, Bytes(20, 0), "Invalid pCAL after IDAT"},
    {"sCAL", png_handle_sCAL, bytes_of(std::string("\x01" "1\0" "1", 4)), "Invalid sCAL after IDAT"},
    {"sPLT", png_handle_sPLT, bytes_of(std::string("p\0\x08", 3)), "Invalid sPLT after IDAT"},
    {"tIME", png_handle_tIME, Bytes(7, 1), nullptr},
    {"tEXt", png_handle_tEXt, bytes_of(std::string("k\0v", 3)), nullptr},
    {"zTXt", png_handle_zTXt, cat({bytes_of(std::string("k\0\0", 3)), zlib_compress(bytes_of("v"))}),
     nullptr},
};

class Positions : public ::testing::TestWithParam<Position> {};

// The session starts with no header recorded and no mode is passed, so the handler must fail on
// position before the body matters.
TEST_P(Positions, WithoutAHeaderTheHandlerFails) {
    const Position &p = GetParam();
    Bytes none;
    Session s(none);
    EXPECT_FALSE(s.handle(p.handler, p.type, p.data));
    // tIME words its complaint differently; the other rows share one pattern completed by the
    // chunk name.
    std::string expected = std::string(p.type) == "tIME" ? "Out of place tIME chunk"
                                                         : "Missing IHDR before " + std::string(p.type);
    EXPECT_EQ(s.cap.errors, std::vector<std::string>{expected});
}

TEST_P(Positions, AfterTheImageData) {
    const Position &p = GetParam();
    Bytes none;
    Session s(none);
    // No IHDR is parsed here, so the fields that handlers take from it are set by hand. They match
    // the bodies: the six bytes for tRNS are three 16-bit samples.
    s.ctx->color_type = PNG_COLOR_TYPE_RGB;
    s.ctx->channels = 3;
    ASSERT_TRUE(s.handle(p.handler, p.type, p.data, PNG_MODE_IHDR | PNG_MODE_IDAT)) << s.messages();
    if (p.after_idat != nullptr) {
        EXPECT_EQ(s.cap.warnings, std::vector<std::string>{p.after_idat});
        // A refused chunk must leave no trace: nothing is marked valid, and the image data does
        // not count as ended.
        EXPECT_EQ(s.info->valid, 0u);
        EXPECT_FALSE(s.ctx->mode & PNG_MODE_AFTER_IDAT);
    } else {
        // Allowed there; it marks the image data as ended.
        EXPECT_TRUE(s.cap.warnings.empty()) << s.messages();
        EXPECT_TRUE(s.ctx->mode & PNG_MODE_AFTER_IDAT);
    }
}

INSTANTIATE_TEST_SUITE_P(Chunks, Positions, ::testing::ValuesIn(kPositions),
                         [](const ::testing::TestParamInfo<Position> &i) {
                             // Names each case after its chunk type, so a failure shows the type
                             // instead of an index. Test names must be unique, so a type can
                             // appear in one row only.
                             return std::string(i.param.type);
                         });

TEST(Positions, DuplicateTimeAfterTheImageData) {
    Bytes none;
    Session s(none);
    ASSERT_TRUE(s.handle(png_handle_tIME, "tIME", Bytes(7, 1), PNG_MODE_IHDR | PNG_MODE_IDAT));
    EXPECT_TRUE(s.info->valid & PNG_VALID_tIME);
    ASSERT_TRUE(s.handle(png_handle_tIME, "tIME", Bytes(7, 2)));
    EXPECT_EQ(s.cap.warnings, std::vector<std::string>{"Duplicate tIME chunk"});
    // The first body was filled with 1 and the second with 2, so day 1 shows that the duplicate
    // was dropped and the first time kept.
    EXPECT_EQ(s.info->modification_time.day, 1);
}

TEST(Positions, UnknownChunksEndTheImageDataButIdatDoesNot) {
    Bytes none;
    Session s(none);
    ASSERT_TRUE(s.handle(png_handle_unknown, "prVt", {1}, PNG_MODE_IHDR | PNG_MODE_IDAT));
    EXPECT_TRUE(s.ctx->mode & PNG_MODE_AFTER_IDAT);

    // A new session is needed because the first one already has the after-image-data bit set,
    // which would hide the result for IDAT.
    Session t(none);
    png_set_read_user_chunk_fn(t.ctx, nullptr, [](png_struct *, png_unknown_record *) { return 1; });
    ASSERT_TRUE(t.handle(png_handle_unknown, "IDAT", {1}, PNG_MODE_IHDR | PNG_MODE_IDAT));
    EXPECT_FALSE(t.ctx->mode & PNG_MODE_AFTER_IDAT);
}

TEST(Positions, IendNeedsHeaderAndImageData) {
    Bytes none;
    {
        Session s(none);
        // A header without image data is an error, so the handler does not return normally.
        EXPECT_FALSE(s.handle(png_handle_IEND, "IEND", {}, PNG_MODE_IHDR));
        EXPECT_EQ(s.cap.errors, std::vector<std::string>{"No image in file"});
    }
    {
        Session s(none);
        // IEND should be empty. Four bytes of data bring a warning, yet the end of the file is
        // still recorded, as the mode checks below confirm.
        ASSERT_TRUE(s.handle(png_handle_IEND, "IEND", Bytes(4, 0), PNG_MODE_IHDR | PNG_MODE_IDAT));
        EXPECT_EQ(s.cap.warnings, std::vector<std::string>{"Incorrect IEND chunk length"});
        EXPECT_TRUE(s.ctx->mode & PNG_MODE_IEND);
        EXPECT_TRUE(s.ctx->mode & PNG_MODE_AFTER_IDAT);
    }
}

TEST(Positions, PlteAfterTheImageDataIsIgnored) {
    Bytes none;
    Session s(none);
    // With a palette image and a body of two three-byte entries, position is the one thing wrong
    // with the chunk.
    s.ctx->color_type = PNG_COLOR_TYPE_PALETTE;
    ASSERT_TRUE(s.handle(png_handle_PLTE, "PLTE", Bytes(6, 0), PNG_MODE_IHDR | PNG_MODE_IDAT));
    EXPECT_EQ(s.cap.warnings, std::vector<std::string>{"Invalid PLTE after IDAT"});
    // The mode bit stays clear, so the ignored chunk does not count as a palette having been read.
    EXPECT_FALSE(s.ctx->mode & PNG_MODE_PLTE);
}

}  // namespace
