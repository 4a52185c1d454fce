/*
 * Decodes an animation's frames and fills one AnimationInfo from the callbacks. The same struct is
 * handed over as both the frame and the warning user data, so both callbacks append to it while
 * the decode call runs. The collected lists are trimmed afterwards, and the broken flag is derived
 * last because it depends on which warnings remain.
 */
#include "tools/lumora/animation_info.h"

#include <cstring>

namespace lumora_tool {
namespace {

void note_animation_warning(void *user, const char *message) {
    static_cast<AnimationInfo *>(user)->warnings.push_back(message);
}

int note_frame(void *user, const lumora_frame *frame, const lumora_image *) {
    auto *a = static_cast<AnimationInfo *>(user);
    a->frames.push_back(*frame);
    a->duration_ms += frame->delay_ms;
    if (frame->is_static) a->static_frame = true;
    return 0;
}

}  // namespace

void read_animation_info(FILE *fp, const std::vector<std::string> &known, AnimationInfo &a) {
    a.present = true;
    std::rewind(fp);
    lumora_animation_options o;
    lumora_animation_options_init(&o);
    o.decode.format = LUMORA_FORMAT_NATIVE;
    o.raw_frames = 1;
    lumora_error error;
    std::memset(&error, 0, sizeof error);
    error.on_warning = note_animation_warning;
    error.warning_user = &a;
    const lumora_source src = lumora_source_file(fp);
    const lumora_status st = lumora_decode_frames(&src, &o, note_frame, &a, &error);
    // The static image's own warnings are listed already.
    std::vector<std::string> own;
    for (const std::string &w : a.warnings) {
        bool seen = false;
        for (const std::string &b : known) seen = seen || b == w;
        if (!seen) own.push_back(w);
    }
    a.warnings = own;
    // The static image given in place of any frame is no frame.
    if (!a.frames.empty() && a.frames.back().is_still) {
        // note_frame already added this delay, so it comes off before the record is dropped.
        a.duration_ms -= a.frames.back().delay_ms;
        a.frames.pop_back();
    }
    // Must follow the filtering: a clean decode whose warnings were all in `known` is not broken.
    a.broken = st != LUMORA_OK || !a.warnings.empty();
    lumora_info info;
    // The decode moved the file position, so the probe needs its own rewind.
    std::rewind(fp);
    if (lumora_probe(&src, LUMORA_FORMAT_NATIVE, &info, nullptr) == LUMORA_OK) a.plays = info.plays;
    std::rewind(fp);
}

}  // namespace lumora_tool
