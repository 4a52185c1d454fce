// A decoded image as the dict quorin::decode returns: the pixels as a byte
// array, the layout, the metadata and the warnings.
#include "package/script_commands.h"

#include <cstring>

namespace quorin_script {

namespace {

// The dict must be unshared, as the fresh objects built here are, because Tcl_DictObjPut panics on
// a shared one. Putting the same key again replaces its value.
void put(Tcl_Obj *d, const char *key, Tcl_Obj *value) {
    Tcl_DictObjPut(nullptr, d, Tcl_NewStringObj(key, -1), value);
}

// Latin-1 text (tEXt, zTXt) as a Tcl string.
Tcl_Obj *latin1(const char *text, size_t length) {
    Tcl_Obj *s = Tcl_NewObj();
    for (size_t i = 0; i < length; ++i) {
        // Going through unsigned char keeps bytes above 127 positive: 0xE9 becomes U+00E9, where a
        // signed char would be sign-extended to 0xFFE9.
        Tcl_UniChar c = (unsigned char)text[i];
        Tcl_AppendUnicodeToObj(s, &c, 1);
    }
    return s;
}

Tcl_Obj *int_list(const int *values, int n) {
    Tcl_Obj *l = Tcl_NewListObj(0, nullptr);
    for (int i = 0; i < n; ++i) Tcl_ListObjAppendElement(nullptr, l, Tcl_NewIntObj(values[i]));
    return l;
}

Tcl_Obj *color_list(const lumora_color16 &c, int color_type) {
    int v[3] = {c.red, c.green, c.blue};
    // The palette test has to come first, because PNG's palette type 3 also has bit 2 set. After
    // it, types 0 and 4 give one gray number, types 2 and 6 a red, green, blue list.
    if (color_type == LUMORA_COLOR_PALETTE) return Tcl_NewIntObj(c.index);
    if ((color_type & 2) == 0) return Tcl_NewIntObj(c.gray);
    return int_list(v, 3);
}

Tcl_Obj *text_list(const lumora_metadata &m) {
    // Indexed by t.kind, so the order must follow the numeric values of the LUMORA_TEXT_
    // constants.
    static const char *const kKinds[] = {"tEXt", "zTXt", "iTXt"};
    Tcl_Obj *l = Tcl_NewListObj(0, nullptr);
    for (size_t i = 0; i < m.text_count; ++i) {
        const lumora_text &t = m.text[i];
        Tcl_Obj *e = Tcl_NewDictObj();
        put(e, "key", latin1(t.key, std::strlen(t.key)));
        // iTXt text is taken as UTF-8 and handed to Tcl unchanged; the other kinds hold one byte
        // per character and have to be widened by latin1.
        put(e, "text", t.kind == LUMORA_TEXT_ITXT ? Tcl_NewStringObj(t.text, (int)t.text_length)
                                                  : latin1(t.text, t.text_length));
        put(e, "kind", Tcl_NewStringObj(kKinds[t.kind], -1));
        if (t.kind == LUMORA_TEXT_ITXT) {
            put(e, "language", Tcl_NewStringObj(t.language, -1));
            put(e, "translated", Tcl_NewStringObj(t.translated_key, -1));
        }
        put(e, "after", Tcl_NewBooleanObj(t.after_image));
        Tcl_ListObjAppendElement(nullptr, l, e);
    }
    return l;
}

// A flag that is off or a count of zero leaves its key out, which is how read_metadata later tells
// a missing item from one that is zero. The colour type sets the shape of background and
// transparent.
Tcl_Obj *metadata_dict(const lumora_metadata &m, int color_type) {
    Tcl_Obj *d = Tcl_NewDictObj();
    // Gamma is held as an integer scaled by 100000, so 45455 becomes 0.45455; read_metadata scales
    // it back.
    if (m.has_gamma) put(d, "gamma", Tcl_NewDoubleObj(m.gamma / 100000.0));
    if (m.has_chromaticities) {
        int c[8];
        for (int i = 0; i < 8; ++i) c[i] = m.chromaticities[i];
        put(d, "chromaticities", int_list(c, 8));
    }
    if (m.has_srgb) put(d, "srgb", Tcl_NewIntObj(m.srgb_intent));
    if (m.has_icc) {
        Tcl_Obj *icc = Tcl_NewDictObj();
        put(icc, "name", latin1(m.icc_name, std::strlen(m.icc_name)));
        put(icc, "profile", Tcl_NewByteArrayObj(m.icc_profile, (int)m.icc_size));
        put(d, "icc", icc);
    }
    if (m.text_count != 0) put(d, "text", text_list(m));
    if (m.has_time) {
        int t[6] = {m.time.year, m.time.month, m.time.day, m.time.hour, m.time.minute, m.time.second};
        put(d, "time", int_list(t, 6));
    }
    if (m.has_physical) {
        int p[3] = {(int)m.physical_x, (int)m.physical_y, m.physical_unit};
        put(d, "physical", int_list(p, 3));
    }
    if (m.has_offsets) {
        int o[3] = {m.offset_x, m.offset_y, m.offset_unit};
        put(d, "offsets", int_list(o, 3));
    }
    if (m.has_significant_bits) {
        // All five numbers are given whatever the colour type, in the order read_metadata expects:
        // red, green, blue, gray, alpha.
        int s[5] = {m.sbit_red, m.sbit_green, m.sbit_blue, m.sbit_gray, m.sbit_alpha};
        put(d, "sbit", int_list(s, 5));
    }
    if (m.has_background) put(d, "background", color_list(m.background, color_type));
    if (m.palette_count != 0) {
        Tcl_Obj *l = Tcl_NewListObj(0, nullptr);
        for (size_t i = 0; i < m.palette_count; ++i) {
            int c[3] = {m.palette[i].red, m.palette[i].green, m.palette[i].blue};
            Tcl_ListObjAppendElement(nullptr, l, int_list(c, 3));
        }
        put(d, "palette", l);
    }
    // The alpha list has its own count and need not be as long as the palette.
    if (m.palette_alpha_count != 0) {
        Tcl_Obj *l = Tcl_NewListObj(0, nullptr);
        for (size_t i = 0; i < m.palette_alpha_count; ++i)
            Tcl_ListObjAppendElement(nullptr, l, Tcl_NewIntObj(m.palette_alpha[i]));
        put(d, "palettealpha", l);
    }
    if (m.has_transparent_color) put(d, "transparent", color_list(m.transparent_color, color_type));
    put_colour_volume(d, m);
    if (m.unknown_count != 0) {
        Tcl_Obj *l = Tcl_NewListObj(0, nullptr);
        for (size_t i = 0; i < m.unknown_count; ++i) {
            Tcl_Obj *c = Tcl_NewDictObj();
            put(c, "name", Tcl_NewStringObj(m.unknown[i].name, -1));
            put(c, "data", Tcl_NewByteArrayObj(m.unknown[i].data, (int)m.unknown[i].size));
            put(c, "location", Tcl_NewIntObj(m.unknown[i].location));
            Tcl_ListObjAppendElement(nullptr, l, c);
        }
        put(d, "unknown", l);
    }
    return d;
}

}  // namespace

unsigned char *binary_bytes(Tcl_Obj *obj, int *length) {
    // A value with no string form is a pure byte array.  Otherwise its
    // string is what the script gave: in Tcl's UTF-8, characters up to 255
    // start with bytes below 0xC4, every larger one with 0xC4 or above.
    static const Tcl_ObjType *const byte_array = Tcl_GetObjType("bytearray");
    // Character 255 is 0xC3 0xBF in UTF-8 and passes; character 256 is 0xC4 0x80 and gives null,
    // with *length left unset. Without this check a larger character would not survive the
    // conversion to bytes.
    if (obj->typePtr != byte_array || obj->bytes != nullptr) {
        int n = 0;
        const char *utf = Tcl_GetStringFromObj(obj, &n);
        for (int i = 0; i < n; ++i)
            if ((unsigned char)utf[i] >= 0xC4) return nullptr;
    }
    return Tcl_GetByteArrayFromObj(obj, length);
}

// The new dict is returned with a reference count of zero, so the caller has to hand it to Tcl or
// release it.
Tcl_Obj *image_dict(Tcl_Interp *, const lumora_image &img, const lumora_error &err) {
    Tcl_Obj *d = Tcl_NewDictObj();
    put(d, "width", Tcl_NewWideIntObj(img.width));
    put(d, "height", Tcl_NewWideIntObj(img.height));
    put(d, "format", Tcl_NewStringObj(lumora_format_name(img.format), -1));
    put(d, "stride", Tcl_NewWideIntObj((Tcl_WideInt)img.stride));
    put(d, "bitdepth", Tcl_NewIntObj(img.bit_depth));
    put(d, "colortype", Tcl_NewIntObj(img.color_type));
    put(d, "unpacked", Tcl_NewBooleanObj(img.unpacked));
    put(d, "interlaced", Tcl_NewBooleanObj(img.interlaced));
    // Tcl copies the bytes, so the dict does not depend on the image's buffer afterwards.
    put(d, "pixels", Tcl_NewByteArrayObj(img.pixels, (int)img.size));
    put(d, "metadata", metadata_dict(img.metadata, img.color_type));
    Tcl_Obj *warnings = Tcl_NewListObj(0, nullptr);
    // Just the first and the last warning have text. Five warnings give a list of two and a
    // warningcount of 5; a single one is listed once, not twice.
    if (err.warning_count > 0)
        Tcl_ListObjAppendElement(nullptr, warnings, Tcl_NewStringObj(err.first_warning, -1));
    if (err.warning_count > 1)
        Tcl_ListObjAppendElement(nullptr, warnings, Tcl_NewStringObj(err.last_warning, -1));
    put(d, "warnings", warnings);
    put(d, "warningcount", Tcl_NewIntObj((int)err.warning_count));
    return d;
}

}  // namespace quorin_script
