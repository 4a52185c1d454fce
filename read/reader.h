// Internal pieces shared by the read context, the chunk primitives, the
// chunk handlers and the reading driver (sequential and progressive).
#ifndef LUMORA_READ_READER_H
#define LUMORA_READ_READER_H

#include "core/priv.h"

namespace lumora::read {

// ---------------------------------------------------------------------------
// Pending buffers.  A handler that holds a buffer across a call that may
// raise an error (reading, CRC checks, inflating, a user callback, a setter)
// registers it here; destroying the context frees whatever is still
// registered, so an error never leaks it.
// ---------------------------------------------------------------------------
constexpr int kPendingSlots = static_cast<int>(sizeof(png_struct::lumora_read_pending) /
                                               sizeof(png_struct::lumora_read_pending[0]));

// Registers p (ignored when null).
void hold(png_struct *ctx, void *p);
// Forgets p without freeing it (ownership passes elsewhere).
void release(png_struct *ctx, void *p);
// Forgets p and frees it.
void free_held(png_struct *ctx, void *p);
bool is_held(const png_struct *ctx, const void *p);
// Frees every registered buffer (context teardown).
void free_all_held(png_struct *ctx);

// png_malloc / png_malloc_warn of a 64-bit size, registered on success.  A
// size beyond 32 bits counts as an allocation failure.
void *alloc_held(png_struct *ctx, uint64_t size);
void *alloc_held_warn(png_struct *ctx, uint64_t size);

// ---------------------------------------------------------------------------
// Limits on what one file may make the reader keep.
// ---------------------------------------------------------------------------
constexpr uint32_t kDefaultChunkBytes = 8u << 20;   // one chunk, stored or inflated
constexpr uint32_t kDefaultTotalBytes = 64u << 20;  // text, profiles, sPLT, unknown
constexpr uint32_t kDefaultChunkCount = 1000;       // text, sPLT and unknown chunks

void set_default_limits(png_struct *ctx);
// The warning given for every chunk dropped by a limit.
void warn_over_limit(png_struct *ctx);
// True when a chunk of `length` declared bytes may be read into memory:
// within the per-chunk cap, for data that counts into the total
// (`in_total`) within what is left of it, and for text, sPLT and unknown
// chunks (`counted`) within the chunk count.
bool admits(const png_struct *ctx, uint64_t length, bool in_total, bool counted);
// The most bytes one compressed chunk may inflate to now (prefix included):
// the per-chunk cap and what is left of the total, UINT64_MAX when neither
// applies.
uint64_t inflate_limit(const png_struct *ctx);
// Accounts for the bytes of a chunk stored from the file.
void note_kept(png_struct *ctx, uint64_t bytes);
// Counts a chunk toward the chunk count: a text or sPLT chunk once its
// handler has admitted it and goes on to read its data, whatever becomes
// of it then (a CRC error, bad contents), so that the sequential reader
// and the push reader, which keeps text after a CRC warning, count the
// same chunks; an unknown chunk when it is stored.
void count_chunk_read(png_struct *ctx);

// ---------------------------------------------------------------------------
// Chunk input.
// ---------------------------------------------------------------------------
// Reads the next chunk's length and type: the length (at most 2^31 - 1)
// is returned, the type is in chunk_name and counted into a fresh CRC.
uint32_t read_chunk_header(png_struct *ctx);

// Reads the current chunk's `length` data bytes through the running CRC into
// a registered buffer of length + 1 bytes; null (the chunk skipped) when
// the buffer could not be allocated: then `oom_warning` is given, and a null
// `oom_warning` makes the failure fatal.  The CRC is not checked.
unsigned char *read_chunk_bytes(png_struct *ctx, uint32_t length, const char *oom_warning);

// Reads `length` bytes of the current chunk (CRC counted) in pieces of the
// compression buffer, as png_crc_finish skips them, handing each piece to
// `use` when it is not null.
using PieceUse = void (*)(void *datum, const unsigned char *piece, uint32_t length);
void crc_read_pieces(png_struct *ctx, uint32_t length, PieceUse use, void *datum);

// Whether the stored CRC of the current chunk is compared under the CRC
// policy.
bool crc_verified(const png_struct *ctx);

// Reads the whole data of the current chunk into a registered buffer of
// length + 1 bytes with a NUL after the data, and checks the CRC.  Returns
// null (the chunk has been consumed) when the CRC was wrong (unless
// lumora_keep_text_on_crc_error is set: the progressive reader keeps tEXt
// and zTXt after the CRC warning), or when the
// buffer could not be allocated: then `oom_warning` is given and the chunk
// skipped; a null `oom_warning` makes the allocation failure fatal.
char *read_chunk_data(png_struct *ctx, uint32_t length, const char *oom_warning);

// The same name test as memcmp against a 5-byte chunk name constant.
inline bool is_chunk(const png_struct *ctx, const char *name) {
    return std::memcmp(ctx->chunk_name, name, 4) == 0;
}

inline bool has_valid(const png_info *info, uint32_t bit) {
    return info != nullptr && (info->valid & bit) != 0;
}

// The driver's chunk header: read_chunk_header (or the header a frame step
// held), and an IDAT met after a
// chunk that followed the image data marks PNG_MODE_CHUNK_AFTER_IDAT
// (empty IDAT chunks right after the image data do not).  *idat tells
// whether the chunk is IDAT.
inline uint32_t read_driver_chunk_header(png_struct *ctx, bool *idat) {
    // A frame step may have read the header already and left it here.
    const bool held = ctx->lumora_anim_header_held != 0;
    ctx->lumora_anim_header_held = 0;
    const uint32_t length = held ? ctx->lumora_anim_held_length : read_chunk_header(ctx);
    *idat = is_chunk(ctx, png_IDAT);
    if (!*idat && (ctx->mode & PNG_MODE_IDAT) != 0) ctx->lumora_left_image_data = 1;
    if (*idat && (ctx->mode & PNG_MODE_AFTER_IDAT) != 0 && ctx->lumora_left_image_data) {
        ctx->mode |= PNG_MODE_CHUNK_AFTER_IDAT;
    }
    return length;
}

// What png_handle_unknown does with a chunk of `length` bytes: skip it
// (neither kept nor given to a callback), skip it with the over-limit
// warning, or read it.
enum class UnknownFate : uint8_t { kSkipped, kOverLimit, kRead };
UnknownFate unknown_fate(const png_struct *ctx, uint32_t length);
// Whether png_handle_unknown accepts the current chunk as far as its kind
// goes: an ancillary chunk, or a critical one kept always or given to a
// callback.
bool unknown_critical_allowed(const png_struct *ctx);
// True when the four bytes are all letters (png_check_chunk_name's test).
bool chunk_name_valid(const unsigned char *name);

// Dispatches a chunk whose length and name have been read to its handler
// (the known chunks of the table, or png_handle_unknown for any other).
// IHDR, IEND, PLTE and IDAT are the driver's to dispatch.
void dispatch_chunk(png_struct *ctx, png_info *info, uint32_t length);

// ---------------------------------------------------------------------------
// The reading driver, one step at a time, as png_read_info and png_read_end
// run it and as the progressive reader runs it on the units it gathers.
// ---------------------------------------------------------------------------
// Compares signature bytes [from, to) of `sig`, the application having
// checked the first `checked`; a mismatch raises "Not a PNG file" or "PNG
// file corrupted by ASCII conversion", the same whichever prefix of the
// signature has arrived.
void check_signature(png_struct *ctx, const unsigned char *sig, unsigned checked, unsigned from,
                     unsigned to);
// All 8 signature bytes are in and matched.
void signature_complete(png_struct *ctx, unsigned checked);

// One chunk before the image data, its header read: true when it starts
// the image data (an IDAT, whose data is left to the row decoder unless it
// is handled as unknown).
bool dispatch_before_image(png_struct *ctx, png_info *info, uint32_t length, bool idat);
// One chunk after the image data, its header read.
void dispatch_after_image(png_struct *ctx, png_info *info, uint32_t length, bool idat);
// What the driver step of the chunk whose header was just read does with
// its data: leave it to the row decoder (an IDAT that starts the image
// data), have a handler read it, or skip it unread (a handler that skips,
// warns and skips, or raises an error before reading anything).  The
// progressive reader gathers only the chunks whose data is read.
enum class DataUse : uint8_t { kImageData, kRead, kSkipped };
DataUse chunk_data_use(png_struct *ctx, const png_info *info, uint32_t length, bool idat);

// The sequential read functions refuse to run inside a callback of the
// progressive reader, whose state they would corrupt.
void refuse_inside_callback(png_struct *ctx);

}  // namespace lumora::read

namespace lumora::push {
// The buffer of `length` + 1 bytes holding the current chunk's data when
// the progressive reader has gathered the chunk, nothing of it read yet:
// registered as a handler's buffer and counted into the running CRC, as a
// read would.  Null otherwise.
unsigned char *take_collected_chunk(png_struct *ctx, uint32_t length);
}  // namespace lumora::push

#endif
