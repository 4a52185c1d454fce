// The compression of whole objects (text, profiles) for the keyword chunk
// emitters: one complete zlib stream per object, held by the context until
// released, the stream ready for the next one.
#include "tests/write/writer.h"
#include "write/writer.h"

using namespace lumora_test;

namespace {

using Bytes = std::vector<unsigned char>;
using CompressBytes = WriterTest;

TEST_F(CompressBytes, ObjectsLargerThanTheBufferInflateBack) {
    Bytes text(50000);
    uint32_t state = 1;
    for (auto &b : text) b = uint8_t((state = state * 1103515245u + 12345u) >> 24);
    ASSERT_FALSE(raises(ctx, [&] { png_write_IHDR(ctx, 2, 2, 8, 0, 0, 0, 0); }));
    for (int round = 0; round < 2; ++round) {
        uint32_t n = 0;
        ASSERT_FALSE(raises(ctx, [&] { n = lumora::write::compress_bytes(ctx, text.data(), text.size()); }));
        ASSERT_GT(n, ctx->compression_buffer_size);
        Bytes stream(ctx->lumora_compressed, ctx->lumora_compressed + n), out;
        std::string message;
        EXPECT_TRUE(inflate_bytewise(stream, &out, &message)) << message;
        EXPECT_EQ(out, text);
        lumora::write::release_compressed(ctx);
        EXPECT_EQ(ctx->lumora_compressed, nullptr);
    }
    // An empty object is a complete empty stream.
    uint32_t n = 0;
    ASSERT_FALSE(raises(ctx, [&] { n = lumora::write::compress_bytes(ctx, nullptr, 0); }));
    Bytes out;
    std::string message;
    EXPECT_TRUE(inflate_bytewise(Bytes(ctx->lumora_compressed, ctx->lumora_compressed + n), &out,
                                 &message));
    EXPECT_TRUE(out.empty());
    // Left held: teardown releases it.
}

TEST_F(CompressBytes, NeedsTheStreamAndWaitsForTheImageData) {
    const unsigned char text[3] = {1, 2, 3};
    EXPECT_TRUE(raises(ctx, [&] { lumora::write::compress_bytes(ctx, text, 3); }));
    ASSERT_FALSE(raises(ctx, [&] {
        png_write_IHDR(ctx, 2, 2, 8, 0, 0, 0, 0);
        png_write_start_row(ctx);
    }));
    EXPECT_TRUE(raises(ctx, [&] { lumora::write::compress_bytes(ctx, text, 3); }));
    EXPECT_EQ(cap.errors,
              (std::vector<std::string>{"No compression stream: IHDR not written",
                                        "Can't compress chunk data while writing image data"}));
}

}  // namespace
