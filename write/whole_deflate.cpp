// Image data held whole, deflated by the binding's engine in one call (or
// by zlib in one call, for flat images it suits better), and the effort
// each compression level names.
//
// The engine levels were chosen on the real-world corpus (each file's own
// filtered rows, one core) so that every level is smaller than zlib's same
// level there (geometric mean) and faster.  Level 6 takes libdeflate 7, not
// 6: libdeflate 6's shallower search makes flat palette images up to a
// quarter larger than zlib's level 6 does, and 7 keeps every file within
// a few percent.
//
// Levels 2 and 3 take libdeflate 3: on these rows libdeflate 1 and 2 are
// both larger and no faster (libdeflate 1 slower still on flat images),
// and libdeflate 1 makes flat palette images up to a third larger than
// zlib's level 2.
//
//   level   engine          size / zlib's same level   time / zlib's
//   1       ISA-L 1         0.99                        0.19
//           (palette and packed images: libdeflate 3, 0.72 of zlib's
//           size on the corpus's three, from ISA-L's 1.01)
//   2       libdeflate 3    0.85                        0.81
//   3       libdeflate 3    0.89                        0.61
//   4       libdeflate 3    0.99                        0.47
//   5       libdeflate 5    0.97                        0.47
//   6       libdeflate 7    0.96                        0.54
//   7       libdeflate 8    0.96                        0.78
//   8       libdeflate 9    0.99                        0.59
//   9       libdeflate 9, and 10 on busy data (see kBusyLevel9)
//           (zlib's level 9 costs 1 to 14 times its level 6 on these rows,
//           4.3 times in the geometric mean; libdeflate 10 to 12 cost
//           about as much as zlib 9 and more on flat images, so flat
//           images keep libdeflate 9 and the check against zlib)
//
// The maximum effort is asked for on its own (png_set_compression_effort,
// maximum_deflate.cpp): its final pass takes libdeflate 12, zlib 9 and
// the optimal parser.
#include "write/effort.h"

#include "write/row_deflate.h"
#include "write/writer.h"

namespace lumora::write {
namespace {

constexpr int kEngineLevel[10] = {0, kIsalLevel + 1, 3, 3, 3, 5, 7, 8, 9, 9};
// Level 1 for palette and packed images (the fast effort leaves their
// rows unfiltered): ISA-L's search finds too little in such flat indices,
// up to a fifth larger than zlib's level 1 and twice libdeflate 3's size.
// The own encoder (row_deflate.h), whose row-above and previous-pixel
// candidates find what repeats in them, makes about libdeflate 3's sizes
// on the corpus's three (0.83, 1.05 and 1.16 of them) in a third to a
// tenth of its time; pieces on several threads keep libdeflate 3.
constexpr int kIndexedFastLevel = kRowDeflateLevel;
constexpr int kIndexedPieceLevel = 3;
// The level that ranks the maximum effort's strategies: fast, and its
// order of sizes that of the strongest level nearly always.
constexpr int kTrialLevel = 6;

int zlib_level(const png_struct *ctx) {
    return ctx->compression_level == Z_DEFAULT_COMPRESSION ? 6 : ctx->compression_level;
}

// Scratch memory and `capacity` bytes of output in the context's parallel
// block (freed by the context's teardown if an error comes in between).
unsigned char *engine_block(png_struct *ctx, const DeflateEngine *engine, int level,
                            size_t size, size_t *capacity, void **scratch, unsigned outputs) {
    const size_t scratch_size = static_cast<size_t>(block_units(engine->scratch_size(level)));
    *capacity = engine->bound(size);
    uint64_t total = 0;
    uint32_t total32 = 0;
    if (!mul_u64(*capacity, outputs, &total) || !add_u64(scratch_size, total, &total) ||
        !to_u32(total, &total32)) {
        return nullptr;
    }
    release_parallel_state(ctx);
    ctx->lumora_parallel_block = static_cast<unsigned char *>(png_malloc_warn(ctx, total32));
    if (ctx->lumora_parallel_block == nullptr) return nullptr;
    *scratch = ctx->lumora_parallel_block;
    return ctx->lumora_parallel_block + scratch_size;
}

// The default effort's check that the engine suits the image: a few
// strips spread over the data, each deflated alone by the engine and by
// zlib at the context's level.  libdeflate's shallower search loses to
// zlib's lazy matching on some flat images (large areas of one colour,
// palette images in RGBA) by several percent; where it does on the
// strips, and the strips shrink to less than kFlatShare of their size,
// zlib deflates the whole image instead: on data that flat its long
// matches make it about as fast as the engine.  On busier data it takes
// some four times the engine's time, so the engine stays there, and on
// data too small for strips.
constexpr size_t kSampleStrips = 4;
constexpr size_t kSampleStripMax = 65536;
constexpr size_t kSampleStripMin = 4096;
// Strips of at most a 64th of the data, so that the check costs a few
// percent of the engine's time.
constexpr size_t kSampleShare = 64;
// The engine is kept unless zlib's strips are smaller by more than this
// share (in 1/1000): the strips' sizes vary by about that much from the
// whole image's.
constexpr size_t kSampleMarginPermille = 20;
constexpr size_t kFlatShare = 16;  // 1/16

// What the strips say of the data.
enum class Sample {
    kEngine,  // the engine as it is (also: data too small for strips)
    kZlib,    // flat, and zlib's strips clearly smaller: zlib's stream
    kBusy,    // the engine's strips over a fifth of their size
};
constexpr size_t kBusyShare = 5;  // 1/5

// How the whole data should be deflated, from the strips.  Uses `out`
// (room for `capacity` bytes) as scratch.
Sample sample_data(png_struct *ctx, const DeflateEngine *engine, int level,
                   const unsigned char *data, size_t size, unsigned char *out, size_t capacity,
                   void *scratch) {
    size_t strip = size / (kSampleShare * kSampleStrips);
    if (strip > kSampleStripMax) strip = kSampleStripMax;
    if (strip < kSampleStripMin) return Sample::kEngine;
    // Centred in each of kSampleStrips equal parts of the data.
    const auto strip_at = [&](size_t i) {
        return data + (2 * i + 1) * (size / (2 * kSampleStrips)) - strip / 2;
    };
    uint64_t engine_total = 0, zlib_total = 0;
    for (size_t i = 0; i < kSampleStrips; ++i) {
        const size_t e = engine->zlib_stream(level, strip_at(i), strip, out, capacity, scratch);
        if (e == 0) return Sample::kEngine;
        engine_total += e;
    }
    if (engine_total * kBusyShare >= uint64_t{strip} * kSampleStrips) return Sample::kBusy;
    if (engine_total * kFlatShare >= uint64_t{strip} * kSampleStrips) return Sample::kEngine;
    for (size_t i = 0; i < kSampleStrips; ++i) {
        const size_t z = zlib_size(ctx, effort_level(ctx), ctx->compression_mem_level,
                                   strip_at(i), strip, out, capacity);
        if (z == 0) return Sample::kEngine;
        zlib_total += z;
    }
    return zlib_total * (1000 + kSampleMarginPermille) < engine_total * 1000 ? Sample::kZlib
                                                                           : Sample::kEngine;
}

// Level 9 on busy data (photos, gradients, 16-bit samples): libdeflate
// 10, whose better parsing is needed there to stay below zlib's level 9
// with its filtered strategy, and which on such data costs about what
// zlib 6 does (flat data it takes 5 to 12 times as long, where libdeflate
// 9 is already smaller than zlib 9 but on runs, which the strips give to
// zlib).
constexpr int kBusyLevel9 = 10;

// Level 9 on flat data (the engine's stream under an eighth of it) up to
// kFlatRecheckMax: zlib 9 over the whole data too, the smaller kept.  The
// strips miss runs that only long chains find (a 4-bit palette image 21 %
// smaller with zlib 9), and on data this small and flat zlib 9 takes
// milliseconds.
constexpr size_t kFlatRecheckMax = size_t{4} << 20;
constexpr size_t kFlatRecheckShare = 8;

}  // namespace

size_t zlib_size(png_struct *ctx, int level, int mem_level, const unsigned char *data,
                 size_t size, unsigned char *out, size_t capacity) {
    if (size > 0xFFFFFFFFu || capacity > 0xFFFFFFFFu) return 0;
    z_stream z{};
    z.zalloc = png_zalloc;
    z.zfree = png_zfree;
    z.opaque = ctx;
    if (z_deflateInit2_(&z, level, Z_DEFLATED, ctx->compression_window_bits, mem_level,
                        ctx->compression_strategy, kZlibVersion,
                        static_cast<int>(sizeof(z_stream))) != Z_OK) {
        return 0;
    }
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(capacity);
    const bool done = z_deflate(&z, Z_FINISH) == Z_STREAM_END;
    const size_t n = capacity - z.avail_out;
    z_deflateEnd(&z);
    return done ? n : 0;
}

int piece_level(int level) { return level == kRowDeflateLevel ? kIndexedPieceLevel : level; }

Effort effort_of(const png_struct *ctx) {
    switch (ctx->lumora_effort_asked) {
    case PNG_COMPRESSION_EFFORT_FAST: return kEffortFast;
    case PNG_COMPRESSION_EFFORT_DEFAULT: return kEffortDefault;
    case PNG_COMPRESSION_EFFORT_MAXIMUM: return kEffortMaximum;
    default: break;
    }
    const int level = zlib_level(ctx);
    return level == 1 || level == 2 ? kEffortFast : kEffortDefault;
}

int effort_level(const png_struct *ctx) {
    switch (ctx->lumora_effort_asked) {
    case PNG_COMPRESSION_EFFORT_FAST: return 1;
    case PNG_COMPRESSION_EFFORT_MAXIMUM: return 9;
    case PNG_COMPRESSION_EFFORT_DEFAULT: {
        const int level = zlib_level(ctx);
        return level >= 1 && level <= 9 ? level : 6;
    }
    default: return zlib_level(ctx);
    }
}

DeflateSettings held_settings(const png_struct *ctx) {
    const int level = ctx->lumora_engine_level != 0 ? effort_level(ctx) : ctx->compression_level;
    return DeflateSettings{level, ctx->compression_window_bits, ctx->compression_mem_level,
                           ctx->compression_strategy};
}

int trial_level() { return kTrialLevel; }

int engine_level(const png_struct *ctx, uint64_t size) {
    if (ctx->lumora_whole_deflate_off || z_deflate_engine() == nullptr) return 0;
    if (ctx->compression_type != PNG_COMPRESSION_TYPE_BASE ||
        ctx->compression_method != Z_DEFLATED) {
        return 0;
    }
    if (ctx->compression_strategy != Z_DEFAULT_STRATEGY &&
        ctx->compression_strategy != Z_FILTERED) {
        return 0;
    }
    const int level = effort_level(ctx);
    if (level < 1 || level > 9) return 0;
    // The engines match over 32 KiB; a smaller window holds only when the
    // whole data fits it.
    const int bits = ctx->compression_window_bits;
    if (bits < 9 || bits > 15 || (bits < 15 && size > (uint64_t{1} << bits))) return 0;
    if (ctx->compression_mem_level < 1 || ctx->compression_mem_level > 9) return 0;
    if (level == 1 && (ctx->color_type == PNG_COLOR_TYPE_PALETTE || ctx->bit_depth < 8)) {
        return kIndexedFastLevel;
    }
    return effort_of(ctx) == kEffortMaximum ? kMaximumEngineLevel : kEngineLevel[level];
}

// The own encoder over the held image in one call: its stream, with the
// header the settings give, to `sink`; false when it could not run.
bool deflate_own(png_struct *ctx, const unsigned char *data, size_t size, StreamSink sink) {
    const size_t scratch = static_cast<size_t>(block_units(row_deflate_scratch_size()));
    const size_t capacity = row_deflate_bound(size);
    uint64_t total = 0;
    uint32_t total32 = 0;
    if (!add_u64(scratch, capacity, &total) || !to_u32(total, &total32)) return false;
    release_parallel_state(ctx);
    ctx->lumora_parallel_block = static_cast<unsigned char *>(png_malloc_warn(ctx, total32));
    if (ctx->lumora_parallel_block == nullptr) return false;
    unsigned char *out = ctx->lumora_parallel_block + scratch;
    // Rows of one length only without interlacing (passes differ).
    const size_t row = ctx->interlace_type != 0
                           ? 0
                           : static_cast<size_t>(row_bytes64(ctx->width, ctx->pixel_depth)) + 1;
    const unsigned bpp = (ctx->pixel_depth + 7u) / 8u;
    const size_t n = row_deflate(data, size, row, bpp, out, capacity, ctx->lumora_parallel_block);
    if (n < 6) {
        release_parallel_state(ctx);
        return false;
    }
    zlib_header(held_settings(ctx), ctx->compression_window_bits, out);
    sink(ctx, out, n, nullptr);
    release_parallel_state(ctx);
    return true;
}

bool deflate_whole(png_struct *ctx, const unsigned char *data, size_t size, int level,
                   StreamSink sink) {
    if (level == kRowDeflateLevel) return deflate_own(ctx, data, size, sink);
    const DeflateEngine *engine = z_deflate_engine();
    const bool nine = ctx->lumora_effort == kEffortDefault && effort_level(ctx) == 9;
    size_t capacity = 0;
    void *scratch = nullptr;
    unsigned char *out = engine_block(ctx, engine, level, size, &capacity, &scratch, nine ? 2 : 1);
    if (out == nullptr) return false;
    size_t n = 0;
    if (ctx->lumora_effort == kEffortDefault) {
        switch (sample_data(ctx, engine, level, data, size, out, capacity, scratch)) {
        case Sample::kZlib:
            n = zlib_size(ctx, effort_level(ctx), ctx->compression_mem_level, data, size, out,
                          capacity);
            break;
        case Sample::kBusy:
            if (effort_level(ctx) == 9) level = kBusyLevel9;
            break;
        case Sample::kEngine: break;
        }
    }
    if (n < 6) n = engine->zlib_stream(level, data, size, out, capacity, scratch);
    if (n < 6) {
        release_parallel_state(ctx);
        return false;
    }
    if (nine && size <= kFlatRecheckMax && n * kFlatRecheckShare < size) {
        const size_t z = zlib_size(ctx, 9, ctx->compression_mem_level, data, size, out + capacity,
                                   capacity);
        if (z >= 6 && z < n) {
            out += capacity;
            n = z;
        }
    }
    // The header zlib would write: its level field, and the window asked
    // for (the engine's distances stay within it, see engine_level).
    zlib_header(held_settings(ctx), ctx->compression_window_bits, out);
    sink(ctx, out, n, nullptr);
    release_parallel_state(ctx);
    return true;
}

}  // namespace lumora::write

extern "C" void png_set_whole_image_deflate(png_struct *ctx, int enabled) {
    if (ctx == nullptr) return;
    ctx->lumora_whole_deflate_off = enabled == 0 ? 1 : 0;
}

extern "C" void png_set_compression_effort(png_struct *ctx, int effort) {
    if (ctx == nullptr) return;
    if (effort < PNG_COMPRESSION_EFFORT_LEVEL || effort > PNG_COMPRESSION_EFFORT_MAXIMUM) {
        png_warning(ctx, "Unknown compression effort");
        return;
    }
    ctx->lumora_effort_asked = static_cast<uint8_t>(effort);
}

extern "C" int png_get_compression_effort(const png_struct *ctx) {
    return ctx != nullptr ? ctx->lumora_effort_asked : PNG_COMPRESSION_EFFORT_LEVEL;
}
