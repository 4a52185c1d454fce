// Reading animations (acTL, fcTL, fdAT): the state the chunk handlers keep,
// the rules they check, and the frame data they gather, shared by the
// sequential reader (png_read_frame_head) and the push reader (its frame
// callback).  Every broken rule stops the animation with one warning that
// names it; the static image is never touched by it.
#ifndef LUMORA_READ_ANIMATION_H
#define LUMORA_READ_ANIMATION_H

#include "core/priv.h"

namespace lumora::anim {

enum State : uint8_t {
    kNone = 0,    // no acTL (yet): the file is a still image
    kLive = 1,    // acTL accepted, every rule kept so far
    kStopped = 2, // a rule was broken: no more frames
};

constexpr uint32_t kDefaultFramesMax = 10000;
constexpr uint64_t kDefaultPixelsMax = uint64_t{1} << 30;

inline bool live(const png_struct *ctx) {
    return ctx->lumora_anim_read && ctx->lumora_anim_state == kLive;
}

// Stops the animation: the warning `message` (none when null: the reason
// was given already), the gathered data freed.
void stop(png_struct *ctx, const char *message);
// The same with a message formatted from `format`.
void stopf(png_struct *ctx, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Whether an fdAT chunk of `length` bytes is read now: its frame gathers
// data, and the data fits what the frame can hold (its handler stops the
// animation otherwise, without reading it).
bool gathers(const png_struct *ctx, uint32_t length);

// A frame whose data has been gathered waits to be entered.
inline bool frame_ready(const png_struct *ctx) {
    return live(ctx) && ctx->lumora_anim_pending && ctx->lumora_anim_has_data &&
           ctx->lumora_anim_gathering;
}

// Inflates the gathered data of the waiting frame and makes it the image
// whose rows are read next: the frame's geometry in the context, its rows
// served from the inflated data.  False (the animation stopped) when the
// data is broken.
bool enter_frame(png_struct *ctx);

// The frame count at IEND.
void check_at_end(png_struct *ctx);

// Frees the gathered data (context teardown).
void free_frame_data(png_struct *ctx);

// Default limits (context creation).
void set_default_limits(png_struct *ctx);

}  // namespace lumora::anim

#endif
