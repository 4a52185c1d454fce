// Whole-image inflation and the streaming row decoder on the codec's own
// inflater against zlib all the way: png_read_image and png_read_png with
// the whole-buffer inflater, and the png_read_row loop on the own
// inflater, give the same rows, record, warnings and errors as with
// png_set_whole_image_inflate(ctx, 0) on the PNG suite, the real-world
// files, the must-fail files and damaged image data; and clean files do
// take the whole-image path.
#include "read/whole_image.h"
#include "tests/common/decode.h"
#include "tests/common/fixture.h"
#include "tests/common/png_encode.h"
#include "tests/common/push_equivalence.h"
#include "image/lumora/image.h"

#include <gtest/gtest.h>

#include <climits>
#include <zlib.h>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

using namespace lumora_test;

namespace {

// Image drives the read step by step with caller-owned rows; ReadPng makes one png_read_png call
// and copies the rows the info struct holds.
enum class Entry { Image, ReadPng };

struct Outcome {
    bool ok = false;
    Capture messages;
    std::vector<unsigned char> pixels;
    uint32_t valid = 0;
    int texts = 0;
    uint32_t status_calls = 0;
    bool whole_rows = false;  // the rows came from the whole-image inflation

    // Leaves out whole_rows, which is meant to differ between the two paths. Pixels, valid and
    // texts are compared even when both runs failed, so the partial result before an error must
    // agree too.
    bool operator==(const Outcome &o) const {
        return ok == o.ok && messages.errors == o.messages.errors &&
               messages.warnings == o.messages.warnings && pixels == o.pixels &&
               valid == o.valid && texts == o.texts && status_calls == o.status_calls;
    }
};

struct Options {
    bool whole = true;
    bool rgba = false;
    Entry entry = Entry::Image;
    bool row_loop = false;      // png_read_row for every row instead of png_read_image
    size_t cut = SIZE_MAX;      // the read callback fails at this byte
    // Goes in as the first policy of png_set_crc_action; the second stays at the default in every
    // run.
    int crc_critical = PNG_CRC_POLICY_DEFAULT;
};

// Everything used after the recovery point lives here.
struct Run {
    Outcome out;
    CutSource source;
    png_struct *ctx = nullptr;
    png_info *info = nullptr;
    // Pointers into out.pixels, so that vector must not be resized once they are set.
    std::vector<unsigned char *> rows;
};

// The first callback also asks which path produced the rows, while the reader is still delivering
// them. If no row is ever reported, whole_rows stays false.
void count_status(png_struct *ctx, uint32_t, int) {
    auto *run = static_cast<Run *>(png_get_error_ptr(ctx));
    if (run->out.status_calls++ == 0) run->out.whole_rows = lumora::decode::whole_image_rows(ctx);
}

// Stores the message first, then jumps back to the setjmp in decode, so control never returns to
// the reader.
void run_error(png_struct *ctx, const char *message) {
    static_cast<Run *>(png_get_error_ptr(ctx))->out.messages.errors.push_back(message);
    longjmp(png_jmpbuf(ctx), 1);
}

void run_warning(png_struct *ctx, const char *message) {
    static_cast<Run *>(png_get_error_ptr(ctx))->out.messages.warnings.push_back(message);
}

Outcome decode(const std::vector<unsigned char> &file, const Options &opt) {
    Run *run = new Run;
    run->source = CutSource{&file, 0, opt.cut};
    run->ctx = png_create_read_struct(PNG_LUMORA_VER_STRING, run, run_error, run_warning);
    if (setjmp(png_jmpbuf(run->ctx)) == 0) {
        png_struct *ctx = run->ctx;
        run->info = png_create_info_struct(ctx);
        png_set_read_fn(ctx, &run->source, cut_read);
        png_set_read_status_fn(ctx, count_status);
        png_set_crc_action(ctx, opt.crc_critical, PNG_CRC_POLICY_DEFAULT);
        png_set_whole_image_inflate(ctx, opt.whole ? 1 : 0);
        if (opt.entry == Entry::ReadPng) {
            png_read_png(ctx, run->info, opt.rgba ? PNG_TF_EXPAND | PNG_TF_STRIP_16 : 0);
            const uint32_t rowbytes = png_get_rowbytes(ctx, run->info);
            unsigned char **rows = png_get_rows(ctx, run->info);
            for (uint32_t y = 0; y < png_get_image_height(ctx, run->info); ++y) {
                run->out.pixels.insert(run->out.pixels.end(), rows[y], rows[y] + rowbytes);
            }
        } else {
            png_read_info(ctx, run->info);
            if (opt.rgba) {
                png_set_expand(ctx);
                png_set_strip_16(ctx);
                png_set_gray_to_rgb(ctx);
                png_set_add_alpha(ctx, 0xff, PNG_FILLER_TRAILING);
            }
            // The row loop asks for interlace handling as png_read_image does.
            const int passes = opt.row_loop ? png_set_interlace_handling(ctx) : 1;
            png_read_update_info(ctx, run->info);
            const uint64_t rowbytes = png_get_rowbytes(ctx, run->info);
            const uint32_t height = png_get_image_height(ctx, run->info);
            if (rowbytes * height > (uint64_t{256} << 20)) png_error(ctx, "too large for a test");
            run->out.pixels.assign(rowbytes * height, 0);
            run->rows.resize(height);
            for (uint32_t y = 0; y < height; ++y) run->rows[y] = run->out.pixels.data() + y * rowbytes;
            if (opt.row_loop) {
                for (int pass = 0; pass < passes; ++pass) {
                    for (unsigned char *row : run->rows) png_read_row(ctx, row, nullptr);
                }
            } else {
                png_read_image(ctx, run->rows.data());
            }
            png_read_end(ctx, run->info);
        }
        run->out.ok = true;
    }
    if (run->info != nullptr) {
        run->out.valid = png_get_valid(run->ctx, run->info, 0xffffffffu);
        png_text_entry *text = nullptr;
        run->out.texts = png_get_text(run->ctx, run->info, &text, nullptr);
    }
    png_destroy_read_struct(&run->ctx, &run->info, nullptr);
    Outcome out = run->out;
    delete run;
    return out;
}

// Every path on one file against zlib all the way; returns the
// whole-image outcome.
Outcome expect_same(const std::vector<unsigned char> &file, Options opt, const std::string &what) {
    opt.whole = false;
    const Outcome streamed = decode(file, opt);
    opt.whole = true;
    const Outcome whole = decode(file, opt);
    EXPECT_TRUE(whole == streamed) << what << (streamed.ok ? "" : ": " + streamed.messages.errors.back());
    EXPECT_FALSE(streamed.whole_rows) << what;
    if (opt.entry == Entry::Image) {
        opt.row_loop = true;
        const Outcome rows = decode(file, opt);
        EXPECT_TRUE(rows == streamed) << what << " (row loop)"
                                      << (rows.ok ? "" : ": " + rows.messages.errors.back());
        EXPECT_FALSE(rows.whole_rows) << what;
    }
    return whole;
}

std::vector<std::string> suite_files(const std::string &folder) {
    std::vector<std::string> names;
    for (auto &m : read_tsv(corpus_path(folder + "/MANIFEST.tsv"))) names.push_back(m.at(0));
    return names;
}

TEST(WholeImage, SuiteFilesDecodeAsStreamed) {
    for (const std::string &name : suite_files("pngsuite")) {
        const std::vector<unsigned char> file = read_file(corpus_path("pngsuite/" + name));
        for (Entry entry : {Entry::Image, Entry::ReadPng}) {
            for (bool rgba : {false, true}) {
                Options opt;
                opt.rgba = rgba;
                opt.entry = entry;
                expect_same(file, opt, name + (rgba ? " rgba" : " raw"));
            }
        }
    }
}

// Filter bytes and pixels of every row of every pass, from the header.
uint64_t inflated_size(const std::vector<unsigned char> &file) {
    const uint64_t width = png_get_uint_32(&file[16]), height = png_get_uint_32(&file[20]);
    const unsigned depth = file[24], type = file[25], interlaced = file[28];
    const unsigned channels = type == 0 || type == 3 ? 1 : type == 4 ? 2 : type == 2 ? 3 : 4;
    const uint64_t bits = uint64_t{depth} * channels;
    static const int xs[] = {0, 4, 0, 2, 0, 1, 0}, dx[] = {8, 8, 4, 4, 2, 2, 1};
    static const int ys[] = {0, 0, 4, 0, 2, 0, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    uint64_t total = 0;
    for (int p = 0; p < (interlaced ? 7 : 1); ++p) {
        const uint64_t w = interlaced ? (width + dx[p] - xs[p] - 1) / dx[p] : width;
        const uint64_t h = interlaced ? (height + dy[p] - ys[p] - 1) / dy[p] : height;
        if (w != 0 && h != 0) total += h * ((w * bits + 7) / 8 + 1);
    }
    return total;
}

// Bytes of the rows png_read_image fills: the file's layout or 8-bit RGBA.
uint64_t caller_rows(const std::vector<unsigned char> &file, bool rgba) {
    const uint64_t width = png_get_uint_32(&file[16]), height = png_get_uint_32(&file[20]);
    const unsigned depth = file[24], type = file[25];
    const unsigned channels = type == 0 || type == 3 ? 1 : type == 4 ? 2 : type == 2 ? 3 : 4;
    const uint64_t bits = rgba ? 32 : uint64_t{depth} * channels;
    return height * ((width * bits + 7) / 8);
}

// The small files take the whole-image path; the large ones stream, so
// that png_read_image holds no copy of their image.
TEST(WholeImage, RealWorldFilesTakeTheWholeImagePathWhenSmall) {
    for (auto &row : read_tsv(corpus_path("realworld/refs.tsv"))) {
        const std::string name = row.at(0);
        const std::vector<unsigned char> file = read_file(corpus_path("realworld/" + name));
        uint64_t compressed = 0, compressed_max = 0;
        for (size_t at = 8; at + 12 <= file.size(); at += 12 + png_get_uint_32(&file[at])) {
            if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) compressed += png_get_uint_32(&file[at]);
        }
        for (bool rgba : {false, true}) {
            // The budget grows with the rows the caller receives.
            const uint64_t inflated = inflated_size(file);
            const uint64_t image = caller_rows(file, rgba);
            const bool small = lumora::decode::whole_image_budget(inflated, image, &compressed_max) &&
                               compressed <= compressed_max;
            Options opt;
            opt.rgba = rgba;
            const Outcome whole = expect_same(file, opt, name);
            EXPECT_TRUE(whole.ok) << name;
            EXPECT_EQ(whole.whole_rows, small) << name;
        }
    }
}

// Small images with every kind of damage to the image data.
struct Damage {
    const char *name;
    ImageSpec spec;
};

std::vector<unsigned char> image(ImageSpec spec) { return encode_png(spec); }

TEST(WholeImage, DamagedImageDataFailsAsStreamed) {
    ImageSpec base;
    base.width = 37;
    base.height = 11;
    base.color_type = 2;
    ImageSpec interlaced = base;
    interlaced.interlace = 1;
    interlaced.color_type = 3;
    // At 4 bits a full row of 37 pixels takes 148 bits, so 19 bytes with the last one half used.
    interlaced.bit_depth = 4;
    interlaced.trns = true;
    std::vector<Damage> cases;
    cases.push_back({"clean", base});
    cases.push_back({"clean interlaced palette", interlaced});
    {
        Damage d{"one-byte IDAT chunks", interlaced};
        d.spec.idat_chunk = 1;
        cases.push_back(d);
    }
    {
        Damage d{"stream ends two rows early", base};
        d.spec.rows_missing = 2;
        cases.push_back(d);
    }
    {
        Damage d{"stream stops halfway", base};
        d.spec.cut_stream = true;
        cases.push_back(d);
    }
    {
        Damage d{"bytes after the stream", base};
        d.spec.after_stream = {1, 2, 3};
        d.spec.idat_chunk = 100;
        cases.push_back(d);
    }
    for (const Damage &d : cases) {
        const std::vector<unsigned char> file = image(d.spec);
        Options opt;
        const Outcome whole = expect_same(file, opt, d.name);
        // The rfind from position 0 is a prefix test, so case names starting with "clean" carry
        // meaning. The other cases only have to match streaming; their path is not checked.
        if (std::string(d.name).rfind("clean", 0) == 0 || d.spec.idat_chunk == 1) {
            EXPECT_TRUE(whole.whole_rows) << d.name;
        }
        // The read callback failing at every byte.
        for (size_t cut = 0; cut < file.size(); ++cut) {
            opt.cut = cut;
            expect_same(file, opt, std::string(d.name) + " cut at " + std::to_string(cut));
        }
    }
}

// Byte flips anywhere in the image data, with the chunk CRC left stale or
// made right again (the damage then reaches the inflater), under the CRC
// policies that stop, warn or go on.
TEST(WholeImage, CorruptedImageDataAsStreamed) {
    ImageSpec spec;
    spec.width = 19;
    spec.height = 7;
    spec.color_type = 6;
    spec.idat_chunk = 50;
    const std::vector<unsigned char> file = image(spec);
    // Starts after the 8-byte signature. A chunk is its data plus 12 bytes of length, type and
    // CRC, so a 13-byte IHDR at 8 puts the next chunk at 33.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = png_get_uint_32(&file[at]);
        const bool idat = std::memcmp(&file[at + 4], "IDAT", 4) == 0;
        for (uint32_t i = 0; idat && i < length; ++i) {
            for (bool fix_crc : {false, true}) {
                std::vector<unsigned char> bad = file;
                // The mask is nonzero, so the byte really changes, and CRC-32 detects any change
                // confined to one byte.
                bad[at + 8 + i] ^= 0x5a;
                if (fix_crc) {
                    // The CRC covers the type and data but not the length field, hence the start
                    // at at + 4 and the length + 4 bytes.
                    const uint32_t crc = static_cast<uint32_t>(
                        crc32(0, &bad[at + 4], static_cast<uInt>(length + 4)));
                    // Stored big-endian: b = 0 writes the top byte with a shift of 24, b = 3 the
                    // lowest with a shift of 0.
                    for (int b = 0; b < 4; ++b) bad[at + 8 + length + b] = static_cast<unsigned char>(crc >> (24 - 8 * b));
                }
                for (int policy : {PNG_CRC_POLICY_DEFAULT, PNG_CRC_POLICY_ACCEPT, PNG_CRC_POLICY_IGNORE}) {
                    // With a matching CRC the policy has nothing to act on, so one is enough. Each
                    // byte gets four comparisons: three stale, one fixed.
                    if (fix_crc && policy != PNG_CRC_POLICY_DEFAULT) continue;
                    Options opt;
                    opt.crc_critical = policy;
                    // Alternates raw and RGBA output by byte position instead of doubling the
                    // runs.
                    opt.rgba = (i & 1) != 0;
                    expect_same(bad, opt, "flip at " + std::to_string(at + 8 + i) +
                                              (fix_crc ? " crc fixed" : "") + " policy " +
                                              std::to_string(policy));
                }
            }
        }
        at += 12 + length;
    }
}

// Image data that zlib refuses ("invalid literal/length code": a fixed-code
// block using the never-valid length symbol 286, which libdeflate takes
// for a 258-byte match) fails on every path: whole-image, streaming, the
// row loop, zlib all the way, the push reader and the one-call layer.
// 259 x 1 gray, 68 bytes; the same with symbol 287 and with the fixed-code
// distance symbol 30.
std::vector<unsigned char> from_hex(const char *hex) {
    std::vector<unsigned char> out;
    for (const char *p = hex; p[0] != 0 && p[1] != 0; p += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(std::string(p, 2), nullptr, 16)));
    return out;
}

TEST(WholeImage, NeverValidSymbolsFailOnEveryPath) {
    const std::vector<unsigned char> symbol286 = from_hex(
        "89504e470d0a1a0a0000000d4948445200000103000000010800000000ff0594a80000000b4944415478"
        "0163701c070067f941c4da40f3310000000049454e44ae426082");
    // The IDAT data with its first bytes rewritten: 63 70 1c 07 00 holds
    // a literal 0, then length symbol 286 (fixed code 11000110); the bits
    // of 287 (11000111) and of a match of length 3 with distance symbol 30
    // replace it below.
    struct Case {
        const char *name;
        std::vector<unsigned char> file;
    };
    std::vector<Case> cases{{"length symbol 286", symbol286}};
    auto with_idat = [&](const std::vector<unsigned char> &deflate) {
        ImageSpec spec;
        spec.width = 259;
        spec.height = 1;
        spec.color_type = 0;
        std::vector<unsigned char> file = symbol286;
        std::vector<unsigned char> idat{0x78, 0x01};
        idat.insert(idat.end(), deflate.begin(), deflate.end());
        idat.insert(idat.end(), {0, 0, 0, 0});  // the check is never reached
        std::vector<unsigned char> out(file.begin(), file.begin() + 33);
        const uint32_t n = static_cast<uint32_t>(idat.size());
        const unsigned char len[4] = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                                      static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
        out.insert(out.end(), len, len + 4);
        const size_t name_at = out.size();
        out.insert(out.end(), {'I', 'D', 'A', 'T'});
        out.insert(out.end(), idat.begin(), idat.end());
        const uint32_t crc = static_cast<uint32_t>(crc32(0, &out[name_at], static_cast<uInt>(n + 4)));
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(crc >> (24 - 8 * b)));
        out.insert(out.end(), file.end() - 12, file.end());
        return out;
    };
    // Bits, first to last: 1 (final), 10 (fixed: type 1 sent low bit first),
    // literal 0 (00110000), then the symbol under test.
    auto pack = [](const std::string &bits) {
        std::vector<unsigned char> out((bits.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits.size(); ++i)
            if (bits[i] == '1') out[i / 8] |= static_cast<unsigned char>(1u << (i % 8));
        return out;
    };
    const std::string head = std::string("1") + "10" + "00110000";
    cases.push_back({"length symbol 287", with_idat(pack(head + "11000111" + "00000" + std::string(16, '0')))});
    // Length symbol 257 (0000001), then fixed distance symbol 30 (11110).
    cases.push_back({"distance symbol 30", with_idat(pack(head + "0000001" + "11110" + std::string(16, '0')))});
    cases.push_back({"distance symbol 31", with_idat(pack(head + "0000001" + "11111" + std::string(16, '0')))});
    for (const Case &c : cases) {
        for (bool rgba : {false, true}) {
            Options opt;
            opt.rgba = rgba;
            const Outcome whole = expect_same(c.file, opt, c.name);
            EXPECT_FALSE(whole.ok) << c.name;
            ASSERT_FALSE(whole.messages.errors.empty()) << c.name;
            EXPECT_NE(whole.messages.errors.back().find("invalid"), std::string::npos)
                << c.name << ": " << whole.messages.errors.back();
        }
        lumora_test::ReadSetup setup;
        const lumora_test::Observed pushed = lumora_test::read_pushed(c.file, setup, {});
        EXPECT_EQ(pushed.result, lumora_test::Observed::kError) << c.name;
        lumora_source src = lumora_source_memory(c.file.data(), c.file.size());
        lumora_image *img = nullptr;
        lumora_error err{};
        EXPECT_EQ(lumora_decode(&src, nullptr, &img, &err), LUMORA_CORRUPT) << c.name << ": " << err.message;
        EXPECT_EQ(img, nullptr);
        lumora_image_free(img);
    }
}

// Decodes the same file with the switch both ways, so the false result is due to the switch and
// not to the image.
TEST(WholeImage, TurnedOffReadsRowByRow) {
    ImageSpec spec;
    spec.width = 8;
    spec.height = 8;
    const std::vector<unsigned char> file = image(spec);
    Options opt;
    opt.whole = false;
    EXPECT_FALSE(decode(file, opt).whole_rows);
    opt.whole = true;
    EXPECT_TRUE(decode(file, opt).whole_rows);
}

}  // namespace
