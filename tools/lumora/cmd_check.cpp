// lumora check: decodes every file (folders searched recursively), on
// several threads, and reports each outcome in order and a summary.
#include "tools/lumora/animation_info.h"
#include "tools/lumora/args.h"
#include "tools/lumora/chunks.h"
#include "tools/lumora/batch_report.h"
#include "tools/lumora/colour_volume.h"
#include "tools/lumora/files.h"
#include "tools/lumora/jobs.h"
#include "tools/lumora/json.h"
#include "tools/lumora/progress.h"
#include "tools/lumora/read_png.h"
#include "tools/lumora/tool.h"

#include <cstdio>

namespace lumora_tool {

namespace {

// The order matters: cmd_check uses the value as an index into counts, so Ok is 0, Warnings 1 and
// Failed 2.
enum class Outcome { Ok, Warnings, Failed };

// One slot per file, filled by check_file and emptied again once the file has been reported.
struct CheckResult {
    Outcome outcome = Outcome::Ok;
    std::string error;
    std::vector<std::string> warnings;
};

// An mDCV without cICP (kMdcvAlone), from the chunks before the image
// data.
bool mastering_display_alone(FILE *fp) {
    // read_png has already moved the stream, and the probe needs it from the start. A failed probe
    // counts as no finding, and the stream is not rewound afterwards.
    std::rewind(fp);
    lumora_source src = lumora_source_file(fp);
    lumora_info info;
    return lumora_probe(&src, LUMORA_FORMAT_NATIVE, &info, nullptr) == LUMORA_OK && info.has_mdcv &&
           !info.has_cicp;
}

// Runs once per file, possibly beside other calls, and writes only to its own r. Reading comes
// first; the further checks are made only on a file that decoded, and their findings join the same
// warnings list.
void check_file(const std::string &name, const MemoryLimits &limits, CheckResult &r) {
    test_pause("checking");
    FILE *fp = open_input(name, r.error);
    if (fp == nullptr) {
        r.outcome = Outcome::Failed;
        return;
    }
    ReadRequest req;
    req.limits = limits;
    ReadResult d;
    bool ok = read_png(fp, req, d);
    // Taken over before ok is looked at, so a file that fails still reports the warnings gathered
    // up to that point.
    r.warnings.swap(d.warnings);
    if (!ok) r.error = d.error;
    if (ok && mastering_display_alone(fp)) r.warnings.emplace_back(kMdcvAlone);
    // An animation's rules: each broken one is a warning, as the reader
    // gives it.
    if (ok) {
        std::rewind(fp);
        const ChunkWalk walk = walk_chunks(fp);
        bool animated = false;
        // acTL announces an animation; a still image skips the animation reader altogether.
        for (const auto &c : walk.chunks) animated = animated || c.name == "acTL";
        if (animated) {
            AnimationInfo a;
            read_animation_info(fp, r.warnings, a);
            r.warnings.insert(r.warnings.end(), a.warnings.begin(), a.warnings.end());
        }
    }
    close_input(fp);
    // Worked out last, when every check has added its warnings. A failure outranks them.
    r.outcome = !ok ? Outcome::Failed : r.warnings.empty() ? Outcome::Ok : Outcome::Warnings;
}

const char *outcome_name(Outcome o) {
    return o == Outcome::Ok ? "ok" : o == Outcome::Warnings ? "warnings" : "error";
}

}  // namespace

int cmd_check(int argc, char **argv) {
    // -q is pngcheck's: only the files with something to say.
    std::vector<OptionSpec> specs = {{"jobs", 'j', true},
                                     {"json", 0, false},
                                     {"quiet", 0, false},
                                     {"problems-only", 'q', false}};
    for (const auto &s : batch_option_specs()) specs.push_back(s);
    for (const auto &s : limit_option_specs()) specs.push_back(s);
    ParsedArgs args;
    std::string error;
    if (!parse_args(argc, argv, 2, specs, args, error)) return usage_error("check", error);
    MemoryLimits limits;
    if (!read_limit_options(args, limits, error)) return usage_error("check", error);
    std::vector<std::string> named;
    if (!batch_inputs(args, named, error)) return usage_error("check", error);
    // An empty list is nothing to do, not a mistake (find may match nothing).
    if (named.empty() && !args.has("files-from")) return usage_error("check", "no file or folder named");
    long jobs = 0;
    // The range keeps the later cast to unsigned exact. Without --jobs the value passed on is 0,
    // which a user cannot ask for explicitly.
    if (args.has("jobs") && !parse_int(args.value("jobs"), 1, 1024, jobs))
        return usage_error("check", "-j needs a number of jobs from 1 to 1024");
    bool json = args.has("json"), quiet = args.has("quiet");
    bool problems_only = args.has("problems-only");

    std::vector<std::string> files = expand_operands(named);
    // Sized before the jobs start, so each one writes to its own element and the vector never
    // reallocates under them.
    std::vector<CheckResult> results(files.size());
    size_t counts[3] = {0, 0, 0};
    std::vector<long long> weights = file_weights(files);
    // Holds a reference to weights, and run_jobs gets a pointer to the same vector, so it has to
    // stay alive and unchanged until the batch ends.
    BatchBytes bytes(weights);
    Progress progress(quiet, "files", files.size(), bytes.total);
    // The first callback checks a file, the second reports it and alone touches counts, bytes and
    // the output.
    run_jobs(
        files.size(), (unsigned)jobs, [&](size_t i) { check_file(files[i], limits, results[i]); },
        [&](size_t i) {
            CheckResult &r = results[i];
            // Counted before the display filter, so the summary and the exit status include files
            // that print nothing.
            ++counts[(int)r.outcome];
            progress.finish();
            // Failures are shown under every option. --quiet hides warnings and ok files, -q hides
            // only the ok ones.
            bool shown = r.outcome == Outcome::Failed ||
                         (r.outcome == Outcome::Warnings && !quiet) ||
                         (r.outcome == Outcome::Ok && !quiet && !problems_only);
            // A hidden file prints nothing but still goes through the progress update and the
            // release of its result below.
            if (!shown) {
            } else if (json) {
                FileRecord rec;
                rec.file = files[i];
                rec.status = outcome_name(r.outcome);
                rec.warnings = r.warnings;
                if (r.outcome == Outcome::Failed) rec.error = r.error;
                rec.size = file_size(files[i]);
                print_file_json(stdout, rec);
            } else if (r.outcome == Outcome::Failed) {
                // A failed file lists its warnings first and its error last.
                for (const auto &w : r.warnings) std::printf("%s: warning: %s\n", files[i].c_str(), w.c_str());
                std::printf("%s: error: %s\n", files[i].c_str(), r.error.c_str());
            } else if (r.outcome == Outcome::Warnings) {
                for (const auto &w : r.warnings) std::printf("%s: warning: %s\n", files[i].c_str(), w.c_str());
            } else {
                std::printf("%s: ok\n", files[i].c_str());
            }
            std::fflush(stdout);
            // Reports come in list order, so i + 1 is the number of files finished: after index 4
            // it is 5.
            progress.update(i + 1, bytes.add(i));
            // r refers to the element in results, so this has to follow the last use of its
            // strings.
            r = CheckResult();  // only unreported results stay in memory
        },
        &weights);
    progress.finish();
    // The JSON summary is printed even with --quiet, which silences only the text one.
    if (json) {
        Json j;
        j.begin_object().key("summary").begin_object();
        j.key("files").num((int64_t)files.size()).key("ok").num((int64_t)counts[0]);
        j.key("warnings").num((int64_t)counts[1]).key("failed").num((int64_t)counts[2]);
        j.end_object().end_object();
        std::printf("%s\n", j.text().c_str());
    } else if (!quiet) {
        // With -q the standard output holds only problems; the summary goes
        // beside the progress line.
        std::fprintf(problems_only ? stderr : stdout, "%s: %zu ok, %zu with warnings, %zu failed\n",
                     count_of(files.size(), "file", "files").c_str(), counts[0], counts[1], counts[2]);
    }
    // The worst outcome decides: 8 ok, 1 with warnings and 1 failed give 2; without the failure it
    // would be 1. An empty list gives 0.
    return counts[2] > 0 ? 2 : counts[1] > 0 ? 1 : 0;
}

}  // namespace lumora_tool
