// The end of the datastream: the chunks after the image data and IEND.
#include "core/priv.h"
#include "write/driver_chunks.h"
#include "write/writer.h"

extern "C" {

void png_write_end(png_struct *ctx, png_info *info) {
    if (ctx == nullptr) return;
    // A second call would repeat the chunks after the image data and IEND.
    if ((ctx->mode & PNG_MODE_IEND) != 0) {
        png_warning(ctx, "Ignoring png_write_end after the datastream ended");
        return;
    }
    if ((ctx->mode & PNG_MODE_IDAT) == 0 && ctx->row_buffer == nullptr)
        png_error(ctx, "No IDATs written into file");
    // The image data is complete only once the last row finished the
    // stream; before that, IEND would follow a cut zlib stream.
    if (!lumora::write::image_complete(ctx))
        png_error(ctx, "Not all image rows were written before png_write_end");
    lumora::write::check_frame_count(ctx);
    if (info != nullptr) {
        if ((info->valid & PNG_VALID_tIME) != 0 && (ctx->mode & PNG_MODE_WROTE_tIME) == 0) {
            png_write_tIME(ctx, &info->modification_time);
            ctx->mode |= PNG_MODE_WROTE_tIME;
        }
        // A record other than the one png_write_info wrote carries no marks
        // of this context.
        if (info != ctx->lumora_text_record) lumora::write::reset_text_marks(info);
        lumora::write::write_text_entries(ctx, info);
        lumora::write::write_unknown_chunks(ctx, info, lumora::write::Place::kAfterImage);
    }
    ctx->mode |= PNG_MODE_AFTER_IDAT;
    png_write_IEND(ctx);
}

}  // extern "C"
