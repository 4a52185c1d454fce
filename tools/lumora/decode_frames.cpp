/*
 * Decodes an animation through the library and writes its canvases as RGBA PAM files.
 * decode_frames hands on_frame a Writer, which carries the request in and a failure, the count of
 * files written and a reusable row buffer between calls. The return value of on_frame steers the
 * library: 0 asks for the next frame, 1 ends the decode. One parser serves both the pattern check
 * and the naming, so the two accept the same patterns.
 */
#include "tools/lumora/decode_frames.h"

#include "image/lumora/image.h"
#include "tools/lumora/files.h"
#include "tools/lumora/pnm.h"
#include "tools/lumora/tool.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace lumora_tool {

namespace {

// Where the conversion sits in the pattern and how its number is padded. `at` stays npos until one
// is found, so each parse must start from a fresh Conversion.
struct Conversion {
    size_t at = std::string::npos, length = 0;
    int width = 0;
    bool zero = false;
};

// Finds the one %d of the pattern; false when there is none or more, or
// another conversion.
bool find_conversion(const std::string &p, Conversion &c, std::string &error) {
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] != '%') continue;
        if (i + 1 < p.size() && p[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool zero = false;
        if (j < p.size() && p[j] == '0') {
            zero = true;
            ++j;
        }
        // Digits stop being read once the width reaches 100, so a long run cannot overflow the
        // int: %0100d leaves 100 and fails the test below, as %021d does with 21.
        int width = 0;
        while (j < p.size() && std::isdigit((unsigned char)p[j]) && width < 100) width = width * 10 + (p[j++] - '0');
        if (j >= p.size() || p[j] != 'd' || width > 20) {
            error = "the output name may hold only %d, %0Nd (N up to 20) and %%";
            return false;
        }
        if (c.at != std::string::npos) {
            error = "the output name holds more than one %d";
            return false;
        }
        c.at = i;
        c.length = j + 1 - i;
        c.width = width;
        c.zero = zero;
        i = j;
    }
    if (c.at == std::string::npos) {
        error = "--frames needs an output name with %d (e.g. frame-%03d.pam)";
        return false;
    }
    return true;
}

struct Writer {
    const FramesRequest *request;
    std::string failure;
    uint32_t written = 0;
    bool found = false;
    std::vector<unsigned char> row;
};

// Leaves the reason for a failure in w.failure. A failed header or row write aborts the output, so
// only a file written in full reaches output_commit.
bool write_canvas(Writer &w, const std::string &name, const lumora_image &img) {
    OutputFile out;
    std::string error;
    if (!output_open(out, name, error)) {
        w.failure = error;
        return false;
    }
    PnmHeader h;
    h.kind = PnmKind::Pam;
    h.width = img.width;
    h.height = img.height;
    h.depth = 4;
    h.maxval = img.bit_depth == 16 ? 65535 : 255;
    bool ok = pnm_write_header(out.fp, h);
    // Rows go out one at a time because the stride may exceed the pixel bytes: a 16-bit canvas 100
    // wide writes 100 * 4 * 2 = 800 bytes a row.
    const size_t bytes = size_t(img.width) * 4 * (img.bit_depth / 8);
    w.row.resize(bytes);
    for (uint32_t y = 0; ok && y < img.height; ++y) {
        const unsigned char *src = img.pixels + y * img.stride;
        if (img.bit_depth == 16) {
            // PAM holds 16-bit samples big-endian; the canvas has them in
            // host order.
            for (size_t k = 0; k < bytes; k += 2) {
                uint16_t v;
                std::memcpy(&v, src + k, 2);
                w.row[k] = (unsigned char)(v >> 8);
                w.row[k + 1] = (unsigned char)v;
            }
            src = w.row.data();
        }
        ok = std::fwrite(src, 1, bytes, out.fp) == bytes;
    }
    if (!ok) {
        w.failure = write_failure(name);
        output_abort(out);
        return false;
    }
    if (!output_commit(out, error)) {
        w.failure = error;
        return false;
    }
    return true;
}

int on_frame(void *user, const lumora_frame *frame, const lumora_image *canvas) {
    Writer &w = *static_cast<Writer *>(user);
    const FramesRequest &r = *w.request;
    if (!r.all) {
        // A still image is passed over even when its index matches, so it is not taken for the
        // frame asked for.
        if (frame->index != r.index || frame->is_still) return 0;
        // Written or failed, the decode stops here.
        w.found = true;
        write_canvas(w, r.output, *canvas);
        return 1;
    }
    // Names follow the count of files written, not frame->index, so the numbers start at 0 and
    // have no gaps.
    if (!write_canvas(w, frame_file_name(r.output, w.written), *canvas)) return 1;
    ++w.written;
    return 0;
}

void note_warning(void *user, const char *message) {
    static_cast<std::vector<std::string> *>(user)->push_back(message);
}

}  // namespace

bool frame_pattern_valid(const std::string &pattern, std::string &error) {
    Conversion c;
    return find_conversion(pattern, c, error);
}

// Expects a pattern that frame_pattern_valid accepts; one it refuses comes back unchanged, which
// would give every frame the same name.
std::string frame_file_name(const std::string &pattern, uint32_t index) {
    Conversion c;
    std::string error;
    if (!find_conversion(pattern, c, error)) return pattern;
    std::string number = std::to_string(index);
    // The width is a minimum: with %03d, index 7 gives 007 and 1234 stays 1234.
    if ((int)number.size() < c.width) number.insert(0, size_t(c.width) - number.size(), c.zero ? '0' : ' ');
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (i == c.at) {
            out += number;
            i += c.length - 1;
        } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

int decode_frames(const FramesRequest &r) {
    lumora_animation_options o;
    lumora_animation_options_init(&o);
    o.decode.format = r.sixteen ? LUMORA_FORMAT_RGBA16 : LUMORA_FORMAT_RGBA8;
    o.decode.limits.max_pixels = r.limits.max_pixels != 0 ? r.limits.max_pixels : UINT64_MAX;
    o.decode.limits.max_decoded_bytes = r.limits.max_memory != 0 ? r.limits.max_memory : UINT64_MAX;
    std::vector<std::string> warnings;
    lumora_error error;
    std::memset(&error, 0, sizeof error);
    error.on_warning = note_warning;
    error.warning_user = &warnings;
    Writer w;
    w.request = &r;
    const lumora_source src = r.input == "-" ? lumora_source_file(stdin) : lumora_source_path(r.input.c_str());
    const lumora_status st = lumora_decode_frames(&src, &o, on_frame, &w, &error);
    report_warnings(r.input, warnings);
    // A write failure outranks the library's message, as the library only sees that the callback
    // stopped it.
    std::string failure = w.failure;
    // The stop that on_frame asks for after the wanted frame comes back as LUMORA_IO, so with
    // `found` set that status is no error; a failed write still shows through w.failure.
    const bool stopped_here = st == LUMORA_IO && !r.all && w.found;
    if (failure.empty() && st != LUMORA_OK && !stopped_here) failure = error.message;
    if (failure.empty() && !r.all && !w.found) {
        failure = "the animation has no frame " + std::to_string(r.index);
    }
    if (!failure.empty()) return report_single_failure("decode", r.input, failure, kExitOk);
    return kExitOk;
}

}  // namespace lumora_tool
