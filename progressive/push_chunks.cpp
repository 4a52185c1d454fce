// The push reader's chunk states: the signature, chunk headers and whole
// chunks handed to the sequential reader's driver steps and handlers, and
// the skip state for a chunk whose data no handler reads.
#include "progressive/push.h"
#include "read/animation.h"
#include "read/reader.h"

namespace lumora::push {
namespace {

bool is_text(const png_struct *ctx) {
    return read::is_chunk(ctx, png_tEXt) || read::is_chunk(ctx, png_zTXt);
}

// What follows a chunk once it has been handled, CRC included.
void after_chunk(png_struct *ctx, png_info *info, bool image_begins) {
    ctx->mode &= ~PNG_MODE_CHUNK_HEADER;
    if (image_begins) {
        start_image_data(ctx, info);
    } else if (ctx->mode & PNG_MODE_IEND) {
        ctx->push_state = PNG_PUSH_STATE_DONE;
        png_push_have_end(ctx, info);
    }
}

// Runs the driver step of the chunk whose header was read: with its data
// (and CRC) at hand, gathered or in the input, or, for a chunk no handler
// reads (`unread`), before any of its data has arrived: the handler's skip
// is then left to the skip state, which follows the data as it arrives.
void dispatch(png_struct *ctx, png_info *info, bool unread) {
    const uint32_t length = ctx->chunk_length;
    const bool idat = read::is_chunk(ctx, png_IDAT);
    ctx->lumora_defer_skip = unread;
    ctx->lumora_keep_text_on_crc_error = is_text(ctx);
    const bool image_begins = (ctx->mode & PNG_MODE_IDAT) == 0
                                  ? read::dispatch_before_image(ctx, info, length, idat)
                                  : (read::dispatch_after_image(ctx, info, length, idat), false);
    ctx->lumora_keep_text_on_crc_error = 0;
    ctx->lumora_defer_skip = 0;
    end_gathered(ctx);

    if (ctx->lumora_skip_deferred) {
        ctx->lumora_skip_deferred = 0;
        ctx->lumora_push_then = image_begins ? kImageData : kNextChunk;
        png_push_crc_skip(ctx, ctx->skip_remaining);
        return;
    }
    after_chunk(ctx, info, image_begins);
}

}  // namespace

void png_process_some_data(png_struct *ctx, png_info *info) {
    switch (ctx->push_state) {
        case PNG_PUSH_STATE_SIGNATURE: png_push_read_sig(ctx, info); break;
        case PNG_PUSH_STATE_CHUNK: png_push_read_chunk(ctx, info); break;
        case PNG_PUSH_STATE_IDAT: png_push_read_IDAT(ctx, info); break;
        case PNG_PUSH_STATE_SKIP: png_push_crc_finish(ctx, info); break;
        default: ctx->available_input = 0; break;  // done: the rest is dropped
    }
}

void png_push_read_sig(png_struct *ctx, png_info *info) {
    const unsigned from = ctx->sig_bytes;
    if (from >= 8) {
        ctx->push_state = PNG_PUSH_STATE_CHUNK;
        return;
    }
    // Only the bytes that have arrived are compared; the first mismatch
    // gives the sequential reader's message.
    const size_t got = take_bytes(ctx, info->signature + from, 8 - from);
    const unsigned to = from + static_cast<unsigned>(got);
    read::check_signature(ctx, info->signature, ctx->lumora_sig_checked, from, to);
    ctx->sig_bytes = static_cast<uint8_t>(to);
    if (to == 8) {
        read::signature_complete(ctx, ctx->lumora_sig_checked);
        ctx->push_state = PNG_PUSH_STATE_CHUNK;
    }
}

void png_push_read_chunk(png_struct *ctx, png_info *info) {
    // A chunk being gathered: the rest of its data, then its CRC.
    if (ctx->text_chunk_buffer != nullptr) {
        if (!gather(ctx) || !have_or_wait(ctx, 4)) return;
        dispatch(ctx, info, false);
        return;
    }
    if ((ctx->mode & PNG_MODE_CHUNK_HEADER) == 0) {
        if (!have_or_wait(ctx, 8)) return;
        bool idat_header;
        ctx->chunk_length = read::read_driver_chunk_header(ctx, &idat_header);
        ctx->mode |= PNG_MODE_CHUNK_HEADER;
    }
    // A frame's data ends at the first chunk that is no fdAT.
    if (anim::frame_ready(ctx) && !read::is_chunk(ctx, "fdAT")) deliver_frame(ctx, info);
    const uint32_t length = ctx->chunk_length;
    const bool idat = read::is_chunk(ctx, png_IDAT);
    const bool as_unknown =
        png_handle_as_unknown(ctx, reinterpret_cast<unsigned char *>(ctx->chunk_name)) != 0;
    if (is_text(ctx) && !as_unknown && (ctx->mode & PNG_MODE_IHDR) == 0) {
        png_error(ctx, read::is_chunk(ctx, png_tEXt) ? "Out of place tEXt" : "Out of place zTXt");
    }

    // Image data goes to the image data state as it comes.  A chunk whose
    // handler reads it is handled once all of it and its CRC are in: read
    // from the piece when they are there already, otherwise gathered into
    // one buffer of its length.  Any other chunk is handled at once and
    // skipped as its data arrives, so that nothing of it is held.
    const read::DataUse use = read::chunk_data_use(ctx, info, length, idat);
    if (use == read::DataUse::kRead && ctx->available_input < uint64_t{length} + 4) {
        if (length != 0) {
            start_gathering(ctx, length);
        } else {
            png_push_save_buffer(ctx);
        }
        return;
    }
    dispatch(ctx, info, use == read::DataUse::kSkipped);
}

void png_push_crc_skip(png_struct *ctx, uint32_t length) {
    ctx->push_state = PNG_PUSH_STATE_SKIP;
    ctx->skip_remaining = length;
}

void png_push_crc_finish(png_struct *ctx, png_info *info) {
    ctx->skip_remaining -= static_cast<uint32_t>(skip_with_crc(ctx, ctx->skip_remaining));
    if (ctx->skip_remaining != 0) return;  // the piece is used up
    if (!have_or_wait(ctx, 4)) return;
    png_crc_finish(ctx, 0);
    ctx->push_state = PNG_PUSH_STATE_CHUNK;
    after_chunk(ctx, info, ctx->lumora_push_then == kImageData);
}

}  // namespace lumora::push

using namespace lumora;
using namespace lumora::push;

extern "C" {

void png_process_data(png_struct *ctx, png_info *info, unsigned char *buffer,
                      size_t buffer_size) {
    if (ctx == nullptr) return;
    if (ctx->lumora_in_push_callback) {
        png_error(ctx, "png_process_data called from a progressive reader callback");
    }
    if (info == nullptr || buffer == nullptr) return;
    // The chunk handlers read through the read callback, which must serve
    // the pushed data.
    if (ctx->read_data_fn != png_push_fill_buffer) {
        png_error(ctx, "png_process_data without png_set_progressive_read_fn");
    }
    if (!ctx->lumora_push_started) {
        ctx->lumora_push_started = 1;
        ctx->lumora_sig_checked = ctx->sig_bytes;
    }
    png_push_restore_buffer(ctx, buffer, buffer_size);
    while (ctx->available_input != 0) png_process_some_data(ctx, info);
    // Whatever the states left unread they kept (or dropped when done).
    ctx->input_block_left = 0;
}

}  // extern "C"
