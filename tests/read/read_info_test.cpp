// png_read_info: the signature, the chunk loop and where it stops.
#include "tests/read/stream.h"

using namespace lumora_test;

namespace {

// Leaves one byte of the final CRC, so the 4-byte read for it runs out of input.
Bytes truncate_file(Bytes b) {
    b.resize(b.size() - 3);
    return b;
}

TEST(ReadInfo, StopsRightAfterTheFirstIdatHeader) {
    Stream s;
    s.signature().ihdr(3, 2, 8, 0).chunk("tEXt", bytes_of(std::string("a\0b", 3)));
    // The length and type fields take 8 bytes, so this is the offset of the first IDAT data byte,
    // where the reader has to stop.
    size_t idat_data_at = s.bytes().size() + 8;
    // Two rows of one filter byte and three grey pixels: 2 * (1 + 3) = 8.
    Bytes data = zlib_compress(Bytes(8, 0));
    s.chunk("IDAT", data).iend();
    // The session keeps a pointer to these bytes, so the Stream has to outlive it.
    Session session(s.bytes());
    ASSERT_TRUE(session.read_info()) << session.messages();
    EXPECT_EQ(session.source.pos, idat_data_at);
    // None of the IDAT data has been consumed yet, so the full length is still outstanding.
    EXPECT_EQ(session.ctx->idat_remaining, data.size());
    EXPECT_STREQ(session.ctx->chunk_name, "IDAT");
    EXPECT_EQ(session.ctx->mode, PNG_MODE_IHDR | PNG_MODE_IDAT | PNG_MODE_SIGNATURE);
    EXPECT_EQ(session.ctx->width, 3u);
    EXPECT_EQ(session.ctx->rowbytes, 3u);
    EXPECT_EQ(session.ctx->pixel_depth, 8);
    EXPECT_EQ(session.info->width, 3u);
    EXPECT_EQ(std::memcmp(session.info->signature, png_sig, 8), 0);
}

// A mismatch in the first four bytes means the file is no PNG at all; one in the last four is put
// down to text conversion. The second case has CR turned into LF. The fourth has lost the top bit
// of 0x89, which falls in the first half. Eight bytes suffice, since the error comes before
// anything more is read.
TEST(ReadInfo, SignatureChecks) {
    struct Case {
        Bytes start;
        const char *error;
    } cases[] = {
        {{'G', 'I', 'F', '8', '9', 'a', 0, 0}, "Not a PNG file"},
        {{0x89, 0x50, 0x4E, 0x47, 0x0A, 0x0A, 0x1A, 0x0A}, "PNG file corrupted by ASCII conversion"},
        {{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x00}, "PNG file corrupted by ASCII conversion"},
        {{0x09, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, "Not a PNG file"},
    };
    for (const Case &c : cases) {
        Session s(c.start);
        EXPECT_FALSE(s.read_info());
        EXPECT_EQ(s.cap.errors, std::vector<std::string>{c.error});
    }
}

// The input starts after the bytes the application claims to have checked. Whatever the count,
// sig_bytes ends at 8, but the mode bit is set for 0 and 2 and not for 3 and 8.
TEST(ReadInfo, SignatureBytesTheApplicationChecked) {
    Stream whole;
    whole.signature().ihdr(1, 1, 8, 0).idat().iend();
    for (int checked : {0, 2, 3, 8}) {
        Bytes rest(whole.bytes().begin() + checked, whole.bytes().end());
        Session s(rest);
        png_set_sig_bytes(s.ctx, checked);
        ASSERT_TRUE(s.read_info()) << checked << s.messages();
        EXPECT_EQ(s.ctx->sig_bytes, 8);
        EXPECT_EQ((s.ctx->mode & PNG_MODE_SIGNATURE) != 0, checked < 3) << checked;
    }
}

TEST(ReadInfo, DriverErrors) {
    // The file is held by value because bytes() refers into a temporary Stream that is gone after
    // the initializer.
    struct Case {
        const char *what;
        Bytes file;
        const char *error;
    } cases[] = {
        {"length of 2^31", Stream().signature().ihdr(1, 1, 8, 0).raw(cat({be32(0x80000000u), bytes_of("tEXt")})).bytes(),
         "PNG unsigned integer out of range."},
        {"IDAT first", Stream().signature().idat().bytes(), "Missing IHDR before IDAT"},
        {"short file", truncate_file(Stream().signature().ihdr(1, 1, 8, 0).bytes()), "Read Error"},
        {"IHDR of 12 bytes", Stream().signature().chunk("IHDR", Bytes(12, 1)).bytes(), "Invalid IHDR chunk"},
        {"IHDR with a wrong CRC",
         Stream().signature().chunk_bad_crc("IHDR", cat({be32(1), be32(1), {8, 0, 0, 0, 0}})).bytes(),
         "IHDR: CRC error"},
        {"width of 0", Stream().signature().ihdr(0, 1, 8, 0).bytes(), "Image width or height is zero in IHDR"},
        {"width of 2^31", Stream().signature().ihdr(0x80000000u, 1, 8, 0).bytes(),
         "PNG unsigned integer out of range."},
        {"colour type 1", Stream().signature().ihdr(1, 1, 8, 1).bytes(), "Invalid color type in IHDR"},
        {"gAMA first", Stream().signature().chunk("gAMA", be32(1)).bytes(), "Missing IHDR before gAMA"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Session s(c.file);
        EXPECT_FALSE(s.read_info());
        // Fatal on purpose: the next line indexes the first error.
        ASSERT_EQ(s.cap.errors.size(), 1u);
        EXPECT_EQ(s.cap.errors[0], c.error);
    }
}

}  // namespace
