// Fuzz target for the writer: the leading bytes of the input describe an
// image (layout, size up to 316 pixels a side, interlacing, write
// requests, filters, deflate settings) and the chunks to write with it
// (text before and after the image data, tIME, unknown chunks, a few
// ancillary chunks), and the rest gives its pixels.  The image is written,
// read back with the matching read requests, and any difference aborts:
// other pixels, other text, time or unknown chunks, or an ancillary chunk
// the writer wrote without a warning that the reader did not keep.  A
// quarter of the images go through the one-call layer's encoder as well,
// reduced or not, and must decode to the same pixels.  Built
// as a libFuzzer target with clang (-DLUMORA_FUZZ=ON) and otherwise as a
// replay program the test suite runs over the corpus.
#include "core/png.h"
#include "image/lumora/image.h"

#include <libdeflate.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Layout {
    int color_type, bit_depth;
};
constexpr Layout kLayouts[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8},  {2, 16}, {3, 1},
                               {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
constexpr size_t kLayoutCount = sizeof kLayouts / sizeof kLayouts[0];

// Pixels one image may have: sides of up to 316, but a small total, so
// that no input costs more than a few milliseconds.
constexpr uint32_t kPixelsMax = 1u << 13;
// Level 9, the writer's maximum effort, compresses the image a dozen times
// over with freshly made engines (about 6 ms a run under the sanitizers,
// whatever the size): it is given to a quarter of the descriptions that
// ask for it, on small images; the others take level 8.
constexpr uint32_t kMaximumEffortPixelsMax = 1u << 10;

// Requests whose read counterpart restores every value exactly.
enum : unsigned {
    kSwap = 1, kBgr = 2, kSwapAlpha = 4, kInvertAlpha = 8, kPackswap = 16, kInvertMono = 32,
};

// Ancillary chunks the description may ask for, with their valid bits.
struct Ancillary {
    unsigned choice;
    uint32_t valid;
};
constexpr Ancillary kAncillary[] = {{1, PNG_VALID_gAMA}, {2, PNG_VALID_sRGB}, {4, PNG_VALID_pHYs},
                                    {8, PNG_VALID_oFFs}, {16, PNG_VALID_sBIT}, {32, PNG_VALID_bKGD},
                                    {64, PNG_VALID_tRNS}};

[[noreturn]] void mismatch(const char *what) {
    std::fprintf(stderr, "encode fuzzer: %s\n", what);
    std::abort();
}

// The input read front to back; bytes past its end read as 0.
struct Cursor {
    const uint8_t *data;
    size_t size, at;
    unsigned byte() { return at < size ? data[at++] : (at++, 0u); }
    unsigned below(unsigned n) { return byte() % n; }
    unsigned word() { return byte() << 8 | byte(); }
};

// A side: mostly small (1 to 32), a quarter of the values up to 316.
uint32_t side_from(unsigned b) { return b < 192 ? 1 + b % 32 : 1 + (b - 192) * 5; }

struct Buffer {
    unsigned char *data;
    size_t size, capacity, pos;
};

void put(png_struct *ctx, const unsigned char *data, size_t length) {
    auto *b = static_cast<Buffer *>(png_get_io_ptr(ctx));
    if (b->capacity - b->size < length) {
        size_t cap = b->capacity * 2 + length;
        auto *grown = static_cast<unsigned char *>(std::realloc(b->data, cap));
        if (grown == nullptr) png_error(ctx, "out of memory");
        b->data = grown;
        b->capacity = cap;
    }
    std::memcpy(b->data + b->size, data, length);
    b->size += length;
}

void get(png_struct *ctx, unsigned char *out, size_t length) {
    auto *b = static_cast<Buffer *>(png_get_io_ptr(ctx));
    if (b->size - b->pos < length) png_error(ctx, "Read Error");
    std::memcpy(out, b->data + b->pos, length);
    b->pos += length;
}

void no_flush(png_struct *) {}
void quiet(png_struct *, const char *) {}

// Memory kept from run to run.  Every run makes a write and a read context
// whose compression state (zlib's windows and hash chains, the deflate
// engines' tables, the inflater) is the same few large blocks; fresh from
// the allocator each time, those cost page faults and zeroing under the
// sanitizers for most of a run.  Blocks the codec and libdeflate free wait
// here, by size, for the next run's request of that size.  The pool is
// bounded and reachable, so the leak checker sees nothing lost.
// The pool's own loops are no part of what the fuzzer explores.
#if defined(__clang__)
#define LUMORA_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define LUMORA_NO_COVERAGE
#endif

class BlockPool {
public:
    LUMORA_NO_COVERAGE void *take(size_t size) {
        for (size_t i = 0; i < count_; ++i) {
            if (sizes_[i] == size) {
                void *p = blocks_[i];
                --count_;
                blocks_[i] = blocks_[count_];
                sizes_[i] = sizes_[count_];
                return p;
            }
        }
        return nullptr;
    }
    // False when the pool is full: the caller frees the block.
    LUMORA_NO_COVERAGE bool keep(void *p, size_t size) {
        if (count_ == kBlocks) return false;
        blocks_[count_] = p;
        sizes_[count_] = size;
        ++count_;
        return true;
    }

private:
    static constexpr size_t kBlocks = 64;
    void *blocks_[kBlocks];
    size_t sizes_[kBlocks];
    size_t count_ = 0;
};

BlockPool pool;
// Each block carries its size in front (16 bytes keep the alignment).
constexpr size_t kHeader = 16;
// Smaller blocks come quickly from the allocator itself.
constexpr size_t kPooledMin = 16384;

LUMORA_NO_COVERAGE void *pooled_malloc(size_t size) {
    void *block = size >= kPooledMin ? pool.take(size) : nullptr;
    if (block == nullptr) block = std::malloc(size + kHeader);
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    return static_cast<unsigned char *>(block) + kHeader;
}

LUMORA_NO_COVERAGE void pooled_free(void *p) {
    if (p == nullptr) return;
    void *block = static_cast<unsigned char *>(p) - kHeader;
    size_t size;
    std::memcpy(&size, block, sizeof size);
    if (size < kPooledMin || !pool.keep(block, size)) std::free(block);
}

void *codec_malloc(png_struct *, uint32_t size) { return pooled_malloc(size); }
void codec_free(png_struct *, void *p) { pooled_free(p); }

// The last error, for the report of an image refused or a file that does
// not read back.
char last_error[200];
void keep_error(png_struct *ctx, const char *message) {
    std::snprintf(last_error, sizeof last_error, "%s", message);
    longjmp(png_jmpbuf(ctx), 1);
}

// A text entry as written and as it must read back.
struct Text {
    std::string key, text;
    int compression;  // PNG_TEXT_PLAIN, PNG_TEXT_DEFLATE or 1 (international: not written)
    bool late;        // set after png_write_info: written after the image data
};

struct Unknown {
    char name[5];
    std::vector<unsigned char> data;
    uint8_t location;  // PNG_MODE_IHDR (before PLTE), PNG_MODE_PLTE or PNG_MODE_AFTER_IDAT
};

// What the leading bytes describe.
struct Description {
    Layout layout;
    uint32_t width, height;
    int interlace, row_by_row;
    unsigned requests;
    int filters, heuristic, level, strategy, mem_level, window_bits, flush_rows;
    uint32_t buffer_size;
    unsigned ancillary;   // kAncillary choices
    unsigned values[8];   // their values
    std::vector<Text> text;
    bool has_time, late_time;
    // The same pixels through the one-call layer too (a quarter of the
    // descriptions without write requests or unknown chunks), reduced or
    // not.
    bool layer_round_trip, layer_reduce;
    png_time_stamp time;
    std::vector<Unknown> unknown;
};

const char kKeyLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

Description describe(Cursor *in) {
    Description d{};
    d.layout = kLayouts[in->below(kLayoutCount)];
    d.width = side_from(in->byte());
    d.height = side_from(in->byte());
    if (d.width * d.height > kPixelsMax) d.height = kPixelsMax / d.width;
    const unsigned how = in->byte();
    d.interlace = how & 1;
    d.row_by_row = (how >> 1) & 1;
    d.requests = how >> 2;
    const Layout l = d.layout;
    const bool alpha = (l.color_type & 4) != 0, color = (l.color_type & 2) != 0;
    if (l.bit_depth != 16) d.requests &= ~kSwap;
    if (!color || l.color_type == 3) d.requests &= ~kBgr;
    if (!alpha) d.requests &= ~(kSwapAlpha | kInvertAlpha);
    if (l.bit_depth >= 8) d.requests &= ~kPackswap;
    if (color || l.color_type == 3) d.requests &= ~kInvertMono;

    const unsigned f = in->byte();
    d.filters = (f & 0xF8) ? int(f & 0xF8) : int(f % 5);  // a set of filters or one type
    d.heuristic = int(in->below(3));
    const unsigned z = in->byte();
    d.level = int(z % 11) - 1;  // -1: the default
    if (d.level == 9 && (z & 0x30) != 0x30) d.level = 8;
    if (d.level == 9 && d.width * d.height > kMaximumEffortPixelsMax)
        d.height = d.width > kMaximumEffortPixelsMax ? 1 : kMaximumEffortPixelsMax / d.width;
    d.strategy = int(z / 11 % 5);
    const unsigned m = in->byte();
    d.mem_level = 1 + int(m % 9);
    d.window_bits = 8 + int(m / 9 % 8);
    const unsigned b = in->byte();
    d.flush_rows = (b & 0x80) ? int(b & 0x1F) : 0;
    d.buffer_size = (b & 0x40) ? 1 + in->word() % 4096 : 0;

    const unsigned chunks = in->byte();
    d.ancillary = chunks & 0x7F;
    for (unsigned &v : d.values) v = in->word();
    const unsigned counts = in->byte();
    const unsigned early_text = counts & 3, late_text = (counts >> 2) % 3, unknown = (counts >> 4) & 3;
    d.has_time = (chunks & 0x80) != 0;
    d.late_time = (counts & 0x40) != 0;
    if (d.has_time) {
        // Most stamps valid, some not: month 0, day 0, hour 24, second 61.
        d.time.year = uint16_t(in->word());
        d.time.month = uint8_t(in->below(13));
        d.time.day = uint8_t(in->below(32));
        d.time.hour = uint8_t(in->below(25));
        d.time.minute = uint8_t(in->byte());
        d.time.second = uint8_t(in->below(62));
    }
    for (unsigned i = 0; i < early_text + late_text; ++i) {
        Text t;
        const unsigned key_length = 1 + in->below(79), text_length = in->byte();
        for (unsigned k = 0; k < key_length; ++k) t.key += kKeyLetters[in->below(62)];
        for (unsigned k = 0; k < text_length; ++k) t.text += char(in->byte());
        for (char &c : t.text) {
            if (c == '\0') c = ' ';
        }
        t.compression = int(in->below(3)) - 1;
        t.late = i >= early_text;
        d.text.push_back(t);
    }
    static const uint8_t kLocations[] = {PNG_MODE_IHDR, PNG_MODE_PLTE, PNG_MODE_AFTER_IDAT};
    for (unsigned i = 0; i < unknown; ++i) {
        Unknown u{};
        // A private name (lower-case second letter), so never a chunk the
        // reader knows, of any kind: critical or not, safe to copy or not.
        for (int k = 0; k < 4; ++k) {
            const unsigned c = in->byte();
            u.name[k] = char((k == 1 || (c & 0x80) ? 'a' : 'A') + c % 26);
        }
        u.location = kLocations[in->below(3)];
        const unsigned size = in->byte();
        for (unsigned k = 0; k < size; ++k) u.data.push_back(uint8_t(in->byte()));
        d.unknown.push_back(u);
    }
    const unsigned layer = in->byte();
    // (Unknown critical chunks the one-call layer refuses to read.)
    d.layer_round_trip = (layer & 3) == 3 && d.requests == 0 && d.unknown.empty();
    d.layer_reduce = (layer & 4) != 0;
    return d;
}

// Everything a run holds, in static storage so it stays well defined after
// a longjmp.
struct Run {
    const Description *d;
    uint32_t rowbytes;
    unsigned char *pixels;  // height x rowbytes, the application's rows
    unsigned char **rows;
    unsigned char *back;    // the rows read back
    unsigned char **back_rows;
    Buffer file;
    png_struct *ctx;
    png_info *info;
    int write_warnings;
    bool time_refused;       // the writer warned that the stamp is invalid
    uint32_t valid_written;  // valid bits of the ancillary chunks asked for
};

void write_warning(png_struct *ctx, const char *message) {
    auto *run = static_cast<Run *>(png_get_error_ptr(ctx));
    ++run->write_warnings;
    if (std::strcmp(message, "Invalid time specified for tIME chunk") == 0) run->time_refused = true;
}

void set_requests(png_struct *ctx, unsigned r) {
    if (r & kSwap) png_set_swap(ctx);
    if (r & kBgr) png_set_bgr(ctx);
    if (r & kSwapAlpha) png_set_swap_alpha(ctx);
    if (r & kInvertAlpha) png_set_invert_alpha(ctx);
    if (r & kPackswap) png_set_packswap(ctx);
    if (r & kInvertMono) png_set_invert_mono(ctx);
}

void set_text(png_struct *ctx, png_info *info, const Description &d, bool late) {
    for (const Text &t : d.text) {
        if (t.late != late) continue;
        png_text_entry e{t.compression, const_cast<char *>(t.key.c_str()),
                         const_cast<char *>(t.text.c_str()), uint32_t(t.text.size())};
        png_set_text(ctx, info, &e, 1);
    }
}

// The ancillary chunks asked for, with values inside their ranges.
void set_ancillary(Run *run, png_struct *ctx, png_info *info) {
    const Description &d = *run->d;
    const unsigned *v = d.values;
    const int depth = d.layout.bit_depth, type = d.layout.color_type;
    const unsigned sample_max = (1u << (type == 3 ? 8 : depth)) - 1;
    const unsigned palette = 1u << (type == 3 ? depth : 0);
    if (d.ancillary & 1) png_set_gAMA_fixed(ctx, info, 1 + int(v[0]) * 3);
    if (d.ancillary & 2) png_set_sRGB(ctx, info, int(v[1] % 4));
    if (d.ancillary & 4) png_set_pHYs(ctx, info, v[2], v[3], int(v[1] >> 8) & 1);
    if (d.ancillary & 8) png_set_oFFs(ctx, info, int16_t(v[4]), int16_t(v[5]), int(v[1] >> 9) & 1);
    if (d.ancillary & 16) {
        const unsigned bits = type == 3 ? 8 : unsigned(depth);
        const uint8_t s = uint8_t(1 + v[6] % bits);
        png_sig_bits sig{s, uint8_t(1 + (v[6] >> 4) % bits), uint8_t(1 + (v[6] >> 8) % bits), s,
                         uint8_t(1 + (v[6] >> 12) % bits)};
        png_set_sBIT(ctx, info, &sig);
    }
    if (d.ancillary & 32) {
        png_color_value bg{uint8_t(v[7] % palette), uint16_t(v[7] & sample_max),
                           uint16_t(v[6] & sample_max), uint16_t(v[5] & sample_max),
                           uint16_t(v[7] & sample_max)};
        png_set_bKGD(ctx, info, &bg);
    }
    if ((d.ancillary & 64) && (type & 4) == 0) {
        unsigned char alpha[256];
        for (unsigned i = 0; i < 256; ++i) alpha[i] = uint8_t(v[i % 8] >> (i % 3));
        png_color_value key{0, uint16_t(v[0] & sample_max), uint16_t(v[1] & sample_max),
                            uint16_t(v[2] & sample_max), uint16_t(v[3] & sample_max)};
        png_set_tRNS(ctx, info, alpha, type == 3 ? int(1 + v[4] % palette) : 0, &key);
    }
    for (const Ancillary &a : kAncillary) {
        if ((d.ancillary & a.choice) != 0 && (a.valid != PNG_VALID_tRNS || (type & 4) == 0))
            run->valid_written |= a.valid;
    }
}

// Writes the image; false when the writer refused it.
bool write_image(Run *run) {
    const Description &d = *run->d;
    run->ctx = png_create_write_struct_2(PNG_LUMORA_VER_STRING, run, keep_error, write_warning,
                                         nullptr, codec_malloc, codec_free);
    if (run->ctx == nullptr) return false;
    run->info = png_create_info_struct(run->ctx);
    if (setjmp(png_jmpbuf(run->ctx))) {
        png_destroy_write_struct(&run->ctx, &run->info);
        return false;
    }
    png_struct *ctx = run->ctx;
    png_info *info = run->info;
    png_set_write_fn(ctx, &run->file, put, no_flush);
    png_set_IHDR(ctx, info, d.width, d.height, d.layout.bit_depth, d.layout.color_type,
                 d.interlace, 0, 0);
    if (d.layout.color_type == 3) {
        png_palette_color palette[256];
        for (int i = 0; i < 256; ++i)
            palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i ^ 0x55),
                          static_cast<uint8_t>(i * 3)};
        png_set_PLTE(ctx, info, palette, 1 << d.layout.bit_depth);
    }
    png_set_filter(ctx, 0, d.filters);
    if (d.heuristic != 0) png_set_filter_heuristics(ctx, d.heuristic, 0, nullptr, nullptr);
    if (d.level >= 0) png_set_compression_level(ctx, d.level);
    png_set_compression_strategy(ctx, d.strategy);
    png_set_compression_mem_level(ctx, d.mem_level);
    png_set_compression_window_bits(ctx, d.window_bits);
    if (d.buffer_size != 0) png_set_compression_buffer_size(ctx, d.buffer_size);
    if (d.flush_rows != 0) png_set_flush(ctx, d.flush_rows);
    set_ancillary(run, ctx, info);
    set_text(ctx, info, d, false);
    if (d.has_time && !d.late_time) png_set_tIME(ctx, info, &d.time);
    png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_ALWAYS, nullptr, 0);
    for (const Unknown &u : d.unknown) {
        png_unknown_record chunk{"", const_cast<unsigned char *>(u.data.data()),
                                 static_cast<uint32_t>(u.data.size()), 0};
        std::memcpy(chunk.name, u.name, 5);
        png_set_unknown_chunks(ctx, info, &chunk, 1);
    }
    for (size_t i = 0; i < d.unknown.size(); ++i)
        png_set_unknown_chunk_location(ctx, info, int(i), d.unknown[i].location);
    if (d.requests & kInvertAlpha) png_set_invert_alpha(ctx);
    png_write_info(ctx, info);
    set_requests(ctx, d.requests);
    if (d.row_by_row) {
        const int passes = png_set_interlace_handling(ctx);
        for (int p = 0; p < passes; ++p)
            for (uint32_t y = 0; y < d.height; ++y) png_write_row(ctx, run->rows[y]);
    } else {
        png_write_image(ctx, run->rows);
    }
    set_text(ctx, info, d, true);
    if (d.has_time && d.late_time) png_set_tIME(ctx, info, &d.time);
    png_write_end(ctx, info);
    png_destroy_write_struct(&run->ctx, &run->info);
    return true;
}

bool same_time(const png_time_stamp &a, const png_time_stamp &b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

// What was written and must read back: the text entries, the stamp and the
// unknown chunks, in the order the writer places them.
void check_chunks(const Run *run, png_struct *ctx, png_info *info) {
    const Description &d = *run->d;
    std::vector<std::string> want, got;
    for (bool late : {false, true}) {
        for (const Text &t : d.text) {
            if (t.late != late || t.compression > 0) continue;
            const int compression = t.text.empty() ? PNG_TEXT_PLAIN : t.compression;
            want.push_back(t.key + "|" + t.text + "|" + std::to_string(compression));
        }
    }
    png_text_entry *text = nullptr;
    int count = 0;
    png_get_text(ctx, info, &text, &count);
    for (int i = 0; i < count; ++i)
        got.push_back(std::string(text[i].key) + "|" + std::string(text[i].text, text[i].text_length) +
                      "|" + std::to_string(text[i].compression));
    if (want != got) mismatch("text differs");

    png_time_stamp *time = nullptr;
    // A stamp reads back as set unless the writer refused it with its
    // warning (month 0 or above 12, day 0 or above 31, and so on).
    const bool time_written = d.has_time && !run->time_refused;
    if ((png_get_tIME(ctx, info, &time) != 0) != time_written) {
        std::fprintf(stderr, "encode fuzzer: tIME %u-%u-%u %u:%u:%u set %s, %s\n", d.time.year,
                     d.time.month, d.time.day, d.time.hour, d.time.minute, d.time.second,
                     d.late_time ? "late" : "early", time ? "read back" : "not read back");
        mismatch("tIME present or missing");
    }
    if (time_written && !same_time(*time, d.time)) mismatch("tIME differs");

    want.clear();
    got.clear();
    for (uint8_t place : {PNG_MODE_IHDR, PNG_MODE_PLTE, PNG_MODE_AFTER_IDAT}) {
        for (const Unknown &u : d.unknown) {
            if (u.location == place)
                want.push_back(std::string(u.name) + "|" + std::string(u.data.begin(), u.data.end()));
        }
    }
    png_unknown_record *unknown = nullptr;
    const int n = int(png_get_unknown_chunks(ctx, info, &unknown));
    for (int i = 0; i < n; ++i)
        got.push_back(std::string(unknown[i].name) + "|" +
                      std::string(reinterpret_cast<char *>(unknown[i].data), unknown[i].size));
    if (want != got) {
        std::fprintf(stderr, "encode fuzzer: unknown chunks written:");
        for (const Unknown &u : d.unknown) std::fprintf(stderr, " %s@%u(%zu)", u.name, u.location, u.data.size());
        std::fprintf(stderr, "; read back:");
        for (int i = 0; i < n; ++i) std::fprintf(stderr, " %s(%u)", unknown[i].name, unknown[i].size);
        std::fprintf(stderr, "\n");
        mismatch("unknown chunks differ");
    }

    if (run->write_warnings == 0 &&
        png_get_valid(ctx, info, run->valid_written) != run->valid_written)
        mismatch("an ancillary chunk written without a warning was not read back");
}

// Reads the file back with the matching requests; a file the writer
// produced that the reader refuses is a failure.
void read_back(Run *run) {
    run->file.pos = 0;
    run->ctx = png_create_read_struct_2(PNG_LUMORA_VER_STRING, nullptr, keep_error, quiet, nullptr,
                                        codec_malloc, codec_free);
    if (run->ctx == nullptr) return;
    run->info = png_create_info_struct(run->ctx);
    if (setjmp(png_jmpbuf(run->ctx))) {
        std::fprintf(stderr, "encode fuzzer: reading back: %s\n", last_error);
        mismatch("the written file does not read back");
    }
    png_struct *ctx = run->ctx;
    png_set_read_fn(ctx, &run->file, get);
    // Read back on zlib (not instrumented): the other targets fuzz the
    // reader's own inflaters, this one the writer.
    png_set_whole_image_inflate(ctx, 0);
    // Every unknown chunk kept; a critical one only when named on the list.
    png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_ALWAYS, nullptr, 0);
    for (const Unknown &u : run->d->unknown) {
        png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_ALWAYS,
                                    reinterpret_cast<const unsigned char *>(u.name), 1);
    }
    png_read_info(ctx, run->info);
    set_requests(ctx, run->d->requests);
    png_set_interlace_handling(ctx);
    png_read_update_info(ctx, run->info);
    if (png_get_rowbytes(ctx, run->info) != run->rowbytes) mismatch("row size differs");
    png_read_image(ctx, run->back_rows);
    png_read_end(ctx, run->info);
    check_chunks(run, ctx, run->info);
    png_destroy_read_struct(&run->ctx, &run->info, nullptr);
}

// Leaves a pattern in the stack below the caller, where the layer's locals
// will lie: state it reads before writing then shows at once, instead of
// whatever earlier runs left there.
__attribute__((noinline)) void dirty_stack() {
    volatile unsigned char junk[32 * 1024];
    for (size_t i = 0; i < sizeof junk; ++i) junk[i] = 0x5a;
}

// The pixels written through the one-call layer with the file's palette
// and tRNS, reduced or not: decoded to RGBA16, the result must be the
// png_* file's pixels exactly (the reducer is lossless; its palette
// indices must lie in its palette, which the reader checks on expansion).
void layer_round_trip(const Run *run) {
    const Description &d = *run->d;
    const int type = d.layout.color_type, depth = d.layout.bit_depth;
    lumora_pixels v{};
    v.data = run->pixels;
    v.width = d.width;
    v.height = d.height;
    v.stride = run->rowbytes;
    v.format = LUMORA_FORMAT_NATIVE;
    v.bit_depth = depth;
    v.color_type = type;
    lumora_metadata m{};
    lumora_rgb8 palette[256];
    uint8_t alpha[256];
    if (type == 3) {
        for (int i = 0; i < 256; ++i)
            palette[i] = {uint8_t(i), uint8_t(i ^ 0x55), uint8_t(i * 3)};
        m.palette = palette;
        m.palette_count = size_t(1) << depth;
    }
    if ((d.ancillary & 64) && (type & 4) == 0) {
        const unsigned *val = d.values;
        const unsigned sample_max = (1u << (type == 3 ? 8 : depth)) - 1;
        if (type == 3) {
            for (unsigned i = 0; i < 256; ++i) alpha[i] = uint8_t(val[i % 8] >> (i % 3));
            m.palette_alpha = alpha;
            m.palette_alpha_count = 1 + val[4] % (1u << depth);
        } else {
            m.has_transparent_color = 1;
            m.transparent_color.red = uint16_t(val[0] & sample_max);
            m.transparent_color.green = uint16_t(val[1] & sample_max);
            m.transparent_color.blue = uint16_t(val[2] & sample_max);
            m.transparent_color.gray = uint16_t(val[3] & sample_max);
        }
    }
    lumora_encode_options o;
    lumora_encode_options_init(&o);
    o.lossless_reduce = d.layer_reduce ? 1 : 0;
    o.interlace = d.interlace;
    o.metadata = &m;
    unsigned char *png = nullptr;
    size_t size = 0;
    lumora_error err{};
    dirty_stack();
    if (lumora_encode(&v, &o, &png, &size, &err) != LUMORA_OK) {
        std::fprintf(stderr, "encode fuzzer: lumora_encode: %s\n", err.message);
        mismatch("the one-call layer refused a valid image");
    }
    lumora_decode_options r;
    lumora_decode_options_init(&r);
    r.format = LUMORA_FORMAT_RGBA16;
    r.want_metadata = 0;
    lumora_image *mine = nullptr, *theirs = nullptr;
    lumora_source a = lumora_source_memory(png, size);
    lumora_source b = lumora_source_memory(run->file.data, run->file.size);
    if (lumora_decode(&a, &r, &mine, &err) != LUMORA_OK) {
        std::fprintf(stderr, "encode fuzzer: decoding the layer's file: %s\n", err.message);
        mismatch("the one-call layer's file does not read back");
    }
    if (lumora_decode(&b, &r, &theirs, &err) != LUMORA_OK) {
        std::fprintf(stderr, "encode fuzzer: decoding the png_* file: %s\n", err.message);
        mismatch("the written file does not read back through the one-call layer");
    }
    if (mine->size != theirs->size || std::memcmp(mine->pixels, theirs->pixels, mine->size) != 0)
        mismatch(d.layer_reduce ? "the reduced image has other pixels" : "the one-call layer wrote other pixels");
    lumora_image_free(mine);
    lumora_image_free(theirs);
    lumora_free(nullptr, png);
}

}  // namespace

// A run frees everything it allocated, and AddressSanitizer's quarantine
// (256 MiB by default) then makes every allocation of the next runs take
// fresh pages from the system: page faults were a fifth of a run.  16 MiB
// still holds several whole runs' freed blocks, so a use after free within
// a run is caught as before.
extern "C" const char *__asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // libdeflate's compressors (the writer's engines) allocate on their own.
    static const bool engines_pooled = (libdeflate_set_memory_allocator(pooled_malloc, pooled_free), true);
    (void)engines_pooled;
    Cursor in{data, size, 0};
    static Description d;
    d = describe(&in);
    static Run run;
    run = Run{};
    run.d = &d;
    const Layout l = d.layout;
    const int channels = l.color_type == 2 ? 3 : l.color_type == 4 ? 2 : l.color_type == 6 ? 4 : 1;
    const uint32_t bits = d.width * static_cast<uint32_t>(channels * l.bit_depth);
    run.rowbytes = (bits + 7) / 8;
    const size_t image = size_t{run.rowbytes} * d.height;
    run.pixels = static_cast<unsigned char *>(std::calloc(image, 1));
    run.back = static_cast<unsigned char *>(std::calloc(image, 1));
    run.rows = static_cast<unsigned char **>(std::calloc(d.height, sizeof(void *)));
    run.back_rows = static_cast<unsigned char **>(std::calloc(d.height, sizeof(void *)));
    // Pixels from the rest of the input, repeated to fill the image.
    const uint8_t *px = data + (in.at < size ? in.at : size);
    const size_t px_size = in.at < size ? size - in.at : 0;
    for (size_t i = 0; i < image; ++i) run.pixels[i] = px_size ? px[i % px_size] : uint8_t(i * 131);
    for (uint32_t y = 0; y < d.height; ++y) {
        run.rows[y] = run.pixels + size_t{y} * run.rowbytes;
        run.back_rows[y] = run.back + size_t{y} * run.rowbytes;
        // Padding bits of a packed row are not pixels, and a palette
        // index must lie inside the palette (it always does: full size).
        const uint32_t used = bits % 8;
        if (used != 0) run.rows[y][run.rowbytes - 1] &= static_cast<unsigned char>(0xFF << (8 - used));
        if (used != 0 && (d.requests & kPackswap))
            run.rows[y][run.rowbytes - 1] = static_cast<unsigned char>(
                run.rows[y][run.rowbytes - 1] >> (8 - used));
    }
    if (!write_image(&run)) {
        std::fprintf(stderr, "encode fuzzer: writing: %s\n", last_error);
        mismatch("a valid image was refused");
    }
    read_back(&run);
    // The bits after a packed row's last pixel are written 0, and a read
    // with invert-mono inverts them with the rest: only pixels compare.
    const uint32_t used = bits % 8;
    const unsigned char pixel_bits = static_cast<unsigned char>(
        (d.requests & kPackswap) ? 0xFFu >> (8 - used) : 0xFF00u >> used);
    for (uint32_t y = 0; used != 0 && y < d.height; ++y) run.back_rows[y][run.rowbytes - 1] &= pixel_bits;
    if (std::memcmp(run.pixels, run.back, image) != 0) mismatch("pixels differ");
    if (d.layer_round_trip) layer_round_trip(&run);
    std::free(run.file.data);
    std::free(run.pixels);
    std::free(run.back);
    std::free(run.rows);
    std::free(run.back_rows);
    // Nothing held past the run: the fuzzer looks for leaks whenever a run
    // allocates more than it frees.
    d = Description{};
    return 0;
}
