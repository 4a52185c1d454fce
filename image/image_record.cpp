// Releasing a decoded image, and a view of its pixels for encoding.
#include "image/metadata.h"

#include <cstring>

using namespace lumora::image;

extern "C" {

// Pixels the image does not own are only forgotten, not freed. Resetting the pointer and the flag
// keeps a second call from freeing them again; the record itself stays allocated.
void lumora_image_clear(lumora_image *image) {
    if (image == nullptr) return;
    lumora_allocator a = resolve_allocator(&image->allocator);
    clear_metadata(a, &image->metadata);
    if (image->owns_pixels && image->pixels != nullptr) a.free(a.user, image->pixels);
    image->pixels = nullptr;
    image->owns_pixels = 0;
}

void lumora_image_free(lumora_image *image) {
    if (image == nullptr) return;
    // Copied first because the record holding the allocator is itself freed with it.
    lumora_allocator a = resolve_allocator(&image->allocator);
    lumora_image_clear(image);
    a.free(a.user, image);
}

// The view borrows the pixels, so it must not outlive them. A null image gives an all-zero view,
// which pixels_problem rejects.
lumora_pixels lumora_image_view(const lumora_image *image) {
    lumora_pixels v;
    std::memset(&v, 0, sizeof v);
    if (image == nullptr) return v;
    v.data = image->pixels;
    v.width = image->width;
    v.height = image->height;
    v.stride = image->stride;
    v.format = image->format;
    v.bit_depth = image->bit_depth;
    v.color_type = image->color_type;
    v.unpacked = image->unpacked;
    return v;
}

}  // extern "C"
