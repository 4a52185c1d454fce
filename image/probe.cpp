// lumora_probe: the header and the chunks before the image data, and the
// size a format would take.
#include "image/colour_volume.h"
#include "image/reader.h"

#include <cstring>

using namespace lumora::image;

namespace {

// An animation's frames, plays and delays: every frame visited (its data
// inflated and checked), none of its rows converted.  All 0 when a rule
// is broken or the data after the static image cannot be read (the probe
// still describes the static image).
void count_frames(Reader &r, lumora_info *info) {
    if (setjmp(png_jmpbuf(r.ctx))) return;
    uint32_t frames = 0, plays = 0;
    if (png_get_acTL(r.ctx, r.info, &frames, &plays) == 0) return;
    png_frame_record rec;
    uint32_t seen = 0;
    uint64_t duration = 0;
    while (png_read_frame_head(r.ctx, r.info, &rec)) {
        duration += frame_delay_ms(rec);
        ++seen;
    }
    png_read_end(r.ctx, r.end_info);
    if (png_get_animation_broken(r.ctx)) return;
    info->frames = seen;
    info->plays = plays;
    info->duration_ms = duration;
    info->static_frame = png_get_static_frame(r.ctx, r.info);
}

}  // namespace

extern "C" {

lumora_status lumora_probe(const lumora_source *source, lumora_format format, lumora_info *info,
                           lumora_error *error) {
    Reader r;
    if (info == nullptr) return refuse(error, "no info record given");
    if (format < LUMORA_FORMAT_NATIVE || format >= LUMORA_FORMAT_COUNT)
        return refuse(error, "unknown pixel format");
    std::memset(info, 0, sizeof *info);
    ReadSettings settings{nullptr, LUMORA_CRC_DEFAULT, false, true, 0, 0, 1};
    lumora_status st = reader_open(r, source, nullptr, error, false, settings);
    if (st == LUMORA_OK) {
        info->width = r.width;
        info->height = r.height;
        info->bit_depth = r.bit_depth;
        info->color_type = r.color_type;
        info->interlaced = r.interlace != 0;
        info->has_transparency = (r.color_type & PNG_COLOR_MASK_ALPHA) != 0 || r.has_trns;
        const ColourVolume v = colour_volume_of(r.ctx, r.info);
        put_colour_volume(v, info);
        info->has_exif = v.exif != nullptr;
        info->exif_size = v.exif_size;
        // The size only: no limit applies to a probe.
        lumora_limits none;
        std::memset(&none, 0xff, sizeof none);
        ReadRequest request{format, false, 0, false, {0, 0, 0}};
        st = reader_plan(r, request, none);
        if (st == LUMORA_OK) {
            info->stride = r.stride;
            info->decoded_size = (uint64_t)r.stride * r.height;
            count_frames(r, info);
        }
        if (st == LUMORA_OK) succeed(r.call);
    }
    reader_close(r);
    return st;
}

}  // extern "C"
