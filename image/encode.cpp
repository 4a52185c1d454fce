// lumora_encode and its destinations: the caller's pixels written through
// the png_* writer, reduced first when asked, with the metadata's chunks.
#include "image/encode.h"
#include "image/formats.h"
#include "image/colour_volume.h"
#include "image/metadata.h"
#include "image/sink.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace lumora {
namespace image {

namespace {

// The rows the writer takes and the file layout they make.
struct Plan {
    Raster layout;               // colour type, depth, palette and keys of the file
    const unsigned char *rows;   // first row
    size_t stride;
    bool pack;                   // rows hold one byte per sample below 8 bits
    lumora_format requests;      // write requests of this format (NATIVE: none)
    bool drop_unsafe;            // the reducer changed the layout
    const AnimationPlan *animation;  // frames after the static image, or null
};

struct Writer {
    Call call;
    png_struct *ctx;
    png_info *info;
    Sink *sink;
};

void codec_write(png_struct *ctx, const unsigned char *data, size_t length) {
    Writer *w = static_cast<Writer *>(png_get_io_ptr(ctx));
    if (!sink_put(w->call, *w->sink, data, length)) {
        char text[256];
        sink_failure_text(w->call, *w->sink, text, sizeof text);
        png_error(ctx, text);
    }
}

void codec_flush(png_struct *ctx) {
    Writer *w = static_cast<Writer *>(png_get_io_ptr(ctx));
    Sink &s = *w->sink;
    if (s.file == nullptr) return;
    errno = 0;
    if (std::fflush(s.file) != 0) {
        s.error = errno;
        w->call.io_failed = true;
        char text[256];
        sink_failure_text(w->call, s, text, sizeof text);
        png_error(ctx, text);
    }
}

bool write_all(Writer &w, const Plan &p, const lumora_encode_options &o, int filter) {
    png_struct *ctx = w.ctx;
    if (setjmp(png_jmpbuf(ctx))) return false;
    png_set_write_fn(ctx, &w, codec_write, codec_flush);
    const Raster &l = p.layout;
    png_set_IHDR(ctx, w.info, l.width, l.height, l.bit_depth, l.color_type,
                 o.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_compression_level(ctx, o.level);
    png_set_compression_strategy(ctx, o.strategy);
    png_set_compression_mem_level(ctx, o.mem_level);
    png_set_filter(ctx, 0, filter == LUMORA_FILTER_ADAPTIVE ? PNG_ROWFILTER_ALL : filter);
    png_set_compression_threads(ctx, o.threads);
    png_set_compression_effort(ctx, o.effort);
    png_set_restart_segments(ctx, o.segments);
    // The writer leaves out unknown chunks marked unsafe to copy unless
    // told to keep them: they are the caller's, for the layout given.
    if (!p.drop_unsafe) png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_ALWAYS, nullptr, 0);
    store_metadata_before(ctx, w.info, o.metadata, l, p.drop_unsafe);
    if (p.animation != nullptr) {
        png_set_acTL(ctx, w.info, static_cast<uint32_t>(p.animation->count), p.animation->plays);
    }
    png_write_info(ctx, w.info);
    if (p.pack) png_set_packing(ctx);
    request_write_format(ctx, p.requests);
    const int passes = png_set_interlace_handling(ctx);
    if (p.animation == nullptr) {
        for (int pass = 0; pass < passes; ++pass)
            for (uint32_t y = 0; y < l.height; ++y) png_write_row(ctx, p.rows + (size_t)y * p.stride);
    } else {
        // Each frame's rows after its control, frame 0 the static image.
        for (size_t i = 0; i < p.animation->count; ++i) {
            const FramePlan &f = p.animation->frames[i];
            png_write_frame_head(ctx, w.info, &f.record);
            for (int pass = 0; pass < passes; ++pass)
                for (uint32_t y = 0; y < f.record.height; ++y)
                    png_write_row(ctx, f.rows + (size_t)y * f.stride);
        }
    }
    store_metadata_after(ctx, w.info, o.metadata, p.drop_unsafe);
    png_write_end(ctx, w.info);
    return true;
}

bool create_info(Writer &w) {
    if (setjmp(png_jmpbuf(w.ctx))) return false;
    w.info = png_create_info_struct(w.ctx);
    return w.info != nullptr;
}

// One complete encode into `sink`.
lumora_status encode_once(Call &call, const Plan &p, const lumora_encode_options &o, int filter,
                          Sink &sink) {
    Writer w;
    std::memset(&w, 0, sizeof w);
    w.call = call;
    w.sink = &sink;
    w.ctx = png_create_write_struct_2(PNG_LUMORA_VER_STRING, &w.call, on_codec_error,
                                      on_codec_warning, &w.call, on_codec_malloc, on_codec_free);
    lumora_status st = LUMORA_OK;
    if (w.ctx == nullptr) {
        st = fail(w.call, LUMORA_NO_MEMORY, "out of memory for a write context");
    } else if (!create_info(w)) {
        st = fail(w.call, LUMORA_NO_MEMORY, "out of memory for an information record");
    } else if (!write_all(w, p, o, filter)) {
        st = w.call.out_of_memory || w.call.io_failed || w.call.strict_failed
                 ? codec_failure(w.call)
                 : fail(w.call, LUMORA_INVALID_ARGUMENT, w.call.message);
    }
    if (w.ctx != nullptr) png_destroy_write_struct(&w.ctx, &w.info);
    call.out_of_memory = w.call.out_of_memory;
    return st;
}

lumora_status check_pixels(Call &call, const lumora_pixels *px, uint64_t *row) {
    size_t extent = 0;
    const char *problem = pixels_problem(px, row, &extent);
    return problem != nullptr ? fail(call, LUMORA_INVALID_ARGUMENT, problem) : LUMORA_OK;
}

static_assert(LUMORA_EFFORT_LEVEL == PNG_COMPRESSION_EFFORT_LEVEL &&
                  LUMORA_EFFORT_FAST == PNG_COMPRESSION_EFFORT_FAST &&
                  LUMORA_EFFORT_DEFAULT == PNG_COMPRESSION_EFFORT_DEFAULT &&
                  LUMORA_EFFORT_MAXIMUM == PNG_COMPRESSION_EFFORT_MAXIMUM,
              "the layer's efforts are the writer's");

lumora_status check_options(Call &call, const lumora_encode_options &o) {
    if (o.level < 0 || o.level > 9)
        return fail(call, LUMORA_INVALID_ARGUMENT, "the compression level must be 0 to 9");
    if (o.strategy < 0 || o.strategy > 4)
        return fail(call, LUMORA_INVALID_ARGUMENT, "the strategy must be 0 to 4");
    if (o.mem_level < 1 || o.mem_level > 9)
        return fail(call, LUMORA_INVALID_ARGUMENT, "the memory level must be 1 to 9");
    if (o.filter < LUMORA_FILTER_DEFAULT || o.filter > LUMORA_FILTER_PAETH)
        return fail(call, LUMORA_INVALID_ARGUMENT, "unknown filter choice");
    if (o.threads < 0 || o.threads > 1024)
        return fail(call, LUMORA_INVALID_ARGUMENT, "the thread count must be 0 to 1024");
    if (o.effort < LUMORA_EFFORT_LEVEL || o.effort > LUMORA_EFFORT_MAXIMUM)
        return fail(call, LUMORA_INVALID_ARGUMENT, "unknown compression effort");
    if (o.segments < 0 || o.segments > 65535)
        return fail(call, LUMORA_INVALID_ARGUMENT, "the segment count must be 0 to 65535");
    // The colour volume and Exif values are checked before anything is
    // written: a value the chunk cannot carry refuses the encode.
    if (o.metadata != nullptr) {
        if (const char *problem = colour_volume_problem(*o.metadata))
            return fail(call, LUMORA_INVALID_ARGUMENT, problem);
    }
    return LUMORA_OK;
}

// The plan of the caller's pixels reduced (`variant` of the reduction),
// its samples allocated; `distinct` (when given) says whether the variant
// differs from the reducer's own layout.
enum class Variant { kReduced, kLuminance, kFrequency, kNoPalette };

lumora_status reduced_plan(Call &call, const lumora_pixels &px, const lumora_encode_options &o,
                           Variant variant, Plan &plan, bool *distinct) {
    std::memset(&plan, 0, sizeof plan);
    Raster &l = plan.layout;
    lumora_status st = raster_from_pixels(call, px, o.metadata, l);
    if (st != LUMORA_OK) return st;
    const int type_in = l.color_type, depth_in = l.bit_depth;
    reduce_raster(l, o.metadata != nullptr && o.metadata->has_icc, variant != Variant::kNoPalette);
    const bool palette = l.color_type == PNG_COLOR_TYPE_PALETTE;
    // A histogram from the caller counts the entries in their order.
    const bool reorder = palette && (o.metadata == nullptr || o.metadata->histogram == nullptr);
    if (variant == Variant::kLuminance && reorder) order_palette(l, PaletteOrder::kLuminance);
    if (variant == Variant::kFrequency && reorder) order_palette(l, PaletteOrder::kFrequency);
    if (!palette_indices_fit(l)) {
        call_free(call, l.pixels);
        l.pixels = nullptr;
        return fail(call, LUMORA_INVALID_ARGUMENT,
                    "internal error: the reduced image has a palette index past its palette");
    }
    if (distinct != nullptr) {
        *distinct = variant == Variant::kNoPalette ? !palette && type_in != PNG_COLOR_TYPE_PALETTE
                                                   : reorder;
    }
    plan.drop_unsafe = l.color_type != type_in || l.bit_depth != depth_in;
    plan.rows = l.pixels;
    plan.stride = raster_row_size(l);
    plan.pack = l.bit_depth < 8;
    plan.requests = LUMORA_FORMAT_NATIVE;
    return LUMORA_OK;
}

// The plan's image written with the options' filter choice: one write, or
// with the exhaustive choice one per candidate into memory, the smallest
// copied out.
lumora_status encode_plan(Call &call, const Plan &plan, const lumora_encode_options &o,
                          Sink &sink) {
    const Raster &l = plan.layout;
    if (o.filter == LUMORA_FILTER_DEFAULT) {
        // Filters rarely pay on palette indices and packed samples.
        const bool low = l.color_type == PNG_COLOR_TYPE_PALETTE || l.bit_depth < 8;
        return encode_once(call, plan, o, low ? LUMORA_FILTER_NONE : LUMORA_FILTER_ADAPTIVE, sink);
    }
    if (o.filter != LUMORA_FILTER_EXHAUSTIVE) return encode_once(call, plan, o, o.filter, sink);
    static constexpr int kCandidates[] = {LUMORA_FILTER_ADAPTIVE, 0, 1, 2, 3, 4};
    lumora_status st = LUMORA_OK;
    Sink best = sink_of(Sink::kMemory);
    for (int filter : kCandidates) {
        Sink trial = sink_of(Sink::kMemory);
        st = encode_once(call, plan, o, filter, trial);
        if (st != LUMORA_OK) {
            sink_release(call, trial);
            break;
        }
        if (best.data == nullptr || trial.size < best.size) {
            sink_release(call, best);
            best = trial;
        } else {
            sink_release(call, trial);
        }
    }
    if (st == LUMORA_OK && !sink_put(call, sink, best.data, best.size)) {
        char text[256];
        sink_failure_text(call, sink, text, sizeof text);
        st = fail(call, call.out_of_memory ? LUMORA_NO_MEMORY : LUMORA_IO, text);
    }
    sink_release(call, best);
    return st;
}

// The maximum effort's search over reduced layouts: besides the reducer's
// own, a palette image in luminance order and in order of use, and the
// image reduced without a palette; each is written at level 9 (the
// default effort: a small part of the maximum's time) and the smallest
// becomes `plan`, whose final write is the maximum's.  Layouts that come
// out the same as the reducer's are not tried.
lumora_status search_layouts(Call &call, const lumora_pixels &px, const lumora_encode_options &o,
                             Plan &plan) {
    if (plan.layout.color_type != PNG_COLOR_TYPE_PALETTE) return LUMORA_OK;
    lumora_encode_options rank = o;
    rank.effort = LUMORA_EFFORT_DEFAULT;
    rank.level = 9;
    rank.threads = o.threads;
    const auto rank_size = [&](const Plan &p, size_t *size) {
        Sink trial = sink_of(Sink::kMemory);
        const lumora_status st = encode_plan(call, p, rank, trial);
        *size = trial.size;
        sink_release(call, trial);
        return st;
    };
    size_t best = 0;
    lumora_status st = rank_size(plan, &best);
    for (Variant v : {Variant::kLuminance, Variant::kFrequency, Variant::kNoPalette}) {
        if (st != LUMORA_OK) break;
        Plan candidate;
        bool distinct = false;
        st = reduced_plan(call, px, o, v, candidate, &distinct);
        if (st != LUMORA_OK) break;
        size_t size = 0;
        if (distinct) st = rank_size(candidate, &size);
        if (st == LUMORA_OK && distinct && size < best) {
            best = size;
            call_free(call, plan.layout.pixels);
            plan = candidate;
        } else {
            call_free(call, candidate.layout.pixels);
        }
    }
    return st;
}

}  // namespace

// The whole encode into `sink`: the plan (with the maximum effort, the
// best of several reduced layouts), then its write.
lumora_status encode_to(const lumora_pixels *px, const lumora_encode_options *options, Sink &sink,
                        lumora_error *error, const AnimationPlan *animation) {
    lumora_encode_options o;
    if (options != nullptr) o = *options;
    else lumora_encode_options_init(&o);
    Call call;
    call_init(call, o.allocator, error, false);
    uint64_t row = 0;
    lumora_status st = check_pixels(call, px, &row);
    if (st == LUMORA_OK) st = check_options(call, o);
    if (st != LUMORA_OK) return st;

    Plan plan;
    std::memset(&plan, 0, sizeof plan);
    plan.animation = animation;
    Raster &l = plan.layout;
    const bool frames_reduced = animation != nullptr && animation->reduced != nullptr;
    if (frames_reduced) {
        // The frames were reduced together: their rows are the frames' own.
        l = *animation->reduced;
        plan.drop_unsafe = animation->layout_changed;
        plan.rows = animation->frames[0].rows;
        plan.stride = animation->frames[0].stride;
        plan.pack = l.bit_depth < 8;
        plan.requests = LUMORA_FORMAT_NATIVE;
    } else if (animation != nullptr && o.lossless_reduce) {
        return fail(call, LUMORA_INVALID_ARGUMENT, "lossless_reduce needs the frames reduced together");
    } else if (o.lossless_reduce) {
        st = reduced_plan(call, *px, o, Variant::kReduced, plan, nullptr);
        if (st != LUMORA_OK) return st;
        if (o.effort == LUMORA_EFFORT_MAXIMUM) st = search_layouts(call, *px, o, plan);
    } else {
        l.width = px->width;
        l.height = px->height;
        if (px->format == LUMORA_FORMAT_NATIVE) {
            l.color_type = px->color_type;
            l.bit_depth = px->bit_depth;
            layout_values_from(o.metadata, l);
            plan.pack = px->unpacked && px->bit_depth < 8;
        } else {
            FormatLayout f;
            converted_layout(px->format, &f);
            l.color_type = f.color_type;
            l.bit_depth = f.sample_bytes * 8;
        }
        plan.rows = static_cast<const unsigned char *>(px->data);
        plan.stride = px->stride;
        plan.requests = px->format;
    }
    if (st == LUMORA_OK) st = encode_plan(call, plan, o, sink);
    if (o.lossless_reduce && !frames_reduced) call_free(call, l.pixels);
    if (st == LUMORA_OK) succeed(call);
    return st;
}

namespace {

lumora_status encode(const lumora_pixels *px, const lumora_encode_options *options, Sink &sink,
                     lumora_error *error) {
    return encode_to(px, options, sink, error, nullptr);
}

}  // namespace

}  // namespace image
}  // namespace lumora

using namespace lumora::image;

extern "C" {

void lumora_encode_options_init(lumora_encode_options *o) {
    if (o == nullptr) return;
    std::memset(o, 0, sizeof *o);
    o->level = 6;
    o->mem_level = 8;
    o->filter = LUMORA_FILTER_ADAPTIVE;
    o->threads = 1;
}

lumora_status lumora_encode(const lumora_pixels *pixels, const lumora_encode_options *options,
                            unsigned char **png, size_t *size, lumora_error *error) {
    if (png == nullptr || size == nullptr) return refuse(error, "no output pointers given");
    *png = nullptr;
    *size = 0;
    Sink sink = sink_of(Sink::kMemory);
    lumora_status st = encode(pixels, options, sink, error);
    if (st != LUMORA_OK) {
        Call call;
        call_init(call, options != nullptr ? options->allocator : nullptr, nullptr, false);
        sink_release(call, sink);
        return st;
    }
    *png = sink.data;
    *size = sink.size;
    return LUMORA_OK;
}

lumora_status lumora_encode_file(const lumora_pixels *pixels, const lumora_encode_options *options,
                                 FILE *file, lumora_error *error) {
    if (file == nullptr) return refuse(error, "no FILE given");
    Sink sink = sink_of(Sink::kFile);
    sink.file = file;
    return encode(pixels, options, sink, error);
}

lumora_status lumora_encode_path(const lumora_pixels *pixels, const lumora_encode_options *options,
                                 const char *path, lumora_error *error) {
    Call call;
    call_init(call, nullptr, error, false);
    if (path == nullptr) return fail(call, LUMORA_INVALID_ARGUMENT, "no path given");
    // The file is opened with the first byte, so a refused call leaves the
    // target alone, and written through the shared file-output routine.
    lumora::FileOutput output;
    std::memset(&output, 0, sizeof output);
    Sink sink = sink_of(Sink::kPath);
    sink.path = path;
    sink.output = &output;
    lumora_status st = encode(pixels, options, sink, error);
    if (st == LUMORA_OK) {
        int e = lumora::file_output_commit(&output);
        if (e != 0) {
            char text[256];
            std::snprintf(text, sizeof text, "cannot write %.180s: %s", path, std::strerror(e));
            st = fail(call, LUMORA_IO, text);
        }
    } else {
        lumora::file_output_abort(&output);
    }
    return st;
}

lumora_status lumora_encode_callback(const lumora_pixels *pixels,
                                     const lumora_encode_options *options, lumora_write_fn write,
                                     void *user, lumora_error *error) {
    if (write == nullptr) return refuse(error, "no write callback given");
    Sink sink = sink_of(Sink::kCallback);
    sink.write = write;
    sink.user = user;
    return encode(pixels, options, sink, error);
}

}  // extern "C"
