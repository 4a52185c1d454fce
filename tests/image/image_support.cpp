#include "tests/image/image_support.h"

#include <cstdlib>
#include <cstring>

namespace lumora_test {

namespace {

void *failing_alloc(void *user, size_t size) {
    auto *a = static_cast<FailingAllocator *>(user);
    long n = a->calls++;
    if (a->fail_at >= 0 && n >= a->fail_at) return nullptr;
    void *p = std::malloc(size);
    if (p != nullptr) ++a->live;
    return p;
}

void failing_free(void *user, void *ptr) {
    auto *a = static_cast<FailingAllocator *>(user);
    if (ptr != nullptr) --a->live;
    std::free(ptr);
}

}  // namespace

lumora_allocator FailingAllocator::table() { return lumora_allocator{failing_alloc, failing_free, this}; }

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
