// quorin::encode: a dict as quorin::decode returns it (or one built by a
// script) written as PNG bytes, to the result, a channel or a file.
#include "package/script_commands.h"
#include "image/formats.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace quorin_script {

namespace {

// The metadata of a dict, with the storage its pointers use.
struct MetadataIn {
    // Its pointers lead into the containers below and into Tcl objects, so this struct must stay
    // alive, and must not be replaced by a copy, until the encoder has returned.
    lumora_metadata m;
    std::vector<lumora_rgb8> palette;
    std::vector<uint8_t> palette_alpha;
    std::deque<std::string> strings;   // keys, texts, languages (a deque: they never move)
    std::vector<lumora_text> text;
    std::vector<lumora_chunk> unknown;
    // Zeroing turns every has_ flag off and makes the counts zero, so the readers set just what
    // the dict holds.
    MetadataIn() { std::memset(&m, 0, sizeof m); }
    // The returned pointer stays valid as long as the struct does, and the text is zero-terminated
    // even when empty. Zero bytes inside the string are kept, which is why add_text passes a
    // length too.
    char *keep(std::string s) {
        strings.push_back(std::move(s));
        return &strings.back()[0];
    }
};

// Callers treat a null result as an absent key.
Tcl_Obj *get(Tcl_Obj *dict, const char *key) { return dict_value(dict, key); }

// The result is meant to be returned at once as the Tcl status, so a failed check is a single
// statement in the callers.
int bad(Tcl_Interp *interp, const std::string &what) {
    return script_error(interp, LUMORA_INVALID_ARGUMENT, what.c_str());
}

// The count must match exactly, and out needs room for that many. A plain number is also a list of
// one, so "srgb 0" works with a count of 1. Numbers before a bad element have already been stored
// when this fails, so callers use the output on success alone.
int ints(Tcl_Interp *interp, Tcl_Obj *obj, const char *name, int count, int *out) {
    int n = 0;
    Tcl_Obj **items = nullptr;
    if (Tcl_ListObjGetElements(nullptr, obj, &n, &items) != TCL_OK || n != count)
        return bad(interp, std::string("metadata ") + name + " takes " + std::to_string(count) + " numbers");
    for (int i = 0; i < n; ++i)
        if (Tcl_GetIntFromObj(nullptr, items[i], &out[i]) != TCL_OK)
            return bad(interp, std::string("metadata ") + name + ": \"" + Tcl_GetString(items[i]) +
                                   "\" is not an integer");
    return TCL_OK;
}

// A gray value, an RGB triple, or a palette index, by colour type.
int color(Tcl_Interp *interp, Tcl_Obj *obj, const char *name, int color_type, lumora_color16 *c) {
    // Fields that do not belong to the colour type stay zero.
    std::memset(c, 0, sizeof *c);
    int v[3] = {0, 0, 0};
    // The same split as in color_list, so a colour read from a decoded dict has the shape expected
    // here.
    if (color_type == LUMORA_COLOR_PALETTE || (color_type & 2) == 0) {
        if (ints(interp, obj, name, 1, v) != TCL_OK) return TCL_ERROR;
        // One number serves both as palette index and as gray level: 3 sets index and gray to 3,
        // and the colour type says which one counts.
        c->index = (uint8_t)v[0];
        c->gray = (uint16_t)v[0];
        return TCL_OK;
    }
    if (ints(interp, obj, name, 3, v) != TCL_OK) return TCL_ERROR;
    c->red = (uint16_t)v[0];
    c->green = (uint16_t)v[1];
    c->blue = (uint16_t)v[2];
    return TCL_OK;
}

// Tcl string to Latin-1 bytes; false when a character is beyond it.
bool to_latin1(Tcl_Obj *obj, std::string *out) {
    int n = 0;
    Tcl_UniChar *u = Tcl_GetUnicodeFromObj(obj, &n);
    // On failure the output holds the characters before the first one that did not fit, so a
    // caller must not use it as the whole text.
    out->clear();
    for (int i = 0; i < n; ++i) {
        if (u[i] > 255) return false;
        out->push_back((char)u[i]);
    }
    return true;
}

void add_text(MetadataIn &in, Tcl_Obj *key, Tcl_Obj *value, const char *kind, bool after) {
    lumora_text t;
    std::memset(&t, 0, sizeof t);
    std::string k, v;
    to_latin1(key, &k);
    const bool latin = to_latin1(value, &v);
    // Text that Latin-1 cannot hold becomes iTXt whatever kind was asked for. With no kind given,
    // a text with é (233) stays tEXt, while one with € (8364) turns into iTXt.
    const bool itxt = (kind != nullptr && std::strcmp(kind, "iTXt") == 0) || !latin;
    if (itxt) {
        int length = 0;
        const char *utf = Tcl_GetStringFromObj(value, &length);
        // This replaces the Latin-1 attempt, which may have stopped partway, with the full UTF-8
        // text.
        v.assign(utf, (size_t)length);
        t.kind = LUMORA_TEXT_ITXT;
        // Both start as empty strings and not null; read_text puts the dict's values in their
        // place when it has them.
        t.language = in.keep("");
        t.translated_key = in.keep("");
    } else {
        t.kind = kind != nullptr && std::strcmp(kind, "zTXt") == 0 ? LUMORA_TEXT_ZTXT : LUMORA_TEXT_TEXT;
    }
    t.key = in.keep(k);
    // The length is in bytes of the stored form: é counts as one in Latin-1 and as two in iTXt.
    t.text_length = v.size();
    t.text = in.keep(v);
    t.after_image = after;
    // The vector may move its entries as it grows, but their strings live in the deque and keep
    // their addresses.
    in.text.push_back(t);
}

// Reads the entries text_list writes. Just key and text are required; without a kind, add_text
// picks one.
int read_text(Tcl_Interp *interp, Tcl_Obj *list, MetadataIn &in) {
    int n = 0;
    Tcl_Obj **items = nullptr;
    if (Tcl_ListObjGetElements(nullptr, list, &n, &items) != TCL_OK)
        return bad(interp, "metadata text is not a list");
    for (int i = 0; i < n; ++i) {
        Tcl_Obj *key = get(items[i], "key"), *text = get(items[i], "text");
        if (key == nullptr || text == nullptr)
            return bad(interp, "each metadata text entry needs key and text");
        Tcl_Obj *kind = get(items[i], "kind"), *after = get(items[i], "after");
        int late = 0;
        if (after != nullptr) Tcl_GetBooleanFromObj(nullptr, after, &late);
        add_text(in, key, text, kind != nullptr ? Tcl_GetString(kind) : nullptr, late != 0);
        // The stored kind is tested, not the one in the dict, because add_text may have turned the
        // entry into iTXt. Language and translated key are read for that kind alone.
        if (in.text.back().kind == LUMORA_TEXT_ITXT) {
            Tcl_Obj *lang = get(items[i], "language"), *tkey = get(items[i], "translated");
            if (lang != nullptr) in.text.back().language = in.keep(Tcl_GetString(lang));
            if (tkey != nullptr) in.text.back().translated_key = in.keep(Tcl_GetString(tkey));
        }
    }
    return TCL_OK;
}

// Absent keys leave their fields zero, and the first bad value ends the reading with an error. The
// arrays are collected in the vectors of the struct and are not reachable through m until
// finish_metadata has run.
int read_metadata(Tcl_Interp *interp, Tcl_Obj *d, int color_type, MetadataIn &in) {
    lumora_metadata &m = in.m;
    Tcl_Obj *v;
    // Scratch space for ints; eight is the longest fixed list, that of the chromaticities.
    int buf[8];
    if ((v = get(d, "gamma")) != nullptr) {
        double g = 0;
        // Zero and negative values are refused along with text that is not a number.
        if (Tcl_GetDoubleFromObj(nullptr, v, &g) != TCL_OK || g <= 0)
            return bad(interp, "metadata gamma must be a positive number");
        m.has_gamma = 1;
        // Adding a half before truncating rounds to the nearest step: 0.45455 gives 45455 even if
        // the product comes out a hair below it.
        m.gamma = (int32_t)(g * 100000 + 0.5);
    }
    if ((v = get(d, "chromaticities")) != nullptr) {
        if (ints(interp, v, "chromaticities", 8, buf) != TCL_OK) return TCL_ERROR;
        m.has_chromaticities = 1;
        for (int i = 0; i < 8; ++i) m.chromaticities[i] = buf[i];
    }
    if ((v = get(d, "srgb")) != nullptr) {
        if (ints(interp, v, "srgb", 1, buf) != TCL_OK) return TCL_ERROR;
        m.has_srgb = 1;
        m.srgb_intent = buf[0];
    }
    if ((v = get(d, "physical")) != nullptr) {
        if (ints(interp, v, "physical", 3, buf) != TCL_OK) return TCL_ERROR;
        m.has_physical = 1;
        // metadata_dict shows these as signed ints, so 4294967295 appears there as -1, and the
        // cast turns it back into the same value.
        m.physical_x = (uint32_t)buf[0];
        m.physical_y = (uint32_t)buf[1];
        m.physical_unit = buf[2];
    }
    if ((v = get(d, "offsets")) != nullptr) {
        if (ints(interp, v, "offsets", 3, buf) != TCL_OK) return TCL_ERROR;
        m.has_offsets = 1;
        m.offset_x = buf[0];
        m.offset_y = buf[1];
        m.offset_unit = buf[2];
    }
    if ((v = get(d, "time")) != nullptr) {
        if (ints(interp, v, "time", 6, buf) != TCL_OK) return TCL_ERROR;
        m.has_time = 1;
        // The list runs year, month, day, hour, minute, second, as metadata_dict writes it.
        m.time = lumora_time{(uint16_t)buf[0], (uint8_t)buf[1], (uint8_t)buf[2],
                             (uint8_t)buf[3], (uint8_t)buf[4], (uint8_t)buf[5]};
    }
    if ((v = get(d, "sbit")) != nullptr) {
        if (ints(interp, v, "sbit", 5, buf) != TCL_OK) return TCL_ERROR;
        m.has_significant_bits = 1;
        m.sbit_red = (uint8_t)buf[0];
        m.sbit_green = (uint8_t)buf[1];
        m.sbit_blue = (uint8_t)buf[2];
        m.sbit_gray = (uint8_t)buf[3];
        m.sbit_alpha = (uint8_t)buf[4];
    }
    if ((v = get(d, "background")) != nullptr) {
        // The flag is set after the colour has been read, and the colour type decides whether one
        // number or three are expected.
        if (color(interp, v, "background", color_type, &m.background) != TCL_OK) return TCL_ERROR;
        m.has_background = 1;
    }
    if ((v = get(d, "transparent")) != nullptr) {
        if (color(interp, v, "transparent", color_type, &m.transparent_color) != TCL_OK) return TCL_ERROR;
        m.has_transparent_color = 1;
    }
    if ((v = get(d, "palette")) != nullptr) {
        int n = 0;
        Tcl_Obj **items = nullptr;
        // 256 is the most entries an 8-bit index can reach. An empty list is accepted and means no
        // palette.
        if (Tcl_ListObjGetElements(nullptr, v, &n, &items) != TCL_OK || n > 256)
            return bad(interp, "metadata palette takes up to 256 {red green blue} entries");
        for (int i = 0; i < n; ++i) {
            if (ints(interp, items[i], "palette", 3, buf) != TCL_OK) return TCL_ERROR;
            in.palette.push_back(lumora_rgb8{(uint8_t)buf[0], (uint8_t)buf[1], (uint8_t)buf[2]});
        }
    }
    // The length varies, so the numbers are read one by one instead of through ints, which wants a
    // fixed count.
    if ((v = get(d, "palettealpha")) != nullptr) {
        int n = 0;
        Tcl_Obj **items = nullptr;
        if (Tcl_ListObjGetElements(nullptr, v, &n, &items) != TCL_OK || n > 256)
            return bad(interp, "metadata palettealpha takes up to 256 numbers");
        for (int i = 0; i < n; ++i) {
            if (Tcl_GetIntFromObj(nullptr, items[i], &buf[0]) != TCL_OK)
                return bad(interp, "metadata palettealpha takes numbers");
            in.palette_alpha.push_back((uint8_t)buf[0]);
        }
    }
    if ((v = get(d, "icc")) != nullptr) {
        Tcl_Obj *name = get(v, "name"), *profile = get(v, "profile");
        if (name == nullptr || profile == nullptr) return bad(interp, "metadata icc needs name and profile");
        int length = 0;
        unsigned char *bytes = binary_bytes(profile, &length);
        if (bytes == nullptr) return bad(interp, "metadata icc profile holds characters above 255");
        m.has_icc = 1;
        // The name is copied, but the profile is not: icc_profile points into the Tcl object. That
        // object must keep its byte array form until encoding is done.
        m.icc_name = in.keep(Tcl_GetString(name));
        m.icc_profile = bytes;
        m.icc_size = (size_t)length;
    }
    if ((v = get(d, "text")) != nullptr && read_text(interp, v, in) != TCL_OK) return TCL_ERROR;
    if (read_colour_volume(interp, d, m) != TCL_OK) return TCL_ERROR;
    if ((v = get(d, "unknown")) != nullptr) {
        int n = 0;
        Tcl_Obj **items = nullptr;
        if (Tcl_ListObjGetElements(nullptr, v, &n, &items) != TCL_OK)
            return bad(interp, "metadata unknown is not a list");
        for (int i = 0; i < n; ++i) {
            Tcl_Obj *name = get(items[i], "name"), *data = get(items[i], "data"),
                    *where = get(items[i], "location");
            // The length is counted in UTF-8 bytes, so four ASCII letters pass and a name with an
            // accented letter needs fewer characters to make four.
            if (name == nullptr || data == nullptr || std::strlen(Tcl_GetString(name)) != 4)
                return bad(interp, "each unknown chunk needs a 4-letter name and data");
            lumora_chunk c;
            std::memset(&c, 0, sizeof c);
            std::memcpy(c.name, Tcl_GetString(name), 4);
            int length = 0;
            // As with the profile, the chunk borrows the bytes of the Tcl object.
            c.data = binary_bytes(data, &length);
            if (c.data == nullptr)
                return bad(interp, "the data of an unknown chunk holds characters above 255");
            c.size = (size_t)length;
            // Without a location the zero from the memset stays.
            if (where != nullptr) Tcl_GetIntFromObj(nullptr, where, &c.location);
            in.unknown.push_back(c);
        }
    }
    return TCL_OK;
}

// Has to run after the last entry is added, including those from -text, because a growing vector
// moves its storage and would leave these pointers dangling. Empty vectors give null with a count
// of zero.
void finish_metadata(MetadataIn &in) {
    in.m.palette = in.palette.empty() ? nullptr : in.palette.data();
    in.m.palette_count = in.palette.size();
    in.m.palette_alpha = in.palette_alpha.empty() ? nullptr : in.palette_alpha.data();
    in.m.palette_alpha_count = in.palette_alpha.size();
    in.m.text = in.text.empty() ? nullptr : in.text.data();
    in.m.text_count = in.text.size();
    in.m.unknown = in.unknown.empty() ? nullptr : in.unknown.data();
    in.m.unknown_count = in.unknown.size();
}

// Fills px with a description of the pixels without copying them: data points into the dict's
// pixels object, which must stay unchanged while px is in use.
int read_pixels(Tcl_Interp *interp, Tcl_Obj *d, lumora_pixels *px) {
    std::memset(px, 0, sizeof *px);
    Tcl_Obj *w = get(d, "width"), *h = get(d, "height"), *p = get(d, "pixels");
    if (w == nullptr || h == nullptr || p == nullptr)
        return bad(interp, "the image dict needs width, height and pixels");
    // Wide integers let a value such as 3000000000 be read and then refused by the range check,
    // with the same message as for zero or text.
    Tcl_WideInt width = 0, height = 0;
    if (Tcl_GetWideIntFromObj(nullptr, w, &width) != TCL_OK ||
        Tcl_GetWideIntFromObj(nullptr, h, &height) != TCL_OK || width <= 0 || height <= 0 ||
        width > 0x7fffffff || height > 0x7fffffff)
        return bad(interp, "width and height must be positive integers");
    px->width = (uint32_t)width;
    px->height = (uint32_t)height;
    Tcl_Obj *f = get(d, "format");
    // Without a format the pixels are taken as RGBA8. A negative number means the name is unknown.
    int format = f != nullptr ? lumora_format_from_name(Tcl_GetString(f)) : LUMORA_FORMAT_RGBA8;
    if (format < 0) return bad(interp, std::string("unknown format \"") + Tcl_GetString(f) + "\"");
    px->format = (lumora_format)format;
    // The native format alone does not fix the layout, so depth and colour type must come with it.
    // For other formats these keys are ignored, even though a decoded dict has them.
    if (format == LUMORA_FORMAT_NATIVE) {
        Tcl_Obj *bd = get(d, "bitdepth"), *ct = get(d, "colortype"), *up = get(d, "unpacked");
        if (bd == nullptr || ct == nullptr ||
            Tcl_GetIntFromObj(nullptr, bd, &px->bit_depth) != TCL_OK ||
            Tcl_GetIntFromObj(nullptr, ct, &px->color_type) != TCL_OK)
            return bad(interp, "a native image needs bitdepth and colortype");
        if (up != nullptr) Tcl_GetBooleanFromObj(nullptr, up, &px->unpacked);
    }
    int length = 0;
    px->data = binary_bytes(p, &length);
    if (px->data == nullptr)
        return bad(interp, "the pixels hold characters above 255 (give a byte array)");
    Tcl_Obj *s = get(d, "stride");
    // Without a stride the rows are taken to fill the bytes evenly: 4000 bytes and 10 rows give
    // 400. The height is known to be above zero here, so the division is defined.
    Tcl_WideInt stride = length / height;
    if (s != nullptr && (Tcl_GetWideIntFromObj(nullptr, s, &stride) != TCL_OK || stride <= 0))
        return bad(interp, "stride must be a positive integer");
    px->stride = (size_t)stride;
    // The whole extent of the rows, checked before the encoder reads a byte.
    uint64_t row = 0;
    size_t extent = 0;
    if (length == 0) px->data = "";  // an empty byte array may have no storage
    const char *problem = lumora::image::pixels_problem(px, &row, &extent);
    if (problem != nullptr) return bad(interp, problem);
    // The extent is what the rows need and length is what the script gave; too few bytes would let
    // the encoder read past the end of the array.
    if (extent > (size_t)length)
        return bad(interp, "the pixels are fewer than width, height and stride say");
    return TCL_OK;
}

int parse_filter(Tcl_Interp *interp, Tcl_Obj *obj, int *out) {
    // The order carries meaning: positions 0 to 4 are PNG's own filter numbers and are passed on
    // as they are, while the last two are mapped to constants.
    static const char *const kNames[] = {"none", "sub", "up", "average", "paeth", "adaptive",
                                         "exhaustive", nullptr};
    int which = 0;
    // Tcl accepts a unique abbreviation, so "ad" is adaptive but "a" is ambiguous. Its message is
    // passed on through script_error, so the failure is reported like the others.
    if (Tcl_GetIndexFromObj(interp, obj, kNames, "filter", 0, &which) != TCL_OK)
        return script_error(interp, LUMORA_INVALID_ARGUMENT, Tcl_GetStringResult(interp));
    *out = which <= 4 ? which : which == 5 ? LUMORA_FILTER_ADAPTIVE : LUMORA_FILTER_EXHAUSTIVE;
    return TCL_OK;
}

// A channel being written and the system's reason when a write failed.
struct ChannelOut {
    Tcl_Channel channel;
    // Zero until a write fails, so encode_command can tell a channel failure from other errors.
    int error;
};

int write_channel(void *user, const void *data, size_t size) {
    ChannelOut *out = static_cast<ChannelOut *>(user);
    // Tcl_Write gives -1 on failure. The callback answers 0 to go on and 1 to report the failure
    // to the encoder.
    if (Tcl_Write(out->channel, static_cast<const char *>(data), (int)size) >= 0) return 0;
    // Taken at once, before another call can overwrite Tcl's error number.
    out->error = Tcl_GetErrno();
    return 1;
}

}  // namespace

// quorin::encode -frames: a list of image dicts (each with its "delay" in
// milliseconds, 100 when absent) encoded as an animation.
int encode_frames(Tcl_Interp *interp, Tcl_Obj *list, uint32_t plays, const lumora_encode_options &o,
                  Tcl_Channel channel, const char *path) {
    int n = 0;
    Tcl_Obj **items = nullptr;
    if (Tcl_ListObjGetElements(nullptr, list, &n, &items) != TCL_OK || n == 0)
        return bad(interp, "-frames takes a list of image dicts");
    // The canvases borrow the pixels of the frame dicts. All frames are read and checked before
    // encoding starts, so a bad third frame produces no output at all.
    std::vector<lumora_canvas> canvases((size_t)n);
    for (int k = 0; k < n; ++k) {
        std::memset(&canvases[k], 0, sizeof canvases[k]);
        if (read_pixels(interp, items[k], &canvases[k].pixels) != TCL_OK) return TCL_ERROR;
        canvases[k].delay_ms = 100;
        if (Tcl_Obj *delay = get(items[k], "delay")) {
            // A wide integer is needed because the limit, 4294967295, does not fit in an int. Zero
            // is a valid delay.
            Tcl_WideInt ms = 0;
            if (Tcl_GetWideIntFromObj(nullptr, delay, &ms) != TCL_OK || ms < 0 || ms > 0xffffffff)
                return bad(interp, "a frame's delay is milliseconds");
            canvases[k].delay_ms = (uint32_t)ms;
        }
    }
    lumora_error err;
    std::memset(&err, 0, sizeof err);
    unsigned char *png = nullptr;
    size_t size = 0;
    // The whole animation is built in memory first, so an encoding error leaves an existing file
    // at the path untouched.
    const lumora_status st =
        lumora_encode_animation(canvases.data(), canvases.size(), plays, &o, &png, &size, &err);
    if (st != LUMORA_OK) return script_error(interp, st, err.message);
    int rc = TCL_OK;
    if (channel != nullptr) {
        if (write_channel(channel, png, size) != 0) rc = script_error(interp, LUMORA_IO, "Write Error");
    } else if (path != nullptr) {
        FILE *file = std::fopen(path, "wb");
        // False when the file could not be opened as well as when fewer bytes than asked were
        // written.
        const bool ok = file != nullptr && std::fwrite(png, 1, size, file) == size;
        // Closing flushes buffered data, so a full disk may show up here first. An earlier failure
        // is left to the next check, which reports it.
        if (file != nullptr && std::fclose(file) != 0 && ok) rc = script_error(interp, LUMORA_IO, "Write Error");
        if (!ok) {
            // A partly written file is removed; if it never opened, there is nothing of ours to
            // delete.
            if (file != nullptr) std::remove(path);
            rc = script_error(interp, LUMORA_IO, "cannot write the file");
        }
    } else {
        // Tcl makes its own copy, so the buffer can be freed below on this path as on the others.
        Tcl_SetObjResult(interp, Tcl_NewByteArrayObj(png, (int)size));
    }
    lumora_free(nullptr, png);
    return rc;
}

// Options are parsed first, then the image is read and checked, and then it is encoded to one
// destination. If both a channel and a file are given, the channel wins.
int encode_command(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    const CommandState &state = *static_cast<CommandState *>(data);
    lumora_encode_options o;
    // Sets the defaults, which the options then overwrite one at a time.
    lumora_encode_options_init(&o);
    Tcl_Obj *image = nullptr, *extra_text = nullptr;
    Tcl_Channel channel = nullptr;
    const char *path = nullptr;
    // Tcl_GetIndexFromObj returns a position in this table, so the enum below must list the same
    // options in the same order.
    static const char *const kOptions[] = {"-level", "-filter", "-interlace", "-threads",
                                           "-reduce", "-text", "-strategy", "-channel",
                                           "-frames", "-plays", nullptr};
    enum { kLevel, kFilter, kInterlace, kThreads, kReduce, kText, kStrategy, kChannel, kFrames, kPlays };
    bool frames = false;
    Tcl_WideInt plays = 0;
    for (int i = 1; i < objc; ++i) {
        const char *word = Tcl_GetString(objv[i]);
        // The first word without a leading dash is the image. After it, "-channel" in full is the
        // one option still recognised, and another word is taken as the file name even if it
        // starts with a dash.
        if (word[0] != '-' || image != nullptr) {
            if (image == nullptr) {
                image = objv[i];
                continue;
            }
            if (std::strcmp(word, "-channel") != 0) {
                // A file name must be the last word, so options belong before the image: "$img
                // -level 9" fails here because "-level" is read as a destination with a word after
                // it.
                if (i != objc - 1 || path != nullptr)
                    return bad(interp, "extra arguments after the destination");
                // A safe interpreter may not name files, but it can still write to a channel it
                // has been given.
                if (state.safe) return bad(interp, "file names are not accepted in a safe interpreter");
                path = word;
                continue;
            }
        }
        int which = 0;
        // Unique abbreviations work here, so "-le" is -level, while "-t" fits both -threads and
        // -text and is refused.
        if (Tcl_GetIndexFromObj(interp, objv[i], kOptions, "option", 0, &which) != TCL_OK)
            return script_error(interp, LUMORA_INVALID_ARGUMENT, Tcl_GetStringResult(interp));
        // These three take no value. For the rest the check below makes sure a word follows, so
        // the ++i in each case stays inside objv.
        const bool flag = which == kInterlace || which == kReduce || which == kFrames;
        if (!flag && i + 1 >= objc)
            return bad(interp, std::string("missing value after ") + kOptions[which]);
        int rc = TCL_OK;
        switch (which) {
            case kLevel:
                if (Tcl_GetIntFromObj(nullptr, objv[++i], &o.level) != TCL_OK || o.level < 0 || o.level > 9)
                    rc = bad(interp, "-level takes 0 to 9");
                break;
            case kStrategy:
                if (Tcl_GetIntFromObj(nullptr, objv[++i], &o.strategy) != TCL_OK)
                    rc = bad(interp, "-strategy takes 0 to 4");
                break;
            case kFilter: rc = parse_filter(interp, objv[++i], &o.filter); break;
            case kInterlace: o.interlace = 1; break;
            case kThreads:
                if (Tcl_GetIntFromObj(nullptr, objv[++i], &o.threads) != TCL_OK || o.threads < 0)
                    rc = bad(interp, "-threads takes a count (0: one per core)");
                break;
            case kReduce: o.lossless_reduce = 1; break;
            case kFrames: frames = true; break;
            case kPlays:
                // The upper limit is 2147483647. The count is used with -frames and has no effect
                // on a single image.
                if (Tcl_GetWideIntFromObj(nullptr, objv[++i], &plays) != TCL_OK || plays < 0 ||
                    plays > 0x7fffffff)
                    rc = bad(interp, "-plays takes a count (0: forever)");
                break;
            // Kept as it is for now; the list is split after the dict's metadata has been read.
            case kText: extra_text = objv[++i]; break;
            case kChannel: {
                int mode = 0;
                channel = Tcl_GetChannel(interp, Tcl_GetString(objv[++i]), &mode);
                if (channel == nullptr)
                    rc = script_error(interp, LUMORA_INVALID_ARGUMENT, Tcl_GetStringResult(interp));
                else if ((mode & TCL_WRITABLE) == 0)
                    rc = bad(interp, "the channel is not open for writing");
                break;
            }
        }
        if (rc != TCL_OK) return rc;
    }
    if (image == nullptr)
        return bad(interp, "wrong # args: should be \"quorin::encode ?options? image ?-channel chan | file?\"");
    if (frames) {
        // encode_frames has no metadata to add texts to, so the option is refused instead of being
        // silently dropped.
        if (extra_text != nullptr) return bad(interp, "-text is for one image, not -frames");
        return encode_frames(interp, image, (uint32_t)plays, o, channel, path);
    }
    lumora_pixels px;
    if (read_pixels(interp, image, &px) != TCL_OK) return TCL_ERROR;
    // Declared at this level so that it outlives the encoder calls below, which reach its storage
    // through o.metadata.
    MetadataIn meta;
    Tcl_Obj *md = get(image, "metadata");
    // Formats other than native count as RGB here, so background and transparent must then be
    // three numbers, whatever colortype the dict names.
    const int color_type = px.format == LUMORA_FORMAT_NATIVE ? px.color_type : LUMORA_COLOR_RGB;
    if (md != nullptr && read_metadata(interp, md, color_type, meta) != TCL_OK) return TCL_ERROR;
    if (extra_text != nullptr) {
        int n = 0;
        Tcl_Obj **items = nullptr;
        // Keys and texts alternate, so {Title Map Comment Draft} has four elements and adds two
        // entries. An odd count leaves a key without a text and is refused.
        if (Tcl_ListObjGetElements(nullptr, extra_text, &n, &items) != TCL_OK || n % 2 != 0)
            return bad(interp, "-text takes a list of keys and texts");
        // These are added after the texts of the dict and do not replace entries with the same
        // key. The kind is chosen by add_text, and they are placed before the image.
        for (int k = 0; k < n; k += 2) add_text(meta, items[k], items[k + 1], nullptr, false);
    }
    // No more entries are added from here on, so the vectors can be exposed through their
    // addresses.
    finish_metadata(meta);
    o.metadata = &meta.m;

    lumora_error err;
    std::memset(&err, 0, sizeof err);
    lumora_status st;
    if (channel != nullptr) {
        ChannelOut out{channel, 0};
        st = lumora_encode_callback(&px, &o, write_channel, &out, &err);
        // The system's reason and the channel's name replace the encoder's message when the
        // channel itself failed.
        if (st == LUMORA_IO && out.error != 0)
            std::snprintf(err.message, sizeof err.message, "error writing \"%s\": %s",
                          Tcl_GetChannelName(channel), Tcl_ErrnoMsg(out.error));
    } else if (path != nullptr) {
        st = lumora_encode_path(&px, &o, path, &err);
    } else {
        unsigned char *png = nullptr;
        size_t size = 0;
        st = lumora_encode(&px, &o, &png, &size, &err);
        if (st == LUMORA_OK) {
            // The result holds its own copy, so the encoder's buffer is released right away.
            Tcl_SetObjResult(interp, Tcl_NewByteArrayObj(png, (int)size));
            lumora_free(nullptr, png);
        }
    }
    if (st != LUMORA_OK) return script_error(interp, st, err.message);
    // Clears what earlier Tcl calls may have left, so writing to a channel or file returns an
    // empty result.
    if (channel != nullptr || path != nullptr) Tcl_ResetResult(interp);
    return TCL_OK;
}

}  // namespace quorin_script
