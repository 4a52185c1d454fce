// The record-driven parts of the writing driver shared by png_write_info
// and png_write_end: where the record's unknown chunks go, and its text.
#ifndef LUMORA_WRITE_DRIVER_CHUNKS_H
#define LUMORA_WRITE_DRIVER_CHUNKS_H

#include "core/png.h"

#include <cstdint>

namespace lumora::write {

// The three places unknown chunks can go.
enum class Place : uint8_t { kBeforePalette, kBeforeImage, kAfterImage };

// Where a record's `location` (the mode bits when it was stored) puts it:
// after the image data when it saw IDAT or its end, between palette and
// image data when it saw only the palette, before the palette otherwise (a
// chunk stored before anything was written, location 0, included).
Place place_of(uint8_t location);

// Writes the record's unknown chunks that belong to `where`, in order, when
// the keep list and the copy-safety rule allow; records whose name is not
// four ASCII letters or names a chunk the writer makes itself are skipped
// with a warning.
void write_unknown_chunks(png_struct *ctx, const png_info *info, Place where);

// Writes the text entries not yet written (tEXt or zTXt by their code) and
// marks them written in the record.
void write_text_entries(png_struct *ctx, png_info *info);

// Undoes the written marks of every entry: a record written before (by
// another context) is written in full again.
void reset_text_marks(png_info *info);

}  // namespace lumora::write

#endif
