// The application's callbacks, and what it may do inside them: while one
// runs, png_process_data and the sequential read functions are refused, and
// png_progressive_combine_row has a row to merge only inside the row
// callback.
#include "progressive/push.h"

namespace lumora::push {

void png_push_have_info(png_struct *ctx, png_info *info) {
    if (ctx->progressive_info_fn == nullptr) return;
    ctx->lumora_in_push_callback = 1;
    ctx->progressive_info_fn(ctx, info);
    ctx->lumora_in_push_callback = 0;
}

void png_push_have_end(png_struct *ctx, png_info *info) {
    if (ctx->progressive_end_fn == nullptr) return;
    ctx->lumora_in_push_callback = 1;
    ctx->progressive_end_fn(ctx, info);
    ctx->lumora_in_push_callback = 0;
}

void png_push_have_frame(png_struct *ctx, png_info *info, const png_frame_record *frame) {
    if (ctx->lumora_anim_frame_fn == nullptr) return;
    ctx->lumora_in_push_callback = 1;
    ctx->lumora_anim_frame_fn(ctx, info, frame);
    ctx->lumora_in_push_callback = 0;
}

void png_push_have_row(png_struct *ctx, unsigned char *row) {
    if (ctx->progressive_row_fn == nullptr) return;
    ctx->lumora_in_push_callback = 1;
    ctx->lumora_push_row_live = row != nullptr;
    ctx->progressive_row_fn(ctx, row, ctx->row_number, ctx->pass);
    ctx->lumora_push_row_live = 0;
    ctx->lumora_in_push_callback = 0;
}

}  // namespace lumora::push

using namespace lumora;
using namespace lumora::push;

extern "C" {

void png_set_progressive_read_fn(png_struct *ctx, void *progressive_ptr,
                                 png_progressive_info_cb info_fn, png_progressive_row_cb row_fn,
                                 png_progressive_end_cb end_fn) {
    if (ctx == nullptr) return;
    ctx->progressive_info_fn = info_fn;
    ctx->progressive_row_fn = row_fn;
    ctx->progressive_end_fn = end_fn;
    png_set_read_fn(ctx, progressive_ptr, png_push_fill_buffer);
}

void *png_get_progressive_ptr(png_struct *ctx) {
    return ctx != nullptr ? ctx->io_ptr : nullptr;
}

}  // extern "C"
