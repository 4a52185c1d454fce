// lumora decode: a PNG image to PAM, PPM, PGM or raw rows, with the read
// requests the options name.
#include "tools/lumora/args.h"
#include "tools/lumora/chunks.h"
#include "tools/lumora/decode_frames.h"
#include "tools/lumora/files.h"
#include "tools/lumora/pnm.h"
#include "tools/lumora/progress.h"
#include "tools/lumora/read_png.h"
#include "tools/lumora/tool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lumora_tool {

namespace {

enum class Format { Pam, Ppm, Pgm, Raw };

// Leaves `f` unchanged for an unknown name, which format_from_extension relies on to keep its Raw
// default.
bool format_from_name(const std::string &name, Format &f) {
    if (name == "pam") f = Format::Pam;
    else if (name == "ppm") f = Format::Ppm;
    else if (name == "pgm") f = Format::Pgm;
    else if (name == "raw") f = Format::Raw;
    else return false;
    return true;
}

// The format an output name asks for: .pam, .ppm, .pgm or .raw (any
// letter case), raw rows for a name without an extension (a device, a
// pipe), PAM for standard output.  False for any other extension, which
// is refused rather than guessed (a .pbm, say, would get headerless rows).
bool format_from_extension(const std::string &path, Format &f) {
    if (path == "-") {
        f = Format::Pam;
        return true;
    }
    size_t slash = path.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    f = Format::Raw;
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot <= base) return true;
    std::string ext = path.substr(dot + 1);
    for (auto &c : ext) c = (char)std::tolower((unsigned char)c);
    return format_from_name(ext, f);
}

bool parse_color(const std::string &text, uint8_t rgb[3]) {
    // Reading text[0] is valid for an empty string, which yields a null character; the size test
    // then refuses it.
    std::string t = text[0] == '#' ? text.substr(1) : text;
    if (t.size() != 6) return false;
    // Each digit is checked first because strtoul would also accept a sign, spaces or a 0x prefix.
    // "#ff8000" gives 255, 128, 0.
    for (char c : t)
        if (!std::isxdigit((unsigned char)c)) return false;
    unsigned long v = std::strtoul(t.c_str(), nullptr, 16);
    rgb[0] = (uint8_t)(v >> 16);
    rgb[1] = (uint8_t)(v >> 8);
    rgb[2] = (uint8_t)v;
    return true;
}

// Whether a restart marker comes before the image data of the file at
// `fp` (a file that can seek; the position is put back to the start).
// Only chunk headers are read.
bool has_restart_marker(FILE *fp) {
    bool found = false;
    if (std::fseek(fp, 8, SEEK_SET) == 0) {
        unsigned char head[8];
        for (int i = 0; i < 4096 && std::fread(head, 1, 8, fp) == 8; ++i) {
            const uint32_t length = (uint32_t)head[0] << 24 | (uint32_t)head[1] << 16 |
                                    (uint32_t)head[2] << 8 | head[3];
            if (std::memcmp(head + 4, "IDAT", 4) == 0 || length > 0x7fffffffu) break;
            if (std::memcmp(head + 4, "mARK", 4) == 0) {
                found = true;
                break;
            }
            if (std::fseek(fp, (long)length + 4, SEEK_CUR) != 0) break;
        }
    }
    std::rewind(fp);
    return found;
}

// --frames or --frame N: composed canvases as PAM files.
int decode_animation(const ParsedArgs &args, const std::string &in_name, const std::string &out_name) {
    if (args.has("frames") && args.has("frame")) return usage_error("decode", "choose --frames or --frame N");
    for (const char *other : {"rgba8", "rgb8", "gray8", "native", "gamma", "background", "strip-alpha"}) {
        if (args.has(other)) {
            return usage_error("decode", std::string("--") + other + " does not go with --frames or --frame");
        }
    }
    if (args.has("format") && args.value("format") != "pam")
        return usage_error("decode", "frames are written as PAM");
    FramesRequest r;
    std::string error;
    r.input = in_name;
    r.output = out_name;
    r.sixteen = args.has("16");
    r.all = args.has("frames");
    if (!r.all) {
        double index = 0;
        if (!parse_double(args.value("frame"), 0, 2147483647.0, index) || index != (double)(uint32_t)index)
            return usage_error("decode", "--frame needs a frame number from 0");
        r.index = (uint32_t)index;
    } else if (!frame_pattern_valid(out_name, error)) {
        return usage_error("decode", error);
    }
    if (out_name == "-" && r.all) return usage_error("decode", "--frames writes files, not standard output");
    if (!read_limit_options(args, r.limits, error)) return usage_error("decode", error);
    const std::string first = r.all ? frame_file_name(out_name, 0) : out_name;
    if (!output_possible(first, error)) {
        report_failure(first, error);
        return kExitFailed;
    }
    return decode_frames(r);
}

// A 16-bit image whose governing cICP has the PQ or HLG transfer function
// (the stream is rewound).
bool pq_or_hlg_16(FILE *fp) {
    lumora_source src = lumora_source_file(fp);
    lumora_info info;
    const bool hdr = lumora_probe(&src, LUMORA_FORMAT_NATIVE, &info, nullptr) == LUMORA_OK &&
                     info.bit_depth == 16 && info.color_source == LUMORA_COLOR_CICP &&
                     (info.cicp.transfer == LUMORA_TRANSFER_PQ ||
                      info.cicp.transfer == LUMORA_TRANSFER_HLG);
    std::rewind(fp);
    return hdr;
}

}  // namespace

int cmd_decode(int argc, char **argv) {
    static const std::vector<OptionSpec> specs = {
        {"output", 'o', true},     {"rgba8", 0, false},      {"rgb8", 0, false},
        {"gray8", 0, false},       {"native", 0, false},     {"16", 0, false},
        {"8", 0, false},
        {"gamma", 0, true},        {"background", 0, true},  {"strip-alpha", 0, false},
        {"format", 0, true},       {"quiet", 'q', false},    {"max-pixels", 0, true},
        {"max-memory", 0, true},   {"frames", 0, false},     {"frame", 0, true},
        {"threads", 0, true}};
    ParsedArgs args;
    std::string error;
    if (!parse_args(argc, argv, 2, specs, args, error)) return usage_error("decode", error);
    if (args.operands.size() != 1)
        return usage_error("decode", args.operands.empty() ? "no input named" : "one input only");
    if (!args.has("output")) return usage_error("decode", "no output named (-o OUT)");
    std::string in_name = args.operands[0], out_name = args.value("output");
    if (args.has("frames") || args.has("frame")) return decode_animation(args, in_name, out_name);

    Format format = Format::Raw;
    if (args.has("format")) {
        if (!format_from_name(args.value("format"), format))
            return usage_error("decode", "--format takes pam, ppm, pgm or raw");
    } else if (!format_from_extension(out_name, format)) {
        std::string ext = out_name.substr(out_name.rfind('.'));
        return usage_error("decode", "no output format is named by the extension '" + ext +
                                         "' (.pam, .ppm, .pgm, .raw); give --format pam|ppm|pgm|raw" +
                                         (ext == ".pbm" || ext == ".PBM"
                                              ? " (PBM is not written: 1-bit images go to PGM or PAM)"
                                              : ""));
    }

    ReadRequest req;
    int layouts = 0;
    static const struct { const char *name; Layout layout; } layout_options[] = {
        {"rgba8", Layout::Rgba8}, {"rgb8", Layout::Rgb8}, {"gray8", Layout::Gray8},
        {"native", Layout::Native}};
    for (const auto &lo : layout_options)
        if (args.has(lo.name)) {
            req.layout = lo.layout;
            ++layouts;
        }
    if (layouts > 1) return usage_error("decode", "choose one of --rgba8, --rgb8, --gray8, --native");
    if (layouts == 0)
        req.layout = format == Format::Pam ? Layout::Rgba8
                     : format == Format::Ppm ? Layout::Rgb8
                     : format == Format::Pgm ? Layout::Gray8
                                             : Layout::Native;
    if (!read_limit_options(args, req.limits, error)) return usage_error("decode", error);
    req.keep16 = args.has("16");
    if (req.keep16 && args.has("8")) return usage_error("decode", "choose one of --16 and --8");
    req.unpack = format != Format::Raw;
    req.strip_alpha = args.has("strip-alpha");
    if (args.has("gamma") && !parse_double(args.value("gamma"), 0.01, 100.0, req.screen_gamma))
        return usage_error("decode", "--gamma needs a screen exponent such as 2.2");
    if (args.has("background")) {
        if (!parse_color(args.value("background"), req.bg_rgb))
            return usage_error("decode", "--background needs a colour RRGGBB");
        req.background = true;
    }
    long threads = -1;
    if (args.has("threads") && !parse_int(args.value("threads"), 0, 1024, threads))
        return usage_error("decode", "--threads takes 0 (one per core) to 1024");
    if (!output_possible(out_name, error)) {
        report_failure(out_name, error);
        return kExitFailed;
    }

    FILE *fp = open_input(in_name, error);
    if (fp == nullptr) {
        report_failure(in_name, "cannot open: " + error);
        return kExitFailed;
    }

    // PQ and HLG samples are not gamma-encoded: cut to 8 bits they band
    // visibly, so their 16 bits stay unless --8 asks otherwise.
    if (!req.keep16 && !args.has("8") && req.layout != Layout::Native && req.screen_gamma == 0 &&
        pq_or_hlg_16(fp)) {
        req.keep16 = true;
        std::fprintf(stderr, "lumora: %s: PQ or HLG image (cICP): 16-bit samples kept (--8 for 8 bits)\n",
                     in_name.c_str());
    }

    // The header tells the layout of the rows before anything is decoded:
    // a layout the output format cannot hold is refused first.
    ReadResult d;
    unsigned char head[kPngHeaderBytes];
    size_t head_size = std::fread(head, 1, sizeof head, fp);
    std::rewind(fp);
    bool described = describe_read(head, head_size, req, d);
    // Large files with restart markers decode on every core unless told.
    if (threads >= 0) req.threads = (int)threads;
    else if (described && large_image(d.width, d.height) && has_restart_marker(fp)) req.threads = 0;
    PnmHeader h;
    std::string failure;
    int status = kExitOk;
    if (described) {
        h.width = d.width;
        h.height = d.height;
        h.depth = d.out_channels;
        int depth = req.layout == Layout::Native && d.bit_depth < 8 ? d.bit_depth : d.out_bit_depth;
        h.maxval = (1u << depth) - 1;
        h.kind = format == Format::Ppm ? PnmKind::Ppm : format == Format::Pgm ? PnmKind::Pgm : PnmKind::Pam;
        // Palette indices are no gray levels: PAM's tuple types are open,
        // and this one says what the samples are.
        if (d.format == LUMORA_FORMAT_NATIVE && d.color_type == LUMORA_COLOR_PALETTE)
            h.tupltype = kPaletteTupleType;
        if ((format == Format::Ppm && h.depth != 3) || (format == Format::Pgm && h.depth != 1)) {
            failure = std::string("the decoded layout (") + std::to_string(h.depth) +
                      " samples per pixel) does not fit " + (format == Format::Ppm ? "PPM" : "PGM") +
                      "; use PAM or another layout";
            status = kExitUsage;
        }
    }
    OutputFile out;
    bool write_ok = true, opened = false;
    uint32_t rows_written = 0;
    bool ok = failure.empty();
    if (ok) {
        Progress progress(args.has("quiet") || !large_image(d.width, d.height), "rows", d.rows_total);
        req.progress = &progress;
        // The output is opened with the first row, so that a file refused
        // before its image data leaves none.
        req.on_row = [&](const unsigned char *row, uint32_t y) {
            if (!opened) {
                opened = true;
                if (!output_open(out, out_name, error)) {
                    failure = error;
                    return false;
                }
                if (format != Format::Raw && !pnm_write_header(out.fp, h)) {
                    failure = write_failure(out_name);
                    write_ok = false;
                    return false;
                }
            }
            if (std::fwrite(row, 1, d.rowbytes, out.fp) != d.rowbytes) {
                failure = write_failure(out_name);
                write_ok = false;
                return false;
            }
            rows_written = y + 1;
            if (y == d.height / 2) test_pause("writing");
            return true;
        };
        ok = read_png(fp, req, d);
        if (!ok && failure.empty()) failure = d.error;
        req.progress = nullptr;
    }
    report_warnings(in_name, d.warnings);
    if (ok && !output_commit(out, error)) {
        ok = false;
        write_ok = false;
        failure = error;
    }
    if (!ok) {
        // Standard output cannot take back what it was given: say so.
        if (out.to_stdout && out.fp != nullptr)
            failure += "; the output on standard output is incomplete" +
                       (write_ok ? " (" + std::to_string(rows_written) + " of " +
                                       std::to_string(d.height) + " rows written)"
                                 : std::string());
        output_abort(out);
        status = report_single_failure("decode", in_name, failure, status);
    }
    close_input(fp);
    return status;
}

}  // namespace lumora_tool
