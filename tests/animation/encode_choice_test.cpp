// The animation encoder's choices (regions, OVER with transparent unchanged
// pixels, the dispose op of the frame before) over a table of generated
// sequences in every byte-sample format: each file composes back to
// exactly the canvases given, and where a choice pays it is taken.
#include "image/lumora/image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct Format {
    lumora_format format;
    int channels, sample_bytes, alpha;  // alpha: the alpha sample's index, -1 none
};

constexpr Format kFormats[] = {
    {LUMORA_FORMAT_GRAY8, 1, 1, -1}, {LUMORA_FORMAT_GA8, 2, 1, 1},   {LUMORA_FORMAT_RGB8, 3, 1, -1},
    {LUMORA_FORMAT_RGBA8, 4, 1, 3},  {LUMORA_FORMAT_BGRA8, 4, 1, 3}, {LUMORA_FORMAT_ARGB8, 4, 1, 0},
    {LUMORA_FORMAT_GRAY16, 1, 2, -1}, {LUMORA_FORMAT_GA16, 2, 2, 1}, {LUMORA_FORMAT_RGB16, 3, 2, -1},
    {LUMORA_FORMAT_RGBA16, 4, 2, 3},
};

constexpr uint32_t kW = 41, kH = 29;

// Canvases of one format, written through samples in 0..255 (widened to
// 16 bits with a low byte that varies, so 16-bit files stay 16-bit).
struct Sequence {
    const Format *f;
    std::vector<std::vector<unsigned char>> canvases;
    std::vector<unsigned char> canvas;

    size_t bpp() const { return size_t(f->channels) * f->sample_bytes; }
    void put(uint32_t x, uint32_t y, const unsigned (&colour)[3], unsigned alpha) {
        unsigned char *p = canvas.data() + (size_t(y) * kW + x) * bpp();
        int c = 0;
        for (int k = 0; k < f->channels; ++k) {
            const unsigned v = k == f->alpha ? alpha : colour[c++ % 3];
            if (f->sample_bytes == 1) {
                p[k] = static_cast<unsigned char>(v);
            } else {
                const uint16_t w = static_cast<uint16_t>(v * 257 - (k == f->alpha ? 0 : (v & 7)));
                std::memcpy(p + 2 * k, &w, 2);
            }
        }
    }
    void fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const unsigned (&colour)[3], unsigned alpha) {
        for (uint32_t yy = y; yy < y + h; ++yy)
            for (uint32_t xx = x; xx < x + w; ++xx) put(xx, yy, colour, alpha);
    }
    void clear() { std::fill(canvas.begin(), canvas.end(), 0); }
    void keep() { canvases.push_back(canvas); }
};

// A sprite: an opaque middle, a half-transparent rim.
void sprite(Sequence &s, uint32_t x, uint32_t y, unsigned tint) {
    const unsigned body[3] = {200, tint, 40}, rim[3] = {90, 30, tint};
    s.fill(x, y, 7, 6, rim, 128);
    s.fill(x + 1, y + 1, 5, 4, body, 255);
}

void background(Sequence &s, uint32_t seed) {
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const unsigned c[3] = {(x * 5 + y) & 255, unsigned(rng() % 4) * 60, (y * 9) & 255};
            s.put(x, y, c, 255);
        }
}

// A screen recording: an opaque picture with a few small rectangles of
// "text" changing, and repeats.
void recording(Sequence &s) {
    std::mt19937 rng(7);
    background(s, 3);
    s.keep();
    for (int i = 1; i < 10; ++i) {
        for (int r = 0; r < 1 + i % 3 && i % 4 != 2; ++r) {
            const uint32_t w = 2 + rng() % 9, h = 2 + rng() % 5;
            const uint32_t x = rng() % (kW - w), y = rng() % (kH - h);
            for (uint32_t yy = y; yy < y + h; ++yy)
                for (uint32_t xx = x; xx < x + w; ++xx) {
                    const unsigned ink = rng() % 2 ? 20u : 230u, c[3] = {ink, ink, 255 - ink};
                    s.put(xx, yy, c, 255);
                }
        }
        s.keep();
    }
}

// Sprites moving over transparency, one vanishing and coming back.
void sprites(Sequence &s) {
    for (int i = 0; i < 10; ++i) {
        s.clear();
        sprite(s, 2 + 3 * i, 3 + i, 60);
        if (i % 3 != 1) sprite(s, 30 - 2 * i, 20 - i, 150);
        s.keep();
    }
}

// A sprite blinking over an opaque picture: what PREVIOUS is for.
void blink(Sequence &s) {
    background(s, 9);
    std::vector<unsigned char> plain = s.canvas;
    for (int i = 0; i < 8; ++i) {
        s.canvas = plain;
        if (i % 2 == 1) sprite(s, 5 + 4 * i, 8, 100);
        s.keep();
    }
}

// Fades: semi-transparent pixels whose alpha steps, and colour under
// fully transparent pixels changing (which OVER cannot give back).
void fades(Sequence &s) {
    background(s, 5);
    s.fill(0, 0, kW, 6, {10, 20, 30}, 0);
    s.keep();
    for (unsigned i = 1; i < 8; ++i) {
        s.fill(8, 8, 20, 12, {250, 120, 9}, 30 * i);
        s.fill(3, 2, 10, 2, {i * 20, 7, 99}, 0);
        if (i % 2 == 0) s.fill(30, 22, 6, 4, {1, 2, 3}, 255 - 20 * i);
        s.keep();
    }
}

struct Generator {
    const char *name;
    void (*make)(Sequence &);
};
constexpr Generator kGenerators[] = {
    {"recording", recording}, {"sprites", sprites}, {"blink", blink}, {"fades", fades}};

struct Result {
    size_t size;
    int over, background, previous;  // frames using each
    int color_type, bit_depth;       // of the file
};

Result encode_and_check(const Sequence &s, int level, int interlace, int reduce = 0) {
    Result res{0, 0, 0, 0, -1, 0};
    const size_t stride = kW * s.bpp();
    std::vector<lumora_canvas> in(s.canvases.size());
    for (size_t i = 0; i < in.size(); ++i) {
        std::memset(&in[i], 0, sizeof in[i]);
        in[i].pixels.data = s.canvases[i].data();
        in[i].pixels.width = kW;
        in[i].pixels.height = kH;
        in[i].pixels.stride = stride;
        in[i].pixels.format = s.f->format;
        in[i].delay_ms = 30;
    }
    lumora_encode_options o;
    lumora_encode_options_init(&o);
    o.level = level;
    o.interlace = interlace;
    o.lossless_reduce = reduce;
    unsigned char *png = nullptr;
    size_t size = 0;
    lumora_error err;
    std::memset(&err, 0, sizeof err);
    EXPECT_EQ(lumora_encode_animation(in.data(), in.size(), 0, &o, &png, &size, &err), LUMORA_OK)
        << err.message;
    if (png == nullptr) return res;
    res.size = size;
    lumora_animation_options d;
    lumora_animation_options_init(&d);
    d.decode.format = s.f->format;
    const lumora_source src = lumora_source_memory(png, size);
    lumora_info info;
    EXPECT_EQ(lumora_probe(&src, s.f->format, &info, &err), LUMORA_OK) << err.message;
    res.color_type = info.color_type;
    res.bit_depth = info.bit_depth;
    EXPECT_EQ(info.frames, s.canvases.size());
    lumora_animation *anim = nullptr;
    EXPECT_EQ(lumora_decode_animation(&src, &d, &anim, &err), LUMORA_OK) << err.message;
    if (anim != nullptr) {
        EXPECT_EQ(err.warning_count, 0u) << err.first_warning;
        EXPECT_EQ(anim->frame_count, s.canvases.size());
        for (size_t i = 0; i < anim->frame_count && i < s.canvases.size(); ++i) {
            const lumora_image &img = anim->images[i];
            bool same = true;
            for (uint32_t y = 0; y < kH && same; ++y)
                same = std::memcmp(img.pixels + y * img.stride, s.canvases[i].data() + y * stride, stride) == 0;
            EXPECT_TRUE(same) << "canvas " << i;
            const lumora_frame &fr = anim->frames[i];
            res.over += fr.blend_op == LUMORA_BLEND_OVER;
            res.background += fr.dispose_op == LUMORA_DISPOSE_BACKGROUND;
            res.previous += fr.dispose_op == LUMORA_DISPOSE_PREVIOUS;
        }
        EXPECT_EQ(anim->frames[0].is_static, 1);
        EXPECT_EQ(anim->frames[0].width, kW);
        lumora_animation_free(anim);
    }
    lumora_free(nullptr, png);
    return res;
}

TEST(AnimationEncodeChoice, EverySequenceComposesBackExactly) {
    for (const Format &f : kFormats) {
        for (const Generator &g : kGenerators) {
            SCOPED_TRACE(std::string(lumora_format_name(f.format)) + " " + g.name);
            Sequence s{&f, {}, std::vector<unsigned char>(size_t(kW) * kH * f.channels * f.sample_bytes)};
            g.make(s);
            encode_and_check(s, 6, 0);
            encode_and_check(s, 9, 1);
            // Reduced together: the same canvases from a file no larger.
            const Result plain = encode_and_check(s, 6, 0);
            const Result reduced = encode_and_check(s, 6, 0, 1);
            EXPECT_LE(reduced.size, plain.size) << reduced.color_type << " " << reduced.bit_depth << " from " << plain.color_type;
            encode_and_check(s, 9, 1, 1);
        }
    }
}

TEST(AnimationEncodeChoice, TakesTheChoicesThatPay) {
    // Sprites over transparency: the old sprites are cleared, not redrawn.
    const Format &rgba = kFormats[3];
    Sequence moving{&rgba, {}, std::vector<unsigned char>(size_t(kW) * kH * 4)};
    sprites(moving);
    const Result m = encode_and_check(moving, 6, 0);
    EXPECT_GT(m.background + m.previous, 0);
    // A blinking sprite: its place is put back as it was.
    Sequence blinking{&rgba, {}, std::vector<unsigned char>(size_t(kW) * kH * 4)};
    blink(blinking);
    const Result b = encode_and_check(blinking, 6, 0);
    EXPECT_GT(b.previous + b.background + b.over, 0);
    // Without alpha nothing is drawn with OVER.
    const Format &rgb = kFormats[2];
    Sequence opaque{&rgb, {}, std::vector<unsigned char>(size_t(kW) * kH * 3)};
    recording(opaque);
    EXPECT_EQ(encode_and_check(opaque, 6, 0).over, 0);
}

// Few colours across all frames: one palette for every frame (the
// transparent pixels of OVER frames among them); a palette that would
// need more colours than any frame alone shows is still one for all.
TEST(AnimationEncodeChoice, LosslessReductionFindsOneLayoutForAllFrames) {
    const Format &rgba = kFormats[3];
    Sequence moving{&rgba, {}, std::vector<unsigned char>(size_t(kW) * kH * 4)};
    sprites(moving);
    const Result m = encode_and_check(moving, 6, 0, 1);
    EXPECT_EQ(m.color_type, 3);
    EXPECT_LE(m.bit_depth, 4);
    // Sixteen-bit samples that are byte copies go to eight bits; a gray
    // sequence in RGB goes to gray.
    const Format &rgb16 = kFormats[8];
    Sequence gray{&rgb16, {}, std::vector<unsigned char>(size_t(kW) * kH * 6)};
    for (int i = 0; i < 300; ++i) {  // more colours than a palette holds
        const unsigned v = unsigned(i) % 256, c[3] = {v, v, v};
        gray.put(unsigned(i) % kW, unsigned(i) / kW, c, 255);
        if (i % 60 == 59) gray.keep();
    }
    for (auto &canvas : gray.canvases)  // byte copies: v * 257 exactly
        for (size_t k = 0; k < canvas.size(); k += 2) canvas[k] = canvas[k + 1];
    const Result g = encode_and_check(gray, 6, 0, 1);
    EXPECT_EQ(g.color_type, 0);
    EXPECT_EQ(g.bit_depth, 8);
}

// An allocator that fails from its Nth allocation on, counting what is
// still held.
struct Failing {
    long left;
    long held;
};
void *failing_alloc(void *user, size_t size) {
    auto *f = static_cast<Failing *>(user);
    if (f->left-- <= 0) return nullptr;
    ++f->held;
    return std::malloc(size);
}
void failing_free(void *user, void *ptr) {
    if (ptr == nullptr) return;
    --static_cast<Failing *>(user)->held;
    std::free(ptr);
}

// Out of memory anywhere while planning, reducing and writing: an error
// naming it and nothing left held, or (where only an estimate was lost)
// a file that still composes back exactly.
TEST(AnimationEncodeChoice, AllocationFailureAnywhere) {
    const Format &rgba = kFormats[3];
    Sequence s{&rgba, {}, std::vector<unsigned char>(size_t(kW) * kH * 4)};
    sprites(s);
    std::vector<lumora_canvas> in(s.canvases.size());
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = lumora_canvas{};
        in[i].pixels.data = s.canvases[i].data();
        in[i].pixels.width = kW;
        in[i].pixels.height = kH;
        in[i].pixels.stride = kW * 4;
        in[i].pixels.format = rgba.format;
        in[i].delay_ms = 10;
    }
    bool succeeded = false;
    for (long n = 0; n < 2000 && !succeeded; ++n) {
        Failing f{n, 0};
        const lumora_allocator a{failing_alloc, failing_free, &f};
        lumora_encode_options o;
        lumora_encode_options_init(&o);
        o.allocator = &a;
        o.lossless_reduce = 1;
        unsigned char *png = nullptr;
        size_t size = 0;
        lumora_error err;
        std::memset(&err, 0, sizeof err);
        const lumora_status st = lumora_encode_animation(in.data(), in.size(), 0, &o, &png, &size, &err);
        if (st == LUMORA_OK) {
            lumora_animation_options d;
            lumora_animation_options_init(&d);
            d.decode.format = rgba.format;
            const lumora_source src = lumora_source_memory(png, size);
            lumora_animation *anim = nullptr;
            ASSERT_EQ(lumora_decode_animation(&src, &d, &anim, &err), LUMORA_OK) << n;
            for (size_t i = 0; i < anim->frame_count; ++i)
                EXPECT_EQ(std::memcmp(anim->images[i].pixels, s.canvases[i].data(), s.canvases[i].size()), 0)
                    << "allocation " << n << " canvas " << i;
            lumora_animation_free(anim);
            lumora_free(&a, png);
            succeeded = f.left >= 0;
        } else {
            EXPECT_EQ(st, LUMORA_NO_MEMORY) << n << ": " << err.message;
        }
        EXPECT_EQ(f.held, 0) << "allocation " << n;
    }
    EXPECT_TRUE(succeeded);
}

}  // namespace
