/*
 * Screens out inputs that could not be reproduced exactly, decodes the rest to full canvases,
 * encodes those once per trial and decodes the smallest result again before handing it out. Both
 * decodes ask for the same pixel format, so canvases can be compared byte for byte. The output
 * vector is touched only after that comparison passes, and the reason string is filled only when a
 * finished encoding fails its check.
 */
#include "tools/lumora/recompress_animation.h"

#include <cstring>

namespace lumora_tool {

namespace {

// A name outside this list makes the whole file unsuitable: the encoder is given canvases, delays
// and plays with null metadata, so the content of such a chunk would be lost.
bool carried_chunk(const std::string &name) {
    static const char *const kNames[] = {"IHDR", "PLTE", "tRNS", "IDAT", "IEND", "acTL", "fcTL", "fdAT"};
    for (const char *n : kNames)
        if (name == n) return true;
    return false;
}

// A decoded animation, released with it.
struct Decoded {
    lumora_animation *anim = nullptr;
    ~Decoded() { lumora_animation_free(anim); }
};

// Stricter than the library's status: a decode that gave a warning or is marked broken also counts
// as failed, so doubtful pixels serve neither as the reference nor as a result.
bool decode(const unsigned char *png, size_t size, lumora_format format, Decoded &d) {
    lumora_animation_options o;
    lumora_animation_options_init(&o);
    o.decode.format = format;
    const lumora_source src = lumora_source_memory(png, size);
    lumora_error err;
    std::memset(&err, 0, sizeof err);
    return lumora_decode_animation(&src, &o, &d.anim, &err) == LUMORA_OK && err.warning_count == 0 &&
           !d.anim->broken;
}

// Whether `b` composes to the same canvases with the same timing as `a`.
bool same_animation(const lumora_animation &a, const lumora_animation &b, std::string &why) {
    // The frame counts have to match before the loop, which indexes both animations with the same
    // i.
    if (a.frame_count != b.frame_count || a.plays != b.plays || a.width != b.width || a.height != b.height) {
        why = "the animation's frames or plays differ";
        return false;
    }
    for (size_t i = 0; i < a.frame_count; ++i) {
        const lumora_image &x = a.images[i], &y = b.images[i];
        // Rows are stepped by each image's own stride but compared over the shorter one, so
        // neither row is overrun.
        const size_t row = x.stride < y.stride ? x.stride : y.stride;
        bool same = a.frames[i].delay_ms == b.frames[i].delay_ms && x.width == y.width && x.height == y.height;
        for (uint32_t r = 0; same && r < x.height; ++r)
            same = std::memcmp(x.pixels + r * x.stride, y.pixels + r * y.stride, row) == 0;
        if (!same) {
            why = "composed frame " + std::to_string(i) + " differs";
            return false;
        }
    }
    return true;
}

}  // namespace

bool recompress_animation(const std::vector<unsigned char> &png, const ChunkWalk &walk,
                          lumora_encode_options settings,
                          const std::vector<std::pair<int, int>> &trials, bool reduce,
                          std::vector<unsigned char> &out, std::string &why) {
    why.clear();
    if (!walk.signature_ok || walk.trailing_bytes != 0 || !walk.problem.empty() || trials.empty()) return false;
    for (const ChunkEntry &c : walk.chunks)
        if (!c.crc_ok || !c.complete || !carried_chunk(c.name)) return false;
    // The canvases at the file's precision (IHDR's depth byte).
    if (png.size() < 33) return false;
    // The signature (8 bytes), the chunk length and type (8) and the width and height (8) put the
    // depth at byte 24 and the colour type at 25.
    const lumora_format format = png[24] == 16 ? LUMORA_FORMAT_RGBA16 : LUMORA_FORMAT_RGBA8;
    // The canvases are RGBA: without reduction only an RGBA file keeps its layout.
    if (!reduce && png[25] != 6) return false;
    Decoded in;
    if (!decode(png.data(), png.size(), format, in)) return false;
    const lumora_animation &a = *in.anim;
    if (a.frame_count == 0 || !a.frames[0].is_static || a.frames[0].is_still) return false;
    std::vector<lumora_canvas> canvases(a.frame_count);
    for (size_t i = 0; i < a.frame_count; ++i) {
        const lumora_frame &f = a.frames[i];
        // The encoder stores milliseconds: other delays would change.
        const uint64_t den = f.delay_den == 0 ? 100 : f.delay_den;
        // A delay of 1/25 s passes, as 1000 % 25 is 0, and becomes 40 ms; 1/30 s is refused, as
        // 1000 % 30 leaves 10.
        if ((uint64_t(f.delay_num) * 1000) % den != 0 || f.delay_ms > 65535) return false;
        canvases[i] = lumora_canvas{};
        canvases[i].pixels = lumora_image_view(&a.images[i]);
        canvases[i].delay_ms = f.delay_ms;
    }
    settings.lossless_reduce = reduce ? 1 : 0;
    settings.metadata = nullptr;
    std::vector<unsigned char> best;
    for (const auto &t : trials) {
        settings.filter = t.first;
        settings.strategy = t.second;
        unsigned char *data = nullptr;
        size_t size = 0;
        if (lumora_encode_animation(canvases.data(), canvases.size(), a.plays, &settings, &data, &size,
                                    nullptr) != LUMORA_OK)
            continue;
        // On equal sizes the earlier trial stays. The bytes are copied because the encoder's
        // buffer is released in each round.
        if (best.empty() || size < best.size()) best.assign(data, data + size);
        lumora_free(nullptr, data);
    }
    // Covers both no trial succeeding and no gain in size; `why` stays empty, since no check has
    // failed.
    if (best.empty() || best.size() >= png.size()) return false;
    Decoded back;
    if (!decode(best.data(), best.size(), format, back)) {
        why = "the re-encoded animation does not read back";
        return false;
    }
    if (!same_animation(a, *back.anim, why)) return false;
    out.swap(best);
    return true;
}

}  // namespace lumora_tool
