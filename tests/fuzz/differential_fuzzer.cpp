// Differential fuzz target: one input is decoded at the file's own layout
// by every independent path the library has, and by zlib for the image
// data alone, and the outcomes must agree:
//
//  - the png_* row loop on the own inflater and on zlib all the way (the
//    same rows, messages and record, exactly);
//  - png_read_image, which takes the whole-image inflation where it
//    applies (the same outcome, error text and pixels as the row loop);
//  - the one-call layer, lumora_decode at the native layout (success
//    exactly when the row loop succeeds, with the same pixels);
//  - the push reader, fed in pieces whose sizes the input chooses (the
//    push fuzz target's comparison);
//  - zlib inflating the image data chunks in one call: when zlib cannot
//    give the image's inflated bytes from them (a corrupt or short
//    stream), no path may return an image.
//
// The CRCs are as stored, recomputed or ignored, and the pieces cut, by
// the bytes after the datastream (see choices.h).  Any difference aborts.
// Built as a libFuzzer target with clang (-DLUMORA_FUZZ=ON), and otherwise
// as a replay program that the test suite runs over the corpus.
#include "core/png.h"
#include "image/lumora/image.h"
#include "tests/common/fuzz_limits.h"
#include "tests/common/memory_source.h"
#include "tests/common/push_equivalence.h"
#include "tests/fuzz/choices.h"

#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace lumora_test;

namespace {

[[noreturn]] void differ(const std::string &what) {
    std::fprintf(stderr, "decoding paths differ: %s\n", what.c_str());
    std::abort();
}

uint32_t be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// ---- png_read_image -------------------------------------------------------------

struct Whole {
    MemorySource in;
    png_struct *ctx = nullptr;
    png_info *info = nullptr;
    std::vector<unsigned char> pixels;
    std::vector<unsigned char *> rows;
    std::string error;
    bool ok = false;
};

void whole_error(png_struct *ctx, const char *m) {
    static_cast<Whole *>(png_get_error_ptr(ctx))->error = m;
    longjmp(png_jmpbuf(ctx), 1);
}
void whole_warning(png_struct *, const char *) {}

void read_whole(Whole *w, const std::vector<uint8_t> &file, bool ignore_crcs) {
    w->in = MemorySource{file.data(), file.size(), 0};
    w->ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, w, whole_error, whole_warning);
    if (w->ctx == nullptr) return;
    if (setjmp(png_jmpbuf(w->ctx)) == 0) {
        png_struct *ctx = w->ctx;
        w->info = png_create_info_struct(ctx);
        png_set_read_fn(ctx, &w->in, memory_read);
        apply_fuzz_limits(ctx);
        if (ignore_crcs) png_set_crc_action(ctx, PNG_CRC_POLICY_IGNORE, PNG_CRC_POLICY_IGNORE);
        png_read_info(ctx, w->info);
        png_set_interlace_handling(ctx);
        png_read_update_info(ctx, w->info);
        const size_t rowbytes = png_get_rowbytes(ctx, w->info);
        const uint32_t height = png_get_image_height(ctx, w->info);
        w->pixels.assign(rowbytes * height, 0);
        w->rows.resize(height);
        for (uint32_t y = 0; y < height; ++y) w->rows[y] = w->pixels.data() + y * rowbytes;
        png_read_image(ctx, w->rows.data());
        png_read_end(ctx, w->info);
        w->ok = true;
    }
    png_destroy_read_struct(&w->ctx, &w->info, nullptr);
}

// ---- the one-call layer -----------------------------------------------------------

struct Layer {
    bool ok = false;
    std::string message;
    std::vector<unsigned char> pixels;  // rows at the row loop's row size
};

Layer read_layer(const std::vector<uint8_t> &file, bool ignore_crcs, uint32_t rowbytes) {
    lumora_decode_options o;
    lumora_decode_options_init(&o);
    o.format = LUMORA_FORMAT_NATIVE;
    o.crc_policy = ignore_crcs ? LUMORA_CRC_IGNORE : LUMORA_CRC_DEFAULT;
    o.limits.max_width = kFuzzSideMax;
    o.limits.max_height = kFuzzSideMax;
    o.limits.max_chunk_bytes = kFuzzChunkBytesMax;
    o.limits.max_chunk_total = kFuzzTotalBytesMax;
    o.limits.max_chunk_count = kFuzzChunkCountMax;
    o.want_metadata = 0;
    lumora_source src = lumora_source_memory(file.data(), file.size());
    lumora_image *img = nullptr;
    lumora_error err{};
    Layer out;
    out.ok = lumora_decode(&src, &o, &img, &err) == LUMORA_OK;
    out.message = err.message;
    if (out.ok && img->pixels != nullptr && img->stride >= rowbytes) {
        for (uint32_t y = 0; y < img->height; ++y)
            out.pixels.insert(out.pixels.end(), img->pixels + size_t(y) * img->stride,
                              img->pixels + size_t(y) * img->stride + rowbytes);
    }
    lumora_image_free(img);
    return out;
}

// ---- zlib on the image data alone ----------------------------------------------------

// Filter bytes and pixels of every row of every pass, from the IHDR chunk
// (0 when the file does not start with one the readers could take).
uint64_t inflated_size(const std::vector<uint8_t> &f) {
    if (f.size() < 33 || be32(&f[8]) != 13 || std::memcmp(&f[12], "IHDR", 4) != 0) return 0;
    const uint64_t width = be32(&f[16]), height = be32(&f[20]);
    const unsigned depth = f[24], type = f[25], interlaced = f[28];
    if (width == 0 || height == 0 || width > kFuzzSideMax || height > kFuzzSideMax) return 0;
    const unsigned channels = type == 0 || type == 3 ? 1 : type == 4 ? 2 : type == 2 ? 3 : 4;
    const uint64_t bits = uint64_t{depth} * channels;
    uint64_t total = 0;
    for (int p = 0; p < (interlaced ? 7 : 1); ++p) {
        const uint64_t xs = png_pass_start[p], dx = png_pass_inc[p];
        const uint64_t ys = png_pass_ystart[p], dy = png_pass_yinc[p];
        const uint64_t w = interlaced ? (width + dx - xs - 1) / dx : width;
        const uint64_t h = interlaced ? (height + dy - ys - 1) / dy : height;
        if (w != 0 && h != 0) total += h * ((w * bits + 7) / 8 + 1);
    }
    return total;
}

// The data of the first run of IDAT chunks, as the readers take it.
std::vector<uint8_t> image_data(const std::vector<uint8_t> &f) {
    std::vector<uint8_t> data;
    bool in_run = false;
    size_t at = 8;
    while (at + 12 <= f.size()) {
        const uint32_t length = be32(&f[at]);
        if (length > f.size() - at - 12) break;
        const bool idat = std::memcmp(&f[at + 4], "IDAT", 4) == 0;
        if (in_run && !idat) break;
        if (idat) {
            in_run = true;
            data.insert(data.end(), f.begin() + long(at + 8), f.begin() + long(at + 8 + length));
        }
        at += 12 + size_t(length);
    }
    return data;
}

// Whether zlib, in one call over the whole image data, gives at least
// `size` bytes before an error or the end of the stream or of the data
// (what comes after them the readers may only warn about).
bool zlib_gives(const std::vector<uint8_t> &data, uint64_t size) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) return true;
    std::vector<uint8_t> out(size_t(size) + 1);
    z.next_in = const_cast<Bytef *>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(size);
    inflate(&z, Z_FINISH);
    const bool gave = z.avail_out == 0;
    inflateEnd(&z);
    return gave;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *original, size_t size) {
    lumora_fuzz::Choices choice = lumora_fuzz::choices_of(original, size);
    const lumora_fuzz::Crcs crcs = lumora_fuzz::crcs_from(&choice);
    const bool ignore = crcs == lumora_fuzz::Crcs::kIgnored;
    const std::vector<uint8_t> file = lumora_fuzz::input_for(crcs, original, size);
    const std::vector<size_t> cuts = lumora_fuzz::piece_cuts(&choice, size);

    ReadSetup setup;
    setup.fuzz_limits = true;
    setup.ignore_crcs = ignore;
    const Observed rows = read_sequential(file, setup);
    ReadSetup on_zlib = setup;
    on_zlib.zlib_only = true;
    std::string d = exact_difference(read_sequential(file, on_zlib), rows);
    if (!d.empty()) differ("row loop on zlib and on the own inflater: " + d);
    d = difference(rows, read_pushed(file, setup, cuts), rows.result == Observed::kOk);
    if (!d.empty()) differ("row loop and push reader: " + d);

    const bool rows_ok = rows.result == Observed::kOk;
    Whole *whole = new Whole;
    read_whole(whole, file, ignore);
    if (whole->ok != rows_ok)
        differ(std::string("png_read_image ") + (whole->ok ? "succeeds" : "fails (" + whole->error + ")") +
               ", the row loop " + (rows_ok ? "succeeds" : "fails (" + rows.error + ")"));
    if (rows_ok && pixels_only(rows, whole->pixels) != pixels_only(rows, rows.image))
        differ("png_read_image and the row loop give other pixels");
    if (!rows_ok && rows.result == Observed::kError && whole->error != rows.error)
        differ("png_read_image fails with '" + whole->error + "', the row loop with '" + rows.error + "'");
    delete whole;

    const Layer layer = read_layer(file, ignore, rows.rowbytes);
    if (layer.ok != rows_ok)
        differ(std::string("lumora_decode ") + (layer.ok ? "succeeds" : "fails (" + layer.message + ")") +
               ", the row loop " + (rows_ok ? "succeeds" : "fails (" + rows.error + ")"));
    if (rows_ok && pixels_only(rows, layer.pixels) != pixels_only(rows, rows.image))
        differ("lumora_decode and the row loop give other pixels");

    const uint64_t inflated = inflated_size(file);
    if (rows_ok && inflated != 0 && !zlib_gives(image_data(file), inflated))
        differ("the readers return an image from image data zlib refuses or finds short");
    return 0;
}
