/*
 * Draws a one-line progress report on standard error from two sides: update() as work is done, and
 * a clock thread that redraws while no update comes. Both go through draw_locked with mutex_ held,
 * which guards the counts and the drawn, hidden and stop flags. finish() hides the line until the
 * next update, and the destructor stops the thread before clearing the line for good.
 */
#include "tools/lumora/progress.h"

#include <cstdio>
#include <unistd.h>

namespace lumora_tool {

namespace {

constexpr auto kRedraw = std::chrono::milliseconds(250);
constexpr auto kFirstDraw = std::chrono::milliseconds(500);

std::string duration_text(double seconds) {
    char buf[32];
    // Rounded before the unit is chosen, so 59.6 gives "1m00s" and not "60s"; 3725 gives "1h02m".
    long s = (long)(seconds + 0.5);
    if (s >= 3600) std::snprintf(buf, sizeof buf, "%ldh%02ldm", s / 3600, s / 60 % 60);
    else if (s >= 60) std::snprintf(buf, sizeof buf, "%ldm%02lds", s / 60, s % 60);
    else std::snprintf(buf, sizeof buf, "%lds", s);
    return buf;
}

}  // namespace

std::string Progress::line(const char *unit, uint64_t done, uint64_t total, uint64_t bytes_done,
                           uint64_t total_bytes, double seconds) {
    char buf[160];
    int n = std::snprintf(buf, sizeof buf, "%llu/%llu %s", (unsigned long long)done,
                          (unsigned long long)total, unit);
    std::string out(buf, (size_t)n);
    // The share done: by weight when the items have one (a batch of small
    // files and one large one is far from done when only the large is left).
    double share = total_bytes > 0 ? (double)bytes_done / (double)total_bytes
                   : total > 0     ? (double)done / (double)total
                                   : 0.0;
    if (total_bytes > 0) {
        std::snprintf(buf, sizeof buf, ", %.0f%%", 100.0 * share);
        out += buf;
    }
    if (seconds > 0 && done > 0) {
        std::snprintf(buf, sizeof buf, ", %.1f %s/s", (double)done / seconds, unit);
        out += buf;
    }
    // Assumes the rest goes at the pace so far: a quarter done after 30 seconds leaves 30 * 0.75 /
    // 0.25 = 90, shown as "1m30s left". The bounds avoid a division by zero and drop the estimate
    // once all is done.
    if (share > 0 && share < 1) out += ", " + duration_text(seconds * (1 - share) / share) + " left";
    return out;
}

Progress::Progress(bool quiet, const char *unit, uint64_t total, uint64_t total_bytes)
    : enabled_(!quiet && isatty(STDERR_FILENO)), unit_(unit), total_(total),
      total_bytes_(total_bytes), start_(std::chrono::steady_clock::now()), last_(start_) {
    // Started in the body, when all the members that tick() uses are constructed.
    if (enabled_) clock_ = std::thread([this] { tick(); });
}

Progress::~Progress() {
    if (clock_.joinable()) {
        {
            // Set under the mutex so that tick() cannot miss the wake-up between testing stop_ and
            // going to sleep. The lock must be released before join(), because tick() needs it to
            // return.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        clock_.join();
    }
    finish();
}

void Progress::tick() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait releases the mutex, so updates go on meanwhile. Work that ends within the first
    // half second gets no line from this thread.
    if (wake_.wait_for(lock, kFirstDraw, [this] { return stop_; })) return;
    while (!stop_) {
        if (!hidden_) draw_locked(true);
        wake_.wait_for(lock, kRedraw, [this] { return stop_; });
    }
}

void Progress::draw_locked(bool force) {
    auto now = std::chrono::steady_clock::now();
    // Updates closer together than kRedraw are dropped, except the first after a clear and the one
    // that reaches the total.
    if (!force && drawn_ && now - last_ < kRedraw && done_ < total_) return;
    last_ = now;
    double secs = std::chrono::duration<double>(now - start_).count();
    std::string text = line(unit_, done_, total_, bytes_done_, total_bytes_, secs);
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::update(uint64_t done, uint64_t bytes_done) {
    if (!enabled_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = done;
    bytes_done_ = bytes_done;
    hidden_ = false;
    draw_locked(false);
}

void Progress::finish() {
    if (!enabled_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps the clock thread from drawing over whatever the caller prints next; update() lifts it.
    hidden_ = true;
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }
}

bool large_image(uint32_t width, uint32_t height) {
    // Widened before multiplying: 70000 x 70000 would overflow 32 bits. An image of 2000 x 2000
    // just qualifies.
    return (uint64_t)width * height >= 4000000u;
}

}  // namespace lumora_tool
