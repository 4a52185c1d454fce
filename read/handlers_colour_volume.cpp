// Handlers of cICP, mDCV, cLLI and eXIf.  Place, duplicates and length
// come from the chunk table; the values are checked by the setters, which
// drop a chunk they cannot store with a warning naming the field.  mDCV
// and cLLI also answer to their draft-era names mDCv and cLLi.
#include "read/chunk_table.h"
#include "read/reader.h"

#include <cstdio>

using namespace lumora;
using namespace lumora::read;

namespace {

// The rule of the current chunk: the final name's or the draft name's.
const ChunkRule &named_rule(const png_struct *ctx, Chunk final_name, Chunk draft_name) {
    return is_chunk(ctx, rule(draft_name).name) ? rule(draft_name) : rule(final_name);
}

// The data sizes, from the table; a draft name has its final name's.
constexpr uint32_t kCicpBytes = rule(Chunk::cICP).length;
constexpr uint32_t kMdcvBytes = rule(Chunk::mDCV).length;
constexpr uint32_t kClliBytes = rule(Chunk::cLLI).length;
static_assert(rule(Chunk::mDCv).length == kMdcvBytes && rule(Chunk::cLLi).length == kClliBytes,
              "a draft-era chunk holds what its final name holds");

// Reads the rule's fixed-size data of a chunk whose checks passed; false
// when its CRC is wrong (the chunk is then dropped).  A chunk under a
// draft name gets a warning once its data is good.
bool read_fixed(png_struct *ctx, unsigned char *buf, const ChunkRule &r, const char *final_name) {
    png_crc_read(ctx, buf, r.length);
    if (png_crc_finish(ctx, 0) != 0) return false;
    if (!same_name(r.name, final_name)) {
        char message[48];
        std::snprintf(message, sizeof message, "draft chunk name, read as %s", final_name);
        png_chunk_warning(ctx, message);
    }
    return true;
}

}  // namespace

extern "C" {

void png_handle_cICP(png_struct *ctx, png_info *info, uint32_t length) {
    const ChunkRule &r = rule(Chunk::cICP);
    if (!ancillary_checks(ctx, info, length, r)) return;
    unsigned char buf[kCicpBytes];
    if (!read_fixed(ctx, buf, r, png_cICP)) return;
    png_set_cICP(ctx, info, buf[0], buf[1], buf[2], buf[3]);
}

void png_handle_mDCV(png_struct *ctx, png_info *info, uint32_t length) {
    const ChunkRule &r = named_rule(ctx, Chunk::mDCV, Chunk::mDCv);
    if (!ancillary_checks(ctx, info, length, r)) return;
    unsigned char buf[kMdcvBytes];
    if (!read_fixed(ctx, buf, r, png_mDCV)) return;
    // The file holds red, green, blue, white; the setter takes white first.
    png_set_mDCV_fixed(ctx, info, png_get_uint_16(buf + 12), png_get_uint_16(buf + 14),
                       png_get_uint_16(buf), png_get_uint_16(buf + 2), png_get_uint_16(buf + 4),
                       png_get_uint_16(buf + 6), png_get_uint_16(buf + 8),
                       png_get_uint_16(buf + 10), png_get_uint_32(buf + 16),
                       png_get_uint_32(buf + 20));
}

void png_handle_cLLI(png_struct *ctx, png_info *info, uint32_t length) {
    const ChunkRule &r = named_rule(ctx, Chunk::cLLI, Chunk::cLLi);
    if (!ancillary_checks(ctx, info, length, r)) return;
    unsigned char buf[kClliBytes];
    if (!read_fixed(ctx, buf, r, png_cLLI)) return;
    png_set_cLLI_fixed(ctx, info, png_get_uint_32(buf), png_get_uint_32(buf + 4));
}

void png_handle_eXIf(png_struct *ctx, png_info *info, uint32_t length) {
    if (!ancillary_checks(ctx, info, length, rule(Chunk::eXIf))) return;
    char *data = read_chunk_data(ctx, length, "Insufficient memory to process eXIf chunk");
    if (data == nullptr) return;
    png_set_eXIf(ctx, info, reinterpret_cast<unsigned char *>(data), length);
    free_held(ctx, data);
}

}  // extern "C"
