// The push reader's image data state: IDAT chunks gathered into the same
// runs the sequential reader inflates (at most one compression buffer of
// one chunk), each run inflated into rows by the sequential row decoding
// steps, and each row delivered to the row callback.  After the image data
// the state skips what is left of the IDAT chunks, CRCs checked, and hands
// the next chunk to the chunk state.
#include "progressive/push.h"
#include "read/animation.h"
#include "read/reader.h"
#include "read/row_decode.h"
#include "read/whole_image.h"

namespace lumora::push {
namespace {

bool deinterlacing(const png_struct *ctx) {
    return ctx->interlace_type && (ctx->transformations & PNG_XFORM_INTERLACE);
}

// Advances row and pass: true when the last row of the image has passed.
bool png_read_push_finish_row(png_struct *ctx) { return decode::advance_row(ctx); }

// Every zlib failure in the image data raises this one text.
constexpr const char *kZlibFailure = "Decompression Error";

// Image rows a decoded row of each pass stands for with interlace handling:
// the height of the block its pixels fill on a progressively refined
// display, counted from the pass's own row.
constexpr uint32_t kBlockRows[7] = {8, 8, 4, 4, 2, 2, 1};

// The last row has passed: the stream is drained up to its end unless it
// has ended already.
void end_rows(png_struct *ctx) {
    if (ctx->flags & PNG_CTX_ZLIB_DONE) {
        decode::close_image_data(ctx, false);
        ctx->lumora_push_image_step = kClosed;
    } else {
        decode::start_drain(ctx);
        ctx->lumora_push_image_step = kDrain;
    }
}

// Inflates the run now in the stream: rows while rows remain, then the
// drain.  Returns with the run used up, or with the image data closed.
void png_process_IDAT_data(png_struct *ctx) {
    if (ctx->lumora_push_image_step == kRows) {
        while (decode::fill_row_window(ctx, kZlibFailure)) {
            if (png_push_process_row(ctx)) {
                end_rows(ctx);
                break;
            }
            decode::start_row_window(ctx);
        }
    }
    if (ctx->lumora_push_image_step == kDrain &&
        decode::drain_stream(ctx, "Too much data in IDAT chunks", kZlibFailure)) {
        decode::close_image_data(ctx, true);
        ctx->lumora_push_image_step = kClosed;
    }
}

// More image data for the rows or the drain: the next run, moving to the
// next IDAT chunk (its predecessor's CRC first) when this one is used up.
void gather_run(png_struct *ctx) {
    if (ctx->idat_remaining == 0) {
        if (ctx->mode & PNG_MODE_CHUNK_HEADER) {
            if (!have_or_wait(ctx, 4)) return;
            decode::finish_image_chunk(ctx);
            ctx->mode &= ~PNG_MODE_CHUNK_HEADER;
        }
        if (!have_or_wait(ctx, 8)) return;
        ctx->lumora_idat_finished = 0;
        decode::next_image_chunk(ctx, "Not enough compressed data");
        ctx->mode |= PNG_MODE_CHUNK_HEADER;
        return;
    }
    const uint32_t run = decode::image_run_length(ctx);
    unsigned char *at = ctx->compression_buffer + ctx->lumora_push_run_have;
    const size_t got = take_bytes(ctx, at, run - ctx->lumora_push_run_have);
    png_calculate_crc(ctx, at, static_cast<uint32_t>(got));
    ctx->lumora_push_run_have += static_cast<uint32_t>(got);
    if (ctx->lumora_push_run_have < run) return;  // the piece is used up
    ctx->lumora_push_run_have = 0;
    decode::use_image_run(ctx, run);
    png_process_IDAT_data(ctx);
}

// After the image data: the rest of the IDAT chunk and its CRC, then the
// next header; later IDAT chunks are CRC-checked and their data ignored,
// any other chunk goes to the chunk state with its header read.
void skip_after_image(png_struct *ctx) {
    if (ctx->idat_remaining != 0) {
        ctx->idat_remaining -= static_cast<uint32_t>(skip_with_crc(ctx, ctx->idat_remaining));
        if (ctx->idat_remaining != 0) return;
    }
    if (ctx->mode & PNG_MODE_CHUNK_HEADER) {
        if (!have_or_wait(ctx, 4)) return;
        png_crc_finish(ctx, 0);
        ctx->mode &= ~PNG_MODE_CHUNK_HEADER;
    }
    if (!have_or_wait(ctx, 8)) return;
    bool idat;
    const uint32_t length = read::read_driver_chunk_header(ctx, &idat);
    ctx->mode |= PNG_MODE_CHUNK_HEADER;
    if (idat) {
        ctx->idat_remaining = length;
        return;
    }
    ctx->chunk_length = length;
    ctx->push_state = PNG_PUSH_STATE_CHUNK;
}

}  // namespace

// Runs the row stages on the complete inflated row and delivers it.  With
// interlace handling the row is delivered again for the further image rows
// of its block, then the image rows up to the pass's next decoded row (or,
// after the pass, of the passes that hold no data for them) get null rows;
// passes without pixels get none.  True when the last row of the image has
// passed.
bool png_push_process_row(png_struct *ctx) {
    const bool deinterlace = deinterlacing(ctx);
    const decode::RowStages stages = decode::run_row_stages(ctx, deinterlace, nullptr);
    if (!deinterlace) {
        png_push_have_row(ctx, ctx->row_buffer + 1);
        decode::settle_row(ctx, stages);
        return png_read_push_finish_row(ctx);
    }
    const int pass = ctx->pass;
    if (pass < 6) png_do_read_interlace(ctx);
    bool done = false;
    for (uint32_t i = 0; i < kBlockRows[pass] && !done && ctx->pass == pass; ++i) {
        png_push_have_row(ctx, ctx->row_buffer + 1);
        done = png_read_push_finish_row(ctx);
    }
    // The stages kept the file's row as the previous row before expanding
    // it, so there is nothing to settle.
    while (!done && !decode::row_in_pass(ctx)) {
        if (ctx->pass_width != 0) png_push_have_row(ctx, nullptr);
        done = png_read_push_finish_row(ctx);
    }
    return done;
}

namespace {

void announce_static_frame(png_struct *ctx, png_info *info) {
    if (!anim::live(ctx) || !ctx->lumora_anim_first.is_static || ctx->lumora_anim_frame_fn == nullptr) {
        return;
    }
    ctx->lumora_anim_static_given = 1;
    png_push_have_frame(ctx, info, &ctx->lumora_anim_first);
}

}  // namespace

void deliver_frame(png_struct *ctx, png_info *info) {
    if (!anim::enter_frame(ctx)) return;
    png_push_have_frame(ctx, info, &ctx->lumora_anim_frame);
    bool done = false;
    while (!done) {
        decode::next_whole_image_row(ctx);
        done = png_push_process_row(ctx);
    }
    decode::end_whole_image_rows(ctx);
    ctx->flags |= PNG_CTX_ZLIB_DONE;
    decode::close_image_data(ctx, false);
}

void start_image_data(png_struct *ctx, png_info *info) {
    ctx->push_state = PNG_PUSH_STATE_IDAT;
    // The chunk's CRC is still to come, unless it was handled as unknown.
    if (!ctx->lumora_idat_finished) ctx->mode |= PNG_MODE_CHUNK_HEADER;
    png_push_have_info(ctx, info);
    announce_static_frame(ctx, info);
    // Rows start here when the info callback did not start them.
    if ((ctx->flags & PNG_CTX_ROW_INIT_DONE) == 0) png_read_start_row(ctx);
    ctx->lumora_push_image_step = kRows;
    ctx->lumora_push_run_have = 0;
    decode::start_row_window(ctx);
}

void png_push_read_IDAT(png_struct *ctx, png_info *) {
    if (ctx->lumora_push_image_step == kClosed) {
        skip_after_image(ctx);
    } else {
        gather_run(ctx);
    }
}

}  // namespace lumora::push
