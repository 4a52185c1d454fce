// The rules every animation frame's control (fcTL) keeps, checked the same
// way by the reader, which stops the animation on a broken one, and by the
// writer, which refuses it; and the formatted texts both give.
#ifndef LUMORA_CORE_FRAME_RULES_H
#define LUMORA_CORE_FRAME_RULES_H

#include "core/priv.h"

#include <cstdarg>

namespace lumora {

// A message formatted like printf, held in the record.
struct MessageText {
    char text[160];
};
MessageText message_text(const char *format, ...) __attribute__((format(printf, 1, 2)));
MessageText message_vtext(const char *format, va_list args);

// The first rule frame `f` breaks on a canvas of `width` x `height`
// (values below 2^31, a non-empty region inside the canvas in 64-bit
// arithmetic, the whole canvas for the static image's frame 0, known
// dispose and blend ops), as the text "fcTL frame N ...", or false.
bool frame_rule_broken(const png_frame_record &f, uint32_t width, uint32_t height,
                       MessageText *why);

}  // namespace lumora

#endif
