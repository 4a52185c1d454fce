/*
 * Writes one PNG by driving the library with rows and chunks taken from callbacks, into a stream
 * or a memory buffer. encode_png owns the library's structs and the WriteState, and write_all sets
 * the recovery point and sends header, chunks and rows in file order. A library error runs
 * on_error, which keeps the message and jumps back into write_all, so encode_png still frees the
 * structs and returns the result.
 */
#include "tools/lumora/encoder.h"

#include "tools/lumora/files.h"
#include "tools/lumora/progress.h"

#include <cerrno>
#include <cstring>

namespace lumora_tool {

namespace {

// Everything the callbacks reach, held by encode_png's caller frame.
struct WriteState {
    // Points into encode_png's frame, which outlives the jump, so messages and counts stored
    // before an error survive it.
    EncodeResult *result;
    EncodeOutput output;
    Progress *progress;
    uint64_t rows_done;
    bool write_failed;
};

// Must not return to the library. The message is copied before the jump, and the jump runs no
// destructors, so nothing here may own memory.
void on_error(png_struct *ctx, const char *message) {
    WriteState *st = static_cast<WriteState *>(png_get_error_ptr(ctx));
    st->result->error = message;
    longjmp(png_jmpbuf(ctx), 1);
}

void on_warning(png_struct *ctx, const char *message) {
    WriteState *st = static_cast<WriteState *>(png_get_error_ptr(ctx));
    st->result->warnings.emplace_back(message);
}

void on_write(png_struct *ctx, const unsigned char *data, size_t length) {
    WriteState *st = static_cast<WriteState *>(png_get_io_ptr(ctx));
    if (st->output.fp != nullptr) {
        if (std::fwrite(data, 1, length, st->output.fp) != length) {
            st->write_failed = true;
            // If errno is 0 after a short write, EIO stands in, so that write_errno is never 0 for
            // a refused write.
            st->result->write_errno = errno != 0 ? errno : EIO;
            png_error(ctx, "Write Error");
        }
        // The count is raised only below, so this pauses after the first data written and not
        // again.
        if (st->result->bytes == 0) test_pause("writing");
    } else {
        st->output.memory->insert(st->output.memory->end(), data, data + length);
    }
    st->result->bytes += length;
}

void on_flush(png_struct *ctx) {
    WriteState *st = static_cast<WriteState *>(png_get_io_ptr(ctx));
    if (st->output.fp != nullptr) std::fflush(st->output.fp);
}

void on_row(png_struct *ctx, uint32_t, int) {
    WriteState *st = static_cast<WriteState *>(png_get_error_ptr(ctx));
    ++st->rows_done;
    if (st->progress != nullptr) st->progress->update(st->rows_done);
}

// The whole write, in the frame that holds the recovery point.
bool write_all(png_struct *ctx, png_info *info, WriteState *st, const EncodeLayout &layout,
               const EncodeSettings &s, const ChunkSource &chunks, const RowSource &rows) {
    // Set before the calls below, since any of them may end in on_error; the jump comes back here
    // and gives false.
    if (setjmp(png_jmpbuf(ctx))) return false;
    png_set_write_fn(ctx, st, on_write, on_flush);
    png_set_write_status_fn(ctx, on_row);
    png_set_IHDR(ctx, info, layout.width, layout.height, layout.bit_depth, layout.color_type,
                 s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_compression_level(ctx, s.level);
    png_set_compression_strategy(ctx, s.strategy);
    png_set_compression_mem_level(ctx, s.mem_level);
    png_set_filter(ctx, 0, s.filters);
    png_set_compression_threads(ctx, s.threads);
    if (chunks.before != nullptr) chunks.before(ctx, info, chunks.user);
    png_write_info(ctx, info);
    // Rows come with one byte per sample; packing turns, for example, eight 1-bit samples into one
    // byte.
    if (layout.bit_depth < 8) png_set_packing(ctx);
    int passes = png_set_interlace_handling(ctx);
    for (int p = 0; p < passes; ++p) {
        // Each pass asks for all rows again: Adam7 has 7 passes, so 100 rows make 700 calls.
        for (uint32_t y = 0; y < layout.height; ++y) {
            const unsigned char *row = rows.row(rows.user, y);
            // Does not return: it ends at the recovery point with row_error as the result's
            // message.
            if (row == nullptr) png_error(ctx, rows.row_error);
            png_write_row(ctx, row);
        }
    }
    if (chunks.after != nullptr) chunks.after(ctx, info, chunks.user);
    png_write_end(ctx, info);
    return true;
}

}  // namespace

EncodeResult encode_png(const EncodeLayout &layout, const EncodeSettings &settings,
                        const ChunkSource &chunks, const RowSource &rows,
                        const EncodeOutput &output, Progress *progress) {
    EncodeResult result;
    WriteState st{&result, output, progress, 0, false};
    png_struct *ctx = png_create_write_struct(PNG_LUMORA_VER_STRING, &st, on_error, on_warning);
    if (ctx == nullptr) {
        result.error = "cannot create a write context";
        return result;
    }
    png_info *info = png_create_info_struct(ctx);
    if (info == nullptr) {
        result.error = "out of memory";
    } else {
        result.ok = write_all(ctx, info, &st, layout, settings, chunks, rows);
    }
    // Reached after success and failure alike, so write_all must not free the structs itself.
    png_destroy_write_struct(&ctx, &info);
    return result;
}

}  // namespace lumora_tool
