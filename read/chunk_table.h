// The chunks the reader knows: for each one its handler and the checks every
// ancillary handler runs before it reads any data (header seen, position
// relative to the image data and the palette, duplicates, expected length),
// with the exact messages.  The handlers take their rules from here instead
// of repeating them.
#ifndef LUMORA_READ_CHUNK_TABLE_H
#define LUMORA_READ_CHUNK_TABLE_H

#include "core/png.h"

#include <cstdint>

namespace lumora::read {

// What a chunk that follows the palette (or lacks one) gets.
enum class PlteRule : uint8_t {
    kNone,               // the palette does not matter
    kWarnAfter,          // after PLTE: warn with `out_of_place`, go on
    kSkipIfPaletteLacks, // palette image without PLTE yet: warn, skip
    kSkipIfMissing,      // no PLTE yet: warn, skip
    kSkipAfter,          // after PLTE: warn, skip
};

// When a chunk counts as a duplicate.
enum class DupRule : uint8_t {
    kNone,             // several allowed
    kValid,            // its valid bit is set
    kValidWithoutSrgb, // its valid bit is set and sRGB's is not
};

// Chunks met after the image data.
enum class IdatRule : uint8_t {
    kReject,      // warn with `after_idat`, skip
    kEndsImage,   // allowed; marks the image data as ended
    kNotChecked,  // critical chunks: their handlers decide
};

// Expected data length: a fixed value, or one of these.
constexpr uint32_t kAnyLength = 0xFFFFFFFFu;   // no length rule
constexpr uint32_t kByHandler = 0xFFFFFFFEu;   // the handler computes it

// How the data of a variable-size chunk is held while it is read.
enum class Keep : uint8_t {
    kNothing,  // fixed size or critical: no buffer from the declared length
    kSingle,   // read into memory; one per file (per-chunk cap only)
    kCounted,  // read into memory and kept: per-chunk, total and count caps
    kProfile,  // read into memory and kept: per-chunk and total caps
    kFrame,    // animation frame data: read while the frame gathers it
};

using ChunkHandler = void (*)(png_struct *, png_info *, uint32_t);

struct ChunkRule {
    char name[5];
    ChunkHandler handler;
    uint32_t valid_bit;
    DupRule dup;
    PlteRule plte;
    IdatRule idat;
    uint32_t length;
    Keep keep;
    const char *missing_ihdr;
    const char *after_idat;
    const char *plte_message;
    const char *duplicate;
    const char *bad_length;
};

enum class Chunk : int {
    IHDR, PLTE, IEND,
    gAMA, sBIT, cHRM, sRGB, iCCP, tRNS, bKGD, hIST,
    pHYs, oFFs, pCAL, sCAL, tIME, tEXt, zTXt, sPLT,
    cICP, mDCV, cLLI, eXIf, mDCv, cLLi,
    acTL, fcTL, fdAT,
    kCount
};

inline constexpr ChunkRule kChunkRules[] = {
    {"IHDR", png_handle_IHDR, 0, DupRule::kNone, PlteRule::kNone, IdatRule::kNotChecked,
     kByHandler, Keep::kNothing, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"PLTE", png_handle_PLTE, 0, DupRule::kNone, PlteRule::kNone, IdatRule::kNotChecked,
     kByHandler, Keep::kNothing, "Missing IHDR before PLTE", "Invalid PLTE after IDAT", nullptr,
     "Duplicate PLTE chunk", "Invalid palette chunk"},
    {"IEND", png_handle_IEND, 0, DupRule::kNone, PlteRule::kNone, IdatRule::kNotChecked, 0,
     Keep::kNothing, nullptr, nullptr, nullptr, nullptr, "Incorrect IEND chunk length"},

    {"gAMA", png_handle_gAMA, PNG_VALID_gAMA, DupRule::kValidWithoutSrgb, PlteRule::kWarnAfter,
     IdatRule::kReject, 4, Keep::kNothing, "Missing IHDR before gAMA", "Invalid gAMA after IDAT",
     "Out of place gAMA chunk", "Duplicate gAMA chunk", "Incorrect gAMA chunk length"},
    {"sBIT", png_handle_sBIT, PNG_VALID_sBIT, DupRule::kValid, PlteRule::kWarnAfter,
     IdatRule::kReject, kByHandler, Keep::kNothing, "Missing IHDR before sBIT",
     "Invalid sBIT after IDAT", "Out of place sBIT chunk", "Duplicate sBIT chunk",
     "Incorrect sBIT chunk length"},
    {"cHRM", png_handle_cHRM, PNG_VALID_cHRM, DupRule::kValidWithoutSrgb, PlteRule::kWarnAfter,
     IdatRule::kReject, 32, Keep::kNothing, "Missing IHDR before cHRM", "Invalid cHRM after IDAT",
     "Missing PLTE before cHRM", "Duplicate cHRM chunk", "Incorrect cHRM chunk length"},
    {"sRGB", png_handle_sRGB, PNG_VALID_sRGB, DupRule::kValid, PlteRule::kWarnAfter,
     IdatRule::kReject, 1, Keep::kNothing, "Missing IHDR before sRGB", "Invalid sRGB after IDAT",
     "Out of place sRGB chunk", "Duplicate sRGB chunk", "Incorrect sRGB chunk length"},
    {"iCCP", png_handle_iCCP, PNG_VALID_iCCP, DupRule::kValid, PlteRule::kWarnAfter,
     IdatRule::kReject, kAnyLength, Keep::kProfile, "Missing IHDR before iCCP",
     "Invalid iCCP after IDAT", "Out of place iCCP chunk", "Duplicate iCCP chunk", nullptr},
    {"tRNS", png_handle_tRNS, PNG_VALID_tRNS, DupRule::kValid, PlteRule::kNone, IdatRule::kReject,
     kByHandler, Keep::kNothing, "Missing IHDR before tRNS", "Invalid tRNS after IDAT", nullptr,
     "Duplicate tRNS chunk", "Incorrect tRNS chunk length"},
    {"bKGD", png_handle_bKGD, PNG_VALID_bKGD, DupRule::kValid, PlteRule::kSkipIfPaletteLacks,
     IdatRule::kReject, kByHandler, Keep::kNothing, "Missing IHDR before bKGD",
     "Invalid bKGD after IDAT", "Missing PLTE before bKGD", "Duplicate bKGD chunk",
     "Incorrect bKGD chunk length"},
    {"hIST", png_handle_hIST, PNG_VALID_hIST, DupRule::kValid, PlteRule::kSkipIfMissing,
     IdatRule::kReject, kByHandler, Keep::kNothing, "Missing IHDR before hIST",
     "Invalid hIST after IDAT", "Missing PLTE before hIST", "Duplicate hIST chunk",
     "Incorrect hIST chunk length"},

    {"pHYs", png_handle_pHYs, PNG_VALID_pHYs, DupRule::kValid, PlteRule::kNone, IdatRule::kReject,
     9, Keep::kNothing, "Missing IHDR before pHYs", "Invalid pHYs after IDAT", nullptr,
     "Duplicate pHYs chunk", "Incorrect pHYs chunk length"},
    {"oFFs", png_handle_oFFs, PNG_VALID_oFFs, DupRule::kValid, PlteRule::kNone, IdatRule::kReject,
     9, Keep::kNothing, "Missing IHDR before oFFs", "Invalid oFFs after IDAT", nullptr,
     "Duplicate oFFs chunk", "Incorrect oFFs chunk length"},
    {"pCAL", png_handle_pCAL, PNG_VALID_pCAL, DupRule::kValid, PlteRule::kNone, IdatRule::kReject,
     kAnyLength, Keep::kSingle, "Missing IHDR before pCAL", "Invalid pCAL after IDAT", nullptr,
     "Duplicate pCAL chunk", nullptr},
    {"sCAL", png_handle_sCAL, PNG_VALID_sCAL, DupRule::kValid, PlteRule::kNone, IdatRule::kReject,
     kAnyLength, Keep::kSingle, "Missing IHDR before sCAL", "Invalid sCAL after IDAT", nullptr,
     "Duplicate sCAL chunk", nullptr},
    {"tIME", png_handle_tIME, PNG_VALID_tIME, DupRule::kValid, PlteRule::kNone,
     IdatRule::kEndsImage, 7, Keep::kNothing, "Out of place tIME chunk", nullptr, nullptr,
     "Duplicate tIME chunk", "Incorrect tIME chunk length"},
    {"tEXt", png_handle_tEXt, 0, DupRule::kNone, PlteRule::kNone, IdatRule::kEndsImage,
     kAnyLength, Keep::kCounted, "Missing IHDR before tEXt", nullptr, nullptr, nullptr, nullptr},
    {"zTXt", png_handle_zTXt, 0, DupRule::kNone, PlteRule::kNone, IdatRule::kEndsImage,
     kAnyLength, Keep::kCounted, "Missing IHDR before zTXt", nullptr, nullptr, nullptr, nullptr},
    {"sPLT", png_handle_sPLT, 0, DupRule::kNone, PlteRule::kNone, IdatRule::kReject, kAnyLength,
     Keep::kCounted, "Missing IHDR before sPLT", "Invalid sPLT after IDAT", nullptr, nullptr,
     nullptr},

    // Colour volume and Exif; mDCv and cLLi are the draft-era names of
    // mDCV and cLLI, read by the same handlers into the same data.
    {"cICP", png_handle_cICP, PNG_VALID_cICP, DupRule::kValid, PlteRule::kSkipAfter,
     IdatRule::kReject, 4, Keep::kNothing, "Missing IHDR before cICP", "Invalid cICP after IDAT",
     "Invalid cICP after PLTE", "Duplicate cICP chunk", "Incorrect cICP chunk length"},
    {"mDCV", png_handle_mDCV, PNG_VALID_mDCV, DupRule::kValid, PlteRule::kSkipAfter,
     IdatRule::kReject, 24, Keep::kNothing, "Missing IHDR before mDCV", "Invalid mDCV after IDAT",
     "Invalid mDCV after PLTE", "Duplicate mDCV chunk", "Incorrect mDCV chunk length"},
    {"cLLI", png_handle_cLLI, PNG_VALID_cLLI, DupRule::kValid, PlteRule::kSkipAfter,
     IdatRule::kReject, 8, Keep::kNothing, "Missing IHDR before cLLI", "Invalid cLLI after IDAT",
     "Invalid cLLI after PLTE", "Duplicate cLLI chunk", "Incorrect cLLI chunk length"},
    {"eXIf", png_handle_eXIf, PNG_VALID_eXIf, DupRule::kValid, PlteRule::kNone,
     IdatRule::kReject, kAnyLength, Keep::kSingle, "Missing IHDR before eXIf",
     "Invalid eXIf after IDAT", nullptr, "Duplicate eXIf chunk", nullptr},
    {"mDCv", png_handle_mDCV, PNG_VALID_mDCV, DupRule::kValid, PlteRule::kSkipAfter,
     IdatRule::kReject, 24, Keep::kNothing, "Missing IHDR before mDCv", "Invalid mDCv after IDAT",
     "Invalid mDCv after PLTE", "Duplicate mDCv chunk", "Incorrect mDCv chunk length"},
    {"cLLi", png_handle_cLLI, PNG_VALID_cLLI, DupRule::kValid, PlteRule::kSkipAfter,
     IdatRule::kReject, 8, Keep::kNothing, "Missing IHDR before cLLi", "Invalid cLLi after IDAT",
     "Invalid cLLi after PLTE", "Duplicate cLLi chunk", "Incorrect cLLi chunk length"},

    // Animation chunks: known only when the application reads animations;
    // their handlers decide what a broken rule does to the animation.
    {"acTL", png_handle_acTL, PNG_VALID_acTL, DupRule::kValid, PlteRule::kNone, IdatRule::kReject,
     8, Keep::kNothing, "Missing IHDR before acTL", "Invalid acTL after IDAT", nullptr,
     "Duplicate acTL chunk", "Incorrect acTL chunk length"},
    {"fcTL", png_handle_fcTL, 0, DupRule::kNone, PlteRule::kNone, IdatRule::kEndsImage,
     kByHandler, Keep::kNothing, "Missing IHDR before fcTL", nullptr, nullptr, nullptr,
     "Incorrect fcTL chunk length"},
    {"fdAT", png_handle_fdAT, 0, DupRule::kNone, PlteRule::kNone, IdatRule::kEndsImage,
     kByHandler, Keep::kFrame, "Missing IHDR before fdAT", nullptr, nullptr, nullptr,
     "Incorrect fdAT chunk length"},
};

static_assert(sizeof(kChunkRules) / sizeof(kChunkRules[0]) == static_cast<size_t>(Chunk::kCount),
              "one rule per known chunk");

constexpr const ChunkRule &rule(Chunk c) { return kChunkRules[static_cast<int>(c)]; }

constexpr bool same_name(const char *a, const char *b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// The table is in the order of the enumeration.
constexpr bool table_in_order() {
    constexpr const char *names[] = {"IHDR", "PLTE", "IEND", "gAMA", "sBIT", "cHRM", "sRGB",
                                     "iCCP", "tRNS", "bKGD", "hIST", "pHYs", "oFFs", "pCAL",
                                     "sCAL", "tIME", "tEXt", "zTXt", "sPLT", "cICP",
                                     "mDCV", "cLLI", "eXIf", "mDCv", "cLLi", "acTL", "fcTL",
                                     "fdAT"};
    for (int i = 0; i < static_cast<int>(Chunk::kCount); ++i) {
        if (!same_name(kChunkRules[i].name, names[i])) return false;
    }
    return true;
}
static_assert(table_in_order(), "kChunkRules follows enum Chunk");

constexpr bool is_animation_chunk(const char *type) {
    return same_name(type, "acTL") || same_name(type, "fcTL") || same_name(type, "fdAT");
}

// The rule for a 4-byte chunk type, or null for a chunk the reader does not
// know (the animation chunks unless the application reads animations).
inline const ChunkRule *find_rule(const png_struct *ctx, const char *type) {
    if (!ctx->lumora_anim_read && is_animation_chunk(type)) return nullptr;
    for (const ChunkRule &r : kChunkRules) {
        if (same_name(r.name, type)) return &r;
    }
    return nullptr;
}

// Why the checks below skip a chunk unread (kNone: its data is read).
enum class SkipReason : uint8_t { kNone, kAfterImage, kPalette, kDuplicate, kLength, kLimit };

// The decision of the checks below, without their messages, marks or the
// skip itself (and without the header test, which is fatal).
SkipReason ancillary_skip_reason(const png_struct *ctx, const png_info *info, uint32_t length,
                                 const ChunkRule &rule, uint32_t expected);

// Runs the checks that come before an ancillary chunk's data is read, in
// order: header seen (fatal), after the image data, the palette rule,
// duplicates, the length against `expected` (kAnyLength: none), and for
// chunks held in memory the reader's limits.  Returns false when the chunk
// has been skipped; the handler then returns at once.  The short form takes
// the rule's fixed length (not for rules whose length is kByHandler).
bool ancillary_checks(png_struct *ctx, png_info *info, uint32_t length, const ChunkRule &rule,
                      uint32_t expected);
inline bool ancillary_checks(png_struct *ctx, png_info *info, uint32_t length,
                             const ChunkRule &rule) {
    return ancillary_checks(ctx, info, length, rule, rule.length);
}

}  // namespace lumora::read

#endif
