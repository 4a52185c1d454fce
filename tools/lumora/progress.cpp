/*
 * Draws and clears a single status line on standard error. The constructor settles once whether
 * anything is shown, update() redraws the line at intervals, and the destructor clears it, so
 * leaving the scope early leaves no remains.
 */
#include "tools/lumora/progress.h"

#include <cstdio>
#include <unistd.h>

namespace lumora_tool {

Progress::Progress(bool quiet, const char *unit, uint64_t total)
    : enabled_(!quiet && isatty(STDERR_FILENO)), unit_(unit), total_(total),
      start_(std::chrono::steady_clock::now()), last_(start_) {}

Progress::~Progress() { finish(); }

void Progress::update(uint64_t done) {
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    // The first call and the final count are drawn without waiting for the interval.
    if (drawn_ && now - last_ < std::chrono::milliseconds(200) && done < total_) return;
    last_ = now;
    double secs = std::chrono::duration<double>(now - start_).count();
    // Averaged since the start: 300 of 1200 rows in 2 s is 150 rows/s, so 6 s left.
    double rate = secs > 0 ? done / secs : 0;
    char left[32] = "";
    if (rate > 0 && total_ > done) std::snprintf(left, sizeof left, ", %.0f s left", (total_ - done) / rate);
    // Returns to column one and erases, so a shorter line leaves no tail of a longer one.
    std::fprintf(stderr, "\r\033[K%llu/%llu %s, %.0f %s/s%s", (unsigned long long)done,
                 (unsigned long long)total_, unit_, rate, unit_, left);
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::finish() {
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }
}

bool large_image(uint32_t width, uint32_t height) {
    // Widened first, as 65536 x 65536 would wrap to 0 in 32 bits.
    return (uint64_t)width * height >= 4000000u;
}

}  // namespace lumora_tool
