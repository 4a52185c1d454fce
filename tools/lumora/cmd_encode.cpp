// lumora encode: a PAM, PPM or PGM image to PNG in its own layout, with
// the deflate, filter, interlace, text and colour-space options.
#include "tools/lumora/args.h"
#include "tools/lumora/encoder.h"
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

struct EncodeChunks {
    std::vector<png_text_entry> text;  // key and text point into `strings`
    std::vector<std::string> strings;
    // iTXt chunks, built here: the library writes them as unknown chunks.
    std::vector<std::vector<unsigned char>> itxt;
    bool gamma = false;
    double gamma_value = 0;
    bool srgb = false;
};

void set_chunks(png_struct *ctx, png_info *info, void *user) {
    EncodeChunks *c = static_cast<EncodeChunks *>(user);
    if (c->srgb) png_set_sRGB_gAMA_and_cHRM(ctx, info, 0);
    if (c->gamma) png_set_gAMA(ctx, info, c->gamma_value);
    if (!c->text.empty()) png_set_text(ctx, info, c->text.data(), (int)c->text.size());
    if (c->itxt.empty()) return;
    png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_ALWAYS, nullptr, 0);
    for (auto &data : c->itxt) {
        png_unknown_record u;
        std::memset(&u, 0, sizeof u);
        std::memcpy(u.name, "iTXt", 5);
        u.data = data.data();
        u.size = (uint32_t)data.size();
        png_set_unknown_chunks(ctx, info, &u, 1);
        png_unknown_record *mine;
        int count = (int)png_get_unknown_chunks(ctx, info, &mine);
        // Before the image data, after any palette.
        png_set_unknown_chunk_location(ctx, info, count - 1, PNG_MODE_IHDR | PNG_MODE_PLTE);
    }
}

// One --text KEY=VALUE (UTF-8, as typed): Latin-1 text goes to tEXt or
// zTXt, anything else to iTXt.  The keyword must be Latin-1 in any case.
bool add_text(const std::string &arg, EncodeChunks &chunks, std::string &error) {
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
    if (!valid_utf8(value)) {
        error = "--text value for '" + arg.substr(0, eq) + "' is not UTF-8";
        return false;
    }
    if (utf8_to_latin1(value, latin1)) {
        chunks.strings.push_back(key);
        chunks.strings.push_back(latin1);
        return true;
    }
    InternationalText t;
    t.key = key;
    t.text = value;
    t.compressed = value.size() > kCompressTextAbove;
    chunks.itxt.push_back(build_itxt(t));
    return true;
}

// Rows from the input stream (each asked for once), rescaled to the PNG
// depth, or from the whole image converted beforehand (interlaced output
// asks once per pass).
struct PnmRows {
    FILE *fp;
    PnmHeader header;
    int png_depth = 8;
    std::vector<uint16_t> samples;
    std::vector<unsigned char> raw, row;
    std::vector<unsigned char> image;
    bool whole = false;
    size_t png_row_bytes() const { return samples.size() * (png_depth == 16 ? 2 : 1); }
};

// The next input row at the PNG depth.  A maxval that is not 2^depth - 1
// is scaled exactly, v * (2^depth - 1) / maxval rounded to nearest: distinct
// values stay distinct, so nothing is lost.
bool convert_row(PnmRows &r, unsigned char *out) {
    if (!pnm_read_samples(r.fp, r.header, r.samples.data(), r.raw)) return false;
    uint64_t top = (1u << r.png_depth) - 1, maxval = r.header.maxval;
    bool scale = top != maxval;
    for (size_t i = 0; i < r.samples.size(); ++i) {
        uint64_t v = r.samples[i];
        if (scale) v = (2 * v * top + maxval) / (2 * maxval);
        if (r.png_depth == 16) {
            out[2 * i] = (unsigned char)(v >> 8);
            out[2 * i + 1] = (unsigned char)v;
        } else {
            out[i] = (unsigned char)v;
        }
    }
    return true;
}

const unsigned char *next_row(void *user, uint32_t y) {
    PnmRows *r = static_cast<PnmRows *>(user);
    if (r->whole) return r->image.data() + (size_t)y * r->png_row_bytes();
    return convert_row(*r, r->row.data()) ? r->row.data() : nullptr;
}

// The smallest PNG depth whose range holds the maxval: gray 1, 2, 4, 8 or
// 16 bits, the other layouts 8 or 16.
void layout_of(const PnmHeader &h, EncodeLayout &l) {
    static const int types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    l.width = h.width;
    l.height = h.height;
    l.color_type = types[h.depth];
    static const int gray_depths[] = {1, 2, 4, 8, 16}, other_depths[] = {8, 16};
    const int *depths = h.depth == 1 ? gray_depths : other_depths;
    int count = h.depth == 1 ? 5 : 2;
    l.bit_depth = 16;
    for (int i = 0; i < count; ++i)
        if (h.maxval <= (1u << depths[i]) - 1) {
            l.bit_depth = depths[i];
            break;
        }
}

}  // namespace

int cmd_encode(int argc, char **argv) {
    std::vector<OptionSpec> specs = {{"output", 'o', true}, {"text", 0, true}, {"gamma", 0, true},
                                     {"srgb", 0, false},    {"quiet", 'q', false}};
    for (const auto &s : write_option_specs()) specs.push_back(s);
    for (const auto &s : limit_option_specs()) specs.push_back(s);
    ParsedArgs args;
    std::string error;
    if (!parse_args(argc, argv, 2, specs, args, error)) return usage_error("encode", error);
    MemoryLimits limits;
    if (!read_limit_options(args, limits, error)) return usage_error("encode", error);
    if (args.operands.size() != 1)
        return usage_error("encode", args.operands.empty() ? "no input named" : "one input only");
    if (!args.has("output")) return usage_error("encode", "no output named (-o OUT.png)");
    EncodeSettings settings;
    bool filter_given, strategy_given;
    if (!read_write_options(args, settings, filter_given, strategy_given, error))
        return usage_error("encode", error);
    EncodeChunks chunks;
    for (const auto &t : args.values("text"))
        if (!add_text(t, chunks, error)) return usage_error("encode", error);
    for (size_t i = 0; i < chunks.strings.size(); i += 2) {
        png_text_entry e;
        std::memset(&e, 0, sizeof e);
        e.key = const_cast<char *>(chunks.strings[i].c_str());
        e.text = const_cast<char *>(chunks.strings[i + 1].c_str());
        e.text_length = (uint32_t)chunks.strings[i + 1].size();
        e.compression = e.text_length > kCompressTextAbove ? PNG_TEXT_DEFLATE : PNG_TEXT_PLAIN;
        chunks.text.push_back(e);
    }
    if (args.has("gamma")) {
        if (!parse_double(args.value("gamma"), 0.00001, 20000.0, chunks.gamma_value))
            return usage_error("encode", "--gamma needs a file gamma such as 0.45455");
        chunks.gamma = true;
    }
    chunks.srgb = args.has("srgb");
    if (chunks.srgb && chunks.gamma) return usage_error("encode", "--srgb sets the gamma itself; drop --gamma");
    std::string in_name = args.operands[0], out_name = args.value("output");
    if (out_name != "-" && !folder_writable(out_name, error)) {
        report_failure(out_name, error);
        return kExitFailed;
    }

    FILE *fp = open_input(in_name, error);
    if (fp == nullptr) {
        report_failure(in_name, "cannot open: " + error);
        return kExitFailed;
    }
    PnmRows rows;
    rows.fp = fp;
    EncodeLayout layout;
    int status = kExitOk;
    std::string failure;
    if (!pnm_read_header(fp, rows.header, error)) {
        failure = error;
    } else if (!within_limits(rows.header.width, rows.header.height,
                              saturating_mul(saturating_mul(rows.header.width, rows.header.depth * 2u),
                                             rows.header.height),
                              limits, failure)) {
    } else {
        layout_of(rows.header, layout);
        rows.png_depth = layout.bit_depth;
        rows.samples.resize((size_t)rows.header.width * rows.header.depth);
        rows.row.resize(rows.png_row_bytes());
        if (settings.interlace) {
            rows.whole = true;
            rows.image.resize(rows.png_row_bytes() * rows.header.height);
            for (uint32_t y = 0; failure.empty() && y < rows.header.height; ++y)
                if (!convert_row(rows, rows.image.data() + (size_t)y * rows.png_row_bytes()))
                    failure = "the image data ends early or holds a sample above maxval";
        }
    }
    OutputFile out;
    if (failure.empty() && !output_open(out, out_name, error)) failure = error;
    if (failure.empty()) {
        Progress progress(args.has("quiet") || !large_image(layout.width, layout.height), "rows",
                          (uint64_t)layout.height * (settings.interlace ? 2 : 1));
        RowSource source;
        source.row = next_row;
        source.user = &rows;
        source.row_error = "the image data ends early or holds a sample above maxval";
        ChunkSource cs;
        cs.before = set_chunks;
        cs.user = &chunks;
        EncodeOutput eo;
        eo.fp = out.fp;
        EncodeResult r = encode_png(layout, settings, cs, source, eo, &progress);
        progress.finish();
        report_warnings(in_name, r.warnings);
        if (!r.ok && r.write_errno != 0) {
            errno = r.write_errno;
            failure = write_failure(out_name);
        } else if (!r.ok) {
            failure = r.error;
        }
        else if (!output_commit(out, error)) failure = error;
    }
    if (!failure.empty()) {
        output_abort(out);
        status = report_single_failure("encode", in_name, failure, status);
    }
    close_input(fp);
    return status;
}

}  // namespace lumora_tool
