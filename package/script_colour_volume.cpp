// cICP, mDCV, cLLI and eXIf as the dict keys of quorin::probe,
// quorin::decode and quorin::encode: the same dicts out and in, so a
// decoded image's metadata encodes back unchanged.
#include "package/script_commands.h"

#include <string>

namespace quorin_script {

namespace {

// The key is a new object with no references and the dict takes its own on key and value, so
// nothing is released here. Tcl_DictObjPut requires an unshared dict, so d has to be one still
// being built.
void put(Tcl_Obj *d, const char *key, Tcl_Obj *value) {
    Tcl_DictObjPut(nullptr, d, Tcl_NewStringObj(key, -1), value);
}

Tcl_Obj *get(Tcl_Obj *dict, const char *key) { return dict_value(dict, key); }

// Builds the two-element list that pair() reads back on the way in.
Tcl_Obj *xy(double x, double y) {
    Tcl_Obj *l = Tcl_NewListObj(0, nullptr);
    Tcl_ListObjAppendElement(nullptr, l, Tcl_NewDoubleObj(x));
    Tcl_ListObjAppendElement(nullptr, l, Tcl_NewDoubleObj(y));
    return l;
}

// Returns TCL_ERROR through script_error, so a reader can fail with a single return statement.
int bad(Tcl_Interp *interp, const std::string &what) {
    return script_error(interp, LUMORA_INVALID_ARGUMENT, what.c_str());
}

// Tcl gets no interpreter here, so a missing key and a value that is no number end in the same
// message. For chunk "clli" and key "maxcll" it reads "metadata clli needs a number maxcll".
int number(Tcl_Interp *interp, Tcl_Obj *d, const char *chunk, const char *key, double *out) {
    Tcl_Obj *v = get(d, key);
    if (v == nullptr || Tcl_GetDoubleFromObj(nullptr, v, out) != TCL_OK)
        return bad(interp, std::string("metadata ") + chunk + " needs a number " + key);
    return TCL_OK;
}

// The range is checked on the int before it is narrowed: 256 cast to uint8_t would silently become
// 0. On failure *out keeps its old value.
int code(Tcl_Interp *interp, Tcl_Obj *d, const char *key, uint8_t *out) {
    Tcl_Obj *v = get(d, key);
    int n = 0;
    if (v == nullptr || Tcl_GetIntFromObj(nullptr, v, &n) != TCL_OK || n < 0 || n > 255)
        return bad(interp, std::string("metadata cicp needs ") + key + " 0..255");
    *out = (uint8_t)n;
    return TCL_OK;
}

// Accepts a list of exactly two numbers. When the second one is bad, *x has already been written,
// so the outputs count only after TCL_OK.
int pair(Tcl_Interp *interp, Tcl_Obj *d, const char *key, double *x, double *y) {
    Tcl_Obj *v = get(d, key);
    int n = 0;
    Tcl_Obj **items = nullptr;
    if (v == nullptr || Tcl_ListObjGetElements(nullptr, v, &n, &items) != TCL_OK || n != 2 ||
        Tcl_GetDoubleFromObj(nullptr, items[0], x) != TCL_OK ||
        Tcl_GetDoubleFromObj(nullptr, items[1], y) != TCL_OK)
        return bad(interp, std::string("metadata mdcv needs ") + key + " {x y}");
    return TCL_OK;
}

}  // namespace

// The value returned is borrowed from the dict: callers must not release it, and it lasts only as
// long as the dict holds it.
Tcl_Obj *dict_value(Tcl_Obj *dict, const char *key) {
    Tcl_Obj *v = nullptr;
    Tcl_Obj *k = Tcl_NewStringObj(key, -1);
    // The lookup key gets a reference of its own so that the matching decrement below frees it. A
    // key that is not in the dict is no error to Tcl: the call succeeds and leaves v null.
    Tcl_IncrRefCount(k);
    if (Tcl_DictObjGet(nullptr, dict, k, &v) != TCL_OK) v = nullptr;
    Tcl_DecrRefCount(k);
    return v;
}

namespace {

Tcl_Obj *cicp_dict(const lumora_cicp &c) {
    Tcl_Obj *d = Tcl_NewDictObj();
    put(d, "primaries", Tcl_NewIntObj(c.primaries));
    put(d, "transfer", Tcl_NewIntObj(c.transfer));
    put(d, "matrix", Tcl_NewIntObj(c.matrix));
    put(d, "fullrange", Tcl_NewIntObj(c.full_range));
    // The name is there for the reader of the dict and appears only when the codec has one for
    // these codes. read_colour_volume takes the four numbers and ignores it.
    if (const char *name = lumora_cicp_name(&c)) put(d, "name", Tcl_NewStringObj(name, -1));
    return d;
}

Tcl_Obj *mdcv_dict(const lumora_mdcv &m) {
    Tcl_Obj *d = Tcl_NewDictObj();
    put(d, "red", xy(m.red_x, m.red_y));
    put(d, "green", xy(m.green_x, m.green_y));
    put(d, "blue", xy(m.blue_x, m.blue_y));
    put(d, "white", xy(m.white_x, m.white_y));
    put(d, "maxluminance", Tcl_NewDoubleObj(m.max_luminance));
    put(d, "minluminance", Tcl_NewDoubleObj(m.min_luminance));
    return d;
}

Tcl_Obj *clli_dict(const lumora_clli &c) {
    Tcl_Obj *d = Tcl_NewDictObj();
    put(d, "maxcll", Tcl_NewDoubleObj(c.max_cll));
    put(d, "maxfall", Tcl_NewDoubleObj(c.max_fall));
    return d;
}

}  // namespace

// A chunk the image lacks gets no key at all, rather than an empty dict, so scripts can test for
// the key. colorsource is always present.
void put_colour_volume(Tcl_Obj *d, const lumora_metadata &m) {
    put(d, "colorsource", Tcl_NewStringObj(lumora_color_source_name(m.color_source), -1));
    if (m.has_cicp) put(d, "cicp", cicp_dict(m.cicp));
    if (m.has_mdcv) put(d, "mdcv", mdcv_dict(m.mdcv));
    if (m.has_clli) put(d, "clli", clli_dict(m.clli));
    if (m.exif != nullptr) {
        Tcl_Obj *e = Tcl_NewDictObj();
        // Tcl copies the bytes into the new object, so the dict stays valid after the metadata it
        // came from is freed.
        put(e, "data", Tcl_NewByteArrayObj(m.exif, (int)m.exif_size));
        put(e, "orientation", Tcl_NewIntObj(m.exif_orientation));
        put(d, "exif", e);
    }
}

void put_colour_volume(Tcl_Obj *d, const lumora_info &info) {
    put(d, "colorsource", Tcl_NewStringObj(lumora_color_source_name(info.color_source), -1));
    if (info.has_cicp) put(d, "cicp", cicp_dict(info.cicp));
    if (info.has_mdcv) put(d, "mdcv", mdcv_dict(info.mdcv));
    if (info.has_clli) put(d, "clli", clli_dict(info.clli));
    if (info.has_exif) {
        Tcl_Obj *e = Tcl_NewDictObj();
        // A probe gives the size without the bytes. Such an exif dict cannot be handed to an
        // encode, because read_colour_volume insists on "data".
        put(e, "size", Tcl_NewWideIntObj((Tcl_WideInt)info.exif_size));
        put(e, "orientation", Tcl_NewIntObj(info.exif_orientation));
        put(d, "exif", e);
    }
}

// Each chunk is optional, but one that is present must be complete. Chunks read before a failing
// one stay set in m, so m is fit for use only after TCL_OK. The keys colorsource, name and
// orientation are not read.
int read_colour_volume(Tcl_Interp *interp, Tcl_Obj *d, lumora_metadata &m) {
    Tcl_Obj *v;
    if ((v = get(d, "cicp")) != nullptr) {
        lumora_cicp &c = m.cicp;
        if (code(interp, v, "primaries", &c.primaries) != TCL_OK ||
            code(interp, v, "transfer", &c.transfer) != TCL_OK ||
            code(interp, v, "matrix", &c.matrix) != TCL_OK ||
            code(interp, v, "fullrange", &c.full_range) != TCL_OK)
            return TCL_ERROR;
        // Set only after all four codes were accepted, so the flag never marks a half-filled
        // record. The mdcv and clli flags below follow the same rule.
        m.has_cicp = 1;
    }
    if ((v = get(d, "mdcv")) != nullptr) {
        lumora_mdcv &c = m.mdcv;
        if (pair(interp, v, "red", &c.red_x, &c.red_y) != TCL_OK ||
            pair(interp, v, "green", &c.green_x, &c.green_y) != TCL_OK ||
            pair(interp, v, "blue", &c.blue_x, &c.blue_y) != TCL_OK ||
            pair(interp, v, "white", &c.white_x, &c.white_y) != TCL_OK ||
            number(interp, v, "mdcv", "maxluminance", &c.max_luminance) != TCL_OK ||
            number(interp, v, "mdcv", "minluminance", &c.min_luminance) != TCL_OK)
            return TCL_ERROR;
        m.has_mdcv = 1;
    }
    if ((v = get(d, "clli")) != nullptr) {
        if (number(interp, v, "clli", "maxcll", &m.clli.max_cll) != TCL_OK ||
            number(interp, v, "clli", "maxfall", &m.clli.max_fall) != TCL_OK)
            return TCL_ERROR;
        m.has_clli = 1;
    }
    if ((v = get(d, "exif")) != nullptr) {
        Tcl_Obj *data = get(v, "data");
        if (data == nullptr) return bad(interp, "metadata exif needs data");
        int length = 0;
        // m.exif points into the Tcl object and is not a copy. The metadata dict must stay alive
        // and its data value unmodified for as long as m is used, and m must not free the bytes.
        m.exif = Tcl_GetByteArrayFromObj(data, &length);
        m.exif_size = (size_t)length;
    }
    return TCL_OK;
}

}  // namespace quorin_script
