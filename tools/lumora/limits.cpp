/*
 * Reads the size limits from the command line, tests an image against them and words the refusal.
 * A limit of 0 is switched off. The saturating helpers stop at UINT64_MAX, so that an oversized
 * product or sum does not wrap to a small figure that would pass a comparison.
 */
#include "tools/lumora/limits.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace lumora_tool {

uint64_t saturating_mul(uint64_t a, uint64_t b) {
    // Dividing first tests for overflow without causing it; a = 0 is kept away from the division.
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

namespace {

// "1073741824", "512K", "64M", "2G", "1T" (binary multiples); "0" for none.
bool parse_size(const std::string &text, uint64_t &out) {
    // strtoull would itself accept leading spaces and a sign, and turn "-1" into a huge number.
    if (text.empty() || !std::isdigit((unsigned char)text[0])) return false;
    char *end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    std::string unit(end);
    // The unit is peeled from the end: "64MiB" loses B, then i, leaving M, and gives 64 << 20 =
    // 67108864.
    if (!unit.empty() && (unit.back() == 'B' || unit.back() == 'b')) unit.pop_back();
    if (!unit.empty() && (unit.back() == 'i')) unit.pop_back();
    int shift = 0;
    if (unit.empty()) shift = 0;
    else if (unit == "K" || unit == "k") shift = 10;
    else if (unit == "M" || unit == "m") shift = 20;
    else if (unit == "G" || unit == "g") shift = 30;
    else if (unit == "T" || unit == "t") shift = 40;
    else return false;
    out = saturating_mul(v, uint64_t(1) << shift);
    return true;
}

}  // namespace

std::vector<OptionSpec> limit_option_specs() {
    return {{"max-pixels", 0, true}, {"max-memory", 0, true}};
}

// An option not given leaves its field in `out` as the caller set it. max-pixels is stored before
// max-memory is parsed, so `out` may be partly updated when this returns false.
bool read_limit_options(const ParsedArgs &args, MemoryLimits &out, std::string &error) {
    if (args.has("max-pixels")) {
        std::string v = args.value("max-pixels");
        char *end = nullptr;
        unsigned long long n = std::strtoull(v.c_str(), &end, 10);
        if (v.empty() || !std::isdigit((unsigned char)v[0]) || *end != '\0') {
            error = "--max-pixels takes a number of pixels (0: no limit)";
            return false;
        }
        out.max_pixels = n;
    }
    if (args.has("max-memory") && !parse_size(args.value("max-memory"), out.max_memory)) {
        error = "--max-memory takes a size in bytes, with K, M, G or T for binary multiples (0: no limit)";
        return false;
    }
    return true;
}

std::string format_bytes(uint64_t bytes) {
    static const char *const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    char buf[48];
    if (bytes < 1024) {
        std::snprintf(buf, sizeof buf, "%llu bytes", (unsigned long long)bytes);
        return buf;
    }
    double v = (double)bytes / 1024.0;
    int u = 0;
    // u stops at 5, the last unit in the table.
    while (v >= 1024.0 && u < 5) {
        v /= 1024.0;
        ++u;
    }
    // Whole values drop the decimal: 1048576 bytes print as "1 MiB", 1536 as "1.5 KiB".
    std::snprintf(buf, sizeof buf, v == (double)(uint64_t)v ? "%.0f %s" : "%.1f %s", v, units[u]);
    return buf;
}

bool within_limits(uint32_t width, uint32_t height, uint64_t bytes, const MemoryLimits &limits,
                   std::string &error) {
    // Widened before multiplying; the product of two 32-bit numbers always fits in 64 bits.
    uint64_t pixels = (uint64_t)width * height;
    char buf[160];
    // The pixel limit is tested first, so an image over both limits is reported for its pixels.
    // `error` is written only on refusal.
    if (limits.max_pixels != 0 && pixels > limits.max_pixels) {
        std::snprintf(buf, sizeof buf, "%ux%u is %llu pixels, over the limit of %llu pixels (--max-pixels)",
                      width, height, (unsigned long long)pixels, (unsigned long long)limits.max_pixels);
        error = buf;
        return false;
    }
    if (limits.max_memory != 0 && bytes > limits.max_memory) {
        std::snprintf(buf, sizeof buf, "%ux%u needs %s, over the memory limit of %s (--max-memory)",
                      width, height, format_bytes(bytes).c_str(),
                      format_bytes(limits.max_memory).c_str());
        error = buf;
        return false;
    }
    return true;
}

}  // namespace lumora_tool
