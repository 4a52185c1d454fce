// A progress line on standard error ("rows" or "files" done, rate, time
// left), redrawn at most a few times a second.  Shown only when standard
// error is a terminal and the user did not ask for quiet.
#ifndef LUMORA_TOOL_PROGRESS_H
#define LUMORA_TOOL_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace lumora_tool {

class Progress {
public:
    // `unit` names what is counted ("rows", "files").
    Progress(bool quiet, const char *unit, uint64_t total);
    ~Progress();
    void update(uint64_t done);
    // Clears the line.
    void finish();
    bool shown() const { return enabled_; }

private:
    bool enabled_;
    const char *unit_;
    uint64_t total_;
    std::chrono::steady_clock::time_point start_, last_;
    bool drawn_ = false;
};

// Whether a single image is large enough to deserve a progress line.
bool large_image(uint32_t width, uint32_t height);

}  // namespace lumora_tool

#endif
