// Encoding: every format round-trips, the options reach the file, the
// reducer picks the smallest exact layout, and the destinations work.
#include "tests/common/decode.h"
#include "tests/common/png_chunks.h"
#include "image/raster.h"
#include "tests/image/image_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

using namespace lumora_test;

namespace {

std::vector<unsigned char> encode_view(const lumora_pixels &view, const lumora_encode_options *o,
                                       lumora_status *status = nullptr) {
    // Null from the start, so lumora_free below can be called whether or not the encode succeeded.
    // The bytes are copied into the vector first, and only after success.
    unsigned char *png = nullptr;
    size_t size = 0;
    lumora_error err{};
    lumora_status st = lumora_encode(&view, o, &png, &size, &err);
    // Two ways to use the helper: without `status` any failure fails the test, with it the status
    // is handed back and the test decides. Tests of refusals must pass a status pointer.
    if (status != nullptr) *status = st;
    else EXPECT_EQ(st, LUMORA_OK) << err.message;
    std::vector<unsigned char> out;
    if (st == LUMORA_OK) out.assign(png, png + size);
    lumora_free(nullptr, png);
    return out;
}

lumora_pixels view_of(const std::vector<unsigned char> &px, uint32_t w, uint32_t h, size_t stride,
                      lumora_format f) {
    lumora_pixels v;
    // Zeroes the fields not set here, among them color_type, bit_depth and unpacked. Callers using
    // LUMORA_FORMAT_NATIVE have to fill those in themselves. The view borrows the vector's memory,
    // so the vector must outlive it and must not be resized.
    std::memset(&v, 0, sizeof v);
    v.data = px.data();
    v.width = w;
    v.height = h;
    v.stride = stride;
    v.format = f;
    return v;
}

// Past the 8-byte signature and the 8 bytes of IHDR's length and type come the width and height,
// four bytes each, then the depth and the colour type: byte 24 is the depth and byte 25 the colour
// type.
int ihdr_color_type(const std::vector<unsigned char> &png) { return png[8 + 8 + 9]; }
int ihdr_depth(const std::vector<unsigned char> &png) { return png[8 + 8 + 8]; }

TEST(ImageEncode, EveryFormatRoundTrips) {
    const uint32_t w = 10, h = 6;
    // A fixed seed, so a failure can be repeated with the same pixels.
    std::mt19937 rng(3);
    // Walks the enum by number from GRAY8 up to LUMORA_FORMAT_COUNT, so a format added in between
    // is tested without a change here. Its size must then be added to the chain below, which takes
    // 4 bytes for whatever it does not name.
    for (int f = LUMORA_FORMAT_GRAY8; f < LUMORA_FORMAT_COUNT; ++f) {
        const lumora_format format = (lumora_format)f;
        SCOPED_TRACE(lumora_format_name(format));
        lumora_info probe_info;
        // Row size from a probe of an encoded 1x1 is overkill: compute it.
        const int bytes = format == LUMORA_FORMAT_GRAY8 ? 1
                          : format == LUMORA_FORMAT_GA8 || format == LUMORA_FORMAT_GRAY16 ? 2
                          : format == LUMORA_FORMAT_RGB8 || format == LUMORA_FORMAT_BGR8 ? 3
                          : format == LUMORA_FORMAT_GA16 ? 4
                          : format == LUMORA_FORMAT_RGB16 ? 6
                          : format == LUMORA_FORMAT_RGBA16 ? 8
                                                            : 4;
        // For 10 RGB8 pixels the stride is 30 + 5 = 35. The padding is filled with random bytes
        // like the rest, so an encoder that ignored the stride would produce wrong rows.
        const size_t stride = w * bytes + 5;  // rows with padding
        std::vector<unsigned char> px(stride * h);
        for (auto &b : px) b = (unsigned char)rng();
        // PNG stores straight alpha, so premultiplied samples are divided by alpha on the way out
        // and multiplied again on the way back, which rounds. With each byte at 255 both steps
        // change nothing.
        if (format == LUMORA_FORMAT_RGBA8_PREMULTIPLIED)
            for (size_t i = 0; i < px.size(); ++i) px[i] = 255;  // exact only when opaque
        for (int interlace : {0, 1}) {
            lumora_encode_options o;
            lumora_encode_options_init(&o);
            o.interlace = interlace;
            std::vector<unsigned char> png = encode_view(view_of(px, w, h, stride, format), &o);
            ASSERT_FALSE(png.empty());
            lumora_source src = lumora_source_memory(png.data(), png.size());
            ASSERT_EQ(lumora_probe(&src, format, &probe_info, nullptr), LUMORA_OK);
            // The probe reports the tight row size, without the source's 5 bytes of padding.
            EXPECT_EQ(probe_info.stride, (size_t)w * bytes);
            Decoded1 back = decode_as(png, format);
            ASSERT_EQ(back.status, LUMORA_OK) << back.message;
            // Row by row, because the two buffers have different strides; only the pixel bytes are
            // compared, never the padding.
            for (uint32_t y = 0; y < h; ++y)
                ASSERT_EQ(0, std::memcmp(&back.pixels[y * back.image.stride], &px[y * stride],
                                         w * bytes))
                    << "row " << y;
        }
    }
}

TEST(ImageEncode, ReducerPicksTheSmallestExactLayout) {
    struct Case {
        const char *name;
        lumora_format format;
        int bytes;
        // Called once for each pixel with a pointer to its first byte and its running index, so a
        // case controls exactly how many distinct colours the image has.
        std::function<void(unsigned char *, size_t)> fill;  // pixel i
        int want_type, want_depth;
    };
    // The last two numbers are the PNG colour type (0 gray, 2 RGB, 3 palette) and the bit depth
    // expected. Three colours fit a 2-bit palette. The translucent case has i % 5 blues with i % 2
    // alphas, ten pairs, so it needs 4 bits. The gray steps 37 and 11 are odd and so run through
    // all 256 levels, which rules out less than 8 bits. The last case gives each pixel its own
    // colour, too many for a palette, and loses only its opaque alpha.
    const Case cases[] = {
        {"opaque RGBA, 3 colours", LUMORA_FORMAT_RGBA8, 4,
         [](unsigned char *p, size_t i) { p[0] = (unsigned char)(i % 3 * 80), p[1] = 7, p[2] = 9, p[3] = 255; },
         3, 2},
        {"gray as RGB", LUMORA_FORMAT_RGB8, 3,
         [](unsigned char *p, size_t i) { p[0] = p[1] = p[2] = (unsigned char)(i * 37); }, 0, 8},
        {"two grays, black and white", LUMORA_FORMAT_GRAY8, 1,
         [](unsigned char *p, size_t i) { p[0] = i % 2 ? 255 : 0; }, 0, 1},
        {"16-bit with equal bytes", LUMORA_FORMAT_GRAY16, 2,
         [](unsigned char *p, size_t i) { p[0] = p[1] = (unsigned char)(i * 11); }, 0, 8},
        {"translucent few colours", LUMORA_FORMAT_RGBA8, 4,
         [](unsigned char *p, size_t i) { p[0] = 1, p[1] = 2, p[2] = (unsigned char)(i % 5), p[3] = (unsigned char)(i % 2 * 100); },
         3, 4},
        {"many colours stay RGB", LUMORA_FORMAT_RGBA8, 4,
         [](unsigned char *p, size_t i) { p[0] = (unsigned char)i, p[1] = (unsigned char)(i >> 8), p[2] = 3, p[3] = 255; },
         2, 8},
    };
    // 800 pixels, more than the 256 entries a palette can hold; the case with many colours depends
    // on that.
    const uint32_t w = 40, h = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> px(w * h * c.bytes);
        for (size_t i = 0; i < w * h; ++i) c.fill(&px[i * c.bytes], i);
        lumora_encode_options o;
        lumora_encode_options_init(&o);
        o.lossless_reduce = 1;
        std::vector<unsigned char> png = encode_view(view_of(px, w, h, w * c.bytes, c.format), &o);
        ASSERT_FALSE(png.empty());
        EXPECT_EQ(ihdr_color_type(png), c.want_type);
        EXPECT_EQ(ihdr_depth(png), c.want_depth);
        // Decoded into the caller's original format, so the check covers what the reducer took
        // away: alpha, equal colour channels or the repeated low byte must all come back.
        Decoded1 back = decode_as(png, c.format);
        ASSERT_EQ(back.status, LUMORA_OK) << back.message;
        EXPECT_EQ(back.pixels, px);
    }
}

// Leaves a pattern in the stack below the caller, where the next call's
// locals will lie: state a function reads before writing shows up.
__attribute__((noinline)) void dirty_stack() {
    // Volatile, so the writes are kept although nothing reads them. The function is marked
    // noinline for the same purpose: inlined, the array would lie in the caller's own frame and
    // not below it.
    volatile unsigned char junk[96 * 1024];
    for (size_t i = 0; i < sizeof junk; ++i) junk[i] = 0x5a;
}

// Palette indices the file holds, one per pixel (8-bit palette files).
std::vector<unsigned> palette_indices(const std::vector<unsigned char> &png, size_t *palette_size) {
    lumora_source src = lumora_source_memory(png.data(), png.size());
    lumora_decode_options o;
    lumora_decode_options_init(&o);
    // Native format keeps the file's indices instead of turning them into colours, and unpacking
    // gives each index a byte of its own, so the loop can read one byte a pixel even if the file
    // packs several into one.
    o.format = LUMORA_FORMAT_NATIVE;
    o.unpack = 1;
    lumora_image *img = nullptr;
    lumora_error err{};
    std::vector<unsigned> out;
    if (lumora_decode(&src, &o, &img, &err) != LUMORA_OK) {
        // Recorded without a fatal assertion, since the function returns a value. The empty list
        // returned here, with *palette_size left alone, then fails the caller's size check.
        ADD_FAILURE() << err.message;
        return out;
    }
    *palette_size = img->metadata.palette_count;
    for (uint32_t y = 0; y < img->height; ++y)
        for (uint32_t x = 0; x < img->width; ++x) out.push_back(img->pixels[y * img->stride + x]);
    lumora_image_free(img);
    return out;
}

// An RGB image with a tRNS colour key reduced to a palette: the pixels of
// the key colour get the transparent entry, and every index written is
// one of the palette's.
TEST(ImageEncode, ReducedColourKeyPixelsGetTheTransparentEntry) {
    const uint32_t w = 16, h = 4;
    const unsigned char colours[3][3] = {{10, 20, 30}, {200, 100, 50}, {7, 7, 7}};
    std::vector<unsigned char> px(w * h * 3);
    // The colours repeat in threes, so the pixels with i % 3 == 1 are {200, 100, 50}, the key
    // colour set below, and the last loop can tell them by index alone.
    for (size_t i = 0; i < w * h; ++i) std::memcpy(&px[i * 3], colours[i % 3], 3);
    // The native form describes the samples as plain 8-bit RGB. The transparency is in the
    // metadata only, so the reducer has to combine the two when it builds palette entries.
    lumora_pixels v = view_of(px, w, h, w * 3, LUMORA_FORMAT_NATIVE);
    v.color_type = LUMORA_COLOR_RGB;
    v.bit_depth = 8;
    lumora_metadata m{};
    m.has_transparent_color = 1;
    m.transparent_color.red = 200;
    m.transparent_color.green = 100;
    m.transparent_color.blue = 50;
    lumora_encode_options o;
    lumora_encode_options_init(&o);
    o.lossless_reduce = 1;
    o.metadata = &m;
    // Several rounds, each with the stack filled just before the encode, so a result that depended
    // on leftover memory would have more than one chance to show.
    for (int round = 0; round < 3; ++round) {
        dirty_stack();
        std::vector<unsigned char> png = encode_view(v, &o);
        ASSERT_FALSE(png.empty());
        ASSERT_EQ(ihdr_color_type(png), LUMORA_COLOR_PALETTE);
        size_t entries = 0;
        const std::vector<unsigned> indices = palette_indices(png, &entries);
        ASSERT_EQ(indices.size(), size_t(w) * h);
        // An index equal to or above the entry count would name no colour at all. The entry count
        // is the file's own, read back from its decoded metadata.
        for (unsigned index : indices) ASSERT_LT(index, entries);
        // RGBA: the key colour transparent, the others opaque, as the
        // unreduced file reads.
        Decoded1 back = decode_as(png, LUMORA_FORMAT_RGBA8);
        ASSERT_EQ(back.status, LUMORA_OK) << back.message;
        // Reduction is switched off for the reference file, which keeps the RGB samples and the
        // colour key, then on again for the next round. Without the second switch later rounds
        // would no longer test the reducer.
        o.lossless_reduce = 0;
        Decoded1 plain = decode_as(encode_view(v, &o), LUMORA_FORMAT_RGBA8);
        o.lossless_reduce = 1;
        EXPECT_EQ(back.pixels, plain.pixels);
        // The equality above would also hold if both files were wrong in the same way, so the
        // alpha is checked on its own: 0 for the key colour, 255 for the others.
        for (size_t i = 0; i < w * h; ++i) EXPECT_EQ(back.pixels[i * 4 + 3], i % 3 == 1 ? 0 : 255) << i;
    }
}

// An unknown chunk marked unsafe to copy stays while the layout does, and
// is left out once the reducer changes it.
TEST(ImageEncode, UnsafeChunksGoWhenTheLayoutChanges) {
    const uint32_t w = 8, h = 8;
    std::vector<unsigned char> px(w * h * 3, 40);  // gray as RGB: the reducer makes it gray
    // In a PNG chunk name the case of the fourth letter says whether an editor that does not know
    // the chunk may copy it after changing the image: lower case, as in "saFe", means yes, upper
    // case, as in "unSF", means no. Both chunks are empty, since only their survival matters.
    lumora_chunk chunks[2] = {{"saFe", nullptr, 0, LUMORA_CHUNK_BEFORE_IDAT},
                              {"unSF", nullptr, 0, LUMORA_CHUNK_BEFORE_IDAT}};
    lumora_metadata m;
    std::memset(&m, 0, sizeof m);
    m.unknown = chunks;
    m.unknown_count = 2;
    for (int reduce : {0, 1}) {
        lumora_encode_options o;
        lumora_encode_options_init(&o);
        o.metadata = &m;
        o.lossless_reduce = reduce;
        std::vector<RawChunk> got = split_chunks(encode_view(view_of(px, w, h, w * 3, LUMORA_FORMAT_RGB8), &o));
        EXPECT_LT(find_chunk(got, "saFe"), got.size()) << reduce;
        // Must be present exactly when the reducer is off; "saFe" has to survive both rounds,
        // which shows that the loss is not just unknown chunks being dropped.
        EXPECT_EQ(find_chunk(got, "unSF") < got.size(), reduce == 0);
    }
}

TEST(ImageEncode, OptionsAndDestinations) {
    const uint32_t w = 64, h = 64;
    std::vector<unsigned char> px(w * h * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = (unsigned char)(i * 7 / 3);
    lumora_pixels v = view_of(px, w, h, w * 3, LUMORA_FORMAT_RGB8);
    lumora_encode_options o;
    lumora_encode_options_init(&o);
    std::vector<unsigned char> adaptive = encode_view(v, &o);
    o.filter = LUMORA_FILTER_EXHAUSTIVE;
    std::vector<unsigned char> exhaustive = encode_view(v, &o);
    // The exhaustive choice must not lose to adaptive here, nor to any fixed filter in the loop
    // below.
    EXPECT_LE(exhaustive.size(), adaptive.size());
    for (int f = LUMORA_FILTER_NONE; f <= LUMORA_FILTER_PAETH; ++f) {
        o.filter = f;
        EXPECT_LE(exhaustive.size(), encode_view(v, &o).size()) << "filter " << f;
    }
    // The default choice: adaptive for 8-bit RGB; no filter once the
    // reducer makes a palette image of it.
    o.filter = LUMORA_FILTER_DEFAULT;
    // `adaptive` was made with the options as lumora_encode_options_init leaves them, so this also
    // ties that initial filter to LUMORA_FILTER_DEFAULT.
    EXPECT_EQ(encode_view(v, &o), adaptive);
    std::vector<unsigned char> two(w * h * 3);
    // Whole pixels, since i / 3 is the pixel number: each fifth is gray 200 and the rest gray 10.
    // With two colours the reducer has a far smaller layout than RGB to go to.
    for (size_t i = 0; i < two.size(); ++i) two[i] = (i / 3) % 5 == 0 ? 200 : 10;
    lumora_pixels few = view_of(two, w, h, w * 3, LUMORA_FORMAT_RGB8);
    o.lossless_reduce = 1;
    std::vector<unsigned char> chosen = encode_view(few, &o);
    o.filter = LUMORA_FILTER_NONE;
    EXPECT_EQ(chosen, encode_view(few, &o));
    o.filter = LUMORA_FILTER_ADAPTIVE;
    // Shows that the filter matters for this image. If adaptive gave the same file, the equality
    // above would prove nothing about which filter the default picked.
    EXPECT_NE(chosen, encode_view(few, &o));
    o.lossless_reduce = 0;
    o.level = 0;
    // Level 0 stores the data without compressing it, and each of the 64 rows gains a filter byte,
    // so the file has to exceed the 12288 bytes of pixels.
    EXPECT_GT(encode_view(v, &o).size(), px.size());  // stored blocks
    o.level = 6;
    o.threads = 4;
    EXPECT_EQ(decode_as(encode_view(v, &o), LUMORA_FORMAT_RGB8).pixels, px);

    // The efforts: fast at level 9 writes level 1's file; the maximum is
    // smaller than level 9 and the same on every thread count.
    lumora_encode_options_init(&o);
    EXPECT_EQ(o.effort, LUMORA_EFFORT_LEVEL);
    o.level = 1;
    const std::vector<unsigned char> level1 = encode_view(v, &o);
    o.level = 9;
    const std::vector<unsigned char> level9 = encode_view(v, &o);
    o.effort = LUMORA_EFFORT_FAST;
    // The level is still 9 from above, so equality with the level 1 file shows that the fast
    // effort sets the level aside.
    EXPECT_EQ(encode_view(v, &o), level1);
    o.effort = LUMORA_EFFORT_MAXIMUM;
    const std::vector<unsigned char> maximum = encode_view(v, &o);
    EXPECT_LT(maximum.size(), level9.size());
    o.threads = 3;
    // Work split over threads must not change the output: the file is compared byte for byte with
    // the one made before `threads` was set.
    EXPECT_EQ(encode_view(v, &o), maximum);
    EXPECT_EQ(decode_as(maximum, LUMORA_FORMAT_RGB8).pixels, px);

    // Bad options and pixels.
    lumora_status st;
    // One value below the range and one above it.
    for (int effort : {-1, 4}) {
        o.effort = effort;
        encode_view(v, &o, &st);
        EXPECT_EQ(st, LUMORA_INVALID_ARGUMENT);
    }
    // Starts over, because the options still hold effort 4, which would be refused first and hide
    // whether level 10 is. The same reset comes before the pixel checks.
    lumora_encode_options_init(&o);
    o.level = 10;
    encode_view(v, &o, &st);
    EXPECT_EQ(st, LUMORA_INVALID_ARGUMENT);
    lumora_encode_options_init(&o);
    lumora_pixels bad = v;
    // Rows of 64 RGB pixels take 192 bytes, so a stride of 5 would make them overlap.
    bad.stride = 5;
    encode_view(bad, &o, &st);
    EXPECT_EQ(st, LUMORA_INVALID_ARGUMENT);
    bad = v;
    bad.format = LUMORA_FORMAT_NATIVE;
    // PNG allows palette images up to 8 bits only, so the pair of type 3 and depth 16 is invalid
    // although each number is known by itself.
    bad.color_type = 3;
    bad.bit_depth = 16;
    encode_view(bad, &o, &st);
    EXPECT_EQ(st, LUMORA_INVALID_ARGUMENT);

    // FILE *, path and callback give the same bytes as memory.
    std::vector<unsigned char> mem = encode_view(v, nullptr);
    std::string path = std::string(LUMORA_BINARY_DIR) + "/image_encode_test.png";
    lumora_error err{};
    ASSERT_EQ(lumora_encode_path(&v, nullptr, path.c_str(), &err), LUMORA_OK) << err.message;
    EXPECT_EQ(read_file(path), mem);
    FILE *fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(lumora_encode_file(&v, nullptr, fp, &err), LUMORA_OK);
    // The encoder writes to the caller's FILE and leaves it open, so the test closes it. That has
    // to happen before the file is read back, as bytes may still be buffered.
    std::fclose(fp);
    EXPECT_EQ(read_file(path), mem);
    std::remove(path.c_str());
    std::vector<unsigned char> collected;
    // No captures, so the lambda converts to a C function pointer and the vector travels through
    // the user pointer. It appends, since the data may arrive in several pieces, and returns 0 to
    // carry on.
    auto collect = [](void *u, const void *d, size_t n) {
        auto *out = static_cast<std::vector<unsigned char> *>(u);
        out->insert(out->end(), (const unsigned char *)d, (const unsigned char *)d + n);
        return 0;
    };
    ASSERT_EQ(lumora_encode_callback(&v, nullptr, collect, &collected, &err), LUMORA_OK);
    EXPECT_EQ(collected, mem);
    // A non-zero return stops the encode, and the caller sees it as LUMORA_IO, the same status as
    // for a path that cannot be opened.
    auto refuse = [](void *, const void *, size_t) { return 1; };
    EXPECT_EQ(lumora_encode_callback(&v, nullptr, refuse, nullptr, &err), LUMORA_IO);
    EXPECT_EQ(lumora_encode_path(&v, nullptr, "/nonexistent/dir/x.png", &err), LUMORA_IO);
}

// A pixel view is checked in overflow-safe arithmetic before a byte of it
// is read: strides whose rows run past the largest object or the end of
// the address space are refused, never followed.
TEST(ImageEncode, PixelViewExtentsAreCheckedBeforeReading) {
    std::vector<unsigned char> px(64 * 4);
    struct Case {
        const char *what;
        uintptr_t data;  // 0: the buffer above
        uint32_t width, height;
        size_t stride;
        lumora_format format;
    };
    // Each row trips a different bound. With stride 2^33 the last row starts at (2^31 - 2) * 2^33
    // = 2^64 - 2^34, which still fits 64 bits but no object. The widest rows make the product
    // itself wrap. In the last case the extent is 2 * (2^62 - 1) + 1 = 2^63 - 1, just within the
    // largest object, so only adding it to the start address shows that it passes the top of
    // memory.
    const Case cases[] = {
        {"stride SIZE_MAX/2, two rows", 0, 4, 2, SIZE_MAX / 2, LUMORA_FORMAT_RGBA8},
        {"stride SIZE_MAX/2 + 1, two rows", 0, 4, 2, SIZE_MAX / 2 + 1, LUMORA_FORMAT_RGBA8},
        {"stride SIZE_MAX, two rows", 0, 4, 2, SIZE_MAX, LUMORA_FORMAT_RGBA8},
        {"stride 2^33, 2^31-1 rows", 0, 4, 0x7fffffff, size_t(1) << 33, LUMORA_FORMAT_RGBA8},
        {"widest rows, 2^31-1 of them", 0, 0x7fffffff, 0x7fffffff, size_t(0x7fffffff) * 8,
         LUMORA_FORMAT_RGBA16},
        {"stride SIZE_MAX/4, five rows", 0, 1, 5, SIZE_MAX / 4, LUMORA_FORMAT_GRAY8},
        {"one row at the top of memory", UINTPTR_MAX - 8, 4, 1, 16, LUMORA_FORMAT_RGBA8},
        {"rows wrapping past the top of memory", UINTPTR_MAX / 4 * 3 + 1, 1, 3, SIZE_MAX / 4,
         LUMORA_FORMAT_GRAY8},
    };
    for (const Case &c : cases) {
        lumora_pixels v = view_of(px, c.width, c.height, c.stride, c.format);
        // The address points at nothing the test owns. A single read through it before the check
        // could crash, so the case passes only if the refusal comes first.
        if (c.data != 0) v.data = reinterpret_cast<const void *>(c.data);
        lumora_status st = LUMORA_OK;
        encode_view(v, nullptr, &st);
        EXPECT_EQ(st, LUMORA_INVALID_ARGUMENT) << c.what;
        lumora_error err{};
        // The same view through the callback destination, with a callback that accepts everything:
        // the check must apply whichever way the bytes leave. The message must be set too, as a
        // bare status would not tell the caller what to mend.
        EXPECT_EQ(lumora_encode_callback(&v, nullptr, [](void *, const void *, size_t) { return 0; },
                                         nullptr, &err),
                  LUMORA_INVALID_ARGUMENT)
            << c.what;
        EXPECT_NE(err.message[0], 0) << c.what;
    }
    // A huge stride is fine with one row: only the first row is read.
    lumora_pixels one = view_of(px, 4, 1, SIZE_MAX / 2, LUMORA_FORMAT_RGBA8);
    // Starts at a failure value, so the LUMORA_OK below can only have come from the encode.
    lumora_status st = LUMORA_INVALID_ARGUMENT;
    encode_view(one, nullptr, &st);
    EXPECT_EQ(st, LUMORA_OK);

    // Decoding into the caller's buffer: a stride whose rows wrap the
    // product is refused, not written through.
    const std::vector<unsigned char> png = encode_view(view_of(px, 4, 4, 16, LUMORA_FORMAT_RGBA8), nullptr);
    lumora_source src = lumora_source_memory(png.data(), png.size());
    std::vector<unsigned char> out(64);
    // The capacity passed is SIZE_MAX, so comparing it with a wrapped size would let these strides
    // through. For the last one, three steps down to row 3 make 3 * (SIZE_MAX / 3 + 1), which
    // wraps to 2, so row 3 would seem to start almost at the beginning of the buffer. The real
    // buffer has 64 bytes.
    for (size_t stride : {SIZE_MAX, SIZE_MAX / 2, SIZE_MAX / 3 + 1}) {
        lumora_error err{};
        EXPECT_EQ(lumora_decode_into(&src, nullptr, out.data(), stride, SIZE_MAX, nullptr, &err),
                  LUMORA_INVALID_ARGUMENT)
            << stride;
    }
}

// Decoding from every source kind and into the caller's buffer, and rows
// to a callback, give the same pixels.
TEST(ImageDecode, SourcesBuffersAndRowCallbacks) {
    ImageSpec spec;
    spec.width = 21;
    spec.height = 11;
    spec.color_type = 6;
    for (int interlace : {0, 1}) {
        spec.interlace = interlace;
        std::vector<unsigned char> file = encode_png(spec);
        // The reference comes from the memory source; the path, FILE and callback sources below
        // are compared with it.
        Decoded1 ref = decode_as(file, LUMORA_FORMAT_RGBA8);
        ASSERT_EQ(ref.status, LUMORA_OK);
        const size_t row = spec.width * 4;

        std::string path = std::string(LUMORA_BINARY_DIR) + "/image_decode_test.png";
        FILE *out = std::fopen(path.c_str(), "wb");
        std::fwrite(file.data(), 1, file.size(), out);
        // Closed before the path is opened for reading, so the file is complete on disk.
        std::fclose(out);
        lumora_source by_path = lumora_source_path(path.c_str());
        FILE *in = std::fopen(path.c_str(), "rb");
        lumora_source by_file = lumora_source_file(in);
        // State of the callback source: the file's bytes and how far they have been read. It must
        // outlive the decode, because the source keeps only its address.
        struct Chunked {
            const std::vector<unsigned char> *data;
            size_t pos;
        } chunked{&file, 0};
        lumora_source by_callback = lumora_source_callback(
            [](void *u, void *buf, size_t n) -> size_t {
                auto *c = static_cast<Chunked *>(u);
                // Hands out at most 7 bytes a call, less than the 8-byte PNG signature, so even
                // the first read comes back short and the decoder has to ask again. At the end of
                // the data k is 0, which tells the decoder that nothing is left.
                size_t k = std::min<size_t>({n, 7, c->data->size() - c->pos});
                std::memcpy(buf, c->data->data() + c->pos, k);
                c->pos += k;
                return k;
            },
            &chunked);
        for (lumora_source *src : {&by_path, &by_file, &by_callback}) {
            // The 11 rows of 84 bytes are written with stride 87, which takes up to 957 bytes; the
            // vector has 924 + 100 = 1024. The fill value 0xee makes a write into the padding
            // visible.
            std::vector<unsigned char> buf(row * spec.height + 100, 0xee);
            lumora_image desc;
            lumora_error err{};
            ASSERT_EQ(lumora_decode_into(src, nullptr, buf.data(), row + 3, buf.size(), &desc, &err),
                      LUMORA_OK)
                << err.message;
            for (uint32_t y = 0; y < spec.height; ++y)
                EXPECT_EQ(0, std::memcmp(&buf[y * (row + 3)], &ref.pixels[y * row], row));
            EXPECT_EQ(buf[row], 0xee);  // the padding is left alone
            lumora_image_clear(&desc);
        }
        // The FILE source does not take over the handle, so it stays open until its decode is done
        // and is closed here.
        std::fclose(in);
        std::remove(path.c_str());

        // One byte less than 84 * 11 = 924, the nearest size that must still be refused.
        std::vector<unsigned char> small(row * spec.height - 1);
        lumora_source mem = lumora_source_memory(file.data(), file.size());
        EXPECT_EQ(lumora_decode_into(&mem, nullptr, small.data(), row, small.size(), nullptr, nullptr),
                  LUMORA_INVALID_ARGUMENT);

        struct Rows {
            std::vector<unsigned char> pixels;
            std::vector<uint32_t> ys;
            int stop_at = -1;
        } rows;
        lumora_decode_options o;
        lumora_decode_options_init(&o);
        o.row_user = &rows;
        // A pass of -1 marks finished rows, which is what arrives unless per_pass is set, for
        // interlaced files as well. The row length is written as 21 * 4 because a lambda passed as
        // a C callback cannot capture `row`; it has to match spec.width.
        o.on_row = [](void *u, const unsigned char *r, uint32_t y, int pass) {
            auto *rs = static_cast<Rows *>(u);
            EXPECT_EQ(pass, -1);
            rs->ys.push_back(y);
            rs->pixels.insert(rs->pixels.end(), r, r + 21 * 4);
            return rs->stop_at >= 0 && (int)y == rs->stop_at ? 1 : 0;
        };
        lumora_image *img = nullptr;
        ASSERT_EQ(lumora_decode(&mem, &o, &img, nullptr), LUMORA_OK);
        // With a row callback the image carries only its description; the pixels went to the
        // callback and none are kept.
        EXPECT_EQ(img->pixels, nullptr);
        lumora_image_free(img);
        EXPECT_EQ(rows.pixels, ref.pixels);
        ASSERT_EQ(rows.ys.size(), spec.height);
        EXPECT_EQ(rows.ys.back(), spec.height - 1);
        // Assigns into the same object, so o.row_user still points to it. This clears the rows
        // collected so far before the run that stops early.
        rows = Rows();
        rows.stop_at = 3;
        lumora_error err{};
        EXPECT_EQ(lumora_decode(&mem, &o, &img, &err), LUMORA_IO);
        EXPECT_STREQ(err.message, "stopped by the row callback");
        // Rows 0 to 3 arrive, the stopping row included, and nothing after it.
        EXPECT_EQ(rows.ys.size(), 4u);

        // Per pass: every row of each of the seven passes, in order.
        std::vector<std::pair<int, uint32_t>> seen;
        o.per_pass = 1;
        // The user pointer and the callback change together, since the new lambda casts the
        // pointer to a different type from the old one.
        o.row_user = &seen;
        o.on_row = [](void *u, const unsigned char *, uint32_t y, int pass) {
            static_cast<std::vector<std::pair<int, uint32_t>> *>(u)->emplace_back(pass, y);
            return 0;
        };
        ASSERT_EQ(lumora_decode(&mem, &o, &img, nullptr), LUMORA_OK);
        lumora_image_free(img);
        const int passes = interlace ? 7 : 1;
        // Full height for each pass, also for passes that carry pixels for only some of the rows:
        // 7 * 11 = 77 calls when interlaced, 11 otherwise. A file without interlacing has a single
        // pass, still numbered -1.
        ASSERT_EQ(seen.size(), (size_t)passes * spec.height);
        EXPECT_EQ(seen.front(), std::make_pair(interlace ? 0 : -1, 0u));
        EXPECT_EQ(seen.back(), std::make_pair(interlace ? 6 : -1, spec.height - 1));
    }
}

// The palette orders: translucent entries stay first (tRNS no longer),
// then by luminance or by use; the pixels and the background keep their
// colours.
TEST(ImagePaletteOrder, OrdersKeepEveryColour) {
    using lumora::image::PaletteOrder;
    using lumora::image::Raster;
    // One index a byte, even though the raster's bit depth is 4. The indices 0 to 4 occur 2, 3, 1,
    // 4 and 2 times, which fixes the order by use; 0 and 4 tie.
    unsigned char pixels[12] = {0, 1, 1, 2, 3, 3, 3, 3, 4, 4, 1, 0};
    Raster r{};
    r.width = 4;
    r.height = 3;
    r.bit_depth = 4;
    r.color_type = PNG_COLOR_TYPE_PALETTE;
    r.pixels = pixels;
    const lumora_rgb8 colours[5] = {{200, 200, 200}, {10, 10, 10}, {250, 0, 0}, {0, 0, 90}, {90, 90, 90}};
    std::memcpy(r.palette, colours, sizeof colours);
    r.palette_count = 5;
    // Entry 0 is opaque but needs a place in the list because entry 1 follows it. Once entry 1 is
    // moved to the front, a single alpha value is enough, which is why the count checked below
    // drops from 2 to 1.
    r.palette_alpha[0] = 255;
    r.palette_alpha[1] = 7;  // the one translucent entry
    r.palette_alpha_count = 2;
    r.has_background = true;
    r.background.index = 4;
    struct Case {
        PaletteOrder order;
        uint8_t first_colours[5];  // the old index of each new entry
    };
    // Entry 1 leads in both because it is translucent. By luminance the rest run from dark to
    // light: blue 90, red 250, gray 90, gray 200. By use they run 3 (four pixels), 0 and 4 (two
    // each, in their old order), then 2 (one).
    for (const Case &c : {Case{PaletteOrder::kLuminance, {1, 3, 2, 4, 0}},
                          Case{PaletteOrder::kFrequency, {1, 3, 0, 4, 2}}}) {
        Raster o = r;
        unsigned char moved[12];
        // The Raster copy shares its pixel pointer with `r`, and order_palette renumbers the
        // indices in place. Each order works on its own copy, which also leaves `pixels` as the
        // reference for the checks below.
        std::memcpy(moved, pixels, sizeof moved);
        o.pixels = moved;
        lumora::image::order_palette(o, c.order);
        for (int e = 0; e < 5; ++e) {
            EXPECT_EQ(o.palette[e].red, colours[c.first_colours[e]].red) << e;
            EXPECT_EQ(o.palette[e].blue, colours[c.first_colours[e]].blue) << e;
        }
        ASSERT_EQ(o.palette_alpha_count, 1u);
        EXPECT_EQ(o.palette_alpha[0], 7);
        for (int i = 0; i < 12; ++i) {
            // Looks each pixel up through the new palette and compares it with its old colour, so
            // the renumbering and the reordering are proved to fit together.
            EXPECT_EQ(o.palette[moved[i]].red, colours[pixels[i]].red) << i;
            EXPECT_EQ(o.palette[moved[i]].green, colours[pixels[i]].green) << i;
        }
        // The background was entry 4, gray 90. In both orders that entry becomes number 3, so the
        // index has to be translated along with the pixels.
        EXPECT_EQ(o.palette[o.background.index].red, 90);
    }
    // An index past the palette leaves the order as it is.
    unsigned char stray[12] = {0, 1, 2, 3, 4, 9, 0, 0, 0, 0, 0, 0};
    Raster o = r;
    o.pixels = stray;
    lumora::image::order_palette(o, PaletteOrder::kFrequency);
    // Index 9 has no entry among the five, so it could not be renumbered. Had the order been
    // applied, the translucent entry 1 would have become 0 and this pixel with it.
    EXPECT_EQ(stray[1], 1);
    EXPECT_EQ(o.palette[2].red, 250);
}

// Reduction under the maximum effort searches layouts (palette orders,
// no palette): every image keeps its pixels, is no larger than the
// default effort's at level 9 with the same reduction, and a palette with
// a histogram keeps its order.
TEST(ImageEncode, MaximumEffortSearchesReducedLayouts) {
    const uint32_t w = 96, h = 64;
    std::mt19937 rng(5);
    std::vector<unsigned char> few(w * h * 4), gradient(w * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            unsigned char *p = &few[(y * w + x) * 4];
            // Blocks of 12 by 8 pixels with about one pixel in 16 shifted to the next colour. The
            // remainder keeps k below 23, so the image fits a palette while the noise leaves the
            // order of its entries something to change in the file size.
            const unsigned k = ((x / 12) * 7 + (y / 8) * 3 + (rng() % 16 == 0)) % 23;
            p[0] = (unsigned char)(k * 53);
            p[1] = (unsigned char)(k * 11);
            p[2] = (unsigned char)(255 - k * 9);
            // One colour is fully transparent but keeps its red, green and blue, and the pixels
            // are compared in full below, so a search that cleared the hidden colour would fail.
            p[3] = k == 5 ? 0 : 255;
            unsigned char *q = &gradient[(y * w + x) * 4];
            // No two pixels are alike, as x sets the red and y the blue: 96 * 64 = 6144 colours,
            // far beyond a palette. Here the search has to settle on a layout without one.
            q[0] = (unsigned char)(x * 2);
            q[1] = (unsigned char)(x * 2 + 1);
            q[2] = (unsigned char)(y);
            q[3] = 255;
        }
    for (const std::vector<unsigned char> *px : {&few, &gradient}) {
        const lumora_pixels v = view_of(*px, w, h, w * 4, LUMORA_FORMAT_RGBA8);
        lumora_encode_options o;
        lumora_encode_options_init(&o);
        o.lossless_reduce = 1;
        o.level = 9;
        const std::vector<unsigned char> nine = encode_view(v, &o);
        o.effort = LUMORA_EFFORT_MAXIMUM;
        const std::vector<unsigned char> best = encode_view(v, &o);
        EXPECT_LE(best.size(), nine.size());
        EXPECT_EQ(decode_as(best, LUMORA_FORMAT_RGBA8).pixels, *px);
        // The search may be shared between threads, but the layout chosen must not depend on which
        // finishes first, so the files are compared whole.
        o.threads = 2;
        EXPECT_EQ(encode_view(v, &o), best) << "the same on two threads";
    }
    // A palette image with a histogram: the entries keep their order.
    std::vector<unsigned char> indices(w * h);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = (unsigned char)(i / 50 % 3);
    // Bright, black, dark red: not in order of luminance, so a reordering would change PLTE. A
    // hIST entry belongs to the palette entry at the same position, so the two lists may not drift
    // apart.
    lumora_rgb8 palette[3] = {{250, 250, 250}, {0, 0, 0}, {120, 0, 0}};
    uint16_t hist[3] = {1, 2, 3};
    lumora_metadata m;
    std::memset(&m, 0, sizeof m);
    m.palette = palette;
    m.palette_count = 3;
    m.histogram = hist;
    m.histogram_count = 3;
    lumora_pixels v = view_of(indices, w, h, w, LUMORA_FORMAT_NATIVE);
    v.color_type = PNG_COLOR_TYPE_PALETTE;
    v.bit_depth = 8;
    // Says that each index has its own byte, in rows of w bytes. The palette and histogram come
    // through the metadata, whose pointers refer to the local arrays above and are read during the
    // encode.
    v.unpacked = 1;
    lumora_encode_options o;
    lumora_encode_options_init(&o);
    o.lossless_reduce = 1;
    o.effort = LUMORA_EFFORT_MAXIMUM;
    o.metadata = &m;
    const std::vector<unsigned char> png = encode_view(v, &o);
    const std::vector<RawChunk> chunks = split_chunks(png);
    const size_t plte = find_chunk(chunks, "PLTE");
    // Fatal, since the next line indexes with `plte`; it also requires that the search kept a
    // palette at all.
    ASSERT_LT(plte, chunks.size());
    // The nine bytes are the palette exactly as given, so neither the order nor the number of
    // entries has changed.
    EXPECT_EQ(chunks[plte].data, (std::vector<unsigned char>{250, 250, 250, 0, 0, 0, 120, 0, 0}));
    EXPECT_LT(find_chunk(chunks, "hIST"), chunks.size());
}

}  // namespace
