/*
 * Turns the library's metadata record into a Python dict and such a dict back into a record, with
 * the same key names both ways so that a decoded dict can be passed to an encode. Reading out
 * copies the values into Python objects. Reading in checks types and ranges key by key, copies
 * strings, bytes and arrays into a MetadataStore, and at the end points the record at the store's
 * arrays. The record therefore borrows from the store, which has to live, unchanged, as long as
 * the record is used. A refused value leaves by exception with the store half filled.
 */
#include "python/src/metadata.h"

#include "python/src/call.h"

#include <cmath>
#include <cstring>

namespace lumora_python {

namespace {

// A stored 45455 reads as 0.45455; point, metadata_to_dict and fixed share the scale, so both
// directions agree.
constexpr double kFixed = 100000.0;  // the chunks' fixed-point scale

// Keys and most texts are Latin-1 in the file; iTXt texts are UTF-8, read
// with surrogate escapes so that any bytes survive a round trip.
py::str latin1(const char *s, size_t n) {
    // Latin-1 maps every byte to a character, so the content cannot make this fail; a null result
    // means that Python itself raised, for example for lack of memory.
    PyObject *o = PyUnicode_DecodeLatin1(s, (Py_ssize_t)n, "strict");
    if (o == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(o);
}
// A null pointer reads as an empty str, so callers need no test for optional C strings.
py::str latin1(const char *s) { return latin1(s != nullptr ? s : "", s != nullptr ? std::strlen(s) : 0); }

py::str utf8(const char *s, size_t n) {
    // The byte 0xFF, which UTF-8 does not allow, becomes U+DCFF here, and keep_text turns it back
    // into 0xFF with the same error handler.
    PyObject *o = PyUnicode_DecodeUTF8(s, (Py_ssize_t)n, "surrogateescape");
    if (o == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(o);
}
py::str utf8(const char *s) { return utf8(s != nullptr ? s : "", s != nullptr ? std::strlen(s) : 0); }

// Copies, so the Python object does not depend on the record's lifetime.
py::bytes bytes_of(const void *data, size_t n) {
    return py::bytes(static_cast<const char *>(data), n);
}

// A kind other than zTXt and iTXt reads as tEXt, so the dict holds one of the three names that
// read_text accepts.
const char *text_kind_name(lumora_text_kind kind) {
    switch (kind) {
        case LUMORA_TEXT_ZTXT: return "zTXt";
        case LUMORA_TEXT_ITXT: return "iTXt";
        default: return "tEXt";
    }
}

// The flags are tested from the latest position to the earliest: with both bits set after_idat
// wins, and with neither the chunk is reported as before_plte. read_unknown takes the same three
// names.
const char *location_name(int location) {
    if (location & LUMORA_CHUNK_AFTER_IDAT) return "after_idat";
    if (location & LUMORA_CHUNK_BEFORE_IDAT) return "before_idat";
    return "before_plte";
}

// Writes all five fields without asking which of them the image's colour type uses; color16
// accepts the same five.
py::dict color_dict(const lumora_color16 &c) {
    py::dict d;
    d["index"] = c.index;
    d["red"] = c.red;
    d["green"] = c.green;
    d["blue"] = c.blue;
    d["gray"] = c.gray;
    return d;
}

// pHYs and oFFs: two numbers and a unit, by name (unit 0, unit 1).
constexpr const char *kPhysicalUnits[2] = {"unknown", "metre"};
// The position in the table is the stored unit number: metadata_to_dict picks a name by it and
// read_placed gives it back, so the order of the names matters.
constexpr const char *kOffsetUnits[2] = {"pixel", "micrometre"};

// long long holds both the unsigned pHYs numbers and the signed oFFs ones without a change of
// sign.
py::dict placed_dict(long long x, long long y, const char *unit) {
    py::dict d;
    d["x"] = x;
    d["y"] = y;
    d["unit"] = unit;
    return d;
}

// Reads two neighbouring integers; the divisor is a double, so 31270 and 32900 give (0.3127,
// 0.329).
py::tuple point(const int32_t *xy) {
    return py::make_tuple(xy[0] / kFixed, xy[1] / kFixed);
}

py::dict text_dict(const lumora_text &t) {
    py::dict d;
    d["key"] = latin1(t.key);
    const char *text = t.text != nullptr ? t.text : "";
    // The length goes along with the pointer, so a NUL inside the text does not cut it short.
    d["text"] = t.kind == LUMORA_TEXT_ITXT ? utf8(text, t.text_length) : latin1(text, t.text_length);
    d["kind"] = text_kind_name(t.kind);
    d["language"] = latin1(t.language);
    d["translated_key"] = utf8(t.translated_key);
    // zTXt counts as compressed and tEXt as uncompressed whatever the flag holds; the flag decides
    // for iTXt alone.
    d["compressed"] = t.kind == LUMORA_TEXT_ZTXT || (t.kind == LUMORA_TEXT_ITXT && t.compressed);
    // The comparison turns the C integer into a Python bool.
    d["after_image"] = t.after_image != 0;
    return d;
}

}  // namespace

// Adds the colour keys to a dict the caller has begun. color_source is written on every call,
// cicp, mdcv and clli when their flag is set, so a missing key stands for a clear flag and not for
// zeros.
void colour_volume_into(py::dict &d, lumora_color_source source, int has_cicp,
                        const lumora_cicp &cicp, int has_mdcv, const lumora_mdcv &mdcv,
                        int has_clli, const lumora_clli &clli, int exif_orientation) {
    d["color_source"] = lumora_color_source_name(source);
    if (has_cicp) {
        py::dict c;
        c["primaries"] = cicp.primaries;
        c["transfer"] = cicp.transfer;
        c["matrix"] = cicp.matrix;
        c["full_range"] = cicp.full_range != 0;
        const char *name = lumora_cicp_name(&cicp);
        // Both branches are cast to py::object because the conditional operator needs one common
        // type; a null name becomes None.
        c["name"] = name != nullptr ? py::object(py::str(name)) : py::object(py::none());
        d["cicp"] = c;
    }
    if (has_mdcv) {
        py::dict v;
        v["red"] = py::make_tuple(mdcv.red_x, mdcv.red_y);
        v["green"] = py::make_tuple(mdcv.green_x, mdcv.green_y);
        v["blue"] = py::make_tuple(mdcv.blue_x, mdcv.blue_y);
        v["white"] = py::make_tuple(mdcv.white_x, mdcv.white_y);
        v["max_luminance"] = mdcv.max_luminance;
        v["min_luminance"] = mdcv.min_luminance;
        d["mdcv"] = v;
    }
    if (has_clli) {
        py::dict l;
        l["max_cll"] = clli.max_cll;
        l["max_fall"] = clli.max_fall;
        d["clli"] = l;
    }
    // Orientation 0 stands for none, so the key is left out rather than given as 0.
    if (exif_orientation != 0) d["exif_orientation"] = exif_orientation;
}

// Absent items get no key. Presence shows in three ways: a has_ flag, a non-null pointer (palette,
// palette_alpha, histogram, exif) or a count above zero (text, suggested palettes, unknown
// chunks).
py::dict metadata_to_dict(const lumora_metadata &m) {
    py::dict d;
    if (m.has_gamma) d["gamma"] = m.gamma / kFixed;
    if (m.has_chromaticities) {
        py::dict c;
        // The eight integers lie as x, y pairs in the order white, red, green, blue;
        // metadata_from_dict writes them in that order too.
        c["white"] = point(m.chromaticities);
        c["red"] = point(m.chromaticities + 2);
        c["green"] = point(m.chromaticities + 4);
        c["blue"] = point(m.chromaticities + 6);
        d["chromaticities"] = c;
    }
    if (m.has_srgb) d["srgb"] = m.srgb_intent;
    if (m.has_icc) {
        py::dict icc;
        icc["name"] = latin1(m.icc_name);
        // With a null profile the size is forced to 0, so the copy reads nothing and gives empty
        // bytes.
        icc["profile"] = bytes_of(m.icc_profile, m.icc_profile != nullptr ? m.icc_size : 0);
        d["icc"] = icc;
    }
    if (m.text_count != 0) {
        py::list texts;
        for (size_t i = 0; i < m.text_count; ++i) texts.append(text_dict(m.text[i]));
        d["text"] = texts;
    }
    if (m.has_time) {
        const lumora_time &t = m.time;
        d["time"] = py::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second);
    }
    // The comparison gives index 0 or 1, so a unit other than 1 takes the first name and cannot
    // run past the two-entry table. The offsets below work the same way.
    if (m.has_physical)
        d["physical"] = placed_dict(m.physical_x, m.physical_y, kPhysicalUnits[m.physical_unit == 1]);
    if (m.has_offsets)
        d["offsets"] = placed_dict(m.offset_x, m.offset_y, kOffsetUnits[m.offset_unit == 1]);
    if (m.has_significant_bits) {
        py::dict s;
        s["red"] = m.sbit_red;
        s["green"] = m.sbit_green;
        s["blue"] = m.sbit_blue;
        s["gray"] = m.sbit_gray;
        s["alpha"] = m.sbit_alpha;
        d["significant_bits"] = s;
    }
    if (m.has_background) d["background"] = color_dict(m.background);
    if (m.has_transparent_color) d["transparent_color"] = color_dict(m.transparent_color);
    // Entries become (red, green, blue) tuples; alpha stays apart as bytes because it has a count
    // of its own.
    if (m.palette != nullptr) {
        py::list p;
        for (size_t i = 0; i < m.palette_count; ++i)
            p.append(py::make_tuple(m.palette[i].red, m.palette[i].green, m.palette[i].blue));
        d["palette"] = p;
    }
    if (m.palette_alpha != nullptr) d["palette_alpha"] = bytes_of(m.palette_alpha, m.palette_alpha_count);
    if (m.histogram != nullptr) {
        py::list h;
        for (size_t i = 0; i < m.histogram_count; ++i) h.append(m.histogram[i]);
        d["histogram"] = h;
    }
    if (m.suggested_palette_count != 0) {
        py::list all;
        for (size_t i = 0; i < m.suggested_palette_count; ++i) {
            const lumora_suggested_palette &sp = m.suggested_palettes[i];
            py::list entries;
            // Samples are handed over unscaled, so the depth stored beside them is needed to read
            // them: 255 is full intensity at depth 8 but not at depth 16.
            for (size_t k = 0; k < sp.entry_count; ++k) {
                const lumora_palette_entry &e = sp.entries[k];
                entries.append(py::make_tuple(e.red, e.green, e.blue, e.alpha, e.frequency));
            }
            py::dict p;
            p["name"] = latin1(sp.name);
            p["depth"] = sp.depth;
            p["entries"] = entries;
            all.append(p);
        }
        d["suggested_palettes"] = all;
    }
    colour_volume_into(d, m);
    if (m.exif != nullptr) d["exif"] = bytes_of(m.exif, m.exif_size);
    // Filled first and attached at the end if it holds something, so metadata without such chunks
    // has no 'unknown' key.
    py::list unknown;
    for (size_t i = 0; i < m.unknown_count; ++i) {
        const lumora_chunk &c = m.unknown[i];
        py::dict u;
        u["name"] = latin1(c.name);
        u["data"] = bytes_of(c.data, c.size);
        u["location"] = location_name(c.location);
        unknown.append(u);
    }
    if (!unknown.empty()) d["unknown"] = unknown;
    return d;
}

// ---- From a dict ----------------------------------------------------------

namespace {

// Gives refused values a common prefix. It does not return, so the code after a failed check may
// rely on the check.
[[noreturn]] void bad(const std::string &what) { refuse("metadata: " + what); }

// A wrong type raises TypeError, while a wrong value goes through bad(). The borrow adds a
// reference of its own, so the result holds even if the caller's handle goes away.
py::dict as_dict(py::handle v, const char *key) {
    if (!py::isinstance<py::dict>(v)) throw py::type_error(std::string("metadata: '") + key + "' must be a dict");
    return py::reinterpret_borrow<py::dict>(v);
}

// An integer in [lo, hi].
long long integer(py::handle v, const std::string &what, long long lo, long long hi) {
    // bool is a subclass of int in Python, so it has to be turned away by name or True would pass
    // as 1.
    if (!PyLong_Check(v.ptr()) || PyBool_Check(v.ptr()))
        throw py::type_error("metadata: " + what + " must be an int");
    int overflow = 0;
    // A number too big for long long sets overflow and returns -1 without a Python error. The flag
    // is needed because -1 may itself lie within the range, as it does for offsets.
    long long x = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
    if (overflow != 0 || x < lo || x > hi)
        bad(what + " must lie in " + std::to_string(lo) + ".." + std::to_string(hi));
    return x;
}

// A str field or key.
std::string word(py::handle v, const std::string &what) {
    if (!PyUnicode_Check(v.ptr())) throw py::type_error("metadata: " + what + " must be a str");
    return py::cast<std::string>(v);
}

// Accepts an int or a float and sets no range of its own; fixed adds one.
double number(py::handle v, const std::string &what) {
    if (!PyFloat_Check(v.ptr()) && !PyLong_Check(v.ptr()))
        throw py::type_error("metadata: " + what + " must be a number");
    return py::cast<double>(v);
}

int32_t fixed(py::handle v, const std::string &what) {
    double x = number(v, what);
    // Rounding rather than cutting matters because many decimals are inexact in binary: a product
    // just under 45455 must still give 45455.
    double scaled = std::round(x * kFixed);
    // Written as a negated test so that NaN, for which both comparisons are false, is refused too.
    // The bound is 2^31-1, the largest int32_t, so the cast below cannot overflow.
    if (!(scaled >= 0 && scaled <= 2147483647.0)) bad(what + " must lie in 0..21474.83647");
    return (int32_t)scaled;
}

// The bytes of a str in `encoding` (a C string: no NUL may be inside).
const char *keep_text(MetadataStore &s, py::handle v, const char *encoding, const std::string &what,
                      size_t *length = nullptr) {
    if (!PyUnicode_Check(v.ptr())) throw py::type_error("metadata: " + what + " must be a str");
    // Strict Latin-1 refuses a character above U+00FF instead of replacing it; UTF-8 uses
    // surrogateescape to restore the bytes that utf8() had escaped.
    PyObject *b = PyUnicode_AsEncodedString(v.ptr(), encoding,
                                            std::strcmp(encoding, "utf-8") == 0 ? "surrogateescape" : "strict");
    if (b == nullptr) {
        // The pending Python error is cleared first, because bad() raises one of its own that
        // names the field.
        PyErr_Clear();
        bad(what + " cannot be written as " + encoding + " (iTXt holds UTF-8 text)");
    }
    py::bytes owned = py::reinterpret_steal<py::bytes>(b);
    // The copy in the store outlives the encoded Python object, which is released on return.
    // Callers hold the returned pointer while more strings are added, so the container of strings
    // must not move its elements as it grows.
    s.strings.emplace_back(PyBytes_AS_STRING(b), (size_t)PyBytes_GET_SIZE(b));
    const std::string &kept = s.strings.back();
    // A caller that takes the length can carry a NUL, so the check applies only where the C string
    // has to stand alone.
    if (length != nullptr) *length = kept.size();
    else if (kept.find('\0') != std::string::npos) bad(what + " must not hold a NUL character");
    return kept.c_str();
}

// Any bytes-like value, kept.
const std::string &keep_bytes(MetadataStore &s, py::handle v, const std::string &what) {
    if (PyUnicode_Check(v.ptr())) throw py::type_error("metadata: " + what + " must be bytes, not str");
    Buffer b(v, PyBUF_SIMPLE);
    // Copies out of the view, so a bytearray changed later does not affect the record. The
    // returned reference depends on the same rule as in keep_text: kept strings stay where they
    // are.
    s.strings.emplace_back(static_cast<const char *>(b.view().buf), (size_t)b.view().len);
    return s.strings.back();
}

// A missing key counts as false, and a present value is judged by Python truth, so 1 works as well
// as True.
bool flag(py::dict d, const char *key) { return d.contains(key) && py::bool_(d[key]); }

lumora_color16 color16(py::handle v, const char *key) {
    py::dict d = as_dict(v, key);
    lumora_color16 c;
    std::memset(&c, 0, sizeof c);
    // Walking the dict rather than looking up five names lets a misspelt field be refused; a field
    // not given keeps the 0 from memset.
    for (auto item : d) {
        const std::string k = word(item.first, std::string("a key of '") + key + "'");
        const std::string what = std::string(key) + "['" + k + "']";
        if (k == "index") c.index = (uint8_t)integer(item.second, what, 0, 255);
        else if (k == "red") c.red = (uint16_t)integer(item.second, what, 0, 65535);
        else if (k == "green") c.green = (uint16_t)integer(item.second, what, 0, 65535);
        else if (k == "blue") c.blue = (uint16_t)integer(item.second, what, 0, 65535);
        else if (k == "gray") c.gray = (uint16_t)integer(item.second, what, 0, 65535);
        else bad("unknown field '" + k + "' in '" + key + "' (index, red, green, blue, gray)");
    }
    return c;
}

// Stores the address of data, not a copy, so data has to be a string kept in the store. name needs
// at least four characters; the zeroed record supplies what follows them.
void add_chunk(MetadataStore &s, const char *name, const std::string &data, int location) {
    lumora_chunk c;
    std::memset(&c, 0, sizeof c);
    std::memcpy(c.name, name, 4);
    c.data = reinterpret_cast<unsigned char *>(const_cast<char *>(data.data()));
    c.size = data.size();
    c.location = location;
    s.chunks.push_back(c);
}

void read_text(MetadataStore &s, py::handle list) {
    size_t i = 0;
    for (py::handle item : py::iter(list)) {
        const std::string at = "text[" + std::to_string(i++) + "]";
        py::dict d = as_dict(item, at.c_str());
        // Unknown fields are refused before the entry is read, so a typo such as 'lang' is not
        // silently dropped.
        for (auto f : d) {
            static const char *const known[] = {"key", "text", "kind", "language", "translated_key",
                                                "compressed", "after_image"};
            const std::string k = word(f.first, "a key of " + at);
            bool ok = false;
            for (const char *n : known) ok = ok || k == n;
            if (!ok) bad("unknown field '" + k + "' in " + at);
        }
        if (!d.contains("key") || !d.contains("text")) bad(at + " needs 'key' and 'text'");
        lumora_text t;
        std::memset(&t, 0, sizeof t);
        // Text that Latin-1 cannot hold goes in iTXt unless a kind is named.
        std::string kind = d.contains("kind") ? word(d["kind"], at + "['kind']") : "";
        if (kind.empty()) {
            // The encoding is tried just to choose the kind: a text with U+00E9 fits Latin-1 and
            // becomes tEXt, or zTXt with 'compressed' true, while one with U+65E5 becomes iTXt. A
            // text that is not a str fails the probe as well and is then refused by keep_text.
            PyObject *probe = PyUnicode_AsLatin1String(py::handle(d["text"]).ptr());
            if (probe == nullptr) PyErr_Clear();
            kind = probe != nullptr ? (flag(d, "compressed") ? "zTXt" : "tEXt") : "iTXt";
            Py_XDECREF(probe);
        }
        if (kind == "tEXt") t.kind = LUMORA_TEXT_TEXT;
        else if (kind == "zTXt") t.kind = LUMORA_TEXT_ZTXT;
        else if (kind == "iTXt") t.kind = LUMORA_TEXT_ITXT;
        else bad(at + "['kind'] must be 'tEXt', 'zTXt' or 'iTXt'");
        const bool international = t.kind == LUMORA_TEXT_ITXT;
        t.key = const_cast<char *>(keep_text(s, d["key"], "latin-1", at + "['key']"));
        // keep_text has refused NULs, so strlen sees the whole key, and in Latin-1 one byte is one
        // character.
        const size_t key_length = std::strlen(t.key);
        if (key_length < 1 || key_length > 79) bad(at + "['key'] must be 1 to 79 characters");
        // Passing text_length lets a NUL through keep_text; the key, language and translated key
        // are kept as plain C strings and may not hold one.
        t.text = const_cast<char *>(
            keep_text(s, d["text"], international ? "utf-8" : "latin-1", at + "['text']", &t.text_length));
        if (international) {
            // A literal has static storage, so it may stand in the record without being kept. For
            // the other two kinds both pointers stay null, which latin1 and utf8 read as empty.
            t.language = const_cast<char *>(
                d.contains("language") ? keep_text(s, d["language"], "latin-1", at + "['language']") : "");
            t.translated_key = const_cast<char *>(
                d.contains("translated_key")
                    ? keep_text(s, d["translated_key"], "utf-8", at + "['translated_key']")
                    : "");
            t.compressed = flag(d, "compressed");
        }
        t.after_image = flag(d, "after_image");
        s.texts.push_back(t);
    }
}

void read_unknown(MetadataStore &s, py::handle list) {
    size_t i = 0;
    for (py::handle item : py::iter(list)) {
        const std::string at = "unknown[" + std::to_string(i++) + "]";
        py::dict d = as_dict(item, at.c_str());
        if (!d.contains("name") || !d.contains("data")) bad(at + " needs 'name' and 'data'");
        const std::string name = word(d["name"], at + "['name']");
        // word gives UTF-8, so size counts bytes; an accented letter takes two, and neither passes
        // the ranges below.
        bool letters = name.size() == 4;
        for (char ch : name) letters = letters && ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'));
        if (!letters) bad(at + "['name'] must be four ASCII letters");
        int location = LUMORA_CHUNK_BEFORE_IDAT;
        if (d.contains("location")) {
            const std::string where = word(d["location"], at + "['location']");
            if (where == "before_plte") location = LUMORA_CHUNK_BEFORE_PLTE;
            else if (where == "before_idat") location = LUMORA_CHUNK_BEFORE_IDAT;
            else if (where == "after_idat") location = LUMORA_CHUNK_AFTER_IDAT;
            else bad(at + "['location'] must be 'before_plte', 'before_idat' or 'after_idat'");
        }
        add_chunk(s, name.c_str(), keep_bytes(s, d["data"], at + "['data']"), location);
    }
}

void read_suggested(MetadataStore &s, py::handle list) {
    size_t i = 0;
    for (py::handle item : py::iter(list)) {
        const std::string at = "suggested_palettes[" + std::to_string(i++) + "]";
        py::dict d = as_dict(item, at.c_str());
        if (!d.contains("name") || !d.contains("entries")) bad(at + " needs 'name' and 'entries'");
        lumora_suggested_palette p;
        std::memset(&p, 0, sizeof p);
        p.name = const_cast<char *>(keep_text(s, d["name"], "latin-1", at + "['name']"));
        // The range lets 12 through, so the exact test below is needed to leave just 8 and 16.
        p.depth = d.contains("depth") ? (int)integer(d["depth"], at + "['depth']", 8, 16) : 8;
        if (p.depth != 8 && p.depth != 16) bad(at + "['depth'] must be 8 or 16");
        // Each palette gets a vector of its own in the store, because p.entries has to point at
        // memory that outlives this loop.
        s.entries.emplace_back();
        std::vector<lumora_palette_entry> &entries = s.entries.back();
        // The sample limit follows the depth; the frequency is a 16-bit count at either depth and
        // so does not use it.
        const long long top = p.depth == 8 ? 255 : 65535;
        for (py::handle e : py::iter(d["entries"])) {
            // The conversion to a tuple lets an entry be a list or another iterable of five
            // numbers as well.
            py::tuple t = py::tuple(py::reinterpret_borrow<py::object>(e));
            if (t.size() != 5) bad(at + " entries are (red, green, blue, alpha, frequency)");
            const std::string what = at + " entry";
            entries.push_back({(uint16_t)integer(t[0], what, 0, top), (uint16_t)integer(t[1], what, 0, top),
                               (uint16_t)integer(t[2], what, 0, top), (uint16_t)integer(t[3], what, 0, top),
                               (uint16_t)integer(t[4], what, 0, 65535)});
        }
        // Taken after the last push_back, since growth may move the elements.
        p.entries = entries.data();
        p.entry_count = entries.size();
        s.suggested.push_back(p);
    }
}

// The library checks the values themselves (colour_volume_problem): here
// only that each is there and of its type.
void read_cicp(lumora_metadata &m, py::handle v) {
    py::dict c = as_dict(v, "cicp");
    if (!c.contains("primaries") || !c.contains("transfer"))
        bad("'cicp' needs 'primaries' and 'transfer'");
    m.has_cicp = 1;
    m.cicp.primaries = (uint8_t)integer(c["primaries"], "'cicp'['primaries']", 0, 255);
    m.cicp.transfer = (uint8_t)integer(c["transfer"], "'cicp'['transfer']", 0, 255);
    // Left out, matrix is 0 and full_range is true; primaries and transfer have no default.
    m.cicp.matrix = c.contains("matrix") ? (uint8_t)integer(c["matrix"], "'cicp'['matrix']", 0, 255) : 0;
    m.cicp.full_range = c.contains("full_range") ? flag(c, "full_range") : true;
}

void read_mdcv(lumora_metadata &m, py::handle v) {
    py::dict d = as_dict(v, "mdcv");
    const char *points[4] = {"red", "green", "blue", "white"};
    // Rows follow the order of points, so row i receives the pair read under points[i]; a change
    // to one list needs the same change to the other.
    double *xy[4][2] = {{&m.mdcv.red_x, &m.mdcv.red_y}, {&m.mdcv.green_x, &m.mdcv.green_y},
                        {&m.mdcv.blue_x, &m.mdcv.blue_y}, {&m.mdcv.white_x, &m.mdcv.white_y}};
    for (int i = 0; i < 4; ++i) {
        if (!d.contains(points[i])) bad("'mdcv' needs red, green, blue and white");
        py::tuple t = py::tuple(py::reinterpret_borrow<py::object>(d[points[i]]));
        if (t.size() != 2) bad("'mdcv' points are (x, y)");
        *xy[i][0] = number(t[0], "an mdcv chromaticity");
        *xy[i][1] = number(t[1], "an mdcv chromaticity");
    }
    if (!d.contains("max_luminance") || !d.contains("min_luminance"))
        bad("'mdcv' needs max_luminance and min_luminance");
    m.mdcv.max_luminance = number(d["max_luminance"], "'mdcv'['max_luminance']");
    m.mdcv.min_luminance = number(d["min_luminance"], "'mdcv'['min_luminance']");
    // Set after the last field has been read, so the flag stands for a complete group.
    m.has_mdcv = 1;
}

// Wide enough for both users: metadata_from_dict narrows x and y to uint32_t for pHYs and to
// int32_t for oFFs.
struct Placed {
    long long x, y;
    int unit;
};

// {"x", "y", "unit"}: numbers from `low` to 2^31-1, one of two unit names
// (the first when none is given).
Placed read_placed(py::handle v, const std::string &key, long long low,
                   const char *const (&units)[2]) {
    py::dict d = as_dict(v, key.c_str());
    if (!d.contains("x") || !d.contains("y")) bad("'" + key + "' needs 'x' and 'y'");
    Placed p;
    // With low at 0 for physical and at -(2^31-1) for offsets, the narrowing casts in
    // metadata_from_dict keep the value.
    p.x = integer(d["x"], "'" + key + "'['x']", low, 0x7fffffff);
    p.y = integer(d["y"], "'" + key + "'['y']", low, 0x7fffffff);
    const std::string unit = d.contains("unit") ? word(d["unit"], "'" + key + "'['unit']") : units[0];
    if (unit != units[0] && unit != units[1])
        bad("'" + key + "'['unit'] must be '" + units[0] + "' or '" + units[1] + "'");
    // The bool becomes the unit number, 0 for the first name and 1 for the second.
    p.unit = unit == units[1];
    return p;
}

void read_time(lumora_metadata &m, py::handle v) {
    long long f[6];
    // Tested by attribute, so a datetime is recognised without importing its type. A plain date
    // has a year but no hour, so the loop ends in AttributeError. Time zone and microseconds are
    // not read.
    if (py::hasattr(v, "year")) {  // a datetime
        const char *names[6] = {"year", "month", "day", "hour", "minute", "second"};
        for (int i = 0; i < 6; ++i) f[i] = py::cast<long long>(v.attr(names[i]));
    } else {
        py::tuple t = py::tuple(py::reinterpret_borrow<py::object>(v));
        if (t.size() != 6) bad("'time' is (year, month, day, hour, minute, second) or a datetime");
        for (int i = 0; i < 6; ++i) f[i] = integer(t[i], "time", 0, 65535);
    }
    // Month and day start at 1, and second 60 leaves room for a leap second.
    if (f[0] > 65535 || f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > 31 || f[3] > 23 || f[4] > 59 ||
        f[5] > 60)
        bad("'time' holds a field out of range");
    m.has_time = 1;
    m.time = {(uint16_t)f[0], (uint8_t)f[1], (uint8_t)f[2], (uint8_t)f[3], (uint8_t)f[4], (uint8_t)f[5]};
}

}  // namespace

// Expects a fresh store: the record is zeroed, but the vectors are appended to. Keys may come in
// any order, since scalars go straight into the record and the array pointers are set after the
// loop.
void metadata_from_dict(py::handle object, MetadataStore &s) {
    py::dict d = as_dict(object, "metadata");
    lumora_metadata &m = s.record;
    // Clears the has_ flags, counts and pointers, so an item without a key in the dict reads as
    // absent.
    std::memset(&m, 0, sizeof m);
    for (auto item : d) {
        const std::string key = word(item.first, "a key");
        py::handle v = item.second;
        if (key == "gamma") {
            m.has_gamma = 1;
            m.gamma = fixed(v, "'gamma'");
        } else if (key == "chromaticities") {
            py::dict c = as_dict(v, "chromaticities");
            const char *names[4] = {"white", "red", "green", "blue"};
            for (int i = 0; i < 4; ++i) {
                if (!c.contains(names[i])) bad("'chromaticities' needs white, red, green and blue");
                py::tuple xy = py::tuple(py::reinterpret_borrow<py::object>(c[names[i]]));
                if (xy.size() != 2) bad("'chromaticities' points are (x, y)");
                // Green is i = 2, so its x goes to slot 4 and its y to slot 5, where
                // metadata_to_dict looks for them.
                m.chromaticities[2 * i] = fixed(xy[0], "a chromaticity");
                m.chromaticities[2 * i + 1] = fixed(xy[1], "a chromaticity");
            }
            m.has_chromaticities = 1;
        } else if (key == "srgb") {
            m.has_srgb = 1;
            // sRGB has four rendering intents, numbered 0 to 3.
            m.srgb_intent = (int)integer(v, "'srgb'", 0, 3);
        } else if (key == "icc") {
            py::dict icc = as_dict(v, "icc");
            if (!icc.contains("profile")) bad("'icc' needs 'profile'");
            const std::string &profile = keep_bytes(s, icc["profile"], "'icc'['profile']");
            m.has_icc = 1;
            // This address is held while keep_text adds the name to the same container, so it too
            // depends on kept strings not moving.
            m.icc_profile = reinterpret_cast<unsigned char *>(const_cast<char *>(profile.data()));
            m.icc_size = profile.size();
            m.icc_name = const_cast<char *>(
                icc.contains("name") ? keep_text(s, icc["name"], "latin-1", "'icc'['name']") : "ICC profile");
        } else if (key == "text") {
            read_text(s, v);
        } else if (key == "time") {
            read_time(m, v);
        } else if (key == "physical") {
            Placed p = read_placed(v, "physical", 0, kPhysicalUnits);
            m.has_physical = 1;
            m.physical_x = (uint32_t)p.x;
            m.physical_y = (uint32_t)p.y;
            m.physical_unit = p.unit;
        } else if (key == "offsets") {
            Placed p = read_placed(v, "offsets", -0x7fffffff, kOffsetUnits);
            m.has_offsets = 1;
            m.offset_x = (int32_t)p.x;
            m.offset_y = (int32_t)p.y;
            m.offset_unit = p.unit;
        } else if (key == "significant_bits") {
            py::dict b = as_dict(v, "significant_bits");
            // The two tables run in parallel: the index found by name picks the byte to write.
            // Fields not named keep 0.
            uint8_t *fields[5] = {&m.sbit_red, &m.sbit_green, &m.sbit_blue, &m.sbit_gray, &m.sbit_alpha};
            const char *names[5] = {"red", "green", "blue", "gray", "alpha"};
            for (auto f : b) {
                const std::string k = word(f.first, "a key of 'significant_bits'");
                int i = 0;
                while (i < 5 && k != names[i]) ++i;
                if (i == 5) bad("unknown field '" + k + "' in 'significant_bits'");
                *fields[i] = (uint8_t)integer(f.second, "'significant_bits'['" + k + "']", 0, 16);
            }
            m.has_significant_bits = 1;
        } else if (key == "background") {
            m.has_background = 1;
            m.background = color16(v, "background");
        } else if (key == "transparent_color") {
            m.has_transparent_color = 1;
            m.transparent_color = color16(v, "transparent_color");
        } else if (key == "palette") {
            for (py::handle e : py::iter(v)) {
                py::tuple t = py::tuple(py::reinterpret_borrow<py::object>(e));
                if (t.size() != 3) bad("'palette' entries are (red, green, blue)");
                s.palette.push_back({(uint8_t)integer(t[0], "a palette entry", 0, 255),
                                     (uint8_t)integer(t[1], "a palette entry", 0, 255),
                                     (uint8_t)integer(t[2], "a palette entry", 0, 255)});
            }
            // Checked after the loop, so an empty list is refused instead of being taken for no
            // palette; 256 is the most that an 8-bit index can address.
            if (s.palette.empty() || s.palette.size() > 256) bad("'palette' holds 1 to 256 entries");
        } else if (key == "palette_alpha") {
            // Copied once more into a member of its own, whose address is taken after the loop. An
            // empty value leaves the pointer null, as if the key were absent.
            s.palette_alpha = keep_bytes(s, v, "'palette_alpha'");
            if (s.palette_alpha.size() > 256) bad("'palette_alpha' holds at most 256 values");
        } else if (key == "histogram") {
            for (py::handle e : py::iter(v)) s.histogram.push_back((uint16_t)integer(e, "a histogram count", 0, 65535));
        } else if (key == "suggested_palettes") {
            read_suggested(s, v);
        } else if (key == "exif") {
            const std::string &exif = keep_bytes(s, v, "'exif'");
            // The kept string does not grow after this, so its address can be stored at once,
            // unlike those of the arrays.
            m.exif = reinterpret_cast<unsigned char *>(const_cast<char *>(exif.data()));
            m.exif_size = exif.size();
        } else if (key == "cicp") {
            read_cicp(m, v);
        } else if (key == "mdcv") {
            read_mdcv(m, v);
        } else if (key == "clli") {
            py::dict l = as_dict(v, "clli");
            m.has_clli = 1;
            // A missing half is 0 rather than an error, so {'max_cll': 1000} gives 1000 and 0.
            m.clli.max_cll = l.contains("max_cll") ? number(l["max_cll"], "'clli'['max_cll']") : 0;
            m.clli.max_fall = l.contains("max_fall") ? number(l["max_fall"], "'clli'['max_fall']") : 0;
        } else if (key == "color_source" || key == "exif_orientation") {
            // What a decode found out: a dict it gave may come back as it is.
        } else if (key == "unknown") {
            read_unknown(s, v);
        } else {
            bad("unknown key '" + key + "'");
        }
    }
    // Pointers are set here and not in the loop because push_back may move a vector's elements. An
    // empty container leaves its pointer null and its count 0, which metadata_to_dict treats as
    // absent.
    if (!s.palette.empty()) {
        m.palette = s.palette.data();
        m.palette_count = s.palette.size();
    }
    if (!s.palette_alpha.empty()) {
        m.palette_alpha = reinterpret_cast<uint8_t *>(&s.palette_alpha[0]);
        m.palette_alpha_count = s.palette_alpha.size();
    }
    if (!s.histogram.empty()) {
        m.histogram = s.histogram.data();
        m.histogram_count = s.histogram.size();
    }
    if (!s.texts.empty()) {
        m.text = s.texts.data();
        m.text_count = s.texts.size();
    }
    if (!s.chunks.empty()) {
        m.unknown = s.chunks.data();
        m.unknown_count = s.chunks.size();
    }
    if (!s.suggested.empty()) {
        m.suggested_palettes = s.suggested.data();
        m.suggested_palette_count = s.suggested.size();
    }
}

}  // namespace lumora_python
