// Each status from a fixture that causes it, with the message saying why.
#include "tests/common/png_chunks.h"
#include "tests/image/image_support.h"

#include "tests/common/decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace lumora_test;

namespace {

// Other tests count on these dimensions: 8 x 8 is 64 pixels, one over the limit of 63 set below,
// and a width of 8 is one over the limit of 7.
std::vector<unsigned char> small_png() {
    ImageSpec s;
    s.width = 8;
    s.height = 8;
    s.color_type = 2;
    return encode_png(s);
}

// Reports a read error on the first call, without delivering a byte.
size_t failing_read(void *, void *, size_t) { return (size_t)-1; }

// One row of the table: the decode must return `want`, and its message must contain `message_part`
// somewhere.
struct StatusCase {
    const char *name;
    std::vector<unsigned char> file;
    lumora_status want;
    const char *message_part;
};

TEST(ImageStatus, EachStatusFromAFileThatCausesIt) {
    std::vector<unsigned char> good = small_png();
    std::vector<RawChunk> chunks = split_chunks(good);
    std::vector<RawChunk> bad_ihdr = chunks;
    // IHDR is the first chunk of a PNG, so index 0 is the header here and in the zero-width case.
    bad_ihdr[0].bad_crc = true;
    std::vector<RawChunk> zero_width = chunks;
    // The width is the first four bytes of IHDR. This case expects the message about zero, so the
    // joined file needs a CRC that fits the changed bytes, or the CRC error would come first.
    std::memset(zero_width[0].data.data(), 0, 4);
    std::vector<unsigned char> cut(good.begin(), good.begin() + good.size() / 2);
    const StatusCase cases[] = {
        {"ok", good, LUMORA_OK, ""},
        {"gif", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, LUMORA_NOT_PNG, "Not a PNG file"},
        {"empty", {}, LUMORA_NOT_PNG, "Not a PNG file"},
        {"signature cut", std::vector<unsigned char>(good.begin(), good.begin() + 5),
         LUMORA_TRUNCATED, "signature"},
        {"cut in half", cut, LUMORA_TRUNCATED, "ends before"},
        {"IHDR CRC", join_chunks(bad_ihdr), LUMORA_CORRUPT, "CRC error"},
        {"zero width", join_chunks(zero_width), LUMORA_CORRUPT, "zero"},
        {"unknown critical chunk", insert_chunk(good, "IDAT", RawChunk{"ABCD", {1, 2, 3}, false}),
         LUMORA_UNSUPPORTED, "unknown critical chunk"},
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.name);
        Decoded1 d = decode_as(c.file, LUMORA_FORMAT_RGBA8);
        EXPECT_EQ(d.status, c.want) << lumora_status_name(d.status) << ": " << d.message;
        EXPECT_NE(d.message.find(c.message_part), std::string::npos) << d.message;
    }
}

// Image data that ends before the image: the layer says what happened and
// how far the data went, on every way of taking the rows; the png_*
// interface keeps the codec's own text.
TEST(ImageStatus, ImageDataEndingEarlySaysHowFarItWent) {
    struct Case {
        const char *name;
        bool interlaced;
        uint32_t rows_missing;
        size_t bytes_missing;  // interlaced: the stream ends this many bytes early
        // A `*` stands for a number that is not fixed here. With one present, only the text before
        // the first star is compared, along with the closing words.
        const char *want;
    };
    const Case cases[] = {
        {"stream ends after 4 of 100 rows", false, 96, 0, "the image data ends after 4 of 100 rows"},
        {"stream ends after 99 of 100 rows", false, 1, 0, "the image data ends after 99 of 100 rows"},
        {"interlaced", true, 0, 17 * 40, "the image data ends after * of * rows of the interlace passes"},
    };
    for (const Case &c : cases) {
        ImageSpec spec;
        spec.width = 16;
        spec.height = 100;
        spec.interlace = c.interlaced ? 1 : 0;
        spec.rows_missing = c.rows_missing;
        spec.bytes_missing = c.bytes_missing;
        const std::vector<unsigned char> file = encode_png(spec);
        // One source serves all three decodes, so each has to read the file from its beginning.
        lumora_source src = lumora_source_memory(file.data(), file.size());
        // Pass -1 means that no row has arrived, and the count below then stays at 0.
        std::pair<int, uint32_t> last{-1, 0};
        // Way 0 collects the whole image, way 1 hands rows to a callback, and way 2 does so for
        // each interlace pass. The message must not depend on the way.
        for (int way = 0; way < 3; ++way) {
            lumora_decode_options o;
            lumora_decode_options_init(&o);
            o.format = LUMORA_FORMAT_GRAY8;
            if (way == 1) {
                o.on_row = [](void *, const unsigned char *, uint32_t, int) { return 0; };
            } else if (way == 2) {
                // Every image row of every pass as it comes: the last one
                // tells how many rows of the passes were decoded.
                o.on_row = [](void *user, const unsigned char *, uint32_t y, int pass) {
                    auto *last = static_cast<std::pair<int, uint32_t> *>(user);
                    *last = {pass, y};
                    return 0;
                };
                // The callback is a plain C function pointer, so its lambda cannot capture `last`
                // and gets it through this pointer instead.
                o.row_user = &last;
                o.per_pass = 1;
            }
            lumora_image *img = nullptr;
            lumora_error err{};
            EXPECT_EQ(lumora_decode(&src, &o, &img, &err), LUMORA_CORRUPT) << c.name;
            const std::string want = c.want;
            const std::string got = err.message;
            const size_t star = want.find('*');
            if (star == std::string::npos) {
                EXPECT_EQ(got, want) << c.name << " way " << way;
            } else {
                // rfind from position 0 can match only at the start, which makes this a test for a
                // prefix.
                EXPECT_EQ(got.rfind(want.substr(0, star), 0), 0u) << c.name << ": " << got;
                EXPECT_NE(got.find(" rows of the interlace passes"), std::string::npos) << got;
            }
            if (way == 2 && c.interlaced) {
                // Rows of the passes among those delivered, counted row by row.
                static const int ystart[7] = {0, 0, 4, 0, 2, 0, 1}, yinc[7] = {8, 8, 8, 4, 4, 2, 2};
                static const int xstart[7] = {0, 4, 0, 2, 0, 1, 0};
                unsigned delivered = 0;
                // Every pass delivers image rows, but only some of them belong to the pass. With
                // 100 rows, passes 0 and 1 own rows 0, 8 to 96, which is 13 each, and pass 2 owns
                // 4, 12, 20 and so on. If the last row seen was y = 20 of pass 2, the count is 13
                // + 13 + 3 = 29.
                for (int p = 0; p <= last.first; ++p) {
                    // A pass that starts to the right of the image has no pixels and so no rows.
                    // At width 16 this skips none.
                    if (spec.width <= uint32_t(xstart[p])) continue;
                    // Passes before the last one ran through the full height. The last pass
                    // stopped at last.second, which was itself delivered, hence the + 1.
                    const uint32_t end = p < last.first ? spec.height : last.second + 1;
                    for (uint32_t y = 0; y < end; ++y)
                        if (y >= uint32_t(ystart[p]) && (y - ystart[p]) % yinc[p] == 0) ++delivered;
                }
                EXPECT_GT(delivered, 0u);
                // The " of " after the number closes it, so that a count of 29 does not match a
                // message that says 290.
                EXPECT_EQ(got.rfind(want.substr(0, star) + std::to_string(delivered) + " of ", 0), 0u)
                    << got << " after " << delivered << " rows";
            }
            lumora_image_free(img);
        }
        const Decoded d = decode_png(file, Mode::Raw);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.error, "Extra compressed data") << c.name;
    }
}

TEST(ImageStatus, ArgumentsLimitsMemoryAndInput) {
    std::vector<unsigned char> good = small_png();
    lumora_source src = lumora_source_memory(good.data(), good.size());
    lumora_error err{};
    lumora_image *img = nullptr;
    EXPECT_EQ(lumora_decode(nullptr, nullptr, &img, &err), LUMORA_INVALID_ARGUMENT);
    EXPECT_EQ(err.status, LUMORA_INVALID_ARGUMENT);
    EXPECT_STRNE(err.message, "");
    EXPECT_EQ(lumora_decode(&src, nullptr, nullptr, &err), LUMORA_INVALID_ARGUMENT);
    lumora_decode_options o;
    lumora_decode_options_init(&o);
    o.format = (lumora_format)99;
    EXPECT_EQ(lumora_decode(&src, &o, &img, &err), LUMORA_INVALID_ARGUMENT);
    // Back to defaults, so that the bad format above cannot be the reason for the next refusal.
    lumora_decode_options_init(&o);
    o.format = LUMORA_FORMAT_NATIVE;
    // 2.2 is within range, so the refusal has to come from asking for gamma together with the
    // file's own layout.
    o.screen_gamma = 2.2;
    EXPECT_EQ(lumora_decode(&src, &o, &img, &err), LUMORA_INVALID_ARGUMENT);

    // Out-of-range option values, NaN and infinity among them, are refused
    // before anything is read.
    struct BadOption {
        const char *what;
        std::function<void(lumora_decode_options &)> set;
    };
    const BadOption bad_options[] = {
        {"crc_policy 7", [](lumora_decode_options &d) { d.crc_policy = 7; }},
        {"crc_policy -1", [](lumora_decode_options &d) { d.crc_policy = -1; }},
        {"screen_gamma NaN", [](lumora_decode_options &d) { d.screen_gamma = std::nan(""); }},
        {"screen_gamma -NaN", [](lumora_decode_options &d) { d.screen_gamma = -std::nan(""); }},
        {"screen_gamma infinity", [](lumora_decode_options &d) { d.screen_gamma = HUGE_VAL; }},
        {"screen_gamma -0.5", [](lumora_decode_options &d) { d.screen_gamma = -0.5; }},
        {"screen_gamma 101", [](lumora_decode_options &d) { d.screen_gamma = 101; }},
        {"format -1", [](lumora_decode_options &d) { d.format = (lumora_format)-1; }},
    };
    for (const BadOption &b : bad_options) {
        // Each case starts from defaults and changes one field, which ties the refusal to that
        // field.
        lumora_decode_options_init(&o);
        b.set(o);
        img = nullptr;
        EXPECT_EQ(lumora_decode(&src, &o, &img, &err), LUMORA_INVALID_ARGUMENT) << b.what;
        EXPECT_EQ(img, nullptr) << b.what;
        // Eight rows at a stride of 256 need 2048 bytes, so the buffer is large enough and only
        // the option can be at fault.
        std::vector<unsigned char> buffer(4096);
        EXPECT_EQ(lumora_decode_into(&src, &o, buffer.data(), 256, buffer.size(), nullptr, &err),
                  LUMORA_INVALID_ARGUMENT)
            << b.what;
    }

    lumora_decode_options_init(&o);
    // One less than the image's 64 pixels, the count that the message has to name.
    o.limits.max_pixels = 63;
    EXPECT_EQ(lumora_decode(&src, &o, &img, &err), LUMORA_LIMIT);
    EXPECT_NE(std::strstr(err.message, "64 pixels"), nullptr) << err.message;
    lumora_decode_options_init(&o);
    // The pixel limit is back at its default here, so the width alone causes this refusal.
    o.limits.max_width = 7;
    EXPECT_EQ(lumora_decode(&src, &o, &img, &err), LUMORA_LIMIT) << err.message;

    AllocCounter fa;
    // Even the first allocation fails, so the decode has to report the error without any memory
    // from the table.
    fa.fail_at = 0;
    lumora_allocator table = counting_allocator(&fa);
    lumora_decode_options_init(&o);
    o.allocator = &table;
    EXPECT_EQ(lumora_decode(&src, &o, &img, &err), LUMORA_NO_MEMORY);
    EXPECT_EQ(fa.live, 0);

    lumora_source broken = lumora_source_callback(failing_read, nullptr);
    EXPECT_EQ(lumora_decode(&broken, nullptr, &img, &err), LUMORA_IO);
    lumora_source missing = lumora_source_path("/nonexistent/dir/x.png");
    EXPECT_EQ(lumora_decode(&missing, nullptr, &img, &err), LUMORA_IO);
    EXPECT_NE(std::strstr(err.message, "cannot open"), nullptr);
    // Null since the last bad option: none of the failed decodes after it stored an image.
    EXPECT_EQ(img, nullptr);
    EXPECT_STREQ(lumora_status_name(LUMORA_UNSUPPORTED), "UNSUPPORTED");
}

// Limits refuse an image before its pixels are allocated: with a huge
// declared size the decode allocates nothing of that order.
TEST(ImageStatus, LimitsRefuseBeforeAllocating) {
    std::vector<RawChunk> chunks = split_chunks(small_png());
    // 40000 x 40000 RGB: 4.8 GB decoded.
    const unsigned char dims[8] = {0, 0, 0x9c, 0x40, 0, 0, 0x9c, 0x40};
    // Overwrites width and height, the first eight bytes of IHDR: 0x9c40 is 40000. The compressed
    // data still belongs to an 8 x 8 image, which does not matter when the size is refused first.
    std::memcpy(chunks[0].data.data(), dims, 8);
    std::vector<unsigned char> file = join_chunks(chunks);
    struct Largest {
        // The largest single request, not the sum. It is kept across both rounds, so the check in
        // the second covers the first as well.
        size_t max = 0;
        static void *alloc(void *u, size_t n) {
            auto *l = static_cast<Largest *>(u);
            if (n > l->max) l->max = n;
            return std::malloc(n);
        }
        static void release(void *, void *p) { std::free(p); }
    } largest;
    lumora_allocator table{Largest::alloc, Largest::release, &largest};
    for (int which = 0; which < 2; ++which) {
        lumora_decode_options o;
        lumora_decode_options_init(&o);
        o.allocator = &table;
        // 40000 * 40000 is 1.6 billion pixels, far below 2^40, so the pixel limit lets the image
        // through and the refusal must come from its size in bytes.
        if (which == 1) o.limits.max_pixels = (uint64_t)1 << 40;  // only the byte limit left
        Decoded1 d = decode_with(file, &o);
        EXPECT_EQ(d.status, LUMORA_LIMIT) << d.message;
        // 1 MiB leaves room for working memory but is far below the 4.8 GB of pixels.
        EXPECT_LT(largest.max, (size_t)1 << 20);
    }
    lumora_info info;
    lumora_source src = lumora_source_memory(file.data(), file.size());
    ASSERT_EQ(lumora_probe(&src, LUMORA_FORMAT_RGBA8, &info, nullptr), LUMORA_OK);
    // A probe reports the size even where a decode is refused. It uses the requested four bytes
    // per pixel, not the file's three, and 6.4 billion needs 64-bit arithmetic.
    EXPECT_EQ(info.decoded_size, 40000ull * 40000ull * 4);
}

TEST(ImageStatus, StrictTurnsWarningsIntoErrors) {
    std::vector<unsigned char> good = small_png();
    // A bad ancillary CRC is a warning by default.
    std::vector<unsigned char> file =
        insert_chunk(good, "IDAT", RawChunk{"tEXt", {'k', 0, 'v'}, true});
    lumora_decode_options o;
    lumora_decode_options_init(&o);
    lumora_source src = lumora_source_memory(file.data(), file.size());
    lumora_error err{};
    lumora_image *img = nullptr;
    ASSERT_EQ(lumora_decode(&src, &o, &img, &err), LUMORA_OK) << err.message;
    EXPECT_EQ(err.warning_count, 1u);
    EXPECT_NE(std::strstr(err.first_warning, "CRC"), nullptr) << err.first_warning;
    // Freed before the next decode, which is given the same pointer.
    lumora_image_free(img);
    o.strict = 1;
    EXPECT_EQ(lumora_decode(&src, &o, &img, &err), LUMORA_CORRUPT);
    EXPECT_NE(std::strstr(err.message, "CRC"), nullptr) << err.message;
    // Strict is off again, so this time the CRC policy alone has to turn the bad CRC into an
    // error.
    o.strict = 0;
    o.crc_policy = LUMORA_CRC_STRICT;
    EXPECT_EQ(lumora_decode(&src, &o, &img, &err), LUMORA_CORRUPT);
}

TEST(ImageStatus, ProbeReadsOnlyUpToTheImageData) {
    std::vector<unsigned char> good = small_png();
    std::vector<RawChunk> chunks = split_chunks(good);
    size_t idat = find_chunk(chunks, "IDAT");
    // Everything before IDAT plus IDAT's length and type: enough for a probe.
    size_t prefix = 8;
    // A chunk takes 12 bytes besides its data: length, type and CRC at 4 each. Starting from the
    // 8-byte signature, an IHDR with 13 bytes of data brings the prefix to 33.
    for (size_t i = 0; i < idat; ++i) prefix += 12 + chunks[i].data.size();
    std::vector<unsigned char> head(good.begin(), good.begin() + prefix + 8);
    lumora_source src = lumora_source_memory(head.data(), head.size());
    lumora_info info;
    // The source ends right after IDAT's type, so a probe that needed any image data would fail
    // here.
    ASSERT_EQ(lumora_probe(&src, LUMORA_FORMAT_RGB16, &info, nullptr), LUMORA_OK);
    EXPECT_EQ(info.width, 8u);
    EXPECT_EQ(info.color_type, 2);
    // The stride follows the requested RGB16, three channels of two bytes for 8 pixels, while
    // color_type above is the file's own.
    EXPECT_EQ(info.stride, 8u * 6);
    EXPECT_EQ(info.has_transparency, 0);
}

}  // namespace
