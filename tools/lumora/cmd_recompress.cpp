// lumora recompress: rewrites PNG files losslessly, as small as the trials
// of filters and strategies make them, after reducing the layout where the
// pixels allow; a result replaces anything only after it decoded to the
// same pixels.
#include "tools/lumora/args.h"
#include "tools/lumora/batch_report.h"
#include "tools/lumora/chunk_copy.h"
#include "tools/lumora/chunks.h"
#include "tools/lumora/compressed_chunks.h"
#include "tools/lumora/files.h"
#include "tools/lumora/jobs.h"
#include "tools/lumora/limits.h"
#include "tools/lumora/progress.h"
#include "tools/lumora/read_png.h"
#include "tools/lumora/recompress_animation.h"
#include "tools/lumora/rewrite_problems.h"
#include "tools/lumora/tool.h"
#include "tools/lumora/verify.h"
#include "tools/lumora/write_options.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <sys/stat.h>
#include <zlib.h>

namespace lumora_tool {

namespace {

// -o 1's level unless --level says otherwise: the filter heuristic and
// libdeflate 3, a second or two of CPU for the real-world corpus.
constexpr int kFastLevel = 3;

struct Config {
    std::string output;  // empty: in place
    int effort = 1;
    lumora_encode_options settings;
    bool filter_given = false, strategy_given = false;
    bool reduce = true;
    bool force = false;
    bool fix = false;  // rewrite damaged files, listing what is dropped or repaired
    StripSet strip;
    MemoryLimits limits;
    OutputOptions write_as;          // --keep-links
    bool preserve = false;           // --preserve: the input's times
    bool fail_verification = false;  // test hook: treat every check as failed
    bool trial_progress = false;     // one file: a progress line over its trials
    bool no_interlace = false;       // write without interlacing, whatever the input
    // Whether the result is interlaced: --interlace, or an interlaced
    // input, unless --no-interlace.
    bool interlace(const PngHeader &h) const {
        return !no_interlace && (settings.interlace != 0 || h.interlace != 0);
    }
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
    OutputOptions write_as;    // how the result replaces what its name holds
};

struct Trial {
    int filter, strategy;
};

// The effort ladder (times and sizes on the real-world corpus in the
// help text).  Where the writer's deflate engine compresses, zlib's
// default and filtered strategies give the same stream, so the trials
// vary the filters, and run-length matching (zlib's own stream) on the
// rows it suits.
std::vector<Trial> trials_for(const Config &c) {
    std::vector<int> filters, strategies;
    if (c.filter_given) filters = {c.settings.filter};
    if (c.strategy_given) strategies = {c.settings.strategy};
    const bool any_strategy = strategies.empty();
    if (any_strategy) strategies = {Z_DEFAULT_STRATEGY};
    switch (c.effort) {
        case 1:
            // Adaptive, or none for palette and low-depth layouts (as reduced).
            if (filters.empty()) filters = {LUMORA_FILTER_DEFAULT};
            break;
        case 4:
            // The writer's maximum effort tries the filter strategies
            // itself (adaptive filters let it), with its strongest deflate.
            if (filters.empty()) filters = {LUMORA_FILTER_ADAPTIVE};
            break;
        case 2:
            if (filters.empty()) filters = {LUMORA_FILTER_NONE, LUMORA_FILTER_ADAPTIVE};
            break;
        default:
            if (filters.empty())
                filters = {LUMORA_FILTER_NONE, LUMORA_FILTER_SUB, LUMORA_FILTER_UP,
                           LUMORA_FILTER_AVERAGE, LUMORA_FILTER_PAETH, LUMORA_FILTER_ADAPTIVE};
            if (any_strategy) strategies.push_back(Z_RLE);
            break;
    }
    std::vector<Trial> out;
    for (int s : strategies)
        for (int f : filters) {
            // Run-length matching pays off only on unfiltered or adaptive rows.
            if (any_strategy && s == Z_RLE && f != LUMORA_FILTER_NONE && f != LUMORA_FILTER_ADAPTIVE)
                continue;
            out.push_back({f, s});
        }
    return out;
}

// The chunk data the reader keeps of a file: the ancillary chunks it
// holds, each up to three times over (as read, in the information record,
// in the image's metadata).  Compressed text and profiles reach it as
// stand-ins of a few bytes, unless their CRC is wrong (then they are read
// and dropped).
constexpr uint64_t kHeldCopies = 3;
uint64_t held_chunk_bytes(const ChunkWalk &walk) {
    uint64_t held = 0;
    for (const ChunkEntry &c : walk.chunks) {
        bool stand_in = c.crc_ok && (c.name == "zTXt" || c.name == "iCCP" || c.name == "iTXt");
        if (ancillary(c.name)) held = saturating_add(held, stand_in ? 64 : (uint64_t)c.length);
    }
    return saturating_mul(held, kHeldCopies);
}

// The memory recompress plans for a file's work, from its header and
// chunks: the image as read, its reduced copy and two encodings of it (as
// large as the image at worst); the image verification holds expanded to
// RGBA, and for interlaced files a second one (the reader holds the
// input's whole image before its rows are compared); the file itself twice
// (its rewrite, and its chunks as compared); and the buffers that check
// compressed chunks.  The chunk data the reader keeps comes on top, up to
// what the budget leaves (the reader's caps are set to that).
uint64_t planned_memory(const PngHeader &h, const ChunkWalk &walk) {
    ReadRequest native;
    native.layout = Layout::Native;
    native.unpack = true;
    uint64_t image = decoded_image_bytes(h.width, h.height, h.bit_depth, h.color_type, native);
    ReadRequest rgba;
    rgba.layout = Layout::Rgba8;
    rgba.keep16 = true;
    uint64_t expanded = decoded_image_bytes(h.width, h.height, h.bit_depth, h.color_type, rgba);
    uint64_t need = saturating_add(saturating_mul(image, 4),
                                   saturating_mul(expanded, h.interlace != 0 ? 2 : 1));
    need = saturating_add(need, saturating_mul(walk.file_size, 2));
    const uint64_t kCheckBuffers = uint64_t(256) << 10;
    return saturating_add(need, kCheckBuffers);
}

// What the budget leaves beside the planned work.
uint64_t left_beside(uint64_t planned, const MemoryLimits &limits) {
    const uint64_t budget = limits.max_memory != 0 ? limits.max_memory : UINT64_MAX;
    return budget > planned ? budget - planned : 0;
}

// What a file will take, for the batch's budget: its planned work and the
// chunk data the reader may keep beside it; 0 when it cannot be read or is
// refused by the limits before anything is allocated.
unsigned long long file_cost(const std::string &path, const MemoryLimits &limits) {
    // A stream is read once, by its job: its cost is known only then.
    if (path == "-" || !is_regular_file(path)) return 0;
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (fp == nullptr) return 0;
    unsigned char head[kPngHeaderBytes];
    size_t n = std::fread(head, 1, sizeof head, fp);
    PngHeader h;
    bool parsed = parse_png_header(head, n, h);
    ChunkWalk walk;
    if (parsed) walk = walk_chunks(fp);
    std::fclose(fp);
    if (!parsed) return 0;
    uint64_t need = planned_memory(h, walk);
    std::string why;
    if (!within_limits(h.width, h.height, need, limits, why)) return 0;
    uint64_t held = held_chunk_bytes(walk), left = left_beside(need, limits);
    return saturating_add(need, held < left ? held : left);
}

// Writes `data` to the target, or (with `copy_input`) the input as it is.
bool write_result(const std::string &target, const OutputOptions &how, const unsigned char *data,
                  size_t size, FILE *copy_input, std::string &error) {
    OutputFile out;
    if (!output_open(out, target, error, how)) return false;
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
    // Segments asked for are written even where they cost some size.
    bool use_new = must_reencode || fresh_size < original_size || cfg.force || cfg.settings.segments > 1;
    r.best_trial = (long long)fresh_size;
    bool in_place = cfg.output.empty();
    const Assembly &chosen = use_new ? fresh : original;
    uint64_t chosen_size = use_new ? fresh_size : original_size;
    r.new_size = (long long)chosen_size;
    // A renamed chunk keeps the size but changes the file.
    bool renamed = false;
    for (ChunkFate f : fates) renamed = renamed || f == ChunkFate::Rename;
    bool unchanged = !use_new && !renamed && chosen_size == walk.file_size;
    std::vector<unsigned char> result;
    if (!ok) {
        r.error = err;
    } else if (unchanged) {
        // Nothing to change: -o gets the input as it is.
        if (!in_place) ok = write_result(cfg.output, r.write_as, nullptr, 0, fp, r.error);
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
        ok = write_result(in_place ? in : cfg.output, r.write_as, result.data(), result.size(),
                          nullptr, r.error);
        r.replaced = ok;
    }
    if (!use_new) r.reduction.clear();
    return ok;
}

// The layout of an image, as recompress reports it ("RGBA 8-bit").
std::string layout_name(int color_type, int bit_depth) {
    static const char *names[] = {"gray", "?", "RGB", "palette", "gray+alpha", "?", "RGBA"};
    return std::string(color_type >= 0 && color_type <= 6 ? names[color_type] : "?") + " " +
           std::to_string(bit_depth) + "-bit";
}

// What the encodings write besides the image data: the layout chunks of
// the decoded file (bKGD, sBIT and hIST only where the input has them and
// --strip keeps them).  Everything else is copied from the input as stored.
lumora_metadata layout_metadata(const lumora_metadata &in, const std::set<std::string> &present,
                                const StripSet &strip) {
    auto wanted = [&](const char *name) { return present.count(name) != 0 && !strip.drops(name); };
    lumora_metadata m;
    std::memset(&m, 0, sizeof m);
    m.palette = in.palette;
    m.palette_count = in.palette_count;
    m.palette_alpha = in.palette_alpha;
    m.palette_alpha_count = in.palette_alpha_count;
    m.has_transparent_color = in.has_transparent_color;
    m.transparent_color = in.transparent_color;
    if (wanted("bKGD")) {
        m.has_background = in.has_background;
        m.background = in.background;
    }
    if (wanted("sBIT")) {
        m.has_significant_bits = in.has_significant_bits;
        m.sbit_red = in.sbit_red;
        m.sbit_green = in.sbit_green;
        m.sbit_blue = in.sbit_blue;
        m.sbit_gray = in.sbit_gray;
        m.sbit_alpha = in.sbit_alpha;
    }
    if (wanted("hIST")) {
        m.histogram = in.histogram;
        m.histogram_count = in.histogram_count;
    }
    return m;
}

// One encoding of `im` with its layout chunks into `out`; false with the
// layer's message in `error`.
bool encode_trial(const lumora_image &im, const lumora_metadata &chunks, lumora_encode_options o,
                  std::vector<unsigned char> &out, std::string &error) {
    o.metadata = &chunks;
    lumora_pixels px = lumora_image_view(&im);
    lumora_error e;
    std::memset(&e, 0, sizeof e);
    unsigned char *png = nullptr;
    size_t size = 0;
    if (lumora_encode(&px, &o, &png, &size, &e) != LUMORA_OK) {
        error = e.message;
        return false;
    }
    out.assign(png, png + size);
    lumora_free(nullptr, png);
    return true;
}

// The smallest layout holding the same pixels, from the layer's reducer:
// the image written once reduced (stored and unfiltered, which is quick)
// and read back in its new layout with its layout chunks, so that every
// trial encodes it as it is.  Null with the reason in `error` on failure.
// The layout chunks, and with a colour profile a flag that keeps the
// reducer from changing between gray and colour types (without profile
// data no iCCP is written: the input's is copied as stored).
lumora_metadata reducer_input(const lumora_metadata &chunks, bool profile) {
    lumora_metadata m = chunks;
    m.has_icc = profile ? 1 : 0;
    return m;
}

lumora_image *reduced_image(const lumora_image &im, const lumora_metadata &chunks, bool profile,
                            std::string &error) {
    lumora_encode_options o;
    lumora_encode_options_init(&o);
    o.level = 0;
    o.filter = LUMORA_FILTER_NONE;
    o.lossless_reduce = 1;
    lumora_metadata hint = reducer_input(chunks, profile);
    std::vector<unsigned char> stored;
    if (!encode_trial(im, hint, o, stored, error)) return nullptr;
    ReadRequest req;
    req.layout = Layout::Native;
    req.unpack = true;
    req.hold_image = true;
    req.want_metadata = true;
    req.enforce_limits = false;
    ReadResult back;
    if (!read_png_memory(stored.data(), stored.size(), req, back)) {
        error = "the reduced image does not read back: " + back.error;
        return nullptr;
    }
    lumora_image *out = back.image;
    back.image = nullptr;
    return out;
}

// The animation re-encoded whole (see recompress_animation.h) and written
// to the target: false, with the file as it was, when that does not apply
// or is not smaller.  A failed check is an error.
bool try_animation(const std::string &in, FILE *fp, const ChunkWalk &walk, const Config &cfg,
                   const std::vector<Trial> &trials, const PngHeader &header, Outcome &r) {
    for (const ChunkEntry &c : walk.chunks)
        if (cfg.strip.drops(c.name)) return false;
    std::vector<unsigned char> file, best;
    std::rewind(fp);
    const bool read = read_all(fp, file);
    std::rewind(fp);
    if (!read) return false;
    std::vector<std::pair<int, int>> settings;
    for (const Trial &t : trials) settings.emplace_back(t.filter, t.strategy);
    lumora_encode_options o = cfg.settings;
    o.interlace = cfg.interlace(header) ? 1 : 0;
    std::string why;
    if (!recompress_animation(file, walk, o, settings, cfg.reduce, best, why)) {
        if (why.empty()) return false;
        r.error = "verification failed: " + why;
        r.ok = false;
        return true;
    }
    if (cfg.fail_verification) {
        r.error = "verification failed: forced for testing";
        r.ok = false;
        return true;
    }
    const bool in_place = cfg.output.empty();
    r.ok = write_result(in_place ? in : cfg.output, r.write_as, best.data(), best.size(),
                        nullptr, r.error);
    r.replaced = r.ok;
    r.new_size = r.best_trial = (long long)best.size();
    PngHeader before, after;
    if (parse_png_header(file.data(), file.size(), before) && parse_png_header(best.data(), best.size(), after) &&
        (before.color_type != after.color_type || before.bit_depth != after.bit_depth))
        r.reduction = layout_name(before.color_type, before.bit_depth) + " -> " +
                      layout_name(after.color_type, after.bit_depth);
    return true;
}

// Whether the `count` entries of a PLTE chunk's data are the palette of
// `m` in the same order.
bool same_palette(const unsigned char *plte, size_t count, const lumora_metadata &m) {
    if (count != m.palette_count || (count != 0 && m.palette == nullptr)) return false;
    for (size_t i = 0; i < count; ++i) {
        const lumora_rgb8 &c = m.palette[i];
        if (plte[3 * i] != c.red || plte[3 * i + 1] != c.green || plte[3 * i + 2] != c.blue)
            return false;
    }
    return true;
}

void recompress_file(const std::string &in, const Config &cfg, Outcome &r) {
    struct stat st;
    const bool found = in != "-" && stat(in.c_str(), &st) == 0;
    if (cfg.output.empty() && found && !S_ISREG(st.st_mode)) {
        r.error = "not a regular file: --in-place replaces regular files only";
        return;
    }
    r.write_as = cfg.write_as;
    if (cfg.preserve && found) {
        r.write_as.set_times = true;
        r.write_as.times[0] = st.st_atim;
        r.write_as.times[1] = st.st_mtim;
    }
    FILE *fp = open_input(in, r.error);
    if (fp == nullptr) return;
    ChunkWalk walk = walk_chunks(fp);
    r.old_size = (long long)walk.file_size;
    unsigned char head[kPngHeaderBytes];
    size_t head_size = std::fread(head, 1, sizeof head, fp);
    std::rewind(fp);
    PngHeader header;
    uint64_t planned = 0;
    if (parse_png_header(head, head_size, header)) {
        planned = planned_memory(header, walk);
        if (!within_limits(header.width, header.height, planned, cfg.limits, r.error)) {
            close_input(fp);
            return;
        }
    }
    // The whole image, in the file's layout with samples unpacked.  Chunks
    // are copied as stored, so the reader's caps on the chunk data it keeps
    // are raised to what the memory budget leaves beside the planned work:
    // a valid large chunk reads without a warning, and one beyond the
    // budget is a problem that names the budget.
    ReadRequest req;
    req.layout = Layout::Native;
    req.unpack = true;
    req.hold_image = true;
    req.want_metadata = true;
    req.enforce_limits = false;  // checked against the whole plan above
    // What the reader keeps, it may hold three times over.
    uint64_t left = left_beside(planned, cfg.limits) / kHeldCopies;
    if (left == 0) left = 1;
    const uint32_t cap = left > 0xffffffffu ? 0xffffffffu : (uint32_t)left;
    req.max_chunk_bytes = req.max_chunk_total = cap;
    // Each chunk the reader keeps costs a record besides its data.
    req.max_chunk_count = cap / 64 > 0 ? cap / 64 : 1;
    const std::string cap_reason =
        cfg.limits.max_memory != 0
            ? "chunk data over what the memory limit of " + format_bytes(cfg.limits.max_memory) +
                  " leaves for it (--max-memory)"
            : "chunk data over what the reader can hold";
    // Compressed text and profiles are checked here, through a small
    // buffer; the reader gets stand-ins for them (--strip's are hidden).
    std::vector<bool> stripped(walk.chunks.size(), false);
    for (size_t i = 0; i < walk.chunks.size(); ++i) stripped[i] = cfg.strip.drops(walk.chunks[i].name);
    std::vector<PayloadProblem> payload_problems;
    const std::vector<StandIn> stand_ins = compressed_stand_ins(fp, walk, stripped, payload_problems);
    req.stand_ins = &stand_ins;
    ReadResult d;
    bool ok = read_png(fp, req, d);
    // The layer reads the text of iTXt chunks for the metadata; the rewrite
    // copies them as stored, so what it makes of their text is no concern
    // here.  (The codec itself does not know iTXt: no warning of its own
    // starts so.)
    for (size_t i = d.warnings.size(); i-- > 0;)
        if (d.warnings[i].compare(0, 6, "iTXt: ") == 0) {
            d.warnings.erase(d.warnings.begin() + (long)i);
            if (i < d.warning_offsets.size())
                d.warning_offsets.erase(d.warning_offsets.begin() + (long)i);
        }
    r.warnings = d.warnings;
    if (!ok) r.error = d.error;

    std::vector<Problem> problems;
    std::vector<ChunkFate> fates(walk.chunks.size(), ChunkFate::Copy);
    std::vector<unsigned char> best;
    bool new_layout = false, must_reencode = false;
    lumora_image *reduced = nullptr;
    if (ok) {
        const lumora_image &im = *d.image;
        problems = problems_of(d, walk, cap_reason);
        for (const PayloadProblem &pp : payload_problems) {
            Problem p;
            p.text = about_chunk(walk.chunks[pp.chunk], pp.text);
            p.chunk = (long)pp.chunk;
            problems.push_back(p);
        }
        std::set<std::string> present;
        bool profile = false;
        for (size_t i = 0; i < walk.chunks.size(); ++i) {
            const std::string &name = walk.chunks[i].name;
            present.insert(name);
            if (cfg.strip.drops(name)) fates[i] = ChunkFate::Strip;
            profile = profile || (name == "iCCP" && fates[i] == ChunkFate::Copy);
        }
        // One trial reduces as it encodes; several encode the image reduced
        // once.  Either way the layout written is known before the choice.
        const std::vector<Trial> trials = trials_for(cfg);
        // An animation's frames are copied as stored, in the file's
        // layout: the static image keeps that layout too.
        bool animated = false;
        for (const ChunkEntry &c : walk.chunks) {
            if (c.name == "IDAT") break;
            animated = animated || c.name == "acTL";
        }
        const bool reduce = cfg.reduce && !animated;
        // An animation of layout chunks only is encoded again whole when
        // that is smaller and composes to the same canvases.
        if (animated && problems.empty() && d.warnings.empty() &&
            try_animation(in, fp, walk, cfg, trials, header, r)) {
            lumora_image_free(d.image);
            d.image = nullptr;
            close_input(fp);
            return;
        }
        const lumora_metadata chunks = layout_metadata(im.metadata, present, cfg.strip);
        int out_type = im.color_type, out_depth = im.bit_depth;
        size_t out_palette = im.metadata.palette_count;
        // The maximum effort may reorder a palette: the same entries in
        // another order are a new layout too.
        bool reordered = false;
        if (trials.size() == 1) {
            lumora_encode_options o = cfg.settings;
            o.filter = trials[0].filter;
            o.strategy = trials[0].strategy;
            o.interlace = cfg.interlace(header);
            o.lossless_reduce = reduce;
            std::string err;
            ok = encode_trial(im, reducer_input(chunks, profile), o, best, err);
            if (!ok) r.error = "writing failed: " + err;
            PngHeader written;
            if (ok && parse_png_header(best.data(), best.size(), written)) {
                out_type = written.color_type;
                out_depth = written.bit_depth;
                out_palette = 0;
                for (const ChunkEntry &c : walk_chunks(best.data(), best.size()).chunks)
                    if (c.name == "PLTE") {
                        out_palette = c.length / 3;
                        reordered = out_palette == im.metadata.palette_count &&
                                    !same_palette(best.data() + c.offset + 8, out_palette, im.metadata);
                    }
            }
        } else if (reduce) {
            reduced = reduced_image(im, chunks, profile, r.error);
            ok = reduced != nullptr;
            if (ok) {
                out_type = reduced->color_type;
                out_depth = reduced->bit_depth;
                out_palette = reduced->metadata.palette_count;
            }
        }
        const bool changed = out_type != im.color_type || out_depth != im.bit_depth ||
                             out_palette != im.metadata.palette_count || reordered;
        const std::string description =
            out_type == im.color_type && out_depth == im.bit_depth && reordered
                ? layout_name(im.color_type, im.bit_depth) + ", palette reordered"
                : layout_name(im.color_type, im.bit_depth) + " -> " + layout_name(out_type, out_depth);
        if (changed) r.reduction = description;
        // Chunks that are not safe to copy describe the critical chunks as
        // they were: they go when the layout changes.
        for (size_t i = 0; ok && changed && i < walk.chunks.size(); ++i) {
            const std::string &name = walk.chunks[i].name;
            if (ancillary(name) && !safe_to_copy(name) && !known_chunk(name) && !image_data_marker(name) &&
                fates[i] == ChunkFate::Copy) {
                Problem p;
                p.text = about_chunk(walk.chunks[i], "not safe to copy once the layout changes (" +
                                                         description + ")");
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
            if (p.chunk >= 0) fates[(size_t)p.chunk] = p.rename ? ChunkFate::Rename : ChunkFate::Drop;
            // Damage in a critical chunk: the layout chunks are written
            // from what the reader made of them.
            must_reencode = must_reencode || p.image;
        }
        bool fixable = true;
        for (const Problem &p : problems) fixable = fixable && p.fixable;
        if (ok && !problems.empty() && (!cfg.fix || !fixable)) {
            r.kept = kept_reason(problems, cfg.fix);
            r.new_size = r.old_size;
            lumora_image_free(reduced);
            // -o gets the input as it is.
            r.ok = cfg.output.empty() || write_result(cfg.output, r.write_as, nullptr, 0, fp, r.error);
            close_input(fp);
            return;
        }
        if (ok) {
            r.changes = fix_lines(problems, walk);
            new_layout = changed || must_reencode;
        }
        if (ok && trials.size() > 1) {
            if (reduced != nullptr) {
                lumora_image_free(d.image);  // the trials encode the reduced image
                d.image = nullptr;
            }
            const lumora_image &out = reduced != nullptr ? *reduced : *d.image;
            Progress progress(!cfg.trial_progress || !large_image(out.width, out.height), "trials",
                              trials.size());
            size_t done = 0;
            const lumora_metadata layout = layout_metadata(out.metadata, present, cfg.strip);
            for (const Trial &t : trials) {
                progress.update(done++);
                lumora_encode_options o = cfg.settings;
                o.filter = t.filter;
                o.strategy = t.strategy;
                o.interlace = cfg.interlace(header);
                std::vector<unsigned char> buf;
                std::string err;
                if (!encode_trial(out, layout, o, buf, err)) {
                    r.error = "writing failed: " + err;
                    ok = false;
                    break;
                }
                if (best.empty() || buf.size() < best.size()) best.swap(buf);
            }
        }
    }
    // The encoding holds the image now.
    lumora_image_free(reduced);
    lumora_image_free(d.image);
    d.image = nullptr;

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

// Signed change relative to `from`: 1000 to 750 gives -25.0. A `from` of 0, as when no file
// succeeded, gives 0 and avoids the division.
double percent(long long from, long long to) {
    return from > 0 ? 100.0 * (double)(to - from) / (double)from : 0.0;
}

// One file's lines of the text report; `in_place` says what became of an
// input with no smaller result.
void report_file_text(FILE *report, const std::string &file, const Outcome &r, bool verbose,
                      bool in_place) {
    report_warning_summary(file, r.warnings, verbose);
    for (const std::string &line : r.changes)
        std::fprintf(report, "%s: %s\n", file.c_str(), line.c_str());
    if (!r.ok) {
        report_failure(file, r.error);
    } else if (!r.kept.empty()) {
        std::fprintf(report, "%s: kept: %s\n", file.c_str(), r.kept.c_str());
    } else if (r.replaced) {
        std::fprintf(report, "%s: %lld -> %lld bytes (%+.1f%%)%s%s\n", file.c_str(), r.old_size,
                     r.new_size, percent(r.old_size, r.new_size), r.reduction.empty() ? "" : ", ",
                     r.reduction.c_str());
    } else {
        std::fprintf(report, "%s: %lld bytes, %s (no smaller result; best trial %lld bytes)\n",
                     file.c_str(), r.old_size, in_place ? "kept" : "copied unchanged", r.best_trial);
    }
}

}  // namespace

int cmd_recompress(int argc, char **argv) {
    std::vector<OptionSpec> specs = {
        {"output", 'o', true},  {"in-place", 0, false}, {"no-reduce", 0, false},
        {"strip", 0, true},     {"force", 0, false},    {"jobs", 'j', true},
        {"quiet", 'q', false},  {"fix", 0, false},      {"verbose", 'v', false},
        {"json", 0, false},     {"keep-links", 0, false}, {"preserve", 0, false},
        {"verify-fail-for-testing", 0, false}, {"no-interlace", 0, false}};
    for (const auto &s : write_option_specs()) specs.push_back(s);
    for (const auto &s : batch_option_specs()) specs.push_back(s);
    for (const auto &s : limit_option_specs()) specs.push_back(s);
    ParsedArgs args;
    std::string error;
    if (!parse_args(argc, argv, 2, specs, args, error)) return usage_error("recompress", error);
    Config cfg;
    lumora_encode_options_init(&cfg.settings);
    cfg.settings.threads = 0;  // one deflate thread per core
    cfg.settings.mem_level = 9;
    // -o is both the effort (1, 2, 3, 4) and the output file.
    for (const auto &v : args.values("output")) {
        if (v == "1" || v == "2" || v == "3" || v == "4") cfg.effort = v[0] - '0';
        else if (!cfg.output.empty()) return usage_error("recompress", "one output file only");
        else cfg.output = v;
    }
    if (!read_write_options(args, cfg.settings, cfg.filter_given, cfg.strategy_given, error))
        return usage_error("recompress", error);
    // The effort ladder: -o 1 one trial at a fast level, 2 and 3 more
    // trials at level 9, 4 the writer's maximum effort.
    if (!args.has("level")) cfg.settings.level = cfg.effort == 1 ? kFastLevel : 9;
    if (cfg.effort == 4) cfg.settings.effort = LUMORA_EFFORT_MAXIMUM;
    if (args.has("strip") && !parse_strip(args.value("strip"), cfg.strip, error))
        return usage_error("recompress", error);
    cfg.reduce = !args.has("no-reduce");
    cfg.no_interlace = args.has("no-interlace");
    if (cfg.no_interlace && cfg.settings.interlace)
        return usage_error("recompress", "give --interlace or --no-interlace, not both");
    cfg.force = args.has("force");
    cfg.fix = args.has("fix");
    cfg.write_as.keep_links = args.has("keep-links");
    cfg.preserve = args.has("preserve");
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
    if (files.empty() && !args.has("files-from")) return usage_error("recompress", "no input named");
    if (in_place == !cfg.output.empty())
        return usage_error("recompress", "give either -o OUT.png or --in-place");
    if (!cfg.output.empty() && files.size() != 1)
        return usage_error("recompress", "-o OUT.png takes one input; use --in-place for several");
    if (in_place)
        for (const auto &f : files)
            if (f == "-") return usage_error("recompress", "standard input cannot be replaced in place");
    if (!cfg.output.empty() && !output_possible(cfg.output, error)) {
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
            // A file kept for its problems is never replaced.
            failed += r.ok ? 0 : 1;
            rewritten += r.replaced ? 1 : 0;
            kept += r.ok && !r.kept.empty() ? 1 : 0;
            if (r.ok) {
                total_old += r.old_size;
                total_new += r.new_size;
            }
            if (json) {
                FileRecord rec = recompress_record(files[i], r.ok, r.replaced, r.error, r.warnings,
                                                   r.old_size, r.new_size);
                rec.reason = r.kept;
                rec.changes = r.changes;
                print_file_json(report, rec);
            } else {
                report_file_text(report, files[i], r, verbose, cfg.output.empty());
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
