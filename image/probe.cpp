// lumora_probe: the header and the chunks before the image data, and the
// size a format would take.
#include "image/colour_volume.h"
#include "image/reader.h"

#include <cstring>

using namespace lumora::image;

extern "C" {

lumora_status lumora_probe(const lumora_source *source, lumora_format format, lumora_info *info,
                           lumora_error *error) {
    Reader r;
    if (info == nullptr) return refuse(error, "no info record given");
    if (format < LUMORA_FORMAT_NATIVE || format >= LUMORA_FORMAT_COUNT)
        return refuse(error, "unknown pixel format");
    std::memset(info, 0, sizeof *info);
    ReadSettings settings{nullptr, LUMORA_CRC_DEFAULT, false};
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
            succeed(r.call);
        }
    }
    reader_close(r);
    return st;
}

}  // extern "C"
