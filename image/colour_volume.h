// The colour volume and Exif chunks of a read, in the one-call layer's
// decoded forms, and the precedence of the colour chunks.
#ifndef LUMORA_IMAGE_COLOUR_VOLUME_H
#define LUMORA_IMAGE_COLOUR_VOLUME_H

#include "core/png.h"
#include "image/lumora/image.h"

namespace lumora {
namespace image {

// Whether a cICP names primaries and a transfer function H.273 defines,
// neither "unspecified": only such a cICP governs the image's colour.
bool cicp_describes(const lumora_cicp &c);
// The transfer function is PQ or HLG: the samples are not gamma-encoded.
bool pq_or_hlg(const lumora_cicp &c);

struct ColourVolume {
    lumora_color_source source;
    int has_cicp, has_mdcv, has_clli;
    lumora_cicp cicp;
    lumora_mdcv mdcv;
    lumora_clli clli;
    const unsigned char *exif;  // into the record, or null
    uint32_t exif_size;
    int exif_orientation;
};

// What the record holds (after the chunks before the image data).
ColourVolume colour_volume_of(png_struct *ctx, png_info *info);

// The fields lumora_info and lumora_metadata share: the governing chunk,
// cICP, mDCV, cLLI and the Exif orientation.
template <class Record>
void put_colour_volume(const ColourVolume &v, Record *out) {
    out->color_source = v.source;
    out->has_cicp = v.has_cicp;
    out->cicp = v.cicp;
    out->has_mdcv = v.has_mdcv;
    out->mdcv = v.mdcv;
    out->has_clli = v.has_clli;
    out->clli = v.clli;
    out->exif_orientation = v.exif_orientation;
}

// Stores the metadata's cICP, mDCV, cLLI and eXIf into a write record (the
// setters warn of and leave out what they cannot store).
void store_colour_volume(png_struct *ctx, png_info *info, const lumora_metadata &m);

// Why the metadata's cICP, mDCV, cLLI or eXIf cannot be written, naming
// the field, or null.
const char *colour_volume_problem(const lumora_metadata &m);

}  // namespace image
}  // namespace lumora

#endif
