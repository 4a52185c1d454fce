// lumora encode: a PAM, PPM or PGM image to PNG in its own layout, with
// the deflate, filter, interlace, text and colour-space options.
#include "tools/lumora/args.h"
#include "tools/lumora/encoder.h"
#include "tools/lumora/files.h"
#include "tools/lumora/limits.h"
#include "tools/lumora/pnm.h"
#include "tools/lumora/progress.h"
#include "tools/lumora/tool.h"
#include "tools/lumora/write_options.h"

#include <cstdlib>
#include <cstring>

namespace lumora_tool {

namespace {

// Text values longer than this are stored compressed (zTXt).
constexpr size_t kCompressTextAbove = 1024;

struct EncodeChunks {
    std::vector<png_text_entry> text;  // key and text point into `strings`
    std::vector<std::string> strings;
    bool gamma = false;
    double gamma_value = 0;
    bool srgb = false;
};

void set_chunks(png_struct *ctx, png_info *info, void *user) {
    EncodeChunks *c = static_cast<EncodeChunks *>(user);
    if (c->srgb) png_set_sRGB_gAMA_and_cHRM(ctx, info, 0);
    if (c->gamma) png_set_gAMA(ctx, info, c->gamma_value);
    if (!c->text.empty()) png_set_text(ctx, info, c->text.data(), (int)c->text.size());
}

// Rows straight from the input stream (each asked for once), or from the
// whole image read beforehand (interlaced output asks once per pass).
struct PnmRows {
    FILE *fp;
    PnmHeader header;
    std::vector<unsigned char> row;
    std::vector<unsigned char> image;
    bool whole = false;
};

const unsigned char *next_row(void *user, uint32_t y) {
    PnmRows *r = static_cast<PnmRows *>(user);
    if (r->whole) return r->image.data() + (size_t)y * r->header.row_bytes();
    return pnm_read_row(r->fp, r->header, r->row.data()) ? r->row.data() : nullptr;
}

bool layout_of(const PnmHeader &h, EncodeLayout &l, std::string &error) {
    static const int types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    l.width = h.width;
    l.height = h.height;
    l.color_type = types[h.depth];
    switch (h.maxval) {
        case 255: l.bit_depth = 8; return true;
        case 65535: l.bit_depth = 16; return true;
        case 1: case 3: case 15:
            if (h.depth == 1) {
                l.bit_depth = h.maxval == 1 ? 1 : h.maxval == 3 ? 2 : 4;
                return true;
            }
            break;
        default: break;
    }
    error = "maxval " + std::to_string(h.maxval) + " with " + std::to_string(h.depth) +
            " samples per pixel has no PNG layout (use 255 or 65535, or 1, 3, 15 for gray)";
    return false;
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
    for (const auto &t : args.values("text")) {
        size_t eq = t.find('=');
        if (eq == std::string::npos || eq == 0 || eq > 79)
            return usage_error("encode", "--text needs KEY=VALUE with a key of 1 to 79 characters");
        chunks.strings.push_back(t.substr(0, eq));
        chunks.strings.push_back(t.substr(eq + 1));
    }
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
    if (out_name != "-" && !folder_writable(out_name, error)) return usage_error("encode", error);

    FILE *fp = open_input(in_name, error);
    if (fp == nullptr) return usage_error("encode", "cannot open '" + in_name + "': " + error);
    PnmRows rows;
    rows.fp = fp;
    EncodeLayout layout;
    int status = kExitOk;
    std::string failure;
    if (!pnm_read_header(fp, rows.header, error) || !layout_of(rows.header, layout, error)) {
        failure = error;
    } else if (!within_limits(rows.header.width, rows.header.height,
                              saturating_mul(rows.header.row_bytes(), rows.header.height), limits,
                              failure)) {
    } else {
        rows.row.resize(rows.header.row_bytes());
        if (settings.interlace) {
            rows.whole = true;
            rows.image.resize(rows.header.row_bytes() * rows.header.height);
            if (std::fread(rows.image.data(), 1, rows.image.size(), fp) != rows.image.size())
                failure = "the image data ends early";
        }
    }
    OutputFile out;
    if (failure.empty() && !output_open(out, out_name, error)) {
        failure = error;
        status = kExitUsage;
    }
    if (failure.empty()) {
        Progress progress(args.has("quiet") || !large_image(layout.width, layout.height), "rows",
                          (uint64_t)layout.height * (settings.interlace ? 2 : 1));
        RowSource source;
        source.row = next_row;
        source.user = &rows;
        source.row_error = "the image data ends early";
        ChunkSource cs;
        cs.before = set_chunks;
        cs.user = &chunks;
        EncodeOutput eo;
        eo.fp = out.fp;
        EncodeResult r = encode_png(layout, settings, cs, source, eo, &progress);
        progress.finish();
        report_warnings(in_name, r.warnings);
        if (!r.ok) failure = r.error;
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
