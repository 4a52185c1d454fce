// Fuzz target: every input is decoded with png_read_image twice, with the
// whole-image inflation and with it turned off, as stored or as 8-bit RGBA,
// its CRCs as stored, recomputed or ignored (chosen by the bytes after the
// datastream, see choices.h); any
// difference in the rows, the warnings, the error or the row callbacks
// aborts.  Built as a libFuzzer target with clang (-DLUMORA_FUZZ=ON), and
// otherwise as a replay program that the test suite runs over the corpus.
#include "core/png.h"
#include "tests/common/fuzz_limits.h"
#include "tests/common/memory_source.h"
#include "tests/fuzz/choices.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Input = lumora_test::MemorySource;
using lumora_test::memory_read;

// What a decode gives, and what it holds after its recovery point is armed.
struct Decode {
    Input in;
    png_struct *ctx = nullptr;
    png_info *info = nullptr;
    std::vector<unsigned char> pixels;
    std::vector<unsigned char *> rows;
    std::string messages;  // warnings and the error, in order
    uint32_t status_calls = 0;
    bool ok = false;
};

Decode *current(png_struct *ctx) { return static_cast<Decode *>(png_get_error_ptr(ctx)); }
void on_error(png_struct *ctx, const char *m) {
    current(ctx)->messages += std::string("E:") + m + "\n";
    longjmp(png_jmpbuf(ctx), 1);
}
void on_warning(png_struct *ctx, const char *m) { current(ctx)->messages += std::string("W:") + m + "\n"; }
void on_row(png_struct *ctx, uint32_t, int) { ++current(ctx)->status_calls; }

void decode(Decode *d, const uint8_t *data, size_t size, bool whole, bool rgba, bool ignore_crcs) {
    d->in = Input{data, size, 0};
    d->ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, d, on_error, on_warning);
    if (d->ctx == nullptr) return;
    if (setjmp(png_jmpbuf(d->ctx)) == 0) {
        png_struct *ctx = d->ctx;
        d->info = png_create_info_struct(ctx);
        png_set_read_fn(ctx, &d->in, memory_read);
        png_set_read_status_fn(ctx, on_row);
        png_set_whole_image_inflate(ctx, whole ? 1 : 0);
        lumora_test::apply_fuzz_limits(ctx);
        if (ignore_crcs) png_set_crc_action(ctx, PNG_CRC_POLICY_IGNORE, PNG_CRC_POLICY_IGNORE);
        png_read_info(ctx, d->info);
        if (rgba) {
            png_set_expand(ctx);
            png_set_strip_16(ctx);
            png_set_gray_to_rgb(ctx);
            png_set_add_alpha(ctx, 0xff, PNG_FILLER_TRAILING);
        }
        png_read_update_info(ctx, d->info);
        const size_t rowbytes = png_get_rowbytes(ctx, d->info);
        const uint32_t height = png_get_image_height(ctx, d->info);
        d->pixels.assign(rowbytes * height, 0);
        d->rows.resize(height);
        for (uint32_t y = 0; y < height; ++y) d->rows[y] = d->pixels.data() + y * rowbytes;
        png_read_image(ctx, d->rows.data());
        png_read_end(ctx, d->info);
        d->ok = true;
    }
    png_destroy_read_struct(&d->ctx, &d->info, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *original, size_t size) {
    lumora_fuzz::Choices choice = lumora_fuzz::choices_of(original, size);
    const bool rgba = (choice.next() & 1) != 0;
    const lumora_fuzz::Crcs crcs = lumora_fuzz::crcs_from(&choice);
    const std::vector<uint8_t> input = lumora_fuzz::input_for(crcs, original, size);
    const bool ignore = crcs == lumora_fuzz::Crcs::kIgnored;
    Decode *streamed = new Decode;
    Decode *whole = new Decode;
    decode(streamed, input.data(), size, false, rgba, ignore);
    decode(whole, input.data(), size, true, rgba, ignore);
    const bool same = streamed->ok == whole->ok && streamed->pixels == whole->pixels &&
                      streamed->messages == whole->messages &&
                      streamed->status_calls == whole->status_calls;
    if (!same) {
        std::fprintf(stderr, "whole-image and streaming decodes differ (%s):\n--- streamed\n%s--- whole\n%s",
                     rgba ? "rgba" : "raw", streamed->messages.c_str(), whole->messages.c_str());
        std::abort();
    }
    delete streamed;
    delete whole;
    return 0;
}
