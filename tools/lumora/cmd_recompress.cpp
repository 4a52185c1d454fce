// lumora recompress: rewrites PNG files losslessly, as small as the trials
// of filters and strategies make them, after reducing the layout where the
// pixels allow; a result replaces anything only after it decoded to the
// same pixels.
#include "tools/lumora/args.h"
#include "tools/lumora/batch_report.h"
#include "tools/lumora/chunk_copy.h"
#include "tools/lumora/chunks.h"
#include "tools/lumora/decoder.h"
#include "tools/lumora/encoder.h"
#include "tools/lumora/files.h"
#include "tools/lumora/image.h"
#include "tools/lumora/jobs.h"
#include "tools/lumora/limits.h"
#include "tools/lumora/progress.h"
#include "tools/lumora/rewrite_problems.h"
#include "tools/lumora/tool.h"
#include "tools/lumora/verify.h"
#include "tools/lumora/write_options.h"

#include <cstdio>
#include <cstring>
#include <new>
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
    bool fix = false;  // rewrite damaged files, listing what is dropped or repaired
    StripSet strip;
    MemoryLimits limits;
    bool fail_verification = false;  // test hook: treat every check as failed
    bool trial_progress = false;     // one file: a progress line over its trials
};

struct Outcome {
    bool ok = false;
    std::string error;
    std::vector<std::string> warnings;
    std::string kept;                  // why a file that reads with problems was left alone
    std::vector<std::string> changes;  // --fix: what the rewrite dropped or repaired
    long long old_size = 0, new_size = 0;
    long long best_trial = 0;  // the smallest re-encoding, when the original was kept
    bool replaced = false;     // the new datastream was written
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

// The memory recompress plans for a file, from its header: the image as
// read, its reduced copy and two encodings of it (as large as the image at
// worst); for interlaced files also the whole image the reader holds and
// the two RGBA images verification decodes; and the file itself twice (its
// rewrite, and its chunks as compared).
uint64_t planned_memory(const PngHeader &h, uint64_t file_size) {
    ReadRequest native;
    native.layout = Layout::Native;
    native.unpack = true;
    uint64_t image = decoded_image_bytes(h.width, h.height, h.bit_depth, h.color_type, native);
    uint64_t need = saturating_mul(image, 4);
    if (h.interlace != 0) {
        ReadRequest rgba;
        rgba.layout = Layout::Rgba8;
        rgba.keep16 = true;
        uint64_t expanded = decoded_image_bytes(h.width, h.height, h.bit_depth, h.color_type, rgba);
        need = saturating_add(saturating_add(need, image), saturating_mul(expanded, 2));
    }
    return saturating_add(need, saturating_mul(file_size, 2));
}

// What a file will take, for the batch's budget: 0 when it cannot be read
// or is refused by the limits before anything is allocated.
unsigned long long file_cost(const std::string &path, const MemoryLimits &limits) {
    if (path == "-") return 0;
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (fp == nullptr) return 0;
    unsigned char head[kPngHeaderBytes];
    size_t n = std::fread(head, 1, sizeof head, fp);
    std::fclose(fp);
    PngHeader h;
    long long size = file_size(path);
    if (!parse_png_header(head, n, h) || size < 0) return 0;
    uint64_t need = planned_memory(h, (uint64_t)size);
    std::string why;
    return within_limits(h.width, h.height, need, limits, why) ? need : 0;
}

// Reads the whole image, in the file's layout with samples unpacked.
bool read_image(Decoder &d, FILE *fp, Image &im) {
    ReadRequest req;
    req.layout = Layout::Native;
    req.unpack = true;
    req.enforce_limits = false;  // checked against the whole plan before
    if (!decoder_open(d, fp, req)) return false;
    im.width = d.width;
    im.height = d.height;
    im.bit_depth = d.bit_depth;
    im.color_type = d.color_type;
    im.interlaced = d.interlace != 0;
    if (im.rowbytes() != d.rowbytes) {
        d.error = "unexpected row layout";
        return false;
    }
    try {
        im.pixels.resize(im.rowbytes() * im.height);
    } catch (const std::bad_alloc &) {
        d.error = "out of memory for the image";
        return false;
    }
    for (uint32_t y = 0; y < im.height; ++y)
        if (!decoder_row(d, im.pixels.data() + (size_t)y * im.rowbytes())) return false;
    return decoder_finish(d);
}

// Writes `data` to the target, or (with `copy_input`) the input as it is.
bool write_result(const std::string &target, const std::string &like, const unsigned char *data,
                  size_t size, FILE *copy_input, std::string &error) {
    OutputFile out;
    if (!output_open(out, target, error, like)) return false;
    bool written;
    if (copy_input != nullptr) {
        std::rewind(copy_input);
        std::vector<unsigned char> original;
        written = read_all(copy_input, original) &&
                  std::fwrite(original.data(), 1, original.size(), out.fp) == original.size();
    } else {
        written = std::fwrite(data, 1, size, out.fp) == size;
    }
    if (!written) {
        output_abort(out);
        error = write_failure(target);
        return false;
    }
    return output_commit(out, error);
}

// Two candidates: the input's own image data with the chunks kept, and the
// best encoding, the second only when it is smaller (or must be written).
// The one chosen is checked against the input before it is written,
// unless it is the input itself.
bool write_best(const std::string &in, FILE *fp, const Config &cfg, const ChunkWalk &walk,
                const std::vector<ChunkFate> &fates, const std::vector<unsigned char> &best,
                bool new_layout, bool must_reencode, Outcome &r) {
    ChunkWalk encoded = walk_chunks(best.data(), best.size());
    Assembly original;
    original.in = fp;
    original.walk = &walk;
    original.fates = &fates;
    Assembly fresh = original;
    fresh.encoded = best.data();
    fresh.encoded_walk = &encoded;
    fresh.new_layout = new_layout;
    uint64_t original_size = 0, fresh_size = 0;
    std::string err;
    bool ok = assemble(original, nullptr, original_size, err) && assemble(fresh, nullptr, fresh_size, err);
    bool use_new = must_reencode || fresh_size < original_size || cfg.force;
    r.best_trial = (long long)fresh_size;
    bool in_place = cfg.output.empty();
    const Assembly &chosen = use_new ? fresh : original;
    uint64_t chosen_size = use_new ? fresh_size : original_size;
    r.new_size = (long long)chosen_size;
    bool unchanged = !use_new && chosen_size == walk.file_size;
    std::vector<unsigned char> result;
    if (!ok) {
        r.error = err;
    } else if (unchanged) {
        // Nothing to change: -o gets the input as it is.
        if (!in_place) ok = write_result(cfg.output, std::string(), nullptr, 0, fp, r.error);
    } else if (!assemble(chosen, &result, chosen_size, err)) {
        ok = false;
        r.error = err;
    } else if (cfg.fail_verification) {
        ok = false;
        r.error = "verification failed: forced for testing";
    } else if (!same_pixels(fp, result.data(), result.size(), err) ||
               !same_chunks(fp, walk, fates, chosen.new_layout, result.data(), result.size(), err)) {
        ok = false;
        r.error = "verification failed: " + err;
    } else {
        ok = write_result(in_place ? in : cfg.output, in_place ? in : std::string(), result.data(),
                          result.size(), nullptr, r.error);
        r.replaced = ok;
    }
    if (!use_new) r.reduction.clear();
    return ok;
}

void recompress_file(const std::string &in, const Config &cfg, Outcome &r) {
    FILE *fp = open_input(in, r.error);
    if (fp == nullptr) return;
    ChunkWalk walk = walk_chunks(fp);
    r.old_size = (long long)walk.file_size;
    unsigned char head[kPngHeaderBytes];
    size_t head_size = std::fread(head, 1, sizeof head, fp);
    std::rewind(fp);
    PngHeader header;
    if (parse_png_header(head, head_size, header) &&
        !within_limits(header.width, header.height, planned_memory(header, walk.file_size), cfg.limits,
                       r.error)) {
        close_input(fp);
        return;
    }
    Decoder d;
    Image im;
    bool ok = read_image(d, fp, im);
    r.warnings = d.warnings;
    if (!ok) r.error = d.error;

    std::vector<Problem> problems;
    std::vector<ChunkFate> fates(walk.chunks.size(), ChunkFate::Copy);
    std::vector<unsigned char> best;
    bool new_layout = false, must_reencode = false;
    if (ok) {
        problems = problems_of(d, walk);
        take_layout_chunks(d, im);
        LayoutChunks layout_chunks;
        layout_chunks.strip = &cfg.strip;
        bool profile = false;
        for (size_t i = 0; i < walk.chunks.size(); ++i) {
            const std::string &name = walk.chunks[i].name;
            layout_chunks.present.insert(name);
            if (cfg.strip.drops(name)) fates[i] = ChunkFate::Strip;
            profile = profile || (name == "iCCP" && fates[i] == ChunkFate::Copy);
        }
        Reduction what;
        Image out = cfg.reduce ? reduce(im, profile, what) : im;
        if (what.changed) r.reduction = what.description;
        // Chunks that are not safe to copy describe the critical chunks as
        // they were: they go when the layout changes.
        for (size_t i = 0; what.changed && i < walk.chunks.size(); ++i) {
            const std::string &name = walk.chunks[i].name;
            if (ancillary(name) && !safe_to_copy(name) && !known_chunk(name) && fates[i] == ChunkFate::Copy) {
                Problem p;
                p.text = about_chunk(walk.chunks[i], "not safe to copy once the layout changes (" +
                                                         what.description + ")");
                p.chunk = (long)i;
                problems.push_back(p);
            }
        }
        // A damaged chunk that --strip removes anyway loses nothing.
        std::vector<Problem> kept_problems;
        for (const Problem &p : problems)
            if (p.chunk < 0 || fates[(size_t)p.chunk] != ChunkFate::Strip) kept_problems.push_back(p);
        problems.swap(kept_problems);
        for (const Problem &p : problems) {
            if (p.chunk >= 0) fates[(size_t)p.chunk] = ChunkFate::Drop;
            // Damage in a critical chunk: the layout chunks are written
            // from what the reader made of them.
            must_reencode = must_reencode || p.image;
        }
        bool fixable = true;
        for (const Problem &p : problems) fixable = fixable && p.fixable;
        if (!problems.empty() && (!cfg.fix || !fixable)) {
            r.kept = kept_reason(problems, cfg.fix);
            r.new_size = r.old_size;
            decoder_close(d);
            // -o gets the input as it is.
            r.ok = cfg.output.empty() || write_result(cfg.output, std::string(), nullptr, 0, fp, r.error);
            close_input(fp);
            return;
        }
        r.changes = fix_lines(problems, walk);
        new_layout = what.changed || must_reencode;
        layout_chunks.image = &out;

        EncodeLayout layout;
        layout.width = out.width;
        layout.height = out.height;
        layout.bit_depth = out.bit_depth;
        layout.color_type = out.color_type;
        ChunkSource cs;
        cs.before = set_layout_chunks;
        cs.user = &layout_chunks;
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
    decoder_close(d);
    std::vector<unsigned char>().swap(im.pixels);  // the encoding holds the image now

    if (ok) ok = write_best(in, fp, cfg, walk, fates, best, new_layout, must_reencode, r);
    r.ok = ok;
    close_input(fp);
}

// The file's warnings on standard error: how many and the first, or all of
// them when asked.
void report_warning_summary(const std::string &file, const std::vector<std::string> &warnings,
                            bool all) {
    if (all || warnings.size() <= 1) {
        report_warnings(file, warnings);
        return;
    }
    std::fprintf(stderr, "lumora: %s: %zu warnings, the first: %s (-v lists them all)\n", file.c_str(),
                 warnings.size(), warnings[0].c_str());
}

double percent(long long from, long long to) {
    return from > 0 ? 100.0 * (double)(to - from) / (double)from : 0.0;
}

}  // namespace

int cmd_recompress(int argc, char **argv) {
    std::vector<OptionSpec> specs = {
        {"output", 'o', true},  {"in-place", 0, false}, {"no-reduce", 0, false},
        {"strip", 0, true},     {"force", 0, false},    {"jobs", 'j', true},
        {"quiet", 'q', false},  {"fix", 0, false},      {"verbose", 'v', false},
        {"json", 0, false},     {"verify-fail-for-testing", 0, false}};
    for (const auto &s : write_option_specs()) specs.push_back(s);
    for (const auto &s : batch_option_specs()) specs.push_back(s);
    for (const auto &s : limit_option_specs()) specs.push_back(s);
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
    cfg.fix = args.has("fix");
    if (!read_limit_options(args, cfg.limits, error)) return usage_error("recompress", error);
    bool verbose = args.has("verbose");
    // Test-only: reports every verification as failed, to show that a file
    // is left untouched then.  Not documented for users.
    cfg.fail_verification = args.has("verify-fail-for-testing");
    bool in_place = args.has("in-place");
    long jobs = 0;
    if (args.has("jobs") && !parse_int(args.value("jobs"), 1, 1024, jobs))
        return usage_error("recompress", "-j needs a number of jobs from 1 to 1024");
    std::vector<std::string> files;
    if (!batch_inputs(args, files, error)) return usage_error("recompress", error);
    if (files.empty()) return usage_error("recompress", "no input named");
    if (in_place == !cfg.output.empty())
        return usage_error("recompress", "give either -o OUT.png or --in-place");
    if (!cfg.output.empty() && files.size() != 1)
        return usage_error("recompress", "-o OUT.png takes one input; use --in-place for several");
    if (in_place)
        for (const auto &f : files)
            if (f == "-") return usage_error("recompress", "standard input cannot be replaced in place");
    if (!cfg.output.empty() && cfg.output != "-" && !folder_writable(cfg.output, error)) {
        report_failure(cfg.output, error);
        return kExitFailed;
    }

    std::vector<Outcome> results(files.size());
    bool quiet = args.has("quiet"), json = args.has("json");
    std::vector<long long> weights = file_weights(files);
    BatchBytes bytes(weights);
    Progress progress(quiet || files.size() < 2, "files", files.size(), bytes.total);
    cfg.trial_progress = !quiet && files.size() == 1;
    // The jobs together plan no more than one file may.
    JobBudget budget;
    budget.total = cfg.limits.max_memory != 0 ? cfg.limits.max_memory : ~0ull;
    budget.cost = [&](size_t i) { return file_cost(files[i], cfg.limits); };
    long long total_old = 0, total_new = 0;
    size_t failed = 0, rewritten = 0, kept = 0;
    FILE *report = cfg.output == "-" ? stderr : stdout;
    run_jobs(
        files.size(), (unsigned)jobs,
        [&](size_t i) {
            // With the limits raised, the memory itself may run out: that
            // file fails, the batch goes on.
            try {
                recompress_file(files[i], cfg, results[i]);
            } catch (const std::bad_alloc &) {
                results[i] = Outcome();
                results[i].error = "out of memory (the limits were raised with --max-pixels or --max-memory)";
            }
        },
        [&](size_t i) {
            Outcome &r = results[i];
            progress.finish();
            if (json) {
                FileRecord rec = recompress_record(files[i], r.ok, r.replaced, r.error, r.warnings,
                                                   r.old_size, r.new_size);
                rec.reason = r.kept;
                rec.changes = r.changes;
                print_file_json(report, rec);
                failed += r.ok ? 0 : 1;
                rewritten += r.replaced ? 1 : 0;
                kept += r.ok && !r.kept.empty() ? 1 : 0;
                if (r.ok) {
                    total_old += r.old_size;
                    total_new += r.new_size;
                }
                std::fflush(report);
                progress.update(i + 1, bytes.add(i));
                r = Outcome();
                return;
            }
            report_warning_summary(files[i], r.warnings, verbose);
            for (const std::string &line : r.changes)
                std::fprintf(report, "%s: %s\n", files[i].c_str(), line.c_str());
            if (!r.ok) {
                ++failed;
                report_failure(files[i], r.error);
            } else {
                total_old += r.old_size;
                total_new += r.new_size;
                if (!r.kept.empty()) {
                    ++kept;
                    std::fprintf(report, "%s: kept: %s\n", files[i].c_str(), r.kept.c_str());
                } else if (r.replaced) {
                    ++rewritten;
                    std::fprintf(report, "%s: %lld -> %lld bytes (%+.1f%%)%s%s\n", files[i].c_str(),
                                 r.old_size, r.new_size, percent(r.old_size, r.new_size),
                                 r.reduction.empty() ? "" : ", ", r.reduction.c_str());
                } else {
                    std::fprintf(report, "%s: %lld bytes, %s (no smaller result; best trial %lld bytes)\n",
                                 files[i].c_str(), r.old_size,
                                 cfg.output.empty() ? "kept" : "copied unchanged", r.best_trial);
                }
            }
            std::fflush(report);
            progress.update(i + 1, bytes.add(i));
            r = Outcome();
        },
        &weights, &budget);
    progress.finish();
    if (json) return failed > 0 ? kExitFailed : kExitOk;
    std::fprintf(report, "%s, %zu rewritten", count_of(files.size(), "file", "files").c_str(), rewritten);
    if (kept > 0) std::fprintf(report, ", %zu kept for problems", kept);
    std::fprintf(report, ", %zu failed", failed);
    // Sizes only over the files handled; none handled, nothing to add up.
    if (failed < files.size())
        std::fprintf(report, ": %lld -> %lld bytes, %lld saved (%.1f%%)", total_old, total_new,
                     total_old - total_new, 0.0 - percent(total_old, total_new));
    std::fprintf(report, "\n");
    return failed > 0 ? kExitFailed : kExitOk;
}

}  // namespace lumora_tool
