// Handler of the suggested-palette chunk sPLT.
#include "read/chunk_table.h"
#include "read/reader.h"

using namespace lumora;
using namespace lumora::read;

namespace {

// Entries whose table of png_suggested_color would no longer fit 32 bits.
constexpr uint32_t kMaxSpltEntries = 0xFFFFFFFFu / sizeof(png_suggested_color);
// 4294967295 / 10, rounded down. The build stops if the struct's size changes enough to alter this
// limit.
static_assert(kMaxSpltEntries == 429496729u, "ten-byte suggested colours");

}  // namespace

extern "C" {

void png_handle_sPLT(png_struct *ctx, png_info *info, uint32_t length) {
    if (!ancillary_checks(ctx, info, length, rule(Chunk::sPLT))) return;
    char *data = read_chunk_data(ctx, length, nullptr);
    if (data == nullptr) return;

    // Name, its NUL, then the sample depth, which must lie inside the data.
    uint32_t name_length = static_cast<uint32_t>(std::strlen(data));
    // Widened so that the sum cannot wrap. Passing this test means length is at least name_length
    // + 2, which the subtraction below relies on.
    if (uint64_t{name_length} + 1 >= length) {
        png_warning(ctx, "malformed sPLT chunk");
        free_held(ctx, data);
        return;
    }
    uint8_t depth = static_cast<uint8_t>(data[name_length + 1]);
    // Any depth but 8 is read as 16-bit samples.
    uint32_t entry_size = depth == 8 ? 6 : 10;
    uint32_t entry_bytes = length - (name_length + 2);
    // Entries must fill the rest exactly: at depth 8, 12 bytes make two entries and 13 are
    // refused.
    if (entry_bytes % entry_size != 0) {
        png_warning(ctx, "sPLT chunk has bad length");
        free_held(ctx, data);
        return;
    }
    uint32_t count = entry_bytes / entry_size;
    if (count > kMaxSpltEntries) {
        png_warning(ctx, "sPLT chunk too long");
        free_held(ctx, data);
        return;
    }
    // Sized by the struct, not by the file's entries: an 8-bit entry of 6 bytes takes 10 in
    // memory.
    uint64_t table_bytes = uint64_t{count} * sizeof(png_suggested_color);
    auto *entries = static_cast<png_suggested_color *>(alloc_held_warn(ctx, table_bytes));
    // A chunk without entries asks for zero bytes, which the allocator answers with null, so it is
    // dropped here as well.
    if (entries == nullptr) {
        png_warning(ctx, "sPLT chunk requires too much memory");
        free_held(ctx, data);
        return;
    }

    const unsigned char *p = reinterpret_cast<unsigned char *>(data) + name_length + 2;
    for (uint32_t i = 0; i < count; ++i, p += entry_size) {
        png_suggested_color &e = entries[i];
        // Four samples and then the frequency, which is 16 bits wide at either depth.
        if (depth == 8) {
            e.red = p[0];
            e.green = p[1];
            e.blue = p[2];
            e.alpha = p[3];
            e.frequency = png_get_uint_16(p + 4);
        } else {
            e.red = png_get_uint_16(p);
            e.green = png_get_uint_16(p + 2);
            e.blue = png_get_uint_16(p + 4);
            e.alpha = png_get_uint_16(p + 6);
            e.frequency = png_get_uint_16(p + 8);
        }
    }

    png_suggested_palette palette;
    // The palette only borrows data and entries. Both are freed right after the setter call, so
    // the local record must not be used beyond it.
    palette.name = data;
    palette.depth = depth;
    palette.entries = entries;
    palette.entry_count = static_cast<int>(count);
    png_set_sPLT(ctx, info, &palette, 1);
    free_held(ctx, entries);
    free_held(ctx, data);
    // Counts the name with its NUL and the table in memory, not the chunk's length.
    note_kept(ctx, uint64_t{name_length} + 1 + table_bytes);
}

}  // extern "C"
