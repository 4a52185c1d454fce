/*
 * Decodes PNG bytes held in memory and hands back results that own their storage, so that a test
 * can compare them after the library's image is gone. The allocator table sends the library's
 * allocations through a caller's AllocCounter. decode_as differs from decode_with only in starting
 * from default options and setting the format.
 */
#include "tests/image/image_support.h"

#include <cstring>

namespace lumora_test {

namespace {

void *counter_alloc(void *user, size_t size) {
    return counted_alloc(static_cast<AllocCounter *>(user), size);
}

void counter_free(void *user, void *ptr) { counted_free(static_cast<AllocCounter *>(user), ptr); }

}  // namespace

// The table keeps a bare pointer, so the counter must outlive each call that uses the table.
lumora_allocator counting_allocator(AllocCounter *counter) {
    return lumora_allocator{counter_alloc, counter_free, counter};
}

Decoded1 decode_with(const std::vector<unsigned char> &file, const lumora_decode_options *options) {
    Decoded1 out;
    lumora_source src = lumora_source_memory(file.data(), file.size());
    lumora_error err{};
    std::memset(&err, 0, sizeof err);
    lumora_image *img = nullptr;
    out.status = lumora_decode(&src, options, &img, &err);
    out.message = err.message;
    if (out.status == LUMORA_OK) {
        out.image = *img;
        out.pixels.assign(img->pixels, img->pixels + img->size);
        // These pointers still lead into img, which is freed below, so the copy drops them.
        std::memset(&out.image.metadata, 0, sizeof out.image.metadata);
        out.image.pixels = nullptr;
        lumora_image_free(img);
    }
    return out;
}

Decoded1 decode_as(const std::vector<unsigned char> &file, lumora_format format) {
    lumora_decode_options o;
    lumora_decode_options_init(&o);
    o.format = format;
    return decode_with(file, &o);
}

std::string spec_name(const ImageSpec &s) {
    return "type " + std::to_string(s.color_type) + " depth " + std::to_string(s.bit_depth) +
           (s.interlace ? " interlaced" : "") + (s.trns ? " tRNS" : "") + " " +
           std::to_string(s.width) + "x" + std::to_string(s.height);
}

}  // namespace lumora_test
