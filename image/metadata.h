// Metadata between the codec's information records and lumora_metadata:
// captured after a decode, released with the image, and stored into a
// write record before an encode.  iTXt, which the codec keeps as an
// unknown chunk, is read from and written to that chunk here.
#ifndef LUMORA_IMAGE_METADATA_H
#define LUMORA_IMAGE_METADATA_H

#include "image/raster.h"
#include "image/reader.h"

namespace lumora {
namespace image {

// Fills `out` from the records of a finished read (the end record holds
// what came after the image data).  On failure `out` is left empty.
lumora_status capture_metadata(Reader &r, bool keep_unknown, lumora_metadata *out);
void clear_metadata(const lumora_allocator &allocator, lumora_metadata *m);

// Stores what goes before the image data into `info` (inside the writer's
// recovery frame): the layout's palette, tRNS, bKGD and sBIT, and the rest
// from `m` (may be null).  Text and unknown chunks marked as after the
// image data are stored by store_metadata_after, once the rows are
// written.  `drop_unsafe`: the layout is not the one the metadata came
// with, so unknown chunks marked unsafe to copy are left out.
void store_metadata_before(png_struct *ctx, png_info *info, const lumora_metadata *m,
                           const Raster &layout, bool drop_unsafe);
void store_metadata_after(png_struct *ctx, png_info *info, const lumora_metadata *m,
                          bool drop_unsafe);
// The palette, tRNS, bKGD and sBIT of `m` into `layout` (NATIVE pixels).
void layout_values_from(const lumora_metadata *m, Raster &layout);

// An iTXt chunk's fields; the strings point into `data`.  Returns null,
// or the warning that says why the chunk cannot be read.
struct ItxtFields {
    const char *key, *language, *translated_key;
    int compressed, method;
    size_t text_offset;  // of the text in `data`
};
const char *parse_itxt(const unsigned char *data, size_t size, ItxtFields *out);

}  // namespace image
}  // namespace lumora

#endif
