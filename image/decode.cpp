// lumora_decode and lumora_decode_into: a whole read, into the caller's
// buffer, a buffer of the library's, or a row callback.
#include "image/colour_volume.h"
#include "image/metadata.h"

#include <cstring>

namespace lumora {
namespace image {

namespace {

// Where the rows go.
struct Target {
    // Null from lumora_decode, whose rows go to a buffer allocated in decode() or to the row
    // callback; lumora_decode_into always sets it.
    unsigned char *pixels;  // the caller's buffer, or null
    // Both in bytes and read only with a caller's buffer; lumora_decode passes 0 for each.
    size_t stride, capacity;
    // False when lumora_decode has a row callback: the image record then comes back without
    // pixels.
    bool allocate;          // lumora_decode: the library's buffer
};

lumora_status check_options(Call &call, const lumora_decode_options &o) {
    if (o.format < LUMORA_FORMAT_NATIVE || o.format >= LUMORA_FORMAT_COUNT)
        return fail(call, LUMORA_INVALID_ARGUMENT, "unknown pixel format");
    // Written so that a NaN fails it too.
    if (!(o.screen_gamma == 0 || (o.screen_gamma > 0 && o.screen_gamma <= 100)))
        return fail(call, LUMORA_INVALID_ARGUMENT,
                    "the screen gamma must be 0 (no correction) or lie in (0, 100]");
    // A caller who wants native samples must leave both settings off: a gamma of 2.2 with the
    // native format is refused here, before the source is opened.
    if (o.format == LUMORA_FORMAT_NATIVE && (o.screen_gamma > 0 || o.compose))
        return fail(call, LUMORA_INVALID_ARGUMENT,
                    "gamma correction and composition need a converted format, not native");
    if (o.threads < 0 || o.threads > 1024)
        return fail(call, LUMORA_INVALID_ARGUMENT, "the thread count must be 0 to 1024");
    if (o.crc_policy < LUMORA_CRC_DEFAULT || o.crc_policy > LUMORA_CRC_IGNORE)
        return fail(call, LUMORA_INVALID_ARGUMENT,
                    "unknown CRC policy (0 default, 1 strict, 2 ignore)");
    return LUMORA_OK;
}

// A screen gamma corrects gamma-encoded samples; PQ and HLG samples are
// not, and correcting them would give wrong pixels.  A cICP with either
// transfer function says so even when its primaries are unspecified.
lumora_status check_screen_gamma(Reader &r) {
    // The cICP comes from the record that reader_open filled, so this can run only after a
    // successful open.
    const ColourVolume v = colour_volume_of(r.ctx, r.info);
    if (!v.has_cicp || !pq_or_hlg(v.cicp)) return LUMORA_OK;
    return fail(r.call, LUMORA_UNSUPPORTED,
                v.cicp.transfer == LUMORA_TRANSFER_PQ
                    ? "a screen gamma cannot be applied to a PQ image (cICP transfer 16)"
                    : "a screen gamma cannot be applied to an HLG image (cICP transfer 18)");
}

// Builds the table of row starts for reader_read_image. The caller frees it with call_free; null
// means that the allocation failed, since a height of 0 still asks for one pointer.
unsigned char **row_pointers(Reader &r, unsigned char *pixels, size_t stride) {
    unsigned char **rows = static_cast<unsigned char **>(
        call_alloc(r.call, sizeof(unsigned char *) * (r.height != 0 ? r.height : 1)));
    if (rows == nullptr) return nullptr;
    for (uint32_t y = 0; y < r.height; ++y) rows[y] = pixels + (size_t)y * stride;
    return rows;
}

lumora_status stopped_by_callback(Call &call) {
    return fail(call, LUMORA_IO, "stopped by the row callback");
}

// Rows one at a time into a row of the library's, each handed to the
// callback (every row of every pass when per_pass is set).
lumora_status read_to_callback(Reader &r, const lumora_decode_options &o) {
    unsigned char *row = static_cast<unsigned char *>(call_alloc(r.call, r.stride));
    if (row == nullptr) return fail(r.call, LUMORA_NO_MEMORY, "out of memory for a row");
    // Bytes the reader leaves unset reach the callback as zeros, not as whatever the allocation
    // held.
    std::memset(row, 0, r.stride);
    bool stopped = false;
    lumora_status st = reader_read_rows(r, row, o.on_row, o.row_user, &stopped);
    // A stop comes back through the flag beside an OK status, so it is turned into an error here;
    // a read that failed by itself keeps its own status.
    if (st == LUMORA_OK && stopped) st = stopped_by_callback(r.call);
    call_free(r.call, row);
    return st;
}

// The whole image into `pixels`; with a row callback, its rows then go
// there in order.
lumora_status read_whole(Reader &r, const lumora_decode_options &o, unsigned char *pixels,
                         size_t stride) {
    unsigned char **rows = row_pointers(r, pixels, stride);
    if (rows == nullptr) return fail(r.call, LUMORA_NO_MEMORY, "out of memory for row pointers");
    lumora_status st = reader_read_image(r, rows);
    // The table is freed before the status is looked at, so a failed read does not leak it. The
    // pixels stay with the caller of this function.
    call_free(r.call, rows);
    if (st != LUMORA_OK || o.on_row == nullptr) return st;
    for (uint32_t y = 0; y < r.height; ++y) {
        // Any nonzero return ends the decode with LUMORA_IO, even though the whole image is
        // already in `pixels`. The pass argument is -1 because these rows are finished ones, not
        // those of a single pass.
        if (o.on_row(o.row_user, pixels + (size_t)y * stride, y, -1) != 0)
            return stopped_by_callback(r.call);
    }
    return LUMORA_OK;
}

void describe(const Reader &r, const lumora_decode_options &o, lumora_image *img) {
    img->width = r.width;
    img->height = r.height;
    img->format = o.format;
    const bool native = o.format == LUMORA_FORMAT_NATIVE;
    // A native read reports the file's own depth and colour type, a converted one those of the
    // output format.
    img->bit_depth = native ? r.bit_depth : r.out_bit_depth;
    img->color_type = native ? r.color_type : r.out_color_type;
    // The depth above stays the file's: 4-bit samples unpacked to a byte each are reported as
    // bit_depth 4 with this flag set.
    img->unpacked = native && o.unpack && r.bit_depth < 8;
    img->channels = r.out_channels;
    img->interlaced = r.interlace != 0;
    img->allocator = r.call.allocator;
}

// Runs each step only while `st` is OK, so the first failure falls through to the shared clean-up
// at the end. On success `img` owns the pixels only if the target asked for an allocation.
lumora_status decode(const lumora_source *source, const lumora_decode_options *options,
                     const Target &target, lumora_image *img, lumora_error *error) {
    lumora_decode_options o;
    if (options != nullptr) o = *options;
    else lumora_decode_options_init(&o);
    Reader r;
    ReadSettings settings{&o.limits, o.crc_policy, o.keep_unknown != 0, false, 0, 0, o.threads};
    Call &call = r.call;
    {
        // The reader's own Call is not set up until reader_open, so option errors are reported
        // through a temporary one. Returning from here needs no reader_close.
        Call probe;
        call_init(probe, o.allocator, error, false);
        lumora_status st = check_options(probe, o);
        if (st != LUMORA_OK) return st;
    }
    lumora_status st = reader_open(r, source, o.allocator, error, o.strict != 0, settings);
    if (st == LUMORA_OK && o.screen_gamma > 0) st = check_screen_gamma(r);
    ReadRequest request{o.format, o.unpack != 0, o.screen_gamma, o.compose != 0,
                        {o.background[0], o.background[1], o.background[2]}};
    const lumora_limits limits = effective_limits(&o.limits);
    if (st == LUMORA_OK) st = reader_plan(r, request, limits);
    unsigned char *owned = nullptr;
    unsigned char *pixels = target.pixels;
    size_t stride = target.stride;
    // The caller's buffer is checked against the planned row size before any row is decoded, so a
    // refused buffer is left unwritten.
    if (st == LUMORA_OK && target.pixels != nullptr) {
        size_t need = 0;
        if (stride < r.stride)
            st = fail(call, LUMORA_INVALID_ARGUMENT, "the stride is smaller than a row");
        else if (!rows_extent(target.pixels, stride, r.height, r.stride, &need) ||
                 need > target.capacity)
            st = fail(call, LUMORA_INVALID_ARGUMENT, "the buffer is too small for the image");
    }
    if (st == LUMORA_OK) st = reader_start(r, request);
    // Interlaced rows are complete only after the last pass: unless the
    // caller wants the passes, the whole image is held.
    const bool hold = o.on_row != nullptr && r.passes > 1 && !o.per_pass;
    // Without a caller's buffer, memory is taken for a returned image or for interlaced rows held
    // for the callback. A callback on a single-pass image, or one taking the passes, gets by with
    // one row.
    if (st == LUMORA_OK && target.pixels == nullptr && (target.allocate || hold)) {
        stride = r.stride;
        owned = static_cast<unsigned char *>(call_alloc(call, r.stride * r.height));
        if (owned == nullptr) st = fail(call, LUMORA_NO_MEMORY, "out of memory for the image");
        // Passes fill packed rows pixel by pixel: the unused bits at the end
        // of a row would keep whatever the allocation held.
        else if (r.passes > 1 && r.out_bit_depth * r.out_channels < 8)
            std::memset(owned, 0, r.stride * r.height);
        pixels = owned;
    }
    if (st == LUMORA_OK) {
        // A buffer takes precedence over row-by-row reading: lumora_decode_into with a callback
        // fills the buffer first and then hands out finished rows, whatever per_pass says.
        if (pixels != nullptr) st = read_whole(r, o, pixels, stride);
        else if (o.on_row != nullptr) st = read_to_callback(r, o);
        else st = fail(call, LUMORA_INVALID_ARGUMENT, "no buffer and no row callback");
    }
    if (st == LUMORA_OK) st = reader_finish(r);
    // Cleared on failure too, so after a failed open the caller's record holds zeros. Options
    // refused above return earlier and leave it untouched.
    std::memset(img, 0, sizeof *img);
    if (st == LUMORA_OK && o.want_metadata) st = capture_metadata(r, o.keep_unknown != 0, &img->metadata);
    if (st == LUMORA_OK) {
        describe(r, o, img);
        img->stride = stride;
        // The last row counts without its padding: a stride of 1024, rows of 1000 bytes and 3 rows
        // give 2 * 1024 + 1000 = 3048.
        img->size = r.height == 0 ? 0 : stride * (r.height - 1) + r.stride;
        if (target.allocate) {
            img->pixels = owned;
            img->owns_pixels = 1;
            // Ownership has moved to the record, so the call_free below must no longer see this
            // buffer. An image held only for the callback stays in `owned` and is freed there.
            owned = nullptr;
        } else if (target.pixels != nullptr) {
            img->pixels = target.pixels;
        }
        succeed(call);
    }
    call_free(call, owned);
    reader_close(r);
    return st;
}

}  // namespace

}  // namespace image
}  // namespace lumora

using namespace lumora::image;

extern "C" {

void lumora_decode_options_init(lumora_decode_options *o) {
    if (o == nullptr) return;
    // Wipes the whole structure, so call this before setting fields. Zero leaves gamma correction,
    // composition and the row callback off.
    std::memset(o, 0, sizeof *o);
    o->format = LUMORA_FORMAT_RGBA8;
    o->crc_policy = LUMORA_CRC_DEFAULT;
    o->want_metadata = 1;
    o->threads = 1;
}

lumora_status lumora_decode(const lumora_source *source, const lumora_decode_options *options,
                            lumora_image **image, lumora_error *error) {
    Call call;
    call_init(call, options != nullptr ? options->allocator : nullptr, error, false);
    if (image == nullptr) return fail(call, LUMORA_INVALID_ARGUMENT, "no image pointer given");
    *image = nullptr;
    lumora_image *img = static_cast<lumora_image *>(call_alloc(call, sizeof(lumora_image)));
    if (img == nullptr) return fail(call, LUMORA_NO_MEMORY, "out of memory for the image record");
    const bool to_rows = options != nullptr && options->on_row != nullptr;
    Target target{nullptr, 0, 0, !to_rows};
    lumora_status st = decode(source, options, target, img, error);
    if (st != LUMORA_OK) {
        // Only the record is left to free, as decode() has already released its pixel buffer and
        // the reader.
        call_free(call, img);
        return st;
    }
    *image = img;
    return LUMORA_OK;
}

lumora_status lumora_decode_into(const lumora_source *source, const lumora_decode_options *options,
                                 void *pixels, size_t stride, size_t capacity, lumora_image *image,
                                 lumora_error *error) {
    Call call;
    call_init(call, options != nullptr ? options->allocator : nullptr, error, false);
    if (pixels == nullptr) return fail(call, LUMORA_INVALID_ARGUMENT, "no pixel buffer given");
    // Stands in when the caller wants no record, since decode() fills one in either case.
    lumora_image local;
    Target target{static_cast<unsigned char *>(pixels), stride, capacity, false};
    lumora_status st = decode(source, options, target, image != nullptr ? image : &local, error);
    if (st == LUMORA_OK && image == nullptr) lumora_image_clear(&local);
    return st;
}

}  // extern "C"
