// lumora_decode_frames and lumora_decode_animation: every frame of an
// animation read through png_read_frame_head and the row calls, composed
// onto one canvas (image/compose.h) and handed out one at a time, or kept.
#include "image/compose.h"
#include "image/reader.h"

#include <cstring>

namespace lumora {
namespace image {
namespace {

// The format frames are composed in: the requested one when it has an
// alpha channel, else the same samples with one.
bool working_format(lumora_format f, lumora_format *work, int *alpha) {
    // Formats that differ only in alpha handling share one working format, and deliverable()
    // converts back for the caller. `alpha` receives the index of the alpha sample within a pixel:
    // BGR8 is composed as BGRA8 with alpha at 3, ARGB8 stays itself with alpha at 0. The native
    // format ends in the default, so decode_frames handles it before calling this.
    switch (f) {
    case LUMORA_FORMAT_RGBA8: case LUMORA_FORMAT_RGB8: case LUMORA_FORMAT_RGBA8_PREMULTIPLIED:
        *work = LUMORA_FORMAT_RGBA8; *alpha = 3; return true;
    case LUMORA_FORMAT_BGRA8: case LUMORA_FORMAT_BGR8:
        *work = LUMORA_FORMAT_BGRA8; *alpha = 3; return true;
    case LUMORA_FORMAT_ARGB8: *work = f; *alpha = 0; return true;
    case LUMORA_FORMAT_GA8: case LUMORA_FORMAT_GRAY8:
        *work = LUMORA_FORMAT_GA8; *alpha = 1; return true;
    case LUMORA_FORMAT_RGBA16: case LUMORA_FORMAT_RGB16:
        *work = LUMORA_FORMAT_RGBA16; *alpha = 3; return true;
    case LUMORA_FORMAT_GA16: case LUMORA_FORMAT_GRAY16:
        *work = LUMORA_FORMAT_GA16; *alpha = 1; return true;
    default: return false;
    }
}

// Everything one decode needs, shared by the functions below. decode_frames zeroes it as raw
// memory before use, so a buffer that was not needed or never got allocated is null and can go
// through the same cleanup.
struct Frames {
    Reader r;
    lumora_animation_options o;
    lumora_format work;
    // `compose` draws frames onto the canvas, and without it each frame is given as decoded.
    // `convert` is set when the requested format differs from `work`, so a delivered image has to
    // pass through `out`.
    bool compose, convert;
    Canvas canvas;
    FormatLayout out_layout;
    size_t out_stride;
    // `frame` holds the rows just decoded, `save` the canvas region to put back after a "previous"
    // disposal, and `out` the converted image. All three are reused from frame to frame, so an
    // image given to the callback keeps its pixels only until the next one is prepared.
    unsigned char *frame, *save, *out;
    unsigned char **rows;
    lumora_frame_fn on_frame;
    void *user;
    // Counts callback calls, including one that asks to stop. Zero also tells handle_frame that it
    // has the first frame, and frames_loop that the still image is still owed.
    size_t delivered;
    bool stopped;
};

// Holds the recovery point for png_read_frame_head in a function of its own: a codec error jumps
// back here and becomes false, which frames_loop turns into a status. True with `*got` zero means
// there are no more frames.
bool frame_head(Reader &r, png_frame_record *rec, int *got) {
    if (setjmp(png_jmpbuf(r.ctx))) return false;
    *got = png_read_frame_head(r.ctx, r.info, rec);
    return true;
}

// Copies the codec's record into the public form, with the delay worked out in milliseconds as
// well. is_still starts at 0 and handle_frame sets it for the still image.
lumora_frame frame_of(const png_frame_record &f) {
    lumora_frame out;
    out.index = f.index;
    out.x = f.x_offset;
    out.y = f.y_offset;
    out.width = f.width;
    out.height = f.height;
    out.delay_num = f.delay_num;
    out.delay_den = f.delay_den;
    out.delay_ms = frame_delay_ms(f);
    out.dispose_op = f.dispose_op;
    out.blend_op = f.blend_op;
    out.is_static = f.is_static;
    out.is_still = 0;
    return out;
}

// `width` x `height` pixels at `src` (canvas stride) in the requested
// format: alpha dropped or premultiplied where the format asks.
lumora_image deliverable(Frames &f, const unsigned char *src, uint32_t width, uint32_t height) {
    // Without conversion the result points straight into `src`, so nothing is copied. With it, the
    // pixels are written to f.out first and the image points there. owns_pixels stays 0 from the
    // memset, which marks the pixels as borrowed.
    lumora_image img;
    std::memset(&img, 0, sizeof img);
    img.width = width;
    img.height = height;
    img.format = f.o.decode.format;
    img.allocator = f.r.call.allocator;
    img.interlaced = f.r.interlace != 0;
    // Native images take depth, colour type and channels from the file's header, as no converted
    // layout is filled in for them.
    const bool native = f.work == LUMORA_FORMAT_NATIVE;
    img.bit_depth = native ? f.r.bit_depth : f.out_layout.sample_bytes * 8;
    img.color_type = native ? f.r.color_type : f.out_layout.color_type;
    img.channels = native ? channels_of(f.r.color_type) : f.out_layout.channels;
    img.unpacked = native && f.o.decode.unpack && f.r.bit_depth < 8;
    img.stride = f.r.stride;
    img.pixels = const_cast<unsigned char *>(src);
    if (f.convert) {
        const int in_ch = f.canvas.channels, out_ch = f.out_layout.channels;
        const int sb = f.canvas.sample_bytes;
        for (uint32_t y = 0; y < height; ++y) {
            const unsigned char *s = src + y * f.r.stride;
            unsigned char *d = f.out + y * f.out_stride;
            // Of the formats that need conversion, only premultiplied RGBA8 has as many channels
            // as its working format; the others drop alpha. That is why the row description below
            // can be fixed at 4 channels of 8 bits. The row is copied first because premultiplying
            // works in place and must leave the canvas untouched for later frames.
            if (in_ch == out_ch) {
                std::memcpy(d, s, size_t(width) * in_ch * sb);
                png_row_info ri;
                ri.width = width;
                ri.channels = 4;
                ri.bit_depth = 8;
                premultiply_row(nullptr, &ri, d);
                continue;
            }
            // The alpha channel (last in every format without one) goes.
            for (uint32_t x = 0; x < width; ++x) {
                // Copies the leading samples of each pixel. For RGB16 out of RGBA16, pixel x moves
                // 6 bytes from offset 8x to offset 6x.
                std::memcpy(d + size_t(x) * out_ch * sb, s + size_t(x) * in_ch * sb, size_t(out_ch) * sb);
            }
        }
        img.pixels = f.out;
        img.stride = f.out_stride;
    }
    // The last row counts only its pixels, not the full stride, so a frame narrower than the
    // canvas is not credited with bytes beyond its end. A raw RGBA8 frame of 4x3 on a
    // 10-pixel-wide canvas with a 40-byte stride has 40 * 2 + 16 = 96 bytes. Height 0 is tested
    // first because height - 1 is unsigned and would wrap.
    img.size = height == 0 ? 0
                           : img.stride * (height - 1) +
                                 size_t(width) * img.channels * (size_t(img.bit_depth) / 8);
    // Native samples can be narrower than a byte, where bit_depth / 8 gives 0, so the length of
    // the last row is computed again by row_bytes.
    if (native) {
        uint64_t row = 0;
        row_bytes(width, img.channels, f.r.bit_depth, img.unpacked, &row);
        img.size = height == 0 ? 0 : img.stride * (height - 1) + size_t(row);
    }
    return img;
}

// A nonzero return from the callback ends the decode. `stopped` lets decode_frames tell this from
// a normal end, since frames_loop returns LUMORA_OK for both.
bool give(Frames &f, const lumora_frame &frame, const lumora_image &img) {
    ++f.delivered;
    if (f.on_frame(f.user, &frame, &img) != 0) {
        f.stopped = true;
        return false;
    }
    return true;
}

// One frame whose rows are in f.frame (`still`: the static image in place
// of any frame).
bool handle_frame(Frames &f, const png_frame_record &rec, bool still) {
    // Composing follows a fixed order: save the region if it must come back, draw, deliver the
    // whole canvas, then dispose. Disposal comes after delivery because it prepares the canvas for
    // the next frame and must not show in this one.
    lumora_frame frame = frame_of(rec);
    frame.is_still = still ? 1 : 0;
    if (!f.compose) return give(f, frame, deliverable(f, f.frame, rec.width, rec.height));
    const Region region{rec.x_offset, rec.y_offset, rec.width, rec.height};
    int dispose = rec.dispose_op;
    // There is no earlier canvas to return to on the first frame, so "previous" is treated as
    // "background" and the region is cleared. This has to be decided before give(), which raises
    // `delivered`.
    if (dispose == PNG_DISPOSE_OP_PREVIOUS && f.delivered == 0) dispose = PNG_DISPOSE_OP_BACKGROUND;
    if (dispose == PNG_DISPOSE_OP_PREVIOUS) save_region(f.canvas, region, f.save);
    draw_frame(f.canvas, region, f.frame, f.r.stride, rec.blend_op);
    if (!give(f, frame, deliverable(f, f.canvas.pixels, f.canvas.width, f.canvas.height))) {
        return false;
    }
    if (dispose == PNG_DISPOSE_OP_BACKGROUND) clear_region(f.canvas, region);
    if (dispose == PNG_DISPOSE_OP_PREVIOUS) restore_region(f.canvas, region, f.save);
    return true;
}

lumora_status frames_loop(Frames &f) {
    Reader &r = f.r;
    // The row pointers are set once for the full canvas height and serve every frame, so a smaller
    // frame fills the top left of f.frame at the same stride.
    for (uint32_t y = 0; y < r.height; ++y) f.rows[y] = f.frame + y * r.stride;
    // The static image first: frame 0 or the image shown when the
    // animation breaks before its first frame.
    lumora_status st = reader_read_image(r, f.rows);
    if (st != LUMORA_OK) return st;
    // A made-up record covering the whole canvas, for a file that yields no frames. The zeroes
    // stand for index 0, offset 0 and no delay.
    png_frame_record still;
    std::memset(&still, 0, sizeof still);
    still.width = r.width;
    still.height = r.height;
    still.is_static = 1;
    for (;;) {
        png_frame_record rec;
        int got = 0;
        if (!frame_head(r, &rec, &got)) return codec_failure(r.call);
        if (!got) break;
        // A frame marked is_static is the image already read above, so its pixels are in f.frame
        // and no rows are read for it.
        if (!rec.is_static && (st = reader_read_image(r, f.rows)) != LUMORA_OK) return st;
        // Being stopped is not an error at this level; decode_frames looks at f.stopped and
        // chooses the status.
        if (!handle_frame(f, rec, false)) return LUMORA_OK;
    }
    if (f.delivered == 0) handle_frame(f, still, true);
    return LUMORA_OK;
}

// What lumora_decode_animation records besides the frames.
struct Summary {
    uint32_t width, height, plays;
    int broken;
};

lumora_status decode_frames(const lumora_source *source, const lumora_animation_options *options,
                            lumora_frame_fn on_frame, void *user, lumora_error *error,
                            Summary *summary) {
    // The refusals below return directly, which is fine only because nothing has been opened or
    // allocated yet. From reader_open on, failures are kept in `st` and run down to the cleanup at
    // the end.
    Frames f;
    std::memset(&f, 0, sizeof f);
    if (options != nullptr) f.o = *options;
    else lumora_animation_options_init(&f.o);
    const lumora_decode_options &d = f.o.decode;
    f.on_frame = on_frame;
    f.user = user;
    f.compose = !f.o.raw_frames;
    int alpha = 0;
    if (on_frame == nullptr) return refuse(error, "no frame callback given");
    if (d.format < LUMORA_FORMAT_NATIVE || d.format >= LUMORA_FORMAT_COUNT)
        return refuse(error, "unknown pixel format");
    // Native pixels may lack alpha or be packed below a byte, so they are available only as raw
    // frames. working_format is skipped for them.
    if (d.format == LUMORA_FORMAT_NATIVE) {
        if (f.compose) return refuse(error, "composed canvases need a converted format, not native");
        f.work = LUMORA_FORMAT_NATIVE;
    } else if (!working_format(d.format, &f.work, &alpha)) {
        return refuse(error, "unknown pixel format");
    }
    if (d.screen_gamma != 0 || d.compose)
        return refuse(error, "animations are decoded without gamma correction or composition");
    // For example, RGB8 is worked in RGBA8 and needs converting, while RGBA8 is its own working
    // format and is delivered directly.
    f.convert = f.work != d.format;
    Reader &r = f.r;
    ReadSettings settings{&d.limits, d.crc_policy, false, true, f.o.max_frames, f.o.max_frame_pixels};
    lumora_status st = reader_open(r, source, d.allocator, error, d.strict != 0, settings);
    ReadRequest request{f.work, d.unpack != 0, 0, false, {0, 0, 0}};
    const lumora_limits limits = effective_limits(&d.limits);
    if (st == LUMORA_OK) st = reader_plan(r, request, limits);
    if (st == LUMORA_OK) st = reader_start(r, request);
    if (st == LUMORA_OK) {
        const size_t bytes = r.stride * r.height;
        // The frame buffer is sized for the whole canvas, not for one frame, so it can be reused
        // throughout. Sizes of zero are raised to 1 so that null can only mean a failed
        // allocation.
        f.frame = static_cast<unsigned char *>(call_alloc(r.call, bytes ? bytes : 1));
        f.rows = static_cast<unsigned char **>(
            call_alloc(r.call, sizeof(unsigned char *) * (r.height ? r.height : 1)));
        if (f.compose) {
            f.canvas.pixels = static_cast<unsigned char *>(call_alloc(r.call, bytes ? bytes : 1));
            f.save = static_cast<unsigned char *>(call_alloc(r.call, bytes ? bytes : 1));
            // The canvas starts as all zero samples, that is, fully transparent black in each
            // working format.
            if (f.canvas.pixels != nullptr) std::memset(f.canvas.pixels, 0, bytes);
        }
        if (f.convert) {
            converted_layout(d.format, &f.out_layout);
            // Rows of `out` are spaced by canvas width even when a raw frame is narrower. A
            // 10-pixel-wide canvas in RGB16 gives 10 * 3 * 2 = 60 bytes a row.
            f.out_stride = size_t(r.width) * f.out_layout.channels * f.out_layout.sample_bytes;
            f.out = static_cast<unsigned char *>(call_alloc(r.call, f.out_stride * r.height + 1));
        } else if (f.work != LUMORA_FORMAT_NATIVE) {
            // No conversion is needed here, but deliverable() still reads depth, colour type and
            // channels from out_layout.
            converted_layout(d.format, &f.out_layout);
        }
        FormatLayout work;
        if (f.work != LUMORA_FORMAT_NATIVE) converted_layout(f.work, &work);
        f.canvas.width = r.width;
        f.canvas.height = r.height;
        f.canvas.stride = r.stride;
        f.canvas.channels = work.channels;
        f.canvas.alpha = alpha;
        f.canvas.sample_bytes = work.sample_bytes;
        // One check covers all the allocations: whichever of them succeeded are released at the
        // end. canvas.pixels and save count only when composing, and out only when converting.
        if (f.frame == nullptr || f.rows == nullptr || (f.compose && (f.canvas.pixels == nullptr || f.save == nullptr)) ||
            (f.convert && f.out == nullptr)) {
            st = fail(r.call, LUMORA_NO_MEMORY, "out of memory for the canvas");
        }
    }
    if (st == LUMORA_OK) st = frames_loop(f);
    // A stop requested by the callback is reported as LUMORA_IO, and the rest of the file is then
    // not read by reader_finish. lumora_decode_animation replaces this status when its own
    // collector was the one that stopped.
    if (st == LUMORA_OK && f.stopped) st = fail(r.call, LUMORA_IO, "stopped by the frame callback");
    if (st == LUMORA_OK) st = reader_finish(r);
    // Read before reader_close, while the context still exists. ctx is tested because this point
    // is also reached when opening failed.
    if (summary != nullptr && r.ctx != nullptr) {
        summary->width = r.width;
        summary->height = r.height;
        png_get_acTL(r.ctx, r.info, nullptr, &summary->plays);
        summary->broken = png_get_animation_broken(r.ctx);
    }
    if (st == LUMORA_OK) succeed(r.call);
    // The buffers are returned through r.call, so they go before the reader is closed. Null
    // pointers are ignored by call_free.
    call_free(r.call, f.frame);
    call_free(r.call, f.rows);
    call_free(r.call, f.canvas.pixels);
    call_free(r.call, f.save);
    call_free(r.call, f.out);
    reader_close(r);
    return st;
}

// lumora_decode_animation's collector: a copy of every frame's image.
struct Collector {
    Call call;
    lumora_animation *anim;
    size_t capacity;
    // `bytes` is the running sum of image sizes, held against `max_bytes` for the animation as a
    // whole and not for each frame.
    uint64_t bytes, max_bytes;
    bool failed;
};

// The callback given to decode_frames. It returns 1 to stop after setting `failed`, and raises
// frame_count only once a frame is stored in full, so lumora_animation_free can release a partly
// built animation.
int collect(void *user, const lumora_frame *frame, const lumora_image *image) {
    Collector &c = *static_cast<Collector *>(user);
    lumora_animation *a = c.anim;
    if (a->frame_count == c.capacity) {
        // Room grows 8, 16, 32 and so on. Both new arrays must exist before either old one is
        // replaced, so that frames and images keep the same capacity.
        const size_t capacity = c.capacity ? c.capacity * 2 : 8;
        auto *frames = static_cast<lumora_frame *>(call_alloc(c.call, capacity * sizeof(lumora_frame)));
        auto *images = static_cast<lumora_image *>(call_alloc(c.call, capacity * sizeof(lumora_image)));
        if (frames == nullptr || images == nullptr) {
            call_free(c.call, frames);
            call_free(c.call, images);
            c.failed = true;
            return 1;
        }
        if (a->frame_count != 0) {
            std::memcpy(frames, a->frames, a->frame_count * sizeof(lumora_frame));
            std::memcpy(images, a->images, a->frame_count * sizeof(lumora_image));
        }
        call_free(c.call, a->frames);
        call_free(c.call, a->images);
        a->frames = frames;
        a->images = images;
        c.capacity = capacity;
    }
    c.bytes += image->size;
    if (c.bytes > c.max_bytes) {
        c.failed = true;
        return 1;
    }
    lumora_image copy = *image;
    // The pixels given here belong to decode_frames and are overwritten by the next frame, hence
    // the copy. The struct copy carries over stride and size, and owns_pixels tells
    // lumora_animation_free to release the new block.
    copy.pixels = static_cast<unsigned char *>(call_alloc(c.call, image->size ? image->size : 1));
    if (copy.pixels == nullptr) {
        c.failed = true;
        return 1;
    }
    std::memcpy(copy.pixels, image->pixels, image->size);
    copy.owns_pixels = 1;
    a->frames[a->frame_count] = *frame;
    a->images[a->frame_count] = copy;
    ++a->frame_count;
    a->duration_ms += frame->delay_ms;
    return 0;
}

}  // namespace

// Rounds to the nearest millisecond, halves up, and reads a zero denominator as 100. 1/16 s gives
// (1000 + 8) / 16 = 63, and 5 over 0 gives (5000 + 50) / 100 = 50. The product is taken in 64 bits
// so that multiplying by 1000 cannot wrap.
uint32_t frame_delay_ms(const png_frame_record &f) {
    const uint32_t den = f.delay_den != 0 ? f.delay_den : 100;
    return static_cast<uint32_t>((uint64_t{f.delay_num} * 1000 + den / 2) / den);
}

}  // namespace image
}  // namespace lumora

using namespace lumora::image;

extern "C" {

void lumora_animation_options_init(lumora_animation_options *o) {
    if (o == nullptr) return;
    std::memset(o, 0, sizeof *o);
    lumora_decode_options_init(&o->decode);
}

lumora_status lumora_decode_frames(const lumora_source *source,
                                   const lumora_animation_options *options,
                                   lumora_frame_fn on_frame, void *user, lumora_error *error) {
    return decode_frames(source, options, on_frame, user, error, nullptr);
}

// Runs decode_frames with collect() as the callback. `*animation` is null on every failure after
// the pointer check, and the partly built result is released here.
lumora_status lumora_decode_animation(const lumora_source *source,
                                      const lumora_animation_options *options,
                                      lumora_animation **animation, lumora_error *error) {
    Collector c;
    std::memset(&c, 0, sizeof c);
    call_init(c.call, options != nullptr ? options->decode.allocator : nullptr, error, false);
    if (animation == nullptr) return fail(c.call, LUMORA_INVALID_ARGUMENT, "no animation pointer given");
    *animation = nullptr;
    c.anim = static_cast<lumora_animation *>(call_alloc(c.call, sizeof(lumora_animation)));
    if (c.anim == nullptr) return fail(c.call, LUMORA_NO_MEMORY, "out of memory for the animation");
    std::memset(c.anim, 0, sizeof *c.anim);
    // Kept in the result so that lumora_animation_free can use the same allocator long after the
    // options are gone.
    c.anim->allocator = c.call.allocator;
    const lumora_limits limits = effective_limits(options != nullptr ? &options->decode.limits : nullptr);
    c.max_bytes = limits.max_decoded_bytes;
    Summary summary;
    std::memset(&summary, 0, sizeof summary);
    lumora_status st = decode_frames(source, options, collect, &c, error, &summary);
    // The collector stopped the decode, so the generic "stopped by the frame callback" error is
    // replaced with the real cause. `bytes` is above the maximum only when the limit was hit;
    // otherwise an allocation failed.
    if (st != LUMORA_OK && c.failed) {
        st = c.bytes > c.max_bytes
                 ? fail(c.call, LUMORA_LIMIT, "the frames would take more than the limit of decoded bytes")
                 : fail(c.call, LUMORA_NO_MEMORY, "out of memory for the frames");
    }
    if (st != LUMORA_OK) {
        lumora_animation_free(c.anim);
        return st;
    }
    c.anim->broken = summary.broken;
    c.anim->width = summary.width;
    c.anim->height = summary.height;
    c.anim->plays = summary.plays;
    *animation = c.anim;
    return LUMORA_OK;
}

void lumora_animation_free(lumora_animation *a) {
    if (a == nullptr) return;
    // Copied out first because the struct that holds the allocator is itself freed last.
    const lumora_allocator alloc = a->allocator;
    for (size_t i = 0; i < a->frame_count; ++i) {
        if (a->images[i].owns_pixels) lumora_free(&alloc, a->images[i].pixels);
    }
    lumora_free(&alloc, a->frames);
    lumora_free(&alloc, a->images);
    lumora_free(&alloc, a);
}

}  // extern "C"
