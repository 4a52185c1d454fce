/*
 * Decides which chunks of the file being read go into the file being written, and hands them to
 * the writer's info. parse_strip fills a StripSet from the user's list, and the two copy callbacks
 * ask it about each optional chunk. copy_chunks_before sets the layout chunks, the metadata and
 * all the unknown chunks, while copy_chunks_after adds only the text and time found after the
 * image data. Both read the same ChunkCopy, whose read context and infos must still be alive when
 * they run.
 */
#include "tools/lumora/chunk_copy.h"

#include <cstring>

namespace lumora_tool {

bool StripSet::drops(const char *name, bool is_unknown) const {
    // Tested first, so "all" covers known and unknown chunks alike and leaves only tRNS.
    if (all) return std::strcmp(name, "tRNS") != 0;
    if (is_unknown && unknown) return true;
    // Unknown chunks reach this test too, so a private chunk can be stripped by its own name.
    return names.count(name) != 0;
}

bool parse_strip(const std::string &list, StripSet &out, std::string &error) {
    size_t start = 0;
    // The bound is inclusive so that an empty item is seen and refused, both for an empty list and
    // after a trailing comma. For "text,time" start goes 0, 5, then 10, which is past the size of
    // 9 and ends the loop.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? list.size() + 1 : comma + 1;
        if (item == "text") {
            out.names.insert({"tEXt", "zTXt", "iTXt"});
        } else if (item == "time") {
            out.names.insert("tIME");
        } else if (item == "unknown") {
            out.unknown = true;
        } else if (item == "all") {
            out.all = true;
        } else if (item == "tRNS") {
            error = "tRNS holds the transparency of the pixels and cannot be stripped";
            // A lower-case first letter marks an ancillary chunk in PNG, so critical ones such as
            // IDAT or PLTE fall through to the error. Items accepted before a bad one remain in
            // `out`.
            return false;
        } else if (item.size() == 4 && std::islower((unsigned char)item[0]) &&
                   std::isalpha((unsigned char)item[1]) && std::isalpha((unsigned char)item[2]) &&
                   std::isalpha((unsigned char)item[3])) {
            out.names.insert(item);
        } else {
            error = "--strip takes ancillary chunk names, text, time, unknown or all, not '" + item + "'";
            return false;
        }
    }
    return true;
}

namespace {

// A chunk the reader knew is copied when the file had it and it is kept.
bool wanted(const ChunkCopy &c, const char *name) {
    return c.present.count(name) != 0 && !c.strip.drops(name, false);
}

// Called once for each of the reader's two infos, so text and time stay on their side of the image
// data. `from` is the info to read, `info` the one to fill.
void copy_text(png_struct *ctx, png_info *info, const ChunkCopy &c, png_info *from) {
    png_text_entry *text = nullptr;
    int count = 0;
    png_get_text(c.read_ctx, from, &text, &count);
    for (int i = 0; i < count; ++i) {
        bool compressed = text[i].compression == PNG_TEXT_DEFLATE;
        if (c.strip.drops(compressed ? "zTXt" : "tEXt", false)) continue;
        // Works on a copy of the entry, so the reader's own record keeps its compression value.
        png_text_entry e = text[i];
        e.compression = compressed ? PNG_TEXT_DEFLATE : PNG_TEXT_PLAIN;
        png_set_text(ctx, info, &e, 1);
    }
    png_time_stamp *time = nullptr;
    // `present` says only that the file had a tIME somewhere; the getter's result tells whether it
    // belongs to this info.
    if (wanted(c, "tIME") && png_get_tIME(c.read_ctx, from, &time)) png_set_tIME(ctx, info, time);
}

}  // namespace

void copy_chunks_before(png_struct *ctx, png_info *info, void *user) {
    const ChunkCopy &c = *static_cast<const ChunkCopy *>(user);
    png_struct *rc = c.read_ctx;
    png_info *ri = c.read_info;
    const Image &im = *c.image;

    // The layout chunks follow the image as written.
    if (im.color_type == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(ctx, info, im.palette.data(), (int)im.palette.size());
    // The strip set is not asked here, because transparency is part of the pixels. An image has
    // either a list of alpha values or a single transparent colour, and the list wins.
    if (!im.trans_alpha.empty())
        png_set_tRNS(ctx, info, im.trans_alpha.data(), (int)im.trans_alpha.size(), nullptr);
    else if (im.has_trans_color)
        png_set_tRNS(ctx, info, nullptr, 1, &im.trans_color);
    // These need both sides to agree: the reduced image must still carry the value, and the file
    // must have had the chunk without the user stripping it.
    if (im.has_background && wanted(c, "bKGD")) png_set_bKGD(ctx, info, &im.background);
    if (im.has_sbit && wanted(c, "sBIT")) png_set_sBIT(ctx, info, &im.sbit);
    if (!im.histogram.empty() && im.color_type == PNG_COLOR_TYPE_PALETTE && wanted(c, "hIST"))
        png_set_hIST(ctx, info, im.histogram.data());

    // Colour space: the values as stored (fixed point), only where the
    // file had the chunk (the reader adds gAMA and cHRM for sRGB).
    int fixed[8];
    // `fixed` is scratch space, used for gAMA and then overwritten for cHRM.
    if (wanted(c, "gAMA") && png_get_gAMA_fixed(rc, ri, &fixed[0])) png_set_gAMA_fixed(ctx, info, fixed[0]);
    if (wanted(c, "cHRM") && png_get_cHRM_fixed(rc, ri, &fixed[0], &fixed[1], &fixed[2], &fixed[3],
                                                &fixed[4], &fixed[5], &fixed[6], &fixed[7]))
        png_set_cHRM_fixed(ctx, info, fixed[0], fixed[1], fixed[2], fixed[3], fixed[4], fixed[5],
                           fixed[6], fixed[7]);
    int intent;
    if (wanted(c, "sRGB") && png_get_sRGB(rc, ri, &intent)) png_set_sRGB(ctx, info, intent);
    char *name;
    int comp;
    unsigned char *profile;
    uint32_t length;
    if (wanted(c, "iCCP") && png_get_iCCP(rc, ri, &name, &comp, &profile, &length))
        png_set_iCCP(ctx, info, name, 0, profile, length);

    uint32_t px, py;
    int unit;
    if (wanted(c, "pHYs") && png_get_pHYs(rc, ri, &px, &py, &unit)) png_set_pHYs(ctx, info, px, py, unit);
    int32_t ox, oy;
    if (wanted(c, "oFFs") && png_get_oFFs(rc, ri, &ox, &oy, &unit)) png_set_oFFs(ctx, info, ox, oy, unit);
    char *purpose, *units, **params;
    int32_t x0, x1;
    int type, nparams;
    if (wanted(c, "pCAL") &&
        png_get_pCAL(rc, ri, &purpose, &x0, &x1, &type, &nparams, &units, &params))
        png_set_pCAL(ctx, info, purpose, x0, x1, type, nparams, units, params);
    double sw, sh;
    if (wanted(c, "sCAL") && png_get_sCAL(rc, ri, &unit, &sw, &sh)) png_set_sCAL(ctx, info, unit, sw, sh);
    png_suggested_palette *splt;
    int nsplt = (int)png_get_sPLT(rc, ri, &splt);
    if (wanted(c, "sPLT") && nsplt > 0) png_set_sPLT(ctx, info, splt, nsplt);

    copy_text(ctx, info, c, ri);

    // Unknown chunks, before and after the image data, each in its place.
    // Chunks not safe to copy depend on the image's layout: they are kept
    // only while the layout is unchanged.
    png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_ALWAYS, nullptr, 0);
    // Both infos are handled in this one pass because each record carries its own location.
    // Nothing is left for copy_chunks_after to do with unknown chunks.
    for (png_info *from : {ri, c.read_end}) {
        png_unknown_record *chunks;
        int n = (int)png_get_unknown_chunks(rc, from, &chunks);
        for (int i = 0; i < n; ++i) {
            const png_unknown_record &u = chunks[i];
            // Bit 0x20 is the lower-case bit of an ASCII letter, and PNG marks a chunk as safe to
            // copy by a lower-case fourth letter: 'e' (0x65) has the bit, 'E' (0x45) does not.
            bool safe = (u.name[3] & 0x20) != 0;
            if (c.strip.drops(u.name, true) || (!safe && c.layout_changed)) continue;
            png_set_unknown_chunks(ctx, info, &u, 1);
            png_unknown_record *mine;
            int count = (int)png_get_unknown_chunks(ctx, info, &mine);
            // The record just added is the last one, so its index is count - 1. Giving it the
            // source's location puts it back on the same side of the image data.
            png_set_unknown_chunk_location(ctx, info, count - 1, u.location);
        }
    }
}

void copy_chunks_after(png_struct *ctx, png_info *info, void *user) {
    const ChunkCopy &c = *static_cast<const ChunkCopy *>(user);
    copy_text(ctx, info, c, c.read_end);
}

}  // namespace lumora_tool
