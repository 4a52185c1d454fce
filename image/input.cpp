// Sources: memory, a FILE *, a path, or the caller's read callback, read by
// the codec through one read callback that records why input stopped (its
// end, or a failure) before the codec raises its error.
#include "image/call.h"

#include <cerrno>
#include <cstring>

namespace lumora {
namespace image {

namespace {

constexpr unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Up to `length` bytes; fewer only at the end of the input or on failure
// (then `failed` is set).
size_t read_some(Input &in, unsigned char *out, size_t length, bool *failed) {
    switch (in.kind) {
        default: break;
        case LUMORA_SOURCE_MEMORY: {
            // pos never passes size, so the subtraction cannot wrap. With size 10, pos 8 and
            // length 4, n is 2, and the next call gives 0.
            size_t n = in.size - in.pos < length ? in.size - in.pos : length;
            if (n != 0) std::memcpy(out, in.data + in.pos, n);
            in.pos += n;
            return n;
        }
        case LUMORA_SOURCE_FILE:
        case LUMORA_SOURCE_PATH: {
            size_t n = std::fread(out, 1, length, in.file);
            // A short fread means either the end or an error; only ferror tells them apart, and
            // the end leaves `failed` unset.
            if (n < length && std::ferror(in.file)) *failed = true;
            return n;
        }
        case LUMORA_SOURCE_CALLBACK: {
            size_t done = 0;
            // A callback may deliver less than asked without being at its end, so it is called
            // until the request is full: for 8 bytes it may give 5, then 3.
            while (done < length) {
                size_t n = in.read(in.user, out + done, length - done);
                // A count above what was asked for is treated as a failure too; adding it would
                // push done past length and make length - done wrap.
                if (n == (size_t)-1 || n > length - done) {
                    *failed = true;
                    break;
                }
                if (n == 0) break;
                done += n;
            }
            return done;
        }
    }
    *failed = true;
    return 0;
}

void codec_read(png_struct *ctx, unsigned char *out, size_t length) {
    Call *call = static_cast<Call *>(png_get_io_ptr(ctx));
    bool failed = false;
    size_t n = read_some(call->input, out, length, &failed);
    if (n == length) return;
    if (failed) {
        // The reason is stored before png_error, which does not return here, so nothing after it
        // would run.
        call->io_failed = true;
        png_error(ctx, "Read Error: the input could not be read");
    }
    call->truncated = true;
    png_error(ctx, "Read Error: the input ends before the end of the PNG datastream");
}

}  // namespace

lumora_status input_open(Call &call, const lumora_source *source) {
    Input &in = call.input;
    // Cleared before any check, so that after a refused source input_close finds no file to close.
    std::memset(&in, 0, sizeof in);
    if (source == nullptr) return fail(call, LUMORA_INVALID_ARGUMENT, "no source given");
    in.kind = source->kind;
    switch (source->kind) {
        default: break;
        case LUMORA_SOURCE_MEMORY:
            // A null pointer with size 0 is accepted as empty input; input_check_signature then
            // reports it as not a PNG.
            if (source->data == nullptr && source->size != 0)
                return fail(call, LUMORA_INVALID_ARGUMENT, "memory source without data");
            in.data = static_cast<const unsigned char *>(source->data);
            in.size = source->size;
            return LUMORA_OK;
        case LUMORA_SOURCE_FILE:
            if (source->file == nullptr)
                return fail(call, LUMORA_INVALID_ARGUMENT, "file source without a FILE");
            in.file = source->file;
            return LUMORA_OK;
        case LUMORA_SOURCE_PATH: {
            if (source->path == nullptr)
                return fail(call, LUMORA_INVALID_ARGUMENT, "path source without a path");
            in.file = std::fopen(source->path, "rb");
            if (in.file == nullptr) {
                char text[256];
                // The path is cut to 180 characters so the system's reason still fits: 12 for the
                // opening words, 180 and 2 for the separator leave 61 before the NUL.
                std::snprintf(text, sizeof text, "cannot open %.180s: %s", source->path,
                              std::strerror(errno));
                return fail(call, LUMORA_IO, text);
            }
            // Set only for a file opened here, so input_close leaves a caller's FILE open.
            in.own_file = true;
            return LUMORA_OK;
        }
        case LUMORA_SOURCE_CALLBACK:
            if (source->read == nullptr)
                return fail(call, LUMORA_INVALID_ARGUMENT, "callback source without a callback");
            in.read = source->read;
            in.user = source->user;
            return LUMORA_OK;
    }
    return fail(call, LUMORA_INVALID_ARGUMENT, "unknown source kind");
}

lumora_status input_check_signature(Call &call) {
    unsigned char sig[8];
    bool failed = false;
    size_t n = read_some(call.input, sig, sizeof sig, &failed);
    if (failed) return fail(call, LUMORA_IO, "Read Error: the input could not be read");
    // Only the n bytes read are compared, so a short input that already differs is no PNG, while a
    // matching prefix of 3 bytes counts as truncated below. Comparing 0 bytes reports equality,
    // hence the separate test for empty input.
    if (std::memcmp(sig, kSignature, n) != 0 || n == 0)
        return fail(call, LUMORA_NOT_PNG, "Not a PNG file");
    if (n < sizeof sig)
        return fail(call, LUMORA_TRUNCATED, "the input ends inside the PNG signature");
    return LUMORA_OK;
}

// Clearing both fields makes a second call harmless.
void input_close(Call &call) {
    if (call.input.own_file && call.input.file != nullptr) std::fclose(call.input.file);
    call.input.file = nullptr;
    call.input.own_file = false;
}

void install_input(png_struct *ctx, Call &call) {
    png_set_read_fn(ctx, &call, codec_read);
    // input_check_signature has already consumed these 8 bytes, so it must run before the codec
    // reads; otherwise the codec would start at the wrong offset.
    png_set_sig_bytes(ctx, 8);
}

}  // namespace image
}  // namespace lumora

namespace {

lumora_source blank_source(lumora_source_kind kind) {
    lumora_source s;
    // Zeroing leaves the fields of the other kinds null, so each constructor below sets only its
    // own.
    std::memset(&s, 0, sizeof s);
    s.kind = kind;
    return s;
}

}  // namespace

extern "C" {

// Only the pointer is stored, so the bytes must stay valid until reading is done.
lumora_source lumora_source_memory(const void *data, size_t size) {
    lumora_source s = blank_source(LUMORA_SOURCE_MEMORY);
    s.data = data;
    s.size = size;
    return s;
}

lumora_source lumora_source_file(FILE *file) {
    lumora_source s = blank_source(LUMORA_SOURCE_FILE);
    s.file = file;
    return s;
}

// The file is not opened until input_open, so the string must live until then and a bad path is
// reported there.
lumora_source lumora_source_path(const char *path) {
    lumora_source s = blank_source(LUMORA_SOURCE_PATH);
    s.path = path;
    return s;
}

lumora_source lumora_source_callback(lumora_read_fn read, void *user) {
    lumora_source s = blank_source(LUMORA_SOURCE_CALLBACK);
    s.read = read;
    s.user = user;
    return s;
}

}  // extern "C"
