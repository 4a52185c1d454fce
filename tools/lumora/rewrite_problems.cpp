/*
 * Turns decoder warnings and chunk walk findings into one list of problems, then words that list
 * for the user. Each warning's byte position is mapped to the chunk holding it: an ancillary chunk
 * becomes a problem of that chunk, anything else a problem of the image. The walk then adds what
 * the warnings did not cover. The indices stored in the problems refer to the walk, so the same
 * walk has to be passed when the fix lines are made.
 */
#include "tools/lumora/rewrite_problems.h"

#include "tools/lumora/chunk_copy.h"

namespace lumora_tool {

namespace {

// The input chunk holding byte pos - 1 (the last the reader had read when
// it warned), or -1.
long chunk_at(const ChunkWalk &w, uint64_t pos) {
    if (pos == 0) return -1;
    uint64_t b = pos - 1;
    size_t lo = 0, hi = w.chunks.size();
    // Relies on the chunks being sorted by offset.
    while (lo < hi) {  // the first chunk starting after b
        size_t mid = (lo + hi) / 2;
        if (w.chunks[mid].offset <= b) lo = mid + 1;
        else hi = mid;
    }
    if (lo == 0) return -1;
    const ChunkEntry &c = w.chunks[lo - 1];
    // A chunk takes its data length plus 12 bytes for length, type and CRC. An IHDR at offset 8
    // with 13 data bytes spans 8 to 32, so pos 33 (b = 32) still falls in it. A byte past the
    // chunk's end belongs to none.
    return b < c.offset + (uint64_t)c.length + 12 ? (long)(lo - 1) : -1;
}

// The reader skips chunks over its caps on chunk data.
bool over_reader_limit(const std::string &warning) {
    static const char tail[] = "chunk data over the limit; skipped";
    size_t n = sizeof tail - 1;
    return warning.size() >= n && warning.compare(warning.size() - n, n, tail) == 0;
}

}  // namespace

std::string about_chunk(const ChunkEntry &c, const std::string &message) {
    std::string m = message.compare(0, c.name.size() + 2, c.name + ": ") == 0 ? message.substr(c.name.size() + 2)
                                                                            : message;
    return c.name + " chunk at byte " + std::to_string(c.offset) + ": " + m;
}

std::vector<Problem> problems_of(const ReadResult &d, const ChunkWalk &walk,
                                 const std::string &cap_reason) {
    std::vector<Problem> out;
    std::vector<char> named(walk.chunks.size(), 0);
    for (size_t i = 0; i < d.warnings.size(); ++i) {
        const std::string &w = d.warnings[i];
        Problem p;
        p.text = over_reader_limit(w) ? cap_reason : w;
        // A warning without a recorded position gets 0, which maps to no chunk and so to the
        // image.
        long c = chunk_at(walk, i < d.warning_offsets.size() ? d.warning_offsets[i] : 0);
        if (c >= 0 && ancillary(walk.chunks[(size_t)c].name)) {
            const std::string &name = walk.chunks[(size_t)c].name;
            // Both the name and the warning must point to a draft name; another fault in such a
            // chunk leads to a drop, not a rename.
            p.rename = final_name(name) != name && w.find("draft chunk name") != std::string::npos;
            p.text = about_chunk(walk.chunks[(size_t)c], p.text);
            p.chunk = c;
            named[(size_t)c] = 1;
        } else {
            p.image = true;
        }
        out.push_back(p);
    }
    // Adds CRC errors of ancillary chunks that no warning was placed on; `named` keeps a chunk
    // from being reported twice for the same damage.
    for (size_t i = 0; i < walk.chunks.size(); ++i)
        if (!walk.chunks[i].crc_ok && !named[i] && ancillary(walk.chunks[i].name)) {
            Problem p;
            p.text = about_chunk(walk.chunks[i], "CRC error");
            p.chunk = (long)i;
            out.push_back(p);
        }
    if (walk.trailing_bytes > 0) {
        Problem p;
        p.text = std::to_string(walk.trailing_bytes) + " bytes after IEND";
        out.push_back(p);
    }
    if (!walk.problem.empty()) {
        Problem p;
        p.text = walk.problem;
        p.fixable = false;
        out.push_back(p);
    }
    return out;
}

// Needs at least one problem, as the first is read unconditionally. A single unfixable problem
// withdraws the offer to rewrite the file.
std::string kept_reason(const std::vector<Problem> &problems, bool fix) {
    std::string s = problems[0].text;
    if (problems.size() > 1) s += " (and " + std::to_string(problems.size() - 1) + " more)";
    bool fixable = true;
    for (const Problem &p : problems) fixable = fixable && p.fixable;
    if (!fixable) s += fix ? "; --fix cannot mend it" : "";
    else s += "; --fix rewrites it, listing what it drops or repairs";
    return s;
}

std::vector<std::string> fix_lines(const std::vector<Problem> &problems, const ChunkWalk &walk) {
    std::vector<std::string> out;
    std::vector<char> listed(walk.chunks.size(), 0);
    for (const Problem &p : problems) {
        if (p.chunk >= 0) {
            // A chunk with several problems gets one line, worded from the first of them.
            if (listed[(size_t)p.chunk]) continue;
            listed[(size_t)p.chunk] = 1;
            if (p.rename)
                out.push_back("repaired: " + p.text + " (written as " +
                              final_name(walk.chunks[(size_t)p.chunk].name) + ")");
            else
                out.push_back("dropped: " + p.text);
        } else if (p.image) {
            out.push_back("repaired: " + p.text + " (the image is written as decoded)");
        } else {
            out.push_back("dropped: " + p.text);
        }
    }
    return out;
}

}  // namespace lumora_tool
