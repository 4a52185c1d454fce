/*
 * Tests one animation frame's control values against the canvas and words the first failure
 * through printf-style helpers, which return their text by value so that no buffer is shared or
 * released.
 */
#include "core/frame_rules.h"

#include <cinttypes>
#include <cstdio>

namespace lumora {

MessageText message_vtext(const char *format, va_list args) {
    MessageText m;
    // Longer text is cut to 159 characters plus the NUL; va_end stays with the caller that started
    // args.
    std::vsnprintf(m.text, sizeof m.text, format, args);
    return m;
}

MessageText message_text(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const MessageText m = message_vtext(format, args);
    va_end(args);
    return m;
}

bool frame_rule_broken(const png_frame_record &f, uint32_t width, uint32_t height,
                       MessageText *why) {
    const uint32_t i = f.index;
    // The OR exceeds 31 bits exactly when one of the four values does. Further down, on a canvas
    // 100 wide, width 10 at x 90 ends at 100 and passes, while x 95 gives 105 and fails.
    if ((f.width | f.height | f.x_offset | f.y_offset) > 0x7FFFFFFFu) {
        *why = message_text("fcTL frame %" PRIu32 " value out of range", i);
    } else if (f.width == 0 || f.height == 0) {
        *why = message_text("fcTL frame %" PRIu32 " has zero width or height", i);
    } else if (uint64_t{f.x_offset} + f.width > width || uint64_t{f.y_offset} + f.height > height) {
        *why = message_text("fcTL frame %" PRIu32 " region %" PRIu32 "x%" PRIu32 " at %" PRIu32
                            ",%" PRIu32 " outside the %" PRIu32 "x%" PRIu32 " image",
                            i, f.width, f.height, f.x_offset, f.y_offset, width, height);
    } else if (f.is_static &&
               (f.x_offset != 0 || f.y_offset != 0 || f.width != width || f.height != height)) {
        *why = message_text("fcTL frame 0 before IDAT must cover the whole image");
    } else if (f.dispose_op > PNG_DISPOSE_OP_PREVIOUS) {
        *why = message_text("fcTL frame %" PRIu32 " dispose_op %u unknown", i, f.dispose_op);
    } else if (f.blend_op > PNG_BLEND_OP_OVER) {
        *why = message_text("fcTL frame %" PRIu32 " blend_op %u unknown", i, f.blend_op);
    } else {
        // *why is left untouched here, so its text means something only after a true result.
        return false;
    }
    return true;
}

}  // namespace lumora
