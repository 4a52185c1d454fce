// Handlers of the colour chunks: gAMA, sBIT, cHRM, sRGB, iCCP, tRNS, bKGD
// and hIST.  The checks before the data come from the chunk table.
#include "read/chunk_table.h"
#include "read/reader.h"


using namespace lumora;
using namespace lumora::read;

namespace {

// The sRGB chromaticities (times 100000) and the tolerance for a cHRM or
// gAMA chunk that accompanies an sRGB chunk.
constexpr int kSrgbChroma[8] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
// The bounds are inclusive on both sides: white x is accepted from 30270 to 32270.
constexpr int kSrgbChromaTolerance = 1000;
// Inclusive range around 45455, the usual gAMA value for 1/2.2. Both the gAMA and the sRGB handler
// test against it, so the verdict does not depend on which chunk comes first.
constexpr int kSrgbGammaLow = 45000;
constexpr int kSrgbGammaHigh = 46000;

// Compares position by position, so the caller must pass x and y of white, red, green and blue in
// that order, as kSrgbChroma has them. One value out of tolerance fails the whole set.
bool chroma_matches_srgb(const int values[8]) {
    for (int i = 0; i < 8; ++i) {
        if (values[i] < kSrgbChroma[i] - kSrgbChromaTolerance ||
            values[i] > kSrgbChroma[i] + kSrgbChromaTolerance) {
            return false;
        }
    }
    return true;
}

// A length no chunk can have (lengths are below 2^31).
constexpr uint32_t kImpossibleLength = 0x80000000u;

// Converts a value scaled by 100000, so 45455 becomes 0.45455. The signed cast would turn anything
// above 0x7FFFFFFF negative; callers rule such values out first.
float fixed_to_float(uint32_t v) {
    return static_cast<float>(static_cast<int32_t>(v)) / 100000.0f;
}

}  // namespace

extern "C" {

void png_handle_gAMA(png_struct *ctx, png_info *info, uint32_t length) {
    if (!ancillary_checks(ctx, info, length, rule(Chunk::gAMA))) return;
    unsigned char buf[4];
    png_crc_read(ctx, buf, 4);
    // The CRC is settled before the value is looked at, so a dropped chunk leaves the context's
    // gamma as it was.
    if (png_crc_finish(ctx, 0) != 0) return;

    uint32_t value = png_get_uint_32(buf);
    if (value == 0) {
        png_warning(ctx, "Ignoring gAMA chunk with gamma=0");
        return;
    }
    // Taken as a signed number such a value would be a negative gamma,
    // which the gamma tables cannot be built from.
    if (value > 0x7FFFFFFFu) {
        png_warning(ctx, "Ignoring gAMA chunk with negative gamma");
        return;
    }
    int gamma = static_cast<int>(value);
    // With sRGB already stored, a gamma such as 50000 is dropped before either the context or the
    // record changes.
    if (has_valid(info, PNG_VALID_sRGB) && (gamma < kSrgbGammaLow || gamma > kSrgbGammaHigh)) {
        png_warning(ctx, "Ignoring incorrect gAMA value when sRGB is also present");
        return;
    }
    // Both forms of the file's gamma, so that describing the transformed
    // rows copies a fixed-point value matching the floating one.
    ctx->file_gamma = fixed_to_float(value);
    ctx->file_gamma_fixed = gamma;
    png_set_gAMA(ctx, info, ctx->file_gamma);
    png_set_gAMA_fixed(ctx, info, gamma);
}

void png_handle_sBIT(png_struct *ctx, png_info *info, uint32_t length) {
    // One byte per channel, except that a palette image describes the red, green and blue of its
    // palette and not its single index channel.
    uint32_t expected = ctx->color_type == PNG_COLOR_TYPE_PALETTE ? 3 : ctx->channels;
    // More than four would overrun buf. The replacement matches no real length, so the check below
    // turns the chunk away.
    if (expected > 4) expected = kImpossibleLength;
    if (!ancillary_checks(ctx, info, length, rule(Chunk::sBIT), expected)) return;
    // Zeroed because a chunk may hold fewer than four bytes: plain gray fills only buf[0] and RGB
    // only three, yet alpha is still taken from buf[1] or buf[3] below.
    unsigned char buf[4] = {0, 0, 0, 0};
    png_crc_read(ctx, buf, length);
    if (png_crc_finish(ctx, 0) != 0) return;

    png_sig_bits &bits = ctx->significant_bits;
    if (ctx->color_type & PNG_COLOR_MASK_COLOR) {
        bits.red = buf[0];
        bits.green = buf[1];
        bits.blue = buf[2];
        bits.alpha = buf[3];
    } else {
        bits.gray = bits.red = bits.green = bits.blue = buf[0];
        bits.alpha = buf[1];
    }
    png_set_sBIT(ctx, info, &bits);
}

void png_handle_cHRM(png_struct *ctx, png_info *info, uint32_t length) {
    if (!ancillary_checks(ctx, info, length, rule(Chunk::cHRM))) return;

    // Read pair by pair, each pair checked before the next is read; what a
    // rejected pair leaves unread is skipped.
    struct Pair {
        const char *message;
        bool white;
    };
    // In file order, so the loop index gives the message, the place in raw and the number of bytes
    // still unread.
    constexpr Pair kPairs[4] = {{"Invalid cHRM white point", true},
                                {"Invalid cHRM red point", false},
                                {"Invalid cHRM green point", false},
                                {"Invalid cHRM blue point", false}};
    uint32_t raw[8];
    for (int p = 0; p < 4; ++p) {
        unsigned char buf[8];
        png_crc_read(ctx, buf, 8);
        uint32_t x = png_get_uint_32(buf);
        uint32_t y = png_get_uint_32(buf + 4);
        // Added in 64 bits because a 32-bit sum could wrap: 0xFFFFFFFF + 1 would give 0 and pass.
        // The limit on the sum also bounds x and y separately.
        bool bad = uint64_t{x} + y > 100000;
        // The white point has a tighter limit: x = 90000 with y = 5000 passes the sum test but is
        // refused here.
        if (kPairs[p].white && (x > 80000 || y > 80000)) bad = true;
        if (bad) {
            png_warning(ctx, kPairs[p].message);
            // Of the 32 data bytes, 8 * (p + 1) have been read. A bad red point (p = 1) leaves 24
            // - 8 = 16 to skip.
            png_crc_finish(ctx, static_cast<uint32_t>(24 - 8 * p));
            return;
        }
        raw[2 * p] = x;
        raw[2 * p + 1] = y;
    }

    int fixed[8];
    float value[8];
    for (int i = 0; i < 8; ++i) {
        fixed[i] = static_cast<int>(raw[i]);  // each at most 100000 here
        value[i] = fixed_to_float(raw[i]);
    }

    if (has_valid(info, PNG_VALID_sRGB)) {
        // With sRGB present a cHRM chunk is never stored.
        if (!chroma_matches_srgb(fixed)) {
            png_warning(ctx, "Ignoring incorrect cHRM value when sRGB is also present");
        }
        png_crc_finish(ctx, 0);
        return;
    }

    // Stored before the CRC is verified: a CRC warning does not undo it.
    png_set_cHRM(ctx, info, value[0], value[1], value[2], value[3], value[4], value[5], value[6],
                 value[7]);
    png_set_cHRM_fixed(ctx, info, fixed[0], fixed[1], fixed[2], fixed[3], fixed[4], fixed[5],
                       fixed[6], fixed[7]);
    png_crc_finish(ctx, 0);
}

void png_handle_sRGB(png_struct *ctx, png_info *info, uint32_t length) {
    if (!ancillary_checks(ctx, info, length, rule(Chunk::sRGB))) return;
    unsigned char intent;
    png_crc_read(ctx, &intent, 1);
    if (png_crc_finish(ctx, 0) != 0) return;

    // Intents 0 to 3 are accepted.
    if (intent >= 4) {
        png_warning(ctx, "Unknown sRGB intent");
        return;
    }
    // The conflicts with an earlier gAMA or cHRM only warn; the sRGB chunk goes on to the setter
    // in either case.
    if (has_valid(info, PNG_VALID_gAMA) &&
        (info->gamma_fixed < kSrgbGammaLow || info->gamma_fixed > kSrgbGammaHigh)) {
        png_warning(ctx, "Ignoring incorrect gAMA value when sRGB is also present");
    }
    if (has_valid(info, PNG_VALID_cHRM)) {
        const int chroma[8] = {info->white_x_fixed, info->white_y_fixed, info->red_x_fixed,
                               info->red_y_fixed,   info->green_x_fixed, info->green_y_fixed,
                               info->blue_x_fixed,  info->blue_y_fixed};
        if (!chroma_matches_srgb(chroma)) {
            png_warning(ctx, "Ignoring incorrect cHRM value when sRGB is also present");
        }
    }
    png_set_sRGB_gAMA_and_cHRM(ctx, info, intent);
}

void png_handle_iCCP(png_struct *ctx, png_info *info, uint32_t length) {
    if (!ancillary_checks(ctx, info, length, rule(Chunk::iCCP))) return;
    char *data = read_chunk_data(ctx, length, nullptr);
    if (data == nullptr) return;

    // Name, its NUL, then the compression method, which must lie inside the
    // data.
    uint32_t name_length = static_cast<uint32_t>(std::strlen(data));
    // For a three-letter name, length 4 ends at the NUL and is refused; length 5 is the least that
    // holds the method byte.
    if (uint64_t{name_length} + 1 >= length) {
        free_held(ctx, data);
        png_warning(ctx, "Malformed iCCP chunk");
        return;
    }
    // Only a warning: the data is decompressed as deflate whatever this byte says.
    if (data[name_length + 1] != 0) {
        png_warning(ctx, "Ignoring nonzero compression type in iCCP chunk");
    }
    uint32_t prefix = name_length + 2;

    uint32_t total = 0;
    // The result keeps the first prefix bytes in front of the decompressed data, and total counts
    // both. From here on buf is the buffer to free, not data.
    char *buf = png_decompress_chunk(ctx, PNG_TEXT_DEFLATE, data, length, prefix, &total);
    if (buf == nullptr) return;  // over the reader's limits, already reported

    // The first test must come first, since total - prefix is unsigned and would wrap. The four
    // bytes are the profile's own size field.
    if (total < prefix || total - prefix < 4) {
        free_held(ctx, buf);
        png_warning(ctx, "Profile size field missing from iCCP chunk");
        return;
    }
    const unsigned char *profile = reinterpret_cast<unsigned char *>(buf) + prefix;
    uint32_t declared = png_get_uint_32(profile);
    // With 128 bytes decompressed, a declared size of 200 is refused, while 100 is accepted and
    // only the first 100 bytes are passed on.
    if (declared > total - prefix) {
        free_held(ctx, buf);
        png_warning(ctx, "Ignoring truncated iCCP profile.");
        return;
    }
    // buf serves as the name because it still begins with the name and its NUL.
    png_set_iCCP(ctx, info, buf, PNG_TEXT_DEFLATE, profile, declared);
    note_kept(ctx, uint64_t{declared} + name_length + 1);
    free_held(ctx, buf);
}

void png_handle_tRNS(png_struct *ctx, png_info *info, uint32_t length) {
    // The right length depends on the colour type, so the common check is told to accept any and
    // each case below tests its own.
    const ChunkRule &r = rule(Chunk::tRNS);
    if (!ancillary_checks(ctx, info, length, r, kAnyLength)) return;

    // Filled only for palette images. Gray and RGB pass it on as zeros, their transparent colour
    // being in trans_color.
    unsigned char alpha[256] = {};
    unsigned char buf[6];
    switch (ctx->color_type) {
    case PNG_COLOR_TYPE_GRAY:
        if (length != 2) {
            png_warning(ctx, r.bad_length);
            png_crc_finish(ctx, length);
            return;
        }
        png_crc_read(ctx, buf, 2);
        ctx->trans_color.gray = png_get_uint_16(buf);
        // Gray and RGB have a single transparent colour, hence a count of 1; for a palette the
        // count is the number of alpha bytes.
        ctx->transparency_count = 1;
        break;
    case PNG_COLOR_TYPE_RGB:
        if (length != 6) {
            png_warning(ctx, r.bad_length);
            png_crc_finish(ctx, length);
            return;
        }
        png_crc_read(ctx, buf, 6);
        ctx->trans_color.red = png_get_uint_16(buf);
        ctx->trans_color.green = png_get_uint_16(buf + 2);
        ctx->trans_color.blue = png_get_uint_16(buf + 4);
        ctx->transparency_count = 1;
        break;
    case PNG_COLOR_TYPE_PALETTE:
        if ((ctx->mode & PNG_MODE_PLTE) == 0) png_warning(ctx, "Missing PLTE before tRNS");
        // Fewer alpha bytes than palette entries is fine, more is not. The test against 256 keeps
        // the read inside alpha.
        if (length > ctx->palette_entries || length > 256) {
            png_warning(ctx, r.bad_length);
            png_crc_finish(ctx, length);
            return;
        }
        if (length == 0) {
            png_warning(ctx, "Zero length tRNS chunk");
            // There is no data to skip, but the CRC still has to be consumed before the next
            // chunk.
            png_crc_finish(ctx, 0);
            return;
        }
        png_crc_read(ctx, alpha, length);
        ctx->transparency_count = static_cast<uint16_t>(length);
        break;
    default:
        png_warning(ctx, "tRNS chunk not allowed with alpha channel");
        png_crc_finish(ctx, length);
        return;
    }
    if (png_crc_finish(ctx, 0) != 0) return;
    png_set_tRNS(ctx, info, alpha, ctx->transparency_count, &ctx->trans_color);
}

void png_handle_bKGD(png_struct *ctx, png_info *info, uint32_t length) {
    // One index byte, three 16-bit samples or one 16-bit sample. The palette test comes first
    // because that colour type also has the colour bit set.
    uint32_t expected = ctx->color_type == PNG_COLOR_TYPE_PALETTE ? 1
                        : (ctx->color_type & PNG_COLOR_MASK_COLOR) ? 6
                                                                   : 2;
    if (!ancillary_checks(ctx, info, length, rule(Chunk::bKGD), expected)) return;
    unsigned char buf[6];
    png_crc_read(ctx, buf, length);
    if (png_crc_finish(ctx, 0) != 0) return;

    png_color_value &bg = ctx->background;
    if (ctx->color_type == PNG_COLOR_TYPE_PALETTE) {
        bg.index = buf[0];
        // The index is checked against the record's palette only if there is one; otherwise it is
        // kept unchecked and the colour fields stay as they were.
        if (info != nullptr && info->palette_entries != 0) {
            if (buf[0] >= info->palette_entries) {
                png_warning(ctx, "Incorrect bKGD chunk index value");
                return;
            }
            // The context's palette may be shorter than the record's (an
            // application palette for dithering): look up only inside it.
            if (ctx->palette != nullptr && buf[0] < ctx->palette_entries) {
                bg.red = ctx->palette[buf[0]].red;
                bg.green = ctx->palette[buf[0]].green;
                bg.blue = ctx->palette[buf[0]].blue;
            }
        }
    } else if ((ctx->color_type & PNG_COLOR_MASK_COLOR) == 0) {
        // The gray level is copied to the colour fields too, so they hold the same background.
        bg.gray = bg.red = bg.green = bg.blue = png_get_uint_16(buf);
    } else {
        bg.red = png_get_uint_16(buf);
        bg.green = png_get_uint_16(buf + 2);
        bg.blue = png_get_uint_16(buf + 4);
    }
    png_set_bKGD(ctx, info, &bg);
}

void png_handle_hIST(png_struct *ctx, png_info *info, uint32_t length) {
    // Two bytes per palette entry, so 256 entries give the 512 bytes that buf can hold. A larger
    // count is made impossible to match, as for sBIT.
    uint32_t expected = 2u * ctx->palette_entries;
    if (expected > 512) expected = kImpossibleLength;
    if (!ancillary_checks(ctx, info, length, rule(Chunk::hIST), expected)) return;

    unsigned char buf[512];
    png_crc_read(ctx, buf, length);
    uint16_t table[256];
    uint32_t entries = length / 2;
    for (uint32_t i = 0; i < entries; ++i) table[i] = png_get_uint_16(buf + 2 * i);
    if (png_crc_finish(ctx, 0) != 0) return;
    // No count is passed: the length check has already tied the number of entries to the context's
    // palette size.
    png_set_hIST(ctx, info, table);
}

}  // extern "C"
