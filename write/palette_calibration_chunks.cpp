// sPLT (a suggested palette) and pCAL (pixel calibration): a keyword-like
// name followed by fixed-layout values.
#include "core/priv.h"
#include "write/keyword_chunk.h"

namespace {

using lumora::write::kKeywordMax;

// Every piece of a chunk body goes through here, and the lengths passed between chunk start and
// chunk end must add up to the total declared at the start.
void data(png_struct *ctx, const void *bytes, size_t length) {
    png_write_chunk_data(ctx, static_cast<const unsigned char *>(bytes), length);
}

// A null string counts as empty, in the declared total and in the write alike, so the two stay
// equal.
size_t length_of(const char *s) { return s != nullptr ? std::strlen(s) : 0; }

// One sPLT entry in the chunk's layout; its size in bytes.
size_t pack_entry(const png_suggested_color &e, bool eight_bit, unsigned char *out) {
    // Each sample keeps only its low byte here (0x0123 goes out as 0x23), while the frequency
    // takes two bytes at either depth.
    if (eight_bit) {
        out[0] = static_cast<unsigned char>(e.red);
        out[1] = static_cast<unsigned char>(e.green);
        out[2] = static_cast<unsigned char>(e.blue);
        out[3] = static_cast<unsigned char>(e.alpha);
        png_save_uint_16(out + 4, e.frequency);
        return 6;
    }
    png_save_uint_16(out, e.red);
    png_save_uint_16(out + 2, e.green);
    png_save_uint_16(out + 4, e.blue);
    png_save_uint_16(out + 6, e.alpha);
    png_save_uint_16(out + 8, e.frequency);
    return 10;
}

}  // namespace

extern "C" {

void png_write_sPLT(png_struct *ctx, const png_suggested_palette *palette) {
    if (ctx == nullptr || palette == nullptr) return;
    char keyword[kKeywordMax + 1];
    const size_t key_len = lumora::write::keyword_to_local(ctx, palette->name, keyword);
    if (key_len == 0) {
        png_warning(ctx, "Empty keyword in sPLT chunk");
        return;
    }
    if (palette->depth != 8 && palette->depth != 16) {
        png_warning(ctx, "Invalid sPLT depth specified");
        return;
    }
    // A null entry array is accepted with a count of 0, giving a chunk without entries. Negative
    // counts must be gone before the unsigned cast below, which would make them huge.
    if (palette->entry_count < 0 || (palette->entry_count > 0 && palette->entries == nullptr)) {
        png_warning(ctx, "Invalid number of sPLT entries specified");
        return;
    }
    const bool eight_bit = palette->depth == 8;
    const uint64_t entry_size = eight_bit ? 6 : 10;
    // The 2 is the keyword's NUL and the depth byte: a 4-byte keyword with three 8-bit entries
    // gives 4 + 2 + 18 = 24. The sum is 64-bit, so it can't wrap before the length check.
    const uint64_t total = key_len + 2 + entry_size * static_cast<uint64_t>(palette->entry_count);
    if (!lumora::write::chunk_length_ok(ctx, total)) return;
    png_write_chunk_start(ctx, png_sPLT,
                          static_cast<uint32_t>(total));
    data(ctx, keyword, key_len + 1);
    data(ctx, &palette->depth, 1);
    // Entries go out in batches rather than one small write each.
    unsigned char batch[64 * 10];
    size_t filled = 0;
    for (int i = 0; i < palette->entry_count; ++i) {
        filled += pack_entry(palette->entries[i], eight_bit, batch + filled);
        // Flushes once another entry of the larger size might not fit: after 64 entries of 10
        // bytes (640), or 106 of 6 bytes (636).
        if (filled + 10 > sizeof batch) {
            data(ctx, batch, filled);
            filled = 0;
        }
    }
    // The remainder, zero bytes when the palette is empty or the last batch was just flushed.
    data(ctx, batch, filled);
    png_write_chunk_end(ctx);
}

void png_write_pCAL(png_struct *ctx, const char *purpose, int32_t x0, int32_t x1,
                    int equation_type, int param_count, const char *units,
                    const char *const *params) {
    if (ctx == nullptr) return;
    // This warns without returning; the type still goes through the count check below.
    if (equation_type < 0 || equation_type > 3)
        png_warning(ctx, "Unrecognized equation type for pCAL chunk");
    // The count is stored in a single byte, hence the limit of 255.
    if (param_count < 0 || param_count > 255 || (param_count > 0 && params == nullptr)) {
        png_warning(ctx, "Invalid number of pCAL parameters specified");
        return;
    }
    // A count the format does not allow for the type: every reader drops
    // the chunk, ours included.
    if (!lumora::pcal_count_fits(equation_type, param_count)) {
        png_warning(ctx, lumora::kPcalBadParams);
        return;
    }
    char keyword[kKeywordMax + 1];
    const size_t key_len = lumora::write::keyword_to_local(ctx, purpose, keyword);
    if (key_len == 0) {
        // An empty purpose would make a chunk every reader refuses.
        png_warning(ctx, "Empty keyword in pCAL chunk");
        return;
    }
    // Units and parameters are separated by NULs; the last string has none.
    uint64_t total = key_len + 1 + 10 + length_of(units) + (param_count > 0 ? 1 : 0);
    // The separator after the units is already counted, so each parameter but the last adds one. A
    // 3-byte purpose, units "m" and parameters "0" and "10" give 16 + 2 + 2 = 20.
    for (int i = 0; i < param_count; ++i)
        total += length_of(params[i]) + (i + 1 < param_count ? 1 : 0);
    if (!lumora::write::chunk_length_ok(ctx, total)) return;

    png_write_chunk_start(ctx, png_pCAL,
                          static_cast<uint32_t>(total));
    data(ctx, keyword, key_len + 1);
    unsigned char fixed[10];
    png_save_int_32(fixed, x0);
    png_save_int_32(fixed + 4, x1);
    fixed[8] = static_cast<unsigned char>(equation_type);
    fixed[9] = static_cast<unsigned char>(param_count);
    data(ctx, fixed, sizeof fixed);
    static const char kNul = '\0';
    data(ctx, units, length_of(units));
    if (param_count > 0) data(ctx, &kNul, 1);
    for (int i = 0; i < param_count; ++i) {
        data(ctx, params[i], length_of(params[i]));
        // Must match the condition used for the total, or the body would differ from its declared
        // length.
        if (i + 1 < param_count) data(ctx, &kNul, 1);
    }
    png_write_chunk_end(ctx);
}

}  // extern "C"
