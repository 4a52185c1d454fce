// lumora recompress: rewrites PNG files losslessly, as small as the trials
// of filters and strategies make them, after reducing the layout where the
// pixels allow; a result replaces anything only after it decoded to the
// same pixels.
#include "tools/lumora/args.h"
#include "tools/lumora/chunk_copy.h"
#include "tools/lumora/chunks.h"
#include "tools/lumora/decoder.h"
#include "tools/lumora/encoder.h"
#include "tools/lumora/files.h"
#include "tools/lumora/image.h"
#include "tools/lumora/jobs.h"
#include "tools/lumora/progress.h"
#include "tools/lumora/tool.h"
#include "tools/lumora/verify.h"
#include "tools/lumora/write_options.h"

#include <cstdio>
#include <cstring>
#include <zlib.h>

namespace lumora_tool {

namespace {

struct Config {
    std::string output;  // empty: in place
    int effort = 1;
    EncodeSettings settings;
    bool filter_given = false, strategy_given = false;
    bool reduce = true;
    bool force = false;
    StripSet strip;
    bool fail_verification = false;  // test hook: treat every check as failed
    bool trial_progress = false;     // one file: a progress line over its trials
};

struct Outcome {
    bool ok = false;
    std::string error;
    std::vector<std::string> warnings;
    long long old_size = 0, new_size = 0;
    bool replaced = false;  // the new datastream was written
    std::string reduction;
};

struct Trial {
    int filters, strategy;
};

std::vector<Trial> trials_for(const Config &c, const Image &im) {
    std::vector<int> filters, strategies;
    bool low = im.color_type == PNG_COLOR_TYPE_PALETTE || im.bit_depth < 8;
    if (c.filter_given) filters = {c.settings.filters};
    if (c.strategy_given) strategies = {c.settings.strategy};
    switch (c.effort) {
        case 1:
            if (filters.empty()) filters = {low ? PNG_ROWFILTER_NONE : PNG_ROWFILTER_ALL};
            if (strategies.empty()) strategies = {Z_DEFAULT_STRATEGY};
            break;
        case 4:
            // The writer's maximum effort (level 9) tries the filter
            // strategies itself, with its strongest deflate level.
            if (filters.empty()) filters = {PNG_ROWFILTER_ALL};
            if (strategies.empty()) strategies = {Z_DEFAULT_STRATEGY};
            break;
        case 2:
            if (filters.empty()) filters = {PNG_ROWFILTER_NONE, PNG_ROWFILTER_ALL};
            if (strategies.empty()) strategies = {Z_DEFAULT_STRATEGY, Z_FILTERED};
            break;
        default:
            if (filters.empty())
                filters = {PNG_ROWFILTER_NONE, PNG_ROWFILTER_SUB, PNG_ROWFILTER_UP,
                           PNG_ROWFILTER_AVERAGE, PNG_ROWFILTER_PAETH, PNG_ROWFILTER_ALL};
            if (strategies.empty()) strategies = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_RLE};
            break;
    }
    std::vector<Trial> out;
    for (int s : strategies)
        for (int f : filters) {
            // Run-length matching pays off only on unfiltered or adaptive rows.
            if (c.effort == 3 && !c.strategy_given && s == Z_RLE && f != PNG_ROWFILTER_NONE &&
                f != PNG_ROWFILTER_ALL)
                continue;
            out.push_back({f, s});
        }
    return out;
}

const unsigned char *image_row(void *user, uint32_t y) {
    return static_cast<const Image *>(user)->row(y);
}

// The layout chunks of the decoded file, into the image.
void take_layout_chunks(Decoder &d, Image &im) {
    png_palette_color *palette;
    int count;
    if (png_get_PLTE(d.ctx, d.info, &palette, &count)) im.palette.assign(palette, palette + count);
    unsigned char *alpha;
    int ntrans;
    png_color_value *key;
    if (png_get_tRNS(d.ctx, d.info, &alpha, &ntrans, &key)) {
        if (im.color_type == PNG_COLOR_TYPE_PALETTE) {
            if (alpha != nullptr) im.trans_alpha.assign(alpha, alpha + ntrans);
        } else if (key != nullptr) {
            im.has_trans_color = true;
            im.trans_color = *key;
        }
    }
    png_color_value *bg;
    if (png_get_bKGD(d.ctx, d.info, &bg)) {
        im.has_background = true;
        im.background = *bg;
    }
    png_sig_bits *sbit;
    if (png_get_sBIT(d.ctx, d.info, &sbit)) {
        im.has_sbit = true;
        im.sbit = *sbit;
    }
    uint16_t *hist;
    if (png_get_hIST(d.ctx, d.info, &hist) && !im.palette.empty())
        im.histogram.assign(hist, hist + im.palette.size());
}

void recompress_file(const std::string &in, const Config &cfg, Outcome &r) {
    FILE *fp = open_input(in, r.error);
    if (fp == nullptr) return;
    ChunkWalk walk = walk_chunks(fp);
    r.old_size = (long long)walk.file_size;
    Decoder d;
    ReadRequest req;
    req.layout = Layout::Native;
    req.unpack = true;
    req.keep_unknown = true;
    Image im;
    bool ok = decoder_open(d, fp, req);
    if (ok) {
        im.width = d.width;
        im.height = d.height;
        im.bit_depth = d.bit_depth;
        im.color_type = d.color_type;
        im.interlaced = d.interlace != 0;
        if (im.rowbytes() != d.rowbytes) {
            d.error = "unexpected row layout";
            ok = false;
        }
    }
    if (ok) {
        im.pixels.resize(im.rowbytes() * im.height);
        for (uint32_t y = 0; ok && y < im.height; ++y)
            ok = decoder_row(d, im.pixels.data() + (size_t)y * im.rowbytes());
        ok = ok && decoder_finish(d);
    }
    r.warnings = d.warnings;
    if (!ok) r.error = d.error;

    std::vector<unsigned char> best;
    if (ok) {
        take_layout_chunks(d, im);
        ChunkCopy copy;
        copy.read_ctx = d.ctx;
        copy.read_info = d.info;
        copy.read_end = d.end_info;
        for (const auto &c : walk.chunks) copy.present.insert(c.name);
        copy.strip = cfg.strip;
        Reduction what;
        bool profile = png_get_valid(d.ctx, d.info, PNG_VALID_iCCP) != 0 && !cfg.strip.drops("iCCP", false);
        Image out = cfg.reduce ? reduce(im, profile, what) : im;
        copy.layout_changed = what.changed;
        if (what.changed) r.reduction = what.description;
        copy.image = &out;

        EncodeLayout layout;
        layout.width = out.width;
        layout.height = out.height;
        layout.bit_depth = out.bit_depth;
        layout.color_type = out.color_type;
        ChunkSource cs;
        cs.before = copy_chunks_before;
        cs.after = copy_chunks_after;
        cs.user = &copy;
        RowSource rows;
        rows.row = image_row;
        rows.user = &out;
        std::vector<Trial> trials = trials_for(cfg, out);
        Progress progress(!cfg.trial_progress || !large_image(out.width, out.height), "trials",
                          trials.size());
        size_t done = 0;
        for (const Trial &t : trials) {
            progress.update(done++);
            EncodeSettings s = cfg.settings;
            s.filters = t.filters;
            s.strategy = t.strategy;
            s.interlace = cfg.settings.interlace || im.interlaced;
            std::vector<unsigned char> buf;
            EncodeOutput eo;
            eo.memory = &buf;
            EncodeResult er = encode_png(layout, s, cs, rows, eo);
            if (!er.ok) {
                r.error = "writing failed: " + er.error;
                ok = false;
                break;
            }
            if (best.empty() || buf.size() < best.size()) best.swap(buf);
        }
    }
    if (ok) {
        std::string why;
        if (cfg.fail_verification) {
            ok = false;
            r.error = "verification failed: forced for testing";
        } else if (!same_pixels(fp, best.data(), best.size(), why)) {
            ok = false;
            r.error = "verification failed: " + why;
        }
    }
    if (ok) {
        bool smaller = (long long)best.size() < r.old_size;
        bool use_new = smaller || cfg.force;
        bool in_place = cfg.output.empty();
        r.new_size = use_new ? (long long)best.size() : r.old_size;
        if (use_new || !in_place) {
            OutputFile out;
            std::string err;
            const std::string &target = in_place ? in : cfg.output;
            if (!output_open(out, target, err, in_place ? in : std::string())) {
                ok = false;
                r.error = err;
            } else {
                bool written;
                if (use_new) {
                    written = std::fwrite(best.data(), 1, best.size(), out.fp) == best.size();
                } else {  // -o: the input itself, as it is the smaller
                    std::rewind(fp);
                    std::vector<unsigned char> original;
                    written = read_all(fp, original) &&
                              std::fwrite(original.data(), 1, original.size(), out.fp) == original.size();
                }
                if (!written) {
                    output_abort(out);
                    ok = false;
                    r.error = "cannot write '" + target + "'";
                } else if (!output_commit(out, err)) {
                    ok = false;
                    r.error = err;
                }
            }
            r.replaced = ok && use_new;
        }
    }
    r.ok = ok;
    decoder_close(d);
    close_input(fp);
}

double percent(long long from, long long to) {
    return from > 0 ? 100.0 * (double)(to - from) / (double)from : 0.0;
}

}  // namespace

int cmd_recompress(int argc, char **argv) {
    std::vector<OptionSpec> specs = {
        {"output", 'o', true},  {"in-place", 0, false}, {"no-reduce", 0, false},
        {"strip", 0, true},     {"force", 0, false},    {"jobs", 'j', true},
        {"quiet", 'q', false},  {"verify-fail-for-testing", 0, false}};
    for (const auto &s : write_option_specs()) specs.push_back(s);
    ParsedArgs args;
    std::string error;
    if (!parse_args(argc, argv, 2, specs, args, error)) return usage_error("recompress", error);
    Config cfg;
    cfg.settings.level = 9;
    cfg.settings.mem_level = 9;
    // -o is both the effort (1, 2, 3, 4) and the output file.
    for (const auto &v : args.values("output")) {
        if (v == "1" || v == "2" || v == "3" || v == "4") cfg.effort = v[0] - '0';
        else if (!cfg.output.empty()) return usage_error("recompress", "one output file only");
        else cfg.output = v;
    }
    if (!read_write_options(args, cfg.settings, cfg.filter_given, cfg.strategy_given, error))
        return usage_error("recompress", error);
    if (args.has("strip") && !parse_strip(args.value("strip"), cfg.strip, error))
        return usage_error("recompress", error);
    cfg.reduce = !args.has("no-reduce");
    cfg.force = args.has("force");
    // Test-only: reports every verification as failed, to show that a file
    // is left untouched then.  Not documented for users.
    cfg.fail_verification = args.has("verify-fail-for-testing");
    bool in_place = args.has("in-place");
    long jobs = 0;
    if (args.has("jobs") && !parse_int(args.value("jobs"), 1, 1024, jobs))
        return usage_error("recompress", "-j needs a number of jobs from 1 to 1024");
    if (args.operands.empty()) return usage_error("recompress", "no input named");
    if (in_place == !cfg.output.empty())
        return usage_error("recompress", "give either -o OUT.png or --in-place");
    if (!cfg.output.empty() && args.operands.size() != 1)
        return usage_error("recompress", "-o OUT.png takes one input; use --in-place for several");
    if (in_place)
        for (const auto &f : args.operands)
            if (f == "-") return usage_error("recompress", "standard input cannot be replaced in place");
    if (!cfg.output.empty() && cfg.output != "-" && !folder_writable(cfg.output, error))
        return usage_error("recompress", error);

    const std::vector<std::string> &files = args.operands;
    std::vector<Outcome> results(files.size());
    bool quiet = args.has("quiet");
    Progress progress(quiet || files.size() < 2, "files", files.size());
    cfg.trial_progress = !quiet && files.size() == 1;
    std::vector<long long> weights = file_weights(files);
    long long total_old = 0, total_new = 0;
    size_t failed = 0, rewritten = 0;
    FILE *report = cfg.output == "-" ? stderr : stdout;
    run_jobs(
        files.size(), (unsigned)jobs, [&](size_t i) { recompress_file(files[i], cfg, results[i]); },
        [&](size_t i) {
            Outcome &r = results[i];
            progress.finish();
            report_warnings(files[i], r.warnings);
            if (!r.ok) {
                ++failed;
                report_failure(files[i], r.error);
            } else {
                total_old += r.old_size;
                total_new += r.new_size;
                if (r.replaced) {
                    ++rewritten;
                    std::fprintf(report, "%s: %lld -> %lld bytes (%+.1f%%)%s%s\n", files[i].c_str(),
                                 r.old_size, r.new_size, percent(r.old_size, r.new_size),
                                 r.reduction.empty() ? "" : ", ", r.reduction.c_str());
                } else {
                    std::fprintf(report, "%s: %lld bytes, %s (no smaller result)\n", files[i].c_str(),
                                 r.old_size, cfg.output.empty() ? "kept" : "copied unchanged");
                }
            }
            std::fflush(report);
            progress.update(i + 1);
            r = Outcome();
        },
        &weights);
    progress.finish();
    std::fprintf(report, "%zu files, %zu rewritten, %zu failed: %lld -> %lld bytes, %lld saved (%.1f%%)\n",
                 files.size(), rewritten, failed, total_old, total_new, total_old - total_new,
                 -percent(total_old, total_new));
    return failed > 0 ? kExitFailed : kExitOk;
}

}  // namespace lumora_tool
