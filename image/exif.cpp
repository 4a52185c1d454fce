// The orientation tag of Exif data, read defensively: either byte order,
// every offset checked against the data before it is followed, and only
// the first image directory looked at (no pointer is chased, so no loop is
// possible).
#include "image/lumora/image.h"

#include <cstdint>

namespace {

struct Tiff {
    const unsigned char *data;
    size_t size;
    bool little;

    bool has(uint64_t at, uint64_t n) const { return at <= size && n <= size - at; }
    uint32_t u16(size_t at) const {
        return little ? uint32_t(data[at]) | uint32_t(data[at + 1]) << 8
                      : uint32_t(data[at]) << 8 | uint32_t(data[at + 1]);
    }
    uint32_t u32(size_t at) const {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    }
};

constexpr uint32_t kOrientationTag = 0x0112;
constexpr uint32_t kShortType = 3;
constexpr uint64_t kEntryBytes = 12;

}  // namespace

extern "C" {

int lumora_exif_orientation(const unsigned char *exif, size_t size) {
    if (exif == nullptr || size < 8) return 0;
    Tiff t{exif, size, exif[0] == 'I'};
    const bool header = (t.little && exif[1] == 'I') || (exif[0] == 'M' && exif[1] == 'M');
    if (!header || t.u16(2) != 42) return 0;
    const uint64_t ifd = t.u32(4);
    if (!t.has(ifd, 2)) return 0;
    const uint64_t count = t.u16(size_t(ifd));
    // The entries that lie inside the data; a directory cut short is read
    // as far as it goes.
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = ifd + 2 + i * kEntryBytes;
        if (!t.has(at, kEntryBytes)) break;
        if (t.u16(size_t(at)) != kOrientationTag) continue;
        // One SHORT, held in the first two bytes of the value field.
        if (t.u16(size_t(at + 2)) != kShortType || t.u32(size_t(at + 4)) != 1) return 0;
        const uint32_t v = t.u16(size_t(at + 8));
        return v >= 1 && v <= 8 ? int(v) : 0;
    }
    return 0;
}

}  // extern "C"
