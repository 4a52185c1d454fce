// The restart marker (mARK) as the sequential reader finds it before the
// image data (read/restart_marker.cpp).  The chunk stays an unknown chunk
// for everything else (kept, handed to the chunk callback or skipped as
// before); what it says is noted on the context, only when the chunk is
// sound, comes once, before the first IDAT, and its CRC is right.  A marker
// that is not sound is ignored without a word: it changes nothing in how
// the file decodes.
#ifndef LUMORA_READ_RESTART_MARKER_H
#define LUMORA_READ_RESTART_MARKER_H

#include "core/png.h"

#include <cstdint>

namespace lumora::read {

// Whether the current chunk is a marker that may be noted.
bool restart_marker_chunk(const png_struct *ctx);

// The chunk's data in memory (`length` bytes; may be null): parsed, to be
// noted once its CRC has been found right.
void parse_restart_marker(png_struct *ctx, const unsigned char *data, uint32_t length);
// The chunk skipped (as png_crc_finish skips, the same reads), parsed on
// the way, its CRC checked and the marker noted when right.
void skip_restart_marker(png_struct *ctx, uint32_t length);
// After the CRC check of a parsed chunk: `crc_ok` notes the marker.
void settle_restart_marker(png_struct *ctx, bool crc_ok);

// Frees what the context holds of a marker.
void free_restart_marker(png_struct *ctx);

}  // namespace lumora::read

#endif
