// lumora encode: a PAM, PPM or PGM image to PNG in its own layout, with
// the deflate, filter, interlace, text and colour-space options.
#include "tools/lumora/args.h"
#include "image/lumora/image.h"
#include "tools/lumora/colour_volume.h"
#include "tools/lumora/files.h"
#include "tools/lumora/limits.h"
#include "tools/lumora/pnm.h"
#include "tools/lumora/progress.h"
#include "tools/lumora/text_chunks.h"
#include "tools/lumora/tool.h"
#include "tools/lumora/write_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace lumora_tool {

namespace {

// Text values longer than this are stored compressed (zTXt, or a
// compressed iTXt).
constexpr size_t kCompressTextAbove = 1024;

// The chunk data of the file, for the layer's metadata: the strings the
// text entries point into live here.
struct EncodeChunks {
    struct Text {
        // Both strings are held as they go into the chunk: the key in Latin-1, the value in
        // Latin-1 for tEXt and zTXt but in UTF-8 for iTXt.
        std::string key, value;
        lumora_text_kind kind;
        bool compressed;
    };
    std::vector<Text> text;
    bool gamma = false;
    double gamma_value = 0;
    bool srgb = false;
    bool cicp = false;
    lumora_cicp cicp_value{};
};

// The metadata of `c`; `entries` holds the text records it points to.
lumora_metadata metadata_of(const EncodeChunks &c, std::vector<lumora_text> &entries) {
    lumora_metadata m;
    // Zeroing turns every has_ flag off, so whatever is not set below counts as absent.
    std::memset(&m, 0, sizeof m);
    static const char kEmpty[] = "";
    for (const auto &t : c.text) {
        lumora_text e;
        std::memset(&e, 0, sizeof e);
        e.kind = t.kind;
        // The record borrows the strings of `c`, so `c` must stay alive and its text list
        // unchanged until the encode call has returned.
        e.key = const_cast<char *>(t.key.c_str());
        e.text = const_cast<char *>(t.value.c_str());
        e.text_length = t.value.size();
        e.compressed = t.compressed;
        // Only iTXt has a language and a translated keyword; both are given as empty strings,
        // while the other kinds keep the null pointers from the memset.
        if (t.kind == LUMORA_TEXT_ITXT) e.language = e.translated_key = const_cast<char *>(kEmpty);
        entries.push_back(e);
    }
    // Taken after the loop because push_back can move the array. The caller must not add to
    // `entries` while the metadata is in use.
    m.text = entries.data();
    m.text_count = entries.size();
    if (c.srgb) {
        // sRGB with the gAMA and cHRM values that stand for it.
        static const int32_t kSrgbChromaticities[8] = {31270, 32900, 64000, 33000,
                                                       30000, 60000, 15000, 6000};
        m.has_srgb = 1;
        m.srgb_intent = 0;
        m.has_gamma = 1;
        // PNG stores gamma and chromaticities as integers in units of 1/100000: 45455 is 0.45455,
        // and the white point 31270, 32900 is 0.3127, 0.3290.
        m.gamma = 45455;
        m.has_chromaticities = 1;
        std::memcpy(m.chromaticities, kSrgbChromaticities, sizeof kSrgbChromaticities);
    }
    if (c.gamma) {
        m.has_gamma = 1;
        // The added half makes the cast round to nearest: 0.45455 gives 45455. The range
        // cmd_encode passes for --gamma, 0.00001 to 20000, keeps the result between 1 and
        // 2000000000, so it is never zero and fits an int32_t.
        m.gamma = (int32_t)(c.gamma_value * 100000.0 + 0.5);
    }
    if (c.cicp) {
        m.has_cicp = 1;
        m.cicp = c.cicp_value;
    }
    return m;
}

// One --text KEY=VALUE (UTF-8, as typed): Latin-1 text goes to tEXt or
// zTXt, anything else to iTXt.  The keyword must be Latin-1 in any case.
bool add_text(const std::string &arg, EncodeChunks &chunks, std::string &error) {
    // The first '=' ends the keyword and later ones belong to the value: "Title=a=b" has the key
    // "Title" and the value "a=b".
    size_t eq = arg.find('=');
    if (eq == std::string::npos) {
        error = "--text needs KEY=VALUE";
        return false;
    }
    std::string key, value = arg.substr(eq + 1), latin1, why;
    if (!utf8_to_latin1(arg.substr(0, eq), key)) {
        error = "--text keyword '" + arg.substr(0, eq) + "' is not Latin-1 text";
        return false;
    }
    if (!keyword_ok(key, why)) {
        error = "--text keyword '" + arg.substr(0, eq) + "': " + why;
        return false;
    }
    // Checked before the Latin-1 attempt below, so that a failure there means characters outside
    // Latin-1 and not malformed bytes.
    if (!valid_utf8(value)) {
        error = "--text value for '" + arg.substr(0, eq) + "' is not UTF-8";
        return false;
    }
    // The size is that of the UTF-8 bytes as typed, before conversion: 600 two-byte characters
    // count as 1200 and are compressed, though they take only 600 bytes in Latin-1.
    bool compressed = value.size() > kCompressTextAbove;
    // For Latin-1 text the kind alone says whether it is compressed, so the flag stays false; an
    // iTXt entry has one kind for both cases and needs the flag.
    if (utf8_to_latin1(value, latin1))
        chunks.text.push_back({key, latin1, compressed ? LUMORA_TEXT_ZTXT : LUMORA_TEXT_TEXT, false});
    else
        chunks.text.push_back({key, value, LUMORA_TEXT_ITXT, compressed});
    return true;
}

// The input image at the PNG depth, read whole for the layer.
struct PnmRows {
    // Borrowed: the caller opens and closes the stream, and nothing reads from it once read_image
    // has returned.
    FILE *fp;
    PnmHeader header;
    int png_depth = 8;
    // One row of width times samples per pixel. Its size drives the loop in convert_row and the
    // row size below, so it must be set before either is used.
    std::vector<uint16_t> samples;
    std::vector<unsigned char> raw;
    // The rows one after another without padding, in the form convert_row writes them.
    std::vector<unsigned char> image;
    // A sample of fewer than 8 bits still takes a whole byte here. A row of 10 RGBA pixels has 40
    // samples: 40 bytes at depth 8, 80 at depth 16.
    size_t png_row_bytes() const { return samples.size() * (png_depth == 16 ? 2 : 1); }
};

// The next input row at the PNG depth.  A maxval that is not 2^depth - 1
// is scaled exactly, v * (2^depth - 1) / maxval rounded to nearest: distinct
// values stay distinct, so nothing is lost.
bool convert_row(PnmRows &r, unsigned char *out) {
    if (!pnm_read_samples(r.fp, r.header, r.samples.data(), r.raw)) return false;
    // The arithmetic is in 64 bits because 2 * 65535 * 65535 no longer fits in 32.
    uint64_t top = (1u << r.png_depth) - 1, maxval = r.header.maxval;
    bool scale = top != maxval;
    for (size_t i = 0; i < r.samples.size(); ++i) {
        uint64_t v = r.samples[i];
        // Adding maxval before dividing by twice maxval rounds to nearest. With maxval 100 at
        // depth 8, the sample 50 gives (25500 + 100) / 200 = 128, and 100 gives 255.
        if (scale) v = (2 * v * top + maxval) / (2 * maxval);
        if (r.png_depth == 16) {
            // High byte first, the order PNG uses for 16-bit samples.
            out[2 * i] = (unsigned char)(v >> 8);
            out[2 * i + 1] = (unsigned char)v;
        } else {
            out[i] = (unsigned char)v;
        }
    }
    return true;
}

// The output stream, for the layer's write callback: the errno of a
// refused write is kept for the message.
struct Destination {
    FILE *fp;
    uint64_t written;
    int write_errno;
};

// Returns 0 to go on and nonzero to stop the encoder; cmd_encode then turns the LUMORA_IO status
// into a message.
int write_out(void *user, const void *data, size_t size) {
    Destination *d = static_cast<Destination *>(user);
    if (std::fwrite(data, 1, size, d->fp) != size) {
        // Saved at once, since later calls can change errno. EIO stands in when fwrite failed
        // without setting it, so the message never reports error 0.
        d->write_errno = errno != 0 ? errno : EIO;
        return 1;
    }
    // The count is still 0 here, so the pause comes once the first block has been handed to fwrite
    // and not before it.
    if (d->written == 0) test_pause("writing");
    d->written += size;
    return 0;
}

struct EncodeLayout {
    uint32_t width = 0, height = 0;
    int bit_depth = 8, color_type = 0;
};

// The smallest PNG depth whose range holds the maxval: gray 1, 2, 4, 8 or
// 16 bits, the other layouts 8 or 16.
void layout_of(const PnmHeader &h, EncodeLayout &l) {
    // Indexed by samples per pixel, 1 to 4; entry 0 only fills the gap, as no image has zero
    // samples.
    static const int types[] = {0, LUMORA_COLOR_GRAY, LUMORA_COLOR_GRAY_ALPHA, LUMORA_COLOR_RGB,
                                LUMORA_COLOR_RGBA};
    l.width = h.width;
    l.height = h.height;
    l.color_type = types[h.depth];
    static const int gray_depths[] = {1, 2, 4, 8, 16}, other_depths[] = {8, 16};
    const int *depths = h.depth == 1 ? gray_depths : other_depths;
    int count = h.depth == 1 ? 5 : 2;
    l.bit_depth = 16;
    // Depths are tried from the smallest up and the first that fits wins. Gray with maxval 5 fails
    // at 1 and 2 bits (1 and 3) and takes 4 bits (15), so convert_row later maps 5 to 15; RGB with
    // the same maxval takes 8 bits.
    for (int i = 0; i < count; ++i)
        if (h.maxval <= (1u << depths[i]) - 1) {
            l.bit_depth = depths[i];
            break;
        }
}

// Reads the whole image at `fp` at its PNG depth into rows.image; a
// failure leaves its reason in `failure`.
void read_image(FILE *fp, const MemoryLimits &limits, bool quiet, PnmRows &rows, EncodeLayout &layout,
                std::string &failure) {
    std::string error;
    rows.fp = fp;
    // The order matters: header, then limits, then allocation, so that a huge size in the header
    // is refused before memory is asked for it. The limit check counts two bytes per sample
    // whatever the depth: a 1000 by 1000 RGB image counts as 6000000 bytes even if it needs only
    // half.
    if (!pnm_read_header(fp, rows.header, error)) {
        failure = error;
    } else if (!within_limits(rows.header.width, rows.header.height,
                              saturating_mul(saturating_mul(rows.header.width, rows.header.depth * 2u),
                                             rows.header.height),
                              limits, failure)) {
    } else {
        layout_of(rows.header, layout);
        // png_row_bytes depends on both the depth and the size of `samples`, so the two are set
        // before the image is sized.
        rows.png_depth = layout.bit_depth;
        rows.samples.resize((size_t)rows.header.width * rows.header.depth);
        rows.image.resize(rows.png_row_bytes() * rows.header.height);
        Progress progress(quiet || !large_image(layout.width, layout.height), "rows", layout.height);
        // The first bad row sets `failure` and ends the loop; rows already converted stay in the
        // image, but callers do not encode it.
        for (uint32_t y = 0; failure.empty() && y < rows.header.height; ++y) {
            if (!convert_row(rows, rows.image.data() + (size_t)y * rows.png_row_bytes()))
                failure = "the image data ends early or holds a sample above maxval";
            progress.update(y + 1);
        }
    }
}

// The pixels of a read image, for the layer.
lumora_pixels pixels_of(const PnmRows &rows, const EncodeLayout &layout) {
    lumora_pixels px;
    std::memset(&px, 0, sizeof px);
    // Points into `rows`, which must outlive the returned value and keep its image unchanged.
    px.data = rows.image.data();
    px.width = layout.width;
    px.height = layout.height;
    px.stride = rows.png_row_bytes();
    px.format = LUMORA_FORMAT_NATIVE;
    px.bit_depth = layout.bit_depth;
    px.color_type = layout.color_type;
    // Tells the layer that samples below 8 bits come one to a byte, as convert_row leaves them.
    px.unpacked = 1;
    return px;
}

void note_warning(void *user, const char *message) {
    // `user` is the vector set as warning_user. The text is copied into a string, so the message
    // need not outlive the call.
    static_cast<std::vector<std::string> *>(user)->emplace_back(message);
}

// Several inputs (or --delay): an animation of one frame per input, each
// shown for its delay.
int encode_animation(const ParsedArgs &args, const MemoryLimits &limits,
                     lumora_encode_options &settings, const std::string &out_name) {
    std::string error;
    const size_t count = args.operands.size();
    std::vector<uint32_t> delays;
    const std::string list = args.has("delay") ? args.value("delay") : "100";
    // The `<=` lets a trailing comma or an empty list produce an empty item, which goes to
    // parse_double like any other instead of being skipped. "40,60" gives "40", moves to index 3,
    // then gives "60" and stops.
    for (size_t at = 0; at <= list.size();) {
        const size_t comma = list.find(',', at);
        const std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        double ms = 0;
        // The comparison refuses fractions: 40.5 becomes 40 in the cast and no longer matches. The
        // cast comes after the range check because a double outside the uint32_t range has no
        // defined conversion.
        if (!parse_double(item, 0, 4294967295.0, ms) || ms != (double)(uint32_t)ms)
            return usage_error("encode", "--delay takes milliseconds, MS or MS,MS,... one per input");
        delays.push_back((uint32_t)ms);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    if (delays.size() != 1 && delays.size() != count)
        return usage_error("encode", "--delay takes one delay for all inputs or one per input");
    double plays = 0;
    if (args.has("plays") && (!parse_double(args.value("plays"), 0, 2147483647.0, plays) ||
                              plays != (double)(uint32_t)plays))
        return usage_error("encode", "--plays takes a count (0: forever)");
    // These options are refused instead of being dropped without a word, since this path sets no
    // metadata.
    if (args.has("text") || args.has("gamma") || args.has("srgb") || args.has("cicp"))
        return usage_error("encode", "--text, --gamma, --srgb and --cicp are for one image");
    if (settings.lossless_reduce) return usage_error("encode", "--reduce is for one image");
    if (!output_possible(out_name, error)) {
        report_failure(out_name, error);
        return kExitFailed;
    }
    // Three parallel arrays with one slot per input. All images stay in memory together, because
    // each canvas points at its pixels until the encode call is done.
    std::vector<PnmRows> images(count);
    std::vector<EncodeLayout> layouts(count);
    std::vector<lumora_canvas> canvases(count);
    for (size_t i = 0; i < count; ++i) {
        const std::string &name = args.operands[i];
        FILE *fp = open_input(name, error);
        if (fp == nullptr) {
            report_failure(name, "cannot open: " + error);
            return kExitFailed;
        }
        std::string failure;
        read_image(fp, limits, args.has("quiet"), images[i], layouts[i], failure);
        close_input(fp);
        // Compared after layout_of, so it is the PNG depth that must agree and not the maxval:
        // gray inputs with maxval 200 and 255 are both 8-bit and go together, while 15 and 255 do
        // not.
        if (failure.empty() && i > 0 &&
            (layouts[i].width != layouts[0].width || layouts[i].height != layouts[0].height ||
             layouts[i].bit_depth != layouts[0].bit_depth || layouts[i].color_type != layouts[0].color_type))
            failure = "every input must have the first one's size, depth and samples per pixel";
        if (!failure.empty()) return report_single_failure("encode", name, failure, kExitOk);
        std::memset(&canvases[i], 0, sizeof canvases[i]);
        canvases[i].pixels = pixels_of(images[i], layouts[i]);
        canvases[i].delay_ms = delays.size() == 1 ? delays[0] : delays[i];
    }
    std::vector<std::string> warnings;
    lumora_error e;
    std::memset(&e, 0, sizeof e);
    e.warning_user = &warnings;
    e.on_warning = note_warning;
    unsigned char *png = nullptr;
    size_t size = 0;
    const lumora_status st =
        lumora_encode_animation(canvases.data(), count, (uint32_t)plays, &settings, &png, &size, &e);
    report_warnings(args.operands[0], warnings);
    // From here each step runs only while `failure` is empty, so the first reason is the one
    // reported. The output is opened only after the whole PNG exists in memory.
    std::string failure = st == LUMORA_OK ? "" : e.message;
    OutputFile out;
    if (failure.empty() && !output_open(out, out_name, error)) failure = error;
    if (failure.empty() && std::fwrite(png, 1, size, out.fp) != size) failure = write_failure(out_name);
    if (failure.empty() && !output_commit(out, error)) failure = error;
    // Released before the failure check, so that both ways out give the buffer back.
    lumora_free(nullptr, png);
    if (!failure.empty()) {
        output_abort(out);
        return report_single_failure("encode", out_name, failure, kExitOk);
    }
    return kExitOk;
}

}  // namespace

int cmd_encode(int argc, char **argv) {
    std::vector<OptionSpec> specs = {{"output", 'o', true}, {"text", 0, true}, {"gamma", 0, true},
                                     {"srgb", 0, false},    {"quiet", 'q', false},
                                     {"delay", 0, true},    {"plays", 0, true},
                                     {"cicp", 0, true}};
    for (const auto &s : write_option_specs()) specs.push_back(s);
    for (const auto &s : limit_option_specs()) specs.push_back(s);
    specs.push_back(effort_option_spec());
    ParsedArgs args;
    std::string error;
    if (!parse_args(argc, argv, 2, specs, args, error)) return usage_error("encode", error);
    MemoryLimits limits;
    if (!read_limit_options(args, limits, error)) return usage_error("encode", error);
    if (args.operands.empty()) return usage_error("encode", "no input named");
    if (!args.has("output")) return usage_error("encode", "no output named (-o OUT.png)");
    lumora_encode_options settings;
    lumora_encode_options_init(&settings);
    settings.threads = 0;  // one deflate thread per core
    bool filter_given, strategy_given;
    if (!read_write_options(args, settings, filter_given, strategy_given, error) ||
        !read_effort_option(args, settings, error))
        return usage_error("encode", error);
    // One input with --delay or --plays also goes this way and becomes an animation of one frame.
    if (args.operands.size() > 1 || args.has("delay") || args.has("plays"))
        return encode_animation(args, limits, settings, args.value("output"));
    EncodeChunks chunks;
    for (const auto &t : args.values("text"))
        if (!add_text(t, chunks, error)) return usage_error("encode", error);
    if (args.has("gamma")) {
        if (!parse_double(args.value("gamma"), 0.00001, 20000.0, chunks.gamma_value))
            return usage_error("encode", "--gamma needs a file gamma such as 0.45455");
        chunks.gamma = true;
    }
    chunks.srgb = args.has("srgb");
    if (args.has("cicp")) {
        if (!parse_cicp(args.value("cicp"), chunks.cicp_value, error)) return usage_error("encode", error);
        chunks.cicp = true;
    }
    // Both together would clash in metadata_of, where the --gamma value is written after the sRGB
    // one and would replace it.
    if (chunks.srgb && chunks.gamma) return usage_error("encode", "--srgb sets the gamma itself; drop --gamma");
    std::string in_name = args.operands[0], out_name = args.value("output");
    // Asked before the input is opened, so that an output that cannot work is reported without
    // reading the image first.
    if (!output_possible(out_name, error)) {
        report_failure(out_name, error);
        return kExitFailed;
    }

    FILE *fp = open_input(in_name, error);
    if (fp == nullptr) {
        report_failure(in_name, "cannot open: " + error);
        return kExitFailed;
    }
    PnmRows rows;
    EncodeLayout layout;
    int status = kExitOk;
    std::string failure;
    read_image(fp, limits, args.has("quiet"), rows, layout, failure);
    OutputFile out;
    // Opened only once the input has been read in full; a bad input leaves the output alone.
    if (failure.empty() && !output_open(out, out_name, error)) failure = error;
    if (failure.empty()) {
        lumora_pixels px = pixels_of(rows, layout);
        std::vector<lumora_text> entries;
        lumora_metadata meta = metadata_of(chunks, entries);
        // `meta`, `entries` and the pixels live only in this block, so the settings must not be
        // used for encoding after it.
        settings.metadata = &meta;
        std::vector<std::string> warnings;
        lumora_error e;
        std::memset(&e, 0, sizeof e);
        e.warning_user = &warnings;
        e.on_warning = note_warning;
        Destination dest{out.fp, 0, 0};
        // Unlike the animation path, the PNG goes to the output in pieces through write_out, so
        // part of it may be written when a failure comes.
        lumora_status st = lumora_encode_callback(&px, &settings, write_out, &dest, &e);
        report_warnings(in_name, warnings);
        if (st == LUMORA_IO) {
            // errno is put back from the saved value for write_failure, because the encoder and
            // the warning report have run since the write was refused.
            errno = dest.write_errno != 0 ? dest.write_errno : EIO;
            failure = write_failure(out_name);
        } else if (st != LUMORA_OK) {
            failure = e.message;
        } else if (!output_commit(out, error)) {
            failure = error;
        }
    }
    // Every failure after the input was opened ends here, whether or not the output was opened,
    // and what was written is dropped instead of committed.
    if (!failure.empty()) {
        output_abort(out);
        status = report_single_failure("encode", in_name, failure, status);
    }
    close_input(fp);
    return status;
}

}  // namespace lumora_tool
