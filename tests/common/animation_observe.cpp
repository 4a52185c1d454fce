/*
 * Decodes an animated PNG held in memory with the sequential or the push reader and gathers the
 * outcome in one SeenAnimation, so that two results can be compared. Both entry points keep their
 * changing data in a heap State, set a recovery point, then go through setup, after_header and
 * begin_frame as the datastream unfolds. An error raised by the codec jumps back to the entry
 * point; success and failure alike leave through conclude, which destroys the context and the
 * State. Frame rows are decoded at the static image's stride and packed to the frame's own width
 * when the frame is closed.
 */
#include "tests/common/animation_observe.h"

#include "tests/common/decode.h"
#include "tests/common/fuzz_limits.h"
#include "tests/common/memory_source.h"

#include <cstring>
#include <sstream>

namespace lumora_test {
namespace {

// Everything touched after the recovery point lives here.
struct State {
    Capture capture;
    MemorySource source{};
    ReadOptions options;
    png_struct *ctx = nullptr;
    png_info *info = nullptr;
    SeenAnimation seen;
    std::vector<unsigned char *> rows;
    std::vector<unsigned char> frame_rows;  // full-stride rows of the current frame
    std::vector<unsigned char> piece;       // the piece being pushed
    bool in_frame = false;
};

// Bits of one row rounded up to whole bytes: 10 pixels of 4 bits are 40 bits, so 5 bytes, and 3
// pixels of 1 bit take 1 byte.
size_t frame_row_bytes(const SeenAnimation &s, uint32_t width) {
    return (size_t(width) * s.pixel_depth + 7) / 8;
}

// Needs the recovery point in place, since a missing info record is raised with png_error, which
// does not return.
void setup(State *st) {
    png_struct *ctx = st->ctx;
    st->info = png_create_info_struct(ctx);
    if (st->info == nullptr) png_error(ctx, "no info record");
    if (st->options.animation) png_set_animation_read(ctx, 1);
    png_set_animation_limits(ctx, st->options.frames_max, st->options.pixels_max);
    // Comes after png_set_animation_limits because apply_fuzz_limits sets the animation limits as
    // well and must win over frames_max and pixels_max.
    if (st->options.fuzz_limits) apply_fuzz_limits(ctx);
    if (st->options.keep_unknown) png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_IF_SAFE, nullptr, 0);
}

void after_header(State *st) {
    png_struct *ctx = st->ctx;
    SeenAnimation &s = st->seen;
    // Transformations are requested before png_read_update_info, so that the row bytes and pixel
    // depth read below describe the rows as delivered.
    if (st->options.rgba8) request_rgba8(ctx);
    png_set_interlace_handling(ctx);
    png_read_update_info(ctx, st->info);
    s.width = png_get_image_width(ctx, st->info);
    s.height = png_get_image_height(ctx, st->info);
    s.rowbytes = png_get_rowbytes(ctx, st->info);
    s.pixel_depth = st->info->pixel_depth;
    s.valid_actl = png_get_acTL(ctx, st->info, &s.num_frames, &s.num_plays);
    s.static_frame = png_get_static_frame(ctx, st->info);
    // The product is taken in 64 bits because 65536 x 65536 would wrap to 0 in 32. Exactly 64 MiB
    // still passes, such as 16384 row bytes by 4096 rows; the check precedes the allocation.
    if (uint64_t(s.rowbytes) * s.height > (uint64_t(64) << 20)) png_error(ctx, "too large for a test");
    s.image.assign(size_t(s.rowbytes) * s.height, 0);
}

// Row pointers into `base`, one image stride apart even for a narrower frame. They go stale when
// the buffer is reassigned, so this runs after begin_frame.
void point_rows(State *st, unsigned char *base, uint32_t height) {
    st->rows.resize(height);
    for (uint32_t y = 0; y < height; ++y) st->rows[y] = base + size_t(y) * st->seen.rowbytes;
}

// The frame's rows from the full-stride buffer into the frame record.
void keep_frame(State *st) {
    if (!st->in_frame) return;
    SeenFrame &f = st->seen.frames.back();
    // With 4 bytes a pixel, a 4 pixel wide frame in a 10 pixel wide image has n = 16 and a stride
    // of 40: row 2 is copied from offset 80 to offset 32. The frame must be no wider than the
    // image.
    const size_t n = frame_row_bytes(st->seen, f.record.width);
    f.rows.resize(n * f.record.height);
    for (uint32_t y = 0; y < f.record.height; ++y) {
        std::memcpy(f.rows.data() + n * y, st->frame_rows.data() + size_t(y) * st->seen.rowbytes, n);
    }
    // Makes a second call a no-op, so begin_frame and finish can both close a frame without
    // checking.
    st->in_frame = false;
}

void begin_frame(State *st, const png_frame_record *record) {
    // The previous frame is closed first, while it is still frames.back() and its rows are still
    // in frame_rows.
    keep_frame(st);
    SeenFrame f;
    f.record = *record;
    st->seen.frames.push_back(f);
    st->frame_rows.assign(size_t(st->seen.rowbytes) * record->height, 0);
    // For a static frame this stays false: on_row then writes to the static image, keep_frame
    // skips the record, and finish fills in its rows.
    st->in_frame = !record->is_static;
}

// Also runs after an error, so the rows decoded before it are kept, with zeros where nothing
// arrived.
void finish(State *st) {
    keep_frame(st);
    SeenAnimation &s = st->seen;
    // A static frame 0 holds the static image's rows.
    for (SeenFrame &f : s.frames) {
        if (!f.record.is_static) continue;
        const size_t n = frame_row_bytes(s, f.record.width);
        f.rows.resize(n * f.record.height);
        for (uint32_t y = 0; y < f.record.height && y < s.height; ++y) {
            std::memcpy(f.rows.data() + n * y, s.image.data() + size_t(y) * s.rowbytes, n);
        }
    }
    // The info record is null when setup failed to create it.
    for (uint32_t i = 0; st->info != nullptr && i < st->info->unknown_chunk_count; ++i) {
        s.unknown.push_back(st->info->unknown_chunks[i].name);
    }
    s.broken = png_get_animation_broken(st->ctx);
}

png_struct *create(State *st, AllocCounter *alloc) {
    // The State's Capture becomes the context's error pointer, so the State has to outlive the
    // context.
    return png_create_read_struct_2(PNG_LUMORA_VER_STRING, &st->capture, capture_error,
                                    capture_warning, alloc, alloc ? counting_malloc : nullptr,
                                    alloc ? counting_free : nullptr);
}

// The one exit of both readers, also for a context that was never created. The last captured
// message becomes the error.
SeenAnimation conclude(State *st, bool ok) {
    st->seen.ok = ok;
    if (!ok) st->seen.error = st->capture.errors.empty() ? "unknown error" : st->capture.errors.back();
    if (st->ctx != nullptr) finish(st);
    st->seen.warnings = st->capture.warnings;
    // Destroyed after finish, which still reads the context and info record, and before `st` is
    // deleted. An AllocCounter's live count then shows what the codec did not release.
    png_destroy_read_struct(&st->ctx, &st->info, nullptr);
    SeenAnimation out = st->seen;
    delete st;
    return out;
}

// ---- push callbacks ----
State *state_of(png_struct *ctx) { return static_cast<State *>(png_get_progressive_ptr(ctx)); }

void on_info(png_struct *ctx, png_info *) { after_header(state_of(ctx)); }

void on_frame(png_struct *ctx, png_info *, const png_frame_record *frame) {
    begin_frame(state_of(ctx), frame);
}

void on_row(png_struct *ctx, unsigned char *row, uint32_t row_number, int) {
    State *st = state_of(ctx);
    // A null row means this interlace pass brings nothing new for it; the target keeps what
    // earlier passes wrote.
    if (row == nullptr) return;
    unsigned char *target = st->in_frame ? st->frame_rows.data() : st->seen.image.data();
    const uint32_t height = st->in_frame ? st->seen.frames.back().record.height : st->seen.height;
    if (row_number >= height) png_error(ctx, "row number out of range");
    // Merges only the pixels of the current pass, which is why the target buffer has to persist
    // across passes.
    png_progressive_combine_row(ctx, target + size_t(row_number) * st->seen.rowbytes, row);
}

}  // namespace

SeenAnimation read_animation(const std::vector<unsigned char> &file, const ReadOptions &options,
                             AllocCounter *alloc) {
    // On the heap because the error jump skips destructors and leaves locals changed after setjmp
    // indeterminate. `st` itself is set before setjmp and not changed afterwards.
    State *st = new State;
    st->options = options;
    st->source = MemorySource{file.data(), file.size(), 0};
    st->ctx = create(st, alloc);
    if (st->ctx == nullptr) return conclude(st, false);
    if (setjmp(png_jmpbuf(st->ctx)) != 0) return conclude(st, false);
    png_struct *ctx = st->ctx;
    setup(st);
    png_set_read_fn(ctx, &st->source, memory_read);
    png_read_info(ctx, st->info);
    after_header(st);
    if (!options.skip_static) {
        point_rows(st, st->seen.image.data(), st->seen.height);
        png_read_image(ctx, st->rows.data());
    }
    png_frame_record record;
    while (png_read_frame_head(ctx, st->info, &record)) {
        begin_frame(st, &record);
        if (record.is_static) {
            // With skip_static the static image was not read before the loop, so its rows are read
            // here once its frame head has come up; otherwise they are already in place.
            if (options.skip_static) {
                point_rows(st, st->seen.image.data(), st->seen.height);
                png_read_image(ctx, st->rows.data());
            }
            continue;
        }
        point_rows(st, st->frame_rows.data(), record.height);
        if (options.rows_one_by_one) {
            // An interlaced frame needs every row call repeated for each pass, 7 for Adam7 and 1
            // otherwise, always into the same row buffers.
            const int passes = png_set_interlace_handling(ctx);
            for (int p = 0; p < passes; ++p) {
                for (uint32_t y = 0; y < record.height; ++y) png_read_row(ctx, st->rows[y], nullptr);
            }
        } else {
            png_read_image(ctx, st->rows.data());
        }
    }
    png_read_end(ctx, st->info);
    return conclude(st, true);
}

SeenAnimation push_animation(const std::vector<unsigned char> &file, const ReadOptions &options,
                             const std::vector<size_t> &cuts, AllocCounter *alloc) {
    State *st = new State;
    st->options = options;
    st->ctx = create(st, alloc);
    if (st->ctx == nullptr) return conclude(st, false);
    if (setjmp(png_jmpbuf(st->ctx)) != 0) return conclude(st, false);
    png_struct *ctx = st->ctx;
    setup(st);
    png_set_progressive_read_fn(ctx, st, on_info, on_row, nullptr);
    png_set_progressive_frame_fn(ctx, on_frame);
    size_t at = 0;
    // One round more than there are cuts, for the tail of the file. Empty pieces are skipped: cuts
    // {0, 8, 8} on 20 bytes push [0, 8) and [8, 20). No cut may exceed the file size.
    for (size_t i = 0; i <= cuts.size(); ++i) {
        const size_t end = i < cuts.size() ? cuts[i] : file.size();
        if (end <= at) continue;
        st->piece.assign(file.begin() + at, file.begin() + end);
        png_process_data(ctx, st->info, st->piece.data(), st->piece.size());
        at = end;
    }
    // Running out of input is no error to the push reader, which just waits for more, so a file
    // that stops before IEND is turned into a failure here.
    if ((ctx->mode & PNG_MODE_IEND) == 0) png_error(ctx, "incomplete");
    return conclude(st, true);
}

bool same_record(const png_frame_record &a, const png_frame_record &b) {
    return a.index == b.index && a.width == b.width && a.height == b.height &&
           a.x_offset == b.x_offset && a.y_offset == b.y_offset && a.delay_num == b.delay_num &&
           a.delay_den == b.delay_den && a.dispose_op == b.dispose_op &&
           a.blend_op == b.blend_op && a.is_static == b.is_static;
}

// Collects all differences it finds, one line each, instead of stopping at the first.
std::string animation_difference(const SeenAnimation &a, const SeenAnimation &b) {
    std::ostringstream out;
    if (a.ok != b.ok) out << "outcome " << a.ok << " vs " << b.ok << " (" << a.error << " / " << b.error << ")\n";
    if (a.error != b.error) out << "error '" << a.error << "' vs '" << b.error << "'\n";
    if (a.warnings != b.warnings) {
        out << "warnings differ:";
        for (const auto &w : a.warnings) out << " [" << w << "]";
        out << " vs";
        for (const auto &w : b.warnings) out << " [" << w << "]";
        out << "\n";
    }
    if (a.broken != b.broken) out << "broken " << a.broken << " vs " << b.broken << "\n";
    if (a.num_frames != b.num_frames || a.num_plays != b.num_plays || a.static_frame != b.static_frame) {
        out << "acTL differs\n";
    }
    if (a.image != b.image) out << "static image differs\n";
    // Frames are compared index by index only when the counts agree, so that each index is valid
    // on both sides.
    if (a.frames.size() != b.frames.size()) {
        out << "frames " << a.frames.size() << " vs " << b.frames.size() << "\n";
    } else {
        for (size_t i = 0; i < a.frames.size(); ++i) {
            if (!same_record(a.frames[i].record, b.frames[i].record)) {
                out << "frame " << i << " record differs\n";
            }
            if (a.frames[i].rows != b.frames[i].rows) out << "frame " << i << " rows differ\n";
        }
    }
    if (a.unknown != b.unknown) out << "unknown chunks differ\n";
    return out.str();
}

}  // namespace lumora_test
