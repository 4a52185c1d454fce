// Restart segments in the tool: encode --segments and recompress --segments
// write a marker before the image data and keep the pixels; recompress
// without it replaces the input's marker with the new image data's (none);
// decode --threads gives the bytes of the sequential decode, and is the
// default for large files with a marker.
#include "tests/common/decode.h"
#include "tests/common/fixture.h"
#include "tests/common/png_chunks.h"
#include "tests/tools/corpus_tool_test.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

using namespace lumora_tool_test;

namespace {

class Segments : public CorpusToolTest {
protected:
    // The number of segments of the file's marker, or 0 without one.
    uint32_t segments_of(const std::string &png) {
        const std::vector<lumora_test::RawChunk> chunks = lumora_test::split_chunks(read_file(png));
        const size_t at = lumora_test::find_chunk(chunks, "mARK");
        if (at == chunks.size()) return 0;
        EXPECT_LT(at, lumora_test::find_chunk(chunks, "IDAT"));
        const std::vector<unsigned char> &d = chunks[at].data;
        return d.size() < 6 ? 0 : uint32_t{d[2]} << 24 | uint32_t{d[3]} << 16 | uint32_t{d[4]} << 8 | d[5];
    }
    std::vector<unsigned char> pixels(const std::string &png) {
        return lumora_test::decode_png(read_file(png), lumora_test::Mode::Rgba8).pixels;
    }
    ScratchDir dir;
};

TEST_F(Segments, EncodeAndRecompressWriteTheMarker) {
    const std::string source = corpus("realworld/debian-softwaves-grub-16x9.png");
    run_ok({"decode", "-q", source, "-o", dir / "in.pam"});
    run_ok({"encode", "-q", "--level", "1", "--segments", "6", dir / "in.pam", "-o", dir / "six.png"});
    EXPECT_EQ(segments_of(dir / "six.png"), 6u);
    EXPECT_EQ(pixels(dir / "six.png"), pixels(source));
    run_ok({"recompress", "-q", "--level", "1", "--segments", "3", dir / "six.png", "-o", dir / "three.png"});
    EXPECT_EQ(segments_of(dir / "three.png"), 3u);
    EXPECT_EQ(pixels(dir / "three.png"), pixels(source));
    // A new encoding without segments carries no marker of the old data.
    run_ok({"recompress", "-q", "--level", "2", dir / "six.png", "-o", dir / "none.png"});
    const std::vector<unsigned char> none = read_file(dir / "none.png");
    if (none != read_file(dir / "six.png")) {
        EXPECT_EQ(segments_of(dir / "none.png"), 0u);
    }
    // Interlaced images are never segmented.
    run_ok({"encode", "-q", "--level", "1", "--segments", "4", "--interlace", dir / "in.pam", "-o", dir / "adam7.png"});
    EXPECT_EQ(segments_of(dir / "adam7.png"), 0u);
    RunResult bad = run_lumora({"encode", "--segments", "x", dir / "in.pam", "-o", dir / "bad.png"});
    EXPECT_EQ(bad.status, 2);
}

TEST_F(Segments, DecodeOnThreadsGivesTheSequentialBytes) {
    const std::string source = corpus("realworld/gen-photo-4000x3000.png");
    run_ok({"recompress", "-q", "--level", "1", "--segments", "8", source, "-o", dir / "photo.png"});
    ASSERT_EQ(segments_of(dir / "photo.png"), 8u);
    run_ok({"decode", "-q", "--threads", "1", dir / "photo.png", "-o", dir / "one.pam"});
    run_ok({"decode", "-q", "--threads", "4", dir / "photo.png", "-o", dir / "four.pam"});
    run_ok({"decode", "-q", dir / "photo.png", "-o", dir / "default.pam"});
    run_ok({"decode", "-q", "--threads", "3", "--rgb8", dir / "photo.png", "-o", dir / "rgb.ppm"});
    run_ok({"decode", "-q", "--rgb8", source, "-o", dir / "source.ppm"});
    const std::vector<unsigned char> one = read_file(dir / "one.pam");
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(read_file(dir / "four.pam"), one);
    EXPECT_EQ(read_file(dir / "default.pam"), one);
    EXPECT_EQ(read_file(dir / "rgb.ppm"), read_file(dir / "source.ppm"));
    EXPECT_EQ(run_lumora({"decode", "--threads", "-2", dir / "photo.png", "-o", dir / "x.pam"}).status, 2);
}

}  // namespace
