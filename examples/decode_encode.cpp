// Decoding and encoding in one call, in C++: read a PNG file as 8-bit
// RGBA, invert its colours, and write the result.  Errors arrive as
// lumora::Error; the try_* forms return them instead.
//
//   c++ -std=c++17 decode_encode.cpp $(pkg-config --cflags --libs lumora)
//   ./a.out in.png out.png
#include <lumora/image.hpp>

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s in.png out.png\n", argv[0]);
        return 2;
    }
    try {
        lumora::Image img = lumora::decode_file(argv[1], lumora::DecodeOptions(lumora::Format::Rgba8));
        for (std::uint32_t y = 0; y < img.height(); ++y) {
            std::uint8_t *row = img.data() + y * img.stride();
            for (std::uint32_t x = 0; x < img.width(); ++x)
                for (int c = 0; c < 3; ++c) row[4 * x + c] = static_cast<std::uint8_t>(255 - row[4 * x + c]);
        }
        lumora::EncodeOptions opts;
        opts.lossless_reduce = 1;
        lumora::encode_file(argv[2], img.view(), opts);
        std::printf("%ux%u inverted\n", img.width(), img.height());
    } catch (const lumora::Error &e) {
        std::fprintf(stderr, "%s (status %d)\n", e.what(), static_cast<int>(e.status()));
        return 1;
    }
    // Without exceptions: the result says what failed.
    lumora::Result<lumora::Image> missing = lumora::try_decode_file("/nonexistent.png");
    if (missing.ok() || missing.status() != lumora::Status::Io) return 1;
    return 0;
}
