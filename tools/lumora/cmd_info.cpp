// lumora info: the header, the chunks as stored, the decoded metadata and
// every warning of each file, as text or one JSON object per file.
#include "core/png.h"
#include "tools/lumora/animation_info.h"
#include "tools/lumora/args.h"
#include "tools/lumora/chunks.h"
#include "tools/lumora/colour_volume.h"
#include "tools/lumora/files.h"
#include "tools/lumora/image_data.h"
#include "tools/lumora/json.h"
#include "tools/lumora/metadata.h"
#include "tools/lumora/progress.h"
#include "tools/lumora/read_png.h"
#include "tools/lumora/tool.h"

#include <cstdio>
#include <cstring>

namespace lumora_tool {

namespace {

// Everything learnt about one file: inspect fills it and the two printers only read it.
struct FileInfo {
    std::string name;
    AnimationInfo animation;
    std::string open_error;
    ChunkWalk walk;
    ReadResult dec;
    Metadata meta;
    // True only when the whole image was read. dec.header_read can be true while this is false,
    // and the header is then still printed.
    bool decoded = false;
    bool gamma_derived = false, chrm_derived = false;
    ImageDataDetail detail;  // with -v
};

// An exact, case-sensitive match against the chunks found in the file itself, whatever the codec
// made of them.
bool walk_has(const ChunkWalk &walk, const char *name) {
    for (const auto &c : walk.chunks)
        if (c.name == name) return true;
    return false;
}

// Makes several passes over one stream: the chunk walk, the header, the full read, then the
// animation and image data where they apply. A failed read does not stop the later passes, so a
// damaged file is still described as far as possible.
void inspect(const std::string &name, bool quiet, bool verbose, FileInfo &fi) {
    fi.name = name;
    FILE *fp = open_input(name, fi.open_error);
    // open_error is set and all else keeps its defaults, so `decoded` stays false and cmd_info
    // counts the file as failed.
    if (fp == nullptr) return;
    // Comes first because the derived marks and the acTL test below search its chunk list. The
    // header read that follows relies on the stream being back at the start.
    fi.walk = walk_chunks(fp);
    ReadRequest req;
    req.keep_unknown = true;     // kept as the codec stores them, with their caps
    req.want_metadata = true;
    req.enforce_limits = false;  // describing a file allocates nothing for its image
    unsigned char head[kPngHeaderBytes];
    // A short file gives fewer bytes; the real count is passed on, so describe_read knows how much
    // of `head` is filled.
    size_t head_size = std::fread(head, 1, sizeof head, fp);
    // The full read needs the stream from the signature on.
    std::rewind(fp);
    // Done ahead of the full read because the progress display needs the image size and the row
    // total when it is built.
    bool header = describe_read(head, head_size, req, fi.dec);
    Progress progress(quiet || !header || !large_image(fi.dec.width, fi.dec.height), "rows",
                      fi.dec.rows_total);
    req.progress = &progress;
    // Metadata is captured only after a successful read. For a file that fails, the report has the
    // header and the chunk list but no text, gamma or other decoded values.
    if (read_png(fp, req, fi.dec)) {
        fi.decoded = true;
        capture_metadata(fi.dec.image->metadata, fi.meta);
    }
    // The codec fills in gamma and chromaticities from sRGB (and the
    // like); what the file itself does not hold is marked as derived.
    fi.gamma_derived = fi.meta.has_gamma && !walk_has(fi.walk, "gAMA");
    fi.chrm_derived = fi.meta.has_chrm && !walk_has(fi.walk, "cHRM");
    fi.animation.verbose = verbose;
    if (fi.dec.header_read && walk_has(fi.walk, "acTL")) read_animation_info(fp, fi.dec.warnings, fi.animation);
    // Needs only the header and not a successful decode, so -v can still describe the compressed
    // data of a damaged image.
    if (verbose && fi.dec.header_read) {
        ImageGeometry g{fi.dec.width, fi.dec.height, fi.dec.bit_depth, fi.dec.color_type,
                        fi.dec.interlace != 0};
        fi.detail = examine_image_data(fp, fi.walk, g);
    }
    close_input(fp);
}

// The closing Z marks UTC, which is what a PNG tIME chunk holds. Each part is padded with zeros to
// a fixed width.
std::string time_text(const lumora_time &t) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02uZ", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return buf;
}

// Unit 1 is the metre in pHYs; every other value, 0 included, leaves the unit open and only the
// ratio of x to y has meaning.
const char *phys_unit_name(int unit) { return unit == 1 ? "meter" : "unknown"; }
const char *offset_unit_name(int unit) { return unit == 1 ? "micrometer" : "pixel"; }

std::string color_value_text(const lumora_color16 &c, int color_type) {
    char buf[64];
    // The palette test must come first: the palette type is 3 and contains the colour bit 2, so
    // the next test would take it for RGB and print three values instead of the index.
    if (color_type == PNG_COLOR_TYPE_PALETTE)
        std::snprintf(buf, sizeof buf, "index %u", c.index);
    else if (color_type & PNG_COLOR_MASK_COLOR)
        std::snprintf(buf, sizeof buf, "red %u green %u blue %u", c.red, c.green, c.blue);
    else
        std::snprintf(buf, sizeof buf, "gray %u", c.gray);
    return buf;
}

// Writes a complete object as a value, so the caller must have written the key already. The choice
// of members follows color_value_text.
void color_value_json(Json &j, const lumora_color16 &c, int color_type) {
    j.begin_object();
    if (color_type == PNG_COLOR_TYPE_PALETTE) {
        j.key("index").num((int)c.index);
    } else if (color_type & PNG_COLOR_MASK_COLOR) {
        j.key("red").num((int)c.red).key("green").num((int)c.green).key("blue").num((int)c.blue);
    } else {
        j.key("gray").num((int)c.gray);
    }
    j.end_object();
}

void sbit_json(Json &j, const lumora_metadata &s, int color_type) {
    j.begin_object();
    // A palette image counts as colour here, since its sBIT describes the red, green and blue of
    // the palette entries. Gray with alpha (type 4) has neither bit and gets "gray" and then
    // "alpha".
    if (color_type & (PNG_COLOR_MASK_COLOR | PNG_COLOR_MASK_PALETTE))
        j.key("red").num((int)s.sbit_red).key("green").num((int)s.sbit_green).key("blue").num((int)s.sbit_blue);
    else
        j.key("gray").num((int)s.sbit_gray);
    if (color_type & PNG_COLOR_MASK_ALPHA) j.key("alpha").num((int)s.sbit_alpha);
    j.end_object();
}

std::string sbit_text(const lumora_metadata &s, int color_type) {
    char buf[80];
    int n;
    if (color_type & (PNG_COLOR_MASK_COLOR | PNG_COLOR_MASK_PALETTE))
        n = std::snprintf(buf, sizeof buf, "red %u green %u blue %u", s.sbit_red, s.sbit_green, s.sbit_blue);
    else
        n = std::snprintf(buf, sizeof buf, "gray %u", s.sbit_gray);
    // `n` is the length already written, so the alpha goes on from there. With values up to 255
    // the longest text is 26 plus 10 characters, well within the buffer.
    if (color_type & PNG_COLOR_MASK_ALPHA) std::snprintf(buf + n, sizeof buf - n, " alpha %u", s.sbit_alpha);
    return buf;
}

void image_data_text(const ImageDataDetail &x, const Metadata &m) {
    std::printf("  image data: %s, %llu bytes compressed, %llu bytes of filtered rows",
                count_of((size_t)x.idat_chunks, "IDAT chunk", "IDAT chunks").c_str(),
                (unsigned long long)x.compressed, (unsigned long long)x.expected);
    // The percentage is left out when no filtered bytes are expected, which avoids a division by
    // zero. 500 compressed bytes for 2000 of rows print as 25.0%.
    if (x.expected > 0) std::printf(" (%.1f%%)", 100.0 * (double)x.compressed / (double)x.expected);
    std::printf("\n");
    // A file without any IDAT chunk prints neither line, because there is no zlib header to judge.
    if (x.zlib_header_ok)
        std::printf("  zlib header: window %u bytes, level hint %d (%s)\n", x.window, x.level_hint,
                    level_hint_name(x.level_hint));
    else if (x.idat_chunks > 0)
        std::printf("  zlib header: not valid\n");
    std::printf("  row filters:");
    // The five filter types of PNG, 0 to 4; bytes outside that range are counted apart and shown
    // only when there are some.
    for (int t = 0; t < 5; ++t)
        std::printf("%s %s %llu", t ? "," : "", filter_type_name(t), (unsigned long long)x.filters[t]);
    if (x.bad_filters > 0) std::printf(", invalid %llu", (unsigned long long)x.bad_filters);
    std::printf("\n");
    if (!x.problem.empty()) std::printf("  image data: %s\n", x.problem.c_str());
    // Eight entries a line, as #rrggbb, with the alpha (#rrggbbaa) where
    // tRNS gives one.
    for (size_t i = 0; i < m.palette.size(); i += 8) {
        // The number is the index of the first entry on the line. Ten entries give a line from 0
        // with eight colours and a line from 8 with two.
        std::printf("  palette %3zu:", i);
        for (size_t k = i; k < i + 8 && k < m.palette.size(); ++k) {
            std::printf(" #%02x%02x%02x", m.palette[k].red, m.palette[k].green, m.palette[k].blue);
            // tRNS may cover only the first entries of a palette; those past its end are opaque
            // and print without alpha digits.
            if (k < m.trns_alpha.size()) std::printf("%02x", m.trns_alpha[k]);
        }
        std::printf("\n");
    }
    if (!m.has_exif) std::printf("  eXIf: none\n");
}

void image_data_json(Json &j, const ImageDataDetail &x, const Metadata &m) {
    j.key("image_data").begin_object();
    j.key("idat_chunks").num(x.idat_chunks).key("compressed").num((int64_t)x.compressed);
    j.key("filtered").num((int64_t)x.expected);
    j.key("ratio");
    // A fraction and not a percentage: what the text report shows as 25.0% is 0.25 here.
    if (x.expected > 0) j.num((double)x.compressed / (double)x.expected); else j.null();
    j.key("zlib_window");
    // Window and level hint are null unless the zlib header was valid, so a reader never takes a
    // leftover value for a real one.
    if (x.zlib_header_ok) j.num(x.window); else j.null();
    j.key("zlib_level_hint");
    if (x.zlib_header_ok) j.num(x.level_hint); else j.null();
    j.key("row_filters").begin_object();
    for (int t = 0; t < 5; ++t) j.key(filter_type_name(t)).num((int64_t)x.filters[t]);
    j.key("invalid").num((int64_t)x.bad_filters).end_object();
    j.key("problem");
    if (x.problem.empty()) j.null(); else j.str(x.problem);
    j.end_object();
    j.key("palette").begin_array();
    for (size_t k = 0; k < m.palette.size(); ++k) {
        j.begin_array().num((int)m.palette[k].red).num((int)m.palette[k].green).num((int)m.palette[k].blue);
        // Each entry has four numbers in JSON: where tRNS gives no alpha, 255 is written for
        // opaque, while the text report leaves it off.
        j.num(k < m.trns_alpha.size() ? (int)m.trns_alpha[k] : 255).end_array();
    }
    j.end_array();
}

// Lines after the first of a multi-line text start under its first
// character, so that they never pass for a line of their own.
std::string indent_continuation(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The CR of a CR LF pair is dropped and the LF is handled on the next turn, so the pair
        // makes one line break and not two.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
        if (text[i] == '\n' || text[i] == '\r') {
            // A lone CR becomes a line feed, since a terminal would otherwise go back and write
            // over the line. "a\rb" turns into "a", a line break, six spaces and "b".
            if (out.back() == '\r') out.back() = '\n';
            out += "      ";
        }
    }
    return out;
}

std::string error_of(const FileInfo &fi) {
    // A file that did not open was never decoded, so its decode error says nothing and the open
    // error comes first.
    if (!fi.open_error.empty()) return fi.open_error;
    return fi.dec.error;
}

const char *dispose_name(int op) {
    // Any value other than the first two reads as "previous"; blend_name likewise takes all but
    // "source" as "over".
    return op == LUMORA_DISPOSE_NONE ? "none" : op == LUMORA_DISPOSE_BACKGROUND ? "background" : "previous";
}
const char *blend_name(int op) { return op == LUMORA_BLEND_SOURCE ? "source" : "over"; }

void animation_text(const AnimationInfo &a) {
    const size_t n = a.frames.size();
    // A broken animation gets no play count or duration in the text, only the number of frames
    // found before the break.
    if (a.broken) {
        std::printf("  animation broken: %s before the break, the static image %s\n",
                    count_of(n, "frame", "frames").c_str(), a.static_frame ? "is frame 0" : "is no frame");
    } else {
        char plays[32];
        if (a.plays == 0) std::snprintf(plays, sizeof plays, "loops forever");
        else std::snprintf(plays, sizeof plays, "plays %u times", a.plays);
        // Whole seconds and the remaining milliseconds are printed apart, padded to three digits:
        // 1050 ms reads 1.050 s.
        std::printf("  animation %s, %s, %llu.%03llu s, the static image %s\n",
                    count_of(n, "frame", "frames").c_str(), plays,
                    (unsigned long long)(a.duration_ms / 1000),
                    (unsigned long long)(a.duration_ms % 1000),
                    a.static_frame ? "is frame 0" : "is no frame");
    }
    if (!a.verbose) return;
    for (size_t i = 0; i < n; ++i) {
        const lumora_frame &f = a.frames[i];
        // The delay is shown both as the stored fraction and in milliseconds, because the fraction
        // is what the file holds.
        std::printf("  frame %u: %ux%u at %u,%u, delay %u/%u (%u ms), dispose %s, blend %s\n",
                    f.index, f.width, f.height, f.x, f.y, f.delay_num, f.delay_den, f.delay_ms,
                    dispose_name(f.dispose_op), blend_name(f.blend_op));
    }
}

void animation_json(Json &j, const AnimationInfo &a) {
    const size_t n = a.frames.size();
    j.key("animation").begin_object();
    j.key("frames").num((int64_t)n).key("plays");
    // Null when the animation is broken. Otherwise 0 is written as a plain number and means that
    // it loops forever; the duration is written in both cases.
    if (a.broken) j.null(); else j.num((int64_t)a.plays);
    j.key("duration_ms").num((int64_t)a.duration_ms);
    j.key("static_frame").boolean(a.static_frame).key("broken").boolean(a.broken);
    if (a.verbose) {
        j.key("frame_records").begin_array();
        for (size_t i = 0; i < n; ++i) {
            const lumora_frame &f = a.frames[i];
            j.begin_object().key("index").num((int64_t)f.index);
            j.key("x").num((int64_t)f.x).key("y").num((int64_t)f.y);
            j.key("width").num((int64_t)f.width).key("height").num((int64_t)f.height);
            j.key("delay_num").num((int64_t)f.delay_num).key("delay_den").num((int64_t)f.delay_den);
            j.key("delay_ms").num((int64_t)f.delay_ms);
            j.key("dispose").str(dispose_name(f.dispose_op)).key("blend").str(blend_name(f.blend_op));
            j.end_object();
        }
        j.end_array();
    }
    j.end_object();
}

// Builds the whole object before anything is printed. Values the file lacks, such as gamma, time
// or background, are written as null, so their keys stay; the animation and image data parts are
// left out altogether.
void print_json(const FileInfo &fi) {
    const ReadResult &d = fi.dec;
    const Metadata &m = fi.meta;
    Json j;
    j.begin_object();
    json_file_name(j, "file", fi.name);
    j.key("ok").boolean(fi.decoded);
    if (fi.decoded) j.key("error").null(); else j.key("error").str(error_of(fi));
    if (d.header_read) {
        j.key("width").num(d.width).key("height").num(d.height);
        j.key("bit_depth").num(d.bit_depth).key("color_type").num(d.color_type);
        j.key("color").str(color_name(d.color_type));
        j.key("interlaced").boolean(d.interlace != 0);
    } else {
        j.key("width").null().key("height").null().key("bit_depth").null();
        j.key("color_type").null().key("color").null().key("interlaced").null();
    }
    j.key("file_size").num((int64_t)fi.walk.file_size);
    j.key("signature_ok").boolean(fi.walk.signature_ok);
    j.key("chunks").begin_array();
    // Taken from the chunk walk and not from the decoder, so the list is there even when the image
    // could not be read.
    for (const auto &c : fi.walk.chunks) {
        j.begin_object().key("type").str(c.name).key("offset").num((int64_t)c.offset);
        j.key("length").num(c.length).key("crc_ok").boolean(c.crc_ok);
        j.key("complete").boolean(c.complete).end_object();
    }
    j.end_array();
    j.key("trailing_bytes").num((int64_t)fi.walk.trailing_bytes);
    j.key("gamma");
    // A derived gamma is null here, as JSON reports only what the file holds; the text report
    // prints it with a note. Chromaticities are treated the same way.
    if (m.has_gamma && !fi.gamma_derived) j.num(m.gamma); else j.null();
    j.key("chromaticities");
    if (m.has_chrm && !fi.chrm_derived) {
        // The names follow the order of the chrm array: x and y of white, red, green and blue, as
        // the text report also reads it.
        static const char *names[8] = {"white_x", "white_y", "red_x",  "red_y",
                                       "green_x", "green_y", "blue_x", "blue_y"};
        j.begin_object();
        for (int i = 0; i < 8; ++i) j.key(names[i]).num(m.chrm[i]);
        j.end_object();
    } else {
        j.null();
    }
    j.key("srgb_intent");
    if (m.has_srgb) j.num(m.srgb_intent); else j.null();
    j.key("iccp");
    if (m.has_iccp) j.begin_object().key("name").str(m.iccp_name).key("size").num(m.iccp_size).end_object();
    else j.null();
    colour_volume_json(j, m);
    j.key("text").begin_array();
    for (const auto &t : m.text) {
        j.begin_object().key("chunk").str(t.chunk).key("key").str(t.key).key("text").str(t.text);
        j.key("compressed").boolean(t.compressed).key("after_image").boolean(t.after_image);
        // Only iTXt has these two members. For the other kinds the keys are missing and not null.
        if (t.chunk == "iTXt") j.key("language").str(t.language).key("translated_key").str(t.translated_key);
        j.end_object();
    }
    j.end_array();
    j.key("time");
    if (m.has_time) j.str(time_text(m.time)); else j.null();
    j.key("physical");
    if (m.has_phys)
        j.begin_object().key("x").num(m.phys_x).key("y").num(m.phys_y).key("unit").str(phys_unit_name(m.phys_unit)).end_object();
    else j.null();
    j.key("offset");
    if (m.has_offset)
        j.begin_object().key("x").num((int64_t)m.offset_x).key("y").num((int64_t)m.offset_y).key("unit").str(offset_unit_name(m.offset_unit)).end_object();
    else j.null();
    j.key("significant_bits");
    // `sbit` is a pointer and is followed only when has_sbit is set; print_text keeps the same
    // rule.
    if (m.has_sbit) sbit_json(j, *m.sbit, d.color_type); else j.null();
    j.key("transparency");
    if (m.has_trns) {
        // tRNS comes in two forms: for a palette image a list of alpha values, of which the count
        // is given, and otherwise one colour that is transparent.
        if (d.color_type == PNG_COLOR_TYPE_PALETTE)
            j.begin_object().key("entries").num(m.trns_count).end_object();
        else
            color_value_json(j, m.trns_color, d.color_type);
    } else {
        j.null();
    }
    j.key("background");
    if (m.has_background) color_value_json(j, m.background, d.color_type); else j.null();
    j.key("palette_entries");
    if (m.palette_entries > 0) j.num(m.palette_entries); else j.null();
    j.key("histogram_entries");
    if (m.has_hist) j.num(m.hist_entries); else j.null();
    j.key("suggested_palettes").begin_array();
    for (const auto &s : m.splt)
        j.begin_object().key("name").str(s.name).key("depth").num(s.depth).key("entries").num(s.entries).end_object();
    j.end_array();
    j.key("warnings").begin_array();
    // Decoder, metadata and animation warnings end up in one list without a mark of where they
    // came from.
    for (const auto &w : d.warnings) j.str(w);
    for (const auto &w : m.warnings) j.str(w);
    for (const auto &w : fi.animation.warnings) j.str(w);
    j.end_array();
    if (fi.animation.present) animation_json(j, fi.animation);
    if (fi.detail.examined) image_data_json(j, fi.detail, m);
    j.end_object();
    // The newline after each object lets a reader of several files take the output object by
    // object.
    std::printf("%s\n", j.text().c_str());
}

void print_text(const FileInfo &fi) {
    const ReadResult &d = fi.dec;
    const Metadata &m = fi.meta;
    // Nothing else is known about a file that did not open, so this is its only line.
    if (!fi.open_error.empty()) {
        std::printf("%s: error: %s\n", fi.name.c_str(), fi.open_error.c_str());
        return;
    }
    if (d.header_read)
        std::printf("%s: %ux%u, %d-bit %s, %s, %llu bytes\n", fi.name.c_str(), d.width, d.height,
                    d.bit_depth, color_name(d.color_type),
                    d.interlace ? "interlaced" : "not interlaced",
                    (unsigned long long)fi.walk.file_size);
    else
        std::printf("%s: %llu bytes%s\n", fi.name.c_str(), (unsigned long long)fi.walk.file_size,
                    fi.walk.signature_ok ? "" : ", no PNG signature");
    // Completeness is tested before the CRC: a chunk cut short is called truncated, since its
    // checksum cannot be judged.
    for (const auto &c : fi.walk.chunks)
        std::printf("  chunk %-4s at %8llu  length %10u  %s\n", c.name.c_str(),
                    (unsigned long long)c.offset, c.length,
                    !c.complete ? "truncated" : c.crc_ok ? "crc ok" : "CRC BAD");
    // Shown only when the signature is right; otherwise the missing signature is the main news.
    if (!fi.walk.problem.empty() && fi.walk.signature_ok)
        std::printf("  layout: %s\n", fi.walk.problem.c_str());
    if (fi.walk.trailing_bytes > 0)
        std::printf("  %llu bytes after IEND\n", (unsigned long long)fi.walk.trailing_bytes);
    static const char derived[] = " (derived, not in the file)";
    // Five decimals match the units of 1/100000 in which PNG stores gamma and chromaticities, so
    // no stored digit is lost.
    if (m.has_gamma) std::printf("  gamma %.5f%s\n", m.gamma, fi.gamma_derived ? derived : "");
    if (m.has_chrm)
        std::printf("  chromaticities white %.5f,%.5f red %.5f,%.5f green %.5f,%.5f blue %.5f,%.5f%s\n",
                    m.chrm[0], m.chrm[1], m.chrm[2], m.chrm[3], m.chrm[4], m.chrm[5], m.chrm[6], m.chrm[7],
                    fi.chrm_derived ? derived : "");
    if (m.has_srgb) std::printf("  sRGB intent %d (%s)\n", m.srgb_intent, srgb_intent_name(m.srgb_intent));
    if (m.has_iccp) std::printf("  ICC profile \"%s\", %u bytes\n", m.iccp_name.c_str(), m.iccp_size);
    colour_volume_lines(m);
    for (const auto &t : m.text) {
        // A copy, so that language and translated keyword can be added for display: key "Title"
        // with "de" and "Titel" reads "Title [de] (Titel)".
        std::string key = t.key;
        if (!t.language.empty()) key += " [" + t.language + "]";
        if (!t.translated_key.empty()) key += " (" + t.translated_key + ")";
        std::printf("  text%s%s%s %s: %s\n", t.chunk == "iTXt" ? " (international)" : "",
                    t.compressed ? " (compressed)" : "", t.after_image ? " (after image)" : "",
                    key.c_str(), indent_continuation(t.text).c_str());
    }
    if (m.has_time) std::printf("  time %s\n", time_text(m.time).c_str());
    if (m.has_phys)
        std::printf("  physical size %u x %u pixels per %s\n", m.phys_x, m.phys_y,
                    m.phys_unit == 1 ? "meter" : "unit (aspect ratio only)");
    // The format adds the plural "s" to the unit name, which gives "pixels" or "micrometers".
    if (m.has_offset)
        std::printf("  offset %d, %d %ss\n", m.offset_x, m.offset_y, offset_unit_name(m.offset_unit));
    if (m.has_sbit) std::printf("  significant bits %s\n", sbit_text(*m.sbit, d.color_type).c_str());
    if (m.has_trns) {
        if (d.color_type == PNG_COLOR_TYPE_PALETTE)
            std::printf("  transparency for %s\n",
                        count_of((size_t)m.trns_count, "palette entry", "palette entries").c_str());
        else
            std::printf("  transparent colour %s\n", color_value_text(m.trns_color, d.color_type).c_str());
    }
    if (m.has_background)
        std::printf("  background %s\n", color_value_text(m.background, d.color_type).c_str());
    if (m.palette_entries > 0)
        std::printf("  palette %s\n", count_of((size_t)m.palette_entries, "entry", "entries").c_str());
    if (m.has_hist) std::printf("  histogram %s\n", count_of((size_t)m.hist_entries, "entry", "entries").c_str());
    for (const auto &s : m.splt)
        std::printf("  suggested palette \"%s\", %d-bit, %s\n", s.name.c_str(), s.depth,
                    count_of((size_t)s.entries, "entry", "entries").c_str());
    if (fi.detail.examined) image_data_text(fi.detail, m);
    if (fi.animation.present) animation_text(fi.animation);
    for (const auto &w : d.warnings) std::printf("  warning: %s\n", w.c_str());
    for (const auto &w : fi.animation.warnings) std::printf("  warning: %s\n", w.c_str());
    for (const auto &w : m.warnings) std::printf("  warning: %s\n", w.c_str());
    // The last line always gives the outcome. Open errors returned earlier, so only the decoder's
    // own message is left to print.
    if (fi.decoded)
        std::printf("  decoded ok\n");
    else
        std::printf("  error: %s\n", d.error.c_str());
}

}  // namespace

int cmd_info(int argc, char **argv) {
    std::vector<OptionSpec> specs = {{"json", 0, false}, {"quiet", 'q', false}, {"verbose", 'v', false}};
    for (const auto &s : batch_option_specs()) specs.push_back(s);
    ParsedArgs args;
    std::string error;
    if (!parse_args(argc, argv, 2, specs, args, error)) return usage_error("info", error);
    std::vector<std::string> names;
    if (!batch_inputs(args, names, error)) return usage_error("info", error);
    // A --files-from list that turns out empty is not an error: the loop below has nothing to do
    // and the status stays kExitOk.
    if (names.empty() && !args.has("files-from")) return usage_error("info", "no file named");
    bool json = args.has("json"), quiet = args.has("quiet"), verbose = args.has("verbose");
    int status = kExitOk;
    // File progress needs at least two files. With several, the row progress inside each file is
    // switched off in the inspect call, so that only one display runs.
    Progress files(quiet || names.size() < 2, "files", names.size());
    size_t done = 0;
    for (const auto &name : names) {
        // Made anew for each file, so that no warnings or metadata carry over from the one before.
        FileInfo fi;
        inspect(name, quiet || names.size() > 1, verbose, fi);
        files.finish();
        if (json) print_json(fi); else print_text(fi);
        // A failed file sets the exit status but does not end the loop, and a later good file does
        // not reset it.
        if (!fi.decoded) {
            status = kExitFailed;
            // In JSON the error is already a member of the object, so it is reported separately
            // only for text output.
            if (!json) report_failure(name, error_of(fi));
        }
        // Flushed after each file, because stdout is usually buffered in blocks when piped and a
        // reader would otherwise wait for reports already finished.
        std::fflush(stdout);
        files.update(++done);
    }
    return status;
}

}  // namespace lumora_tool
