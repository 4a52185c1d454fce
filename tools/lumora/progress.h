// A progress line on standard error ("rows" or "files" done, rate, time
// left), shown only when standard error is a terminal and the user did not
// ask for quiet.  A clock thread draws it within half a second of the
// start and keeps it moving while a long file is worked on; with a byte
// total the time left comes from the bytes done, not the count.
#ifndef LUMORA_TOOL_PROGRESS_H
#define LUMORA_TOOL_PROGRESS_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace lumora_tool {

class Progress {
public:
    // `unit` names what is counted ("rows", "files"); `total_bytes` (0: none)
    // is what the count's items weigh together.
    Progress(bool quiet, const char *unit, uint64_t total, uint64_t total_bytes = 0);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
    // `done` items, weighing `bytes_done` bytes, are finished; shows the line
    // again after finish().
    void update(uint64_t done, uint64_t bytes_done = 0);
    // Clears the line (for a report line) until the next update.
    void finish();
    bool shown() const { return enabled_; }

    // The line's text for these numbers (for the tests of its wording).
    static std::string line(const char *unit, uint64_t done, uint64_t total, uint64_t bytes_done,
                            uint64_t total_bytes, double seconds);

private:
    void draw_locked(bool force);
    void tick();

    bool enabled_;
    const char *unit_;
    uint64_t total_, total_bytes_;
    uint64_t done_ = 0, bytes_done_ = 0;
    std::chrono::steady_clock::time_point start_, last_;
    bool drawn_ = false, hidden_ = false, stop_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread clock_;
};

// Whether a single image is large enough to deserve a progress line.
bool large_image(uint32_t width, uint32_t height);

}  // namespace lumora_tool

#endif
