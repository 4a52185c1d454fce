// The signature, chunk framing and the IHDR emitter: exact bytes, the
// checks and corrections of the header, the deflate stream it sets up.
#include "tests/write/writer.h"

using namespace lumora_test;

namespace {

using Framing = WriterTest;

TEST(SaveIntegers, BigEndian) {
    unsigned char b[4];
    png_save_uint_32(b, 0x01020304u);
    EXPECT_EQ(std::vector<unsigned char>(b, b + 4), (std::vector<unsigned char>{1, 2, 3, 4}));
    // In two's complement -5 is 0xFFFFFFFB, so the big-endian bytes are 255, 255, 255, 251.
    png_save_int_32(b, -5);
    EXPECT_EQ(std::vector<unsigned char>(b, b + 4),
              (std::vector<unsigned char>{255, 255, 255, 251}));
    // The value is wider than 16 bits: only the low half 0x2345 is stored and the leading 1 is
    // dropped. Two bytes are written, so b[2] and b[3] still hold the integer before and are not
    // compared.
    png_save_uint_16(b, 0x12345);
    EXPECT_EQ(b[0], 0x23);
    EXPECT_EQ(b[1], 0x45);
}

TEST_F(Framing, SignatureSkipsTheBytesAlreadyWritten) {
    png_write_sig(ctx);
    EXPECT_EQ(sink.bytes, std::vector<unsigned char>(png_sig, png_sig + 8));
    EXPECT_EQ(ctx->mode, PNG_MODE_SIGNATURE);
    // Emptying the sink and zeroing the mode lets the same context start a signature again. With
    // three bytes declared as already written, the five from png_sig[3] on must follow, and unlike
    // the first call this one leaves the signature flag clear.
    sink.bytes.clear();
    ctx->mode = 0;
    png_set_sig_bytes(ctx, 3);
    png_write_sig(ctx);
    EXPECT_EQ(sink.bytes, std::vector<unsigned char>(png_sig + 3, png_sig + 8));
    EXPECT_EQ(ctx->mode, 0u);
}

// The CRC is always computed, whatever CRC policy the context carries.
TEST_F(Framing, ChunkBytesAndCrcUnderEveryCrcPolicy) {
    for (int policy : {PNG_CRC_POLICY_DEFAULT, PNG_CRC_POLICY_IGNORE, PNG_CRC_POLICY_ACCEPT}) {
        SCOPED_TRACE(policy);
        sink.bytes.clear();
        // Both arguments get the same policy, so the outcome does not depend on which of them
        // governs a chunk named abCd.
        png_set_crc_action(ctx, policy, policy);
        const unsigned char data[3] = {1, 2, 3};
        png_write_chunk(ctx, "abCd", data, 3);
        auto chunks = parse_chunks(sink.bytes);
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_TRUE(chunks[0].crc_ok);
        sink.bytes.clear();
        // The same through the three framing calls, data in pieces.
        png_write_chunk_start(ctx, "abCd", 3);
        // The pieces 1 + 0 + 2 add up to the 3 bytes declared at the start of the chunk. The empty
        // piece with a null pointer must be accepted and leave the running CRC as it was.
        png_write_chunk_data(ctx, data, 1);
        png_write_chunk_data(ctx, nullptr, 0);
        png_write_chunk_data(ctx, data + 1, 2);
        png_write_chunk_end(ctx);
        chunks = parse_chunks(sink.bytes);
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_TRUE(chunks[0].crc_ok);
    }
}

TEST_F(Framing, BrokenChunksAreRefused) {
    // 0x80000000 is 2^31, one more than the largest length allowed.
    EXPECT_TRUE(raises(ctx, [&] { png_write_chunk_start(ctx, "abCd", 0x80000000u); }));
    EXPECT_TRUE(raises(ctx, [&] { png_write_chunk(ctx, "abCd", nullptr, 4); }));
    EXPECT_EQ(cap.errors,
              (std::vector<std::string>{"Chunk length exceeds 2^31-1", "Missing chunk data"}));
    // Both refusals must come before the length field goes out; a check made later would leave a
    // partial chunk in the output.
    EXPECT_TRUE(sink.bytes.empty());
    // A null pointer is refused only together with a non-zero length. This call also shows that
    // the context still writes after two errors. The 12 bytes are 4 of length, 4 of name, no data
    // and 4 of CRC.
    EXPECT_FALSE(raises(ctx, [&] { png_write_chunk(ctx, "IEND", nullptr, 0); }));
    EXPECT_EQ(sink.bytes.size(), 12u);
}

// One set of IHDR arguments and its outcome. The warnings are compared whether or not the header
// is written; the data matters only when error is null.
struct HeaderCase {
    uint32_t width, height;
    int depth, color, compression, filter, interlace;
    const char *error;                 // null: written
    std::vector<std::string> warnings;
    std::vector<unsigned char> data;   // the 13 bytes written
};

// Every case runs on a fixture of its own, which it needs because a context accepts a single IHDR.
class Header : public Framing, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(Header, ChecksCorrectionsAndBytes) {
    const HeaderCase &c = GetParam();
    const bool raised = raises(ctx, [&] {
        png_write_IHDR(ctx, c.width, c.height, c.depth, c.color, c.compression, c.filter,
                       c.interlace);
    });
    // Compared before the branch, so a refused header must not produce stray warnings either.
    EXPECT_EQ(cap.warnings, c.warnings);
    if (c.error != nullptr) {
        EXPECT_TRUE(raised);
        EXPECT_EQ(cap.errors, std::vector<std::string>{c.error});
        EXPECT_TRUE(sink.bytes.empty());
        return;
    }
    ASSERT_FALSE(raised);
    auto chunks = parse_chunks(sink.bytes);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].name, "IHDR");
    EXPECT_TRUE(chunks[0].crc_ok);
    EXPECT_EQ(chunks[0].data, c.data);
    // An exact comparison: png_write_sig was not called, so no signature flag may appear beside
    // the IHDR one.
    EXPECT_EQ(ctx->mode, PNG_MODE_IHDR);
}

// Width 300 is 1 x 256 + 44, hence the bytes 0, 0, 1, 44. Bad sizes, depths and colour types are
// errors, while bad methods are replaced with a warning: compression 1 and filter 64 become 0, and
// interlace 2 or -1 becomes 1. The warnings are expected in the order compression, filter,
// interlace.
INSTANTIATE_TEST_SUITE_P(
    Values, Header,
    ::testing::Values(
        HeaderCase{1, 1, 8, 2, 0, 0, 0, nullptr, {}, {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}},
        HeaderCase{300, 2, 16, 6, 0, 0, 1, nullptr, {}, {0, 0, 1, 44, 0, 0, 0, 2, 16, 6, 0, 0, 1}},
        HeaderCase{5, 5, 4, 2, 0, 0, 0, "Invalid bit depth for RGB image", {}, {}},
        HeaderCase{5, 5, 16, 3, 0, 0, 0, "Invalid bit depth for paletted image", {}, {}},
        HeaderCase{5, 5, 3, 0, 0, 0, 0, "Invalid bit depth for grayscale image", {}, {}},
        HeaderCase{5, 5, 4, 4, 0, 0, 0, "Invalid bit depth for grayscale+alpha image", {}, {}},
        HeaderCase{5, 5, 2, 6, 0, 0, 0, "Invalid bit depth for RGBA image", {}, {}},
        HeaderCase{5, 5, 8, 5, 0, 0, 0, "Invalid image color type specified", {}, {}},
        HeaderCase{5, 5, 8, -1, 0, 0, 0, "Invalid image color type specified", {}, {}},
        HeaderCase{0, 5, 8, 0, 0, 0, 0, "Image width or height is zero in IHDR", {}, {}},
        HeaderCase{5, 0, 8, 0, 0, 0, 0, "Image width or height is zero in IHDR", {}, {}},
        HeaderCase{0x80000000u, 1, 8, 0, 0, 0, 0, "Invalid image size in IHDR", {}, {}},
        HeaderCase{1, 0x80000000u, 8, 0, 0, 0, 0, "Invalid image size in IHDR", {}, {}},
        // A 16-bit RGBA row of 2^29 pixels is 2^32 bytes: no 32-bit size.
        HeaderCase{0x20000000u, 1, 16, 6, 0, 0, 0,
                   "Width is too large for lumora to process pixels", {}, {}},
        HeaderCase{2, 3, 8, 0, 1, 64, 2, nullptr,
                   {"Invalid compression type specified", "Invalid filter type specified",
                    "Invalid interlace type specified"},
                   {0, 0, 0, 2, 0, 0, 0, 3, 8, 0, 0, 0, 1}},
        HeaderCase{2, 3, 8, 0, 0, 0, -1, nullptr, {"Invalid interlace type specified"},
                   {0, 0, 0, 2, 0, 0, 0, 3, 8, 0, 0, 0, 1}}));

TEST_F(Framing, IntrapixelFilterMethodOnlyForEmbeddedColourStreams) {
    // Without this permission filter method 64 is replaced by 0 with a warning, as one of the
    // header cases shows. It has to be granted before the IHDR is written.
    png_permit_mng_features(ctx, PNG_MNG_FILTER_64);
    ASSERT_FALSE(raises(ctx, [&] { png_write_IHDR(ctx, 2, 2, 8, 6, 0, 64, 0); }));
    EXPECT_TRUE(cap.warnings.empty());
    EXPECT_EQ(ctx->filter_type, 64);
    // Offset 11 is the filter method: 4 bytes of width, 4 of height, then depth, colour type and
    // compression come before it.
    EXPECT_EQ(parse_chunks(sink.bytes)[0].data[11], 64);
}

// Defaults picked at IHDR, and the deflate stream's parameters.
TEST_F(Framing, DefaultFiltersAndDeflateParameters) {
    struct Case {
        int depth, color;
        int filters, strategy;
    };
    // The defaults go together: the RGB and 16-bit gray+alpha rows get every filter and
    // Z_FILTERED, the palette and 1-bit rows get None and zlib's default strategy.
    const Case cases[] = {{8, 2, PNG_ROWFILTER_ALL, Z_FILTERED},
                          {8, 3, PNG_ROWFILTER_NONE, Z_DEFAULT_STRATEGY},
                          {1, 0, PNG_ROWFILTER_NONE, Z_DEFAULT_STRATEGY},
                          {16, 4, PNG_ROWFILTER_ALL, Z_FILTERED}};
    for (const Case &c : cases) {
        // Colour type and depth in one number: 208 is colour type 2 at 8 bits, 416 is colour type
        // 4 at 16 bits.
        SCOPED_TRACE(c.color * 100 + c.depth);
        Capture cap2;
        Sink sink2;
        // A new writer for each case, since a second IHDR on the same context is an error.
        png_struct *w = new_writer(&cap2, &sink2, &alloc);
        ASSERT_FALSE(raises(w, [&] { png_write_IHDR(w, 3, 3, c.depth, c.color, 0, 0, 0); }));
        EXPECT_EQ(w->enabled_filters, c.filters);
        EXPECT_EQ(w->compression_strategy, c.strategy);
        EXPECT_EQ(w->compression_level, Z_DEFAULT_COMPRESSION);
        EXPECT_EQ(w->compression_mem_level, 8);
        EXPECT_EQ(w->compression_window_bits, 15);
        EXPECT_EQ(w->compression_method, 8);
        // Output starts at the head of the buffer: the stream is set up at IHDR, but no compressed
        // byte has been produced yet.
        EXPECT_EQ(w->zlib_stream.next_out, w->compression_buffer);
        png_destroy_write_struct(&w, nullptr);
    }
}

// A stream zlib refuses to set up (method 7) is an error at IHDR, not a
// broken first IDAT.
TEST_F(Framing, FailingDeflateInitialisationIsAnError) {
    // The setter runs outside raises, so it is expected to store the value without an error; the
    // failure belongs to the IHDR call, where zlib first sees the method.
    png_set_compression_method(ctx, 7);
    EXPECT_TRUE(raises(ctx, [&] { png_write_IHDR(ctx, 2, 2, 8, 0, 0, 0, 0); }));
    EXPECT_EQ(cap.errors.size(), 1u);
}

// A second IHDR would re-initialise the live stream (and leak its state).
TEST_F(Framing, SecondHeaderIsRefused) {
    ASSERT_FALSE(raises(ctx, [&] { png_write_IHDR(ctx, 2, 2, 8, 0, 0, 0, 0); }));
    EXPECT_TRUE(raises(ctx, [&] { png_write_IHDR(ctx, 2, 2, 8, 0, 0, 0, 0); }));
    EXPECT_EQ(cap.errors, std::vector<std::string>{"IHDR has already been written"});
    // Still one chunk: the refused call must not have written any part of a second header.
    EXPECT_EQ(parse_chunks(sink.bytes).size(), 1u);
}

// After IHDR the buffer holds deflate output not yet written.
TEST_F(Framing, CompressionBufferSizeIsFixedAtTheHeader) {
    png_set_compression_buffer_size(ctx, 100);
    EXPECT_EQ(ctx->compression_buffer_size, 100u);
    ASSERT_FALSE(raises(ctx, [&] { png_write_IHDR(ctx, 2, 2, 8, 0, 0, 0, 0); }));
    // A late change is a warning and not an error, so the call needs no recovery point, and the
    // size of 100 set before the header stays.
    png_set_compression_buffer_size(ctx, 5000);
    EXPECT_EQ(ctx->compression_buffer_size, 100u);
    EXPECT_EQ(cap.warnings,
              std::vector<std::string>{"Ignoring a compression buffer size set after IHDR"});
}

}  // namespace
