/*
 * Decodes one datastream with the sequential reader and with the push reader, notes what each
 * produced in an Observed, and describes in words how two such records differ. Both reads keep
 * their state in a heap Session: create makes the context, apply_setup configures it before any
 * data is read, prepare_rows sizes the buffers once the header is known, and finish collects the
 * metadata and frees everything. Errors leave the codec by longjmp to the setjmp in
 * read_sequential or read_pushed, which turns the captured message into an outcome. The comparison
 * first rewords the push reader's messages and then allows for the known ways in which the two
 * readers may disagree.
 */
#include "tests/common/push_equivalence.h"

#include "tests/common/decode.h"
#include "tests/common/fuzz_limits.h"

#include <csetjmp>
#include <cstring>
#include <sstream>

namespace lumora_test {
namespace {

// Raised by the sequential read callback when the datastream is used up.
constexpr const char *kDataEnd = "end of the datastream";

struct Source {
    const std::vector<unsigned char> *file;
    size_t pos;
};

// Running out raises kDataEnd, the text by which read_sequential tells a datastream that stops
// early from a faulty one. The subtraction relies on pos never being beyond the file's size.
void read_source(png_struct *ctx, unsigned char *out, size_t length) {
    auto *src = static_cast<Source *>(png_get_io_ptr(ctx));
    if (src->file->size() - src->pos < length) png_error(ctx, kDataEnd);
    std::memcpy(out, src->file->data() + src->pos, length);
    src->pos += length;
}

int decline_chunk(png_struct *, png_unknown_record *) { return 0; }

// Everything a read touches after its recovery point is armed lives here,
// on the heap, so its values are defined after a longjmp.
struct Session {
    // The context holds this member's address as its error pointer, so the Session has to outlive
    // the context.
    Capture capture;
    ReadSetup setup;
    Source source{};
    // Both stay null until created, which lets finish run after a failure at any stage.
    png_struct *ctx = nullptr;
    png_info *info = nullptr;
    Observed out;
    // These row pointers, and those in `merged`, hold only while the vectors they point into are
    // not resized; prepare_rows sets them after its assigns.
    std::vector<unsigned char *> rows;        // sequential: into out.image
    std::vector<unsigned char *> merged;      // pushed: into out.combined
    std::vector<unsigned char> pass_row;      // sequential, pass by pass: the row being read
    bool info_seen = false, ended = false, rows_ready = false;
};

void apply_setup(Session *s) {
    png_struct *ctx = s->ctx;
    if (s->setup.fuzz_limits) apply_fuzz_limits(ctx);
    if (s->setup.keep_unknown) png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_IF_SAFE, nullptr, 0);
    if (!s->setup.keep_as_unknown.empty()) {
        // The list holds one entry, the name with the NUL that c_str() puts behind it.
        png_set_keep_unknown_chunks(
            ctx, PNG_CHUNK_KEEP_ALWAYS,
            reinterpret_cast<const unsigned char *>(s->setup.keep_as_unknown.c_str()), 1);
    }
    if (s->setup.chunk_callback) png_set_read_user_chunk_fn(ctx, nullptr, decline_chunk);
    if (s->setup.filter64) png_permit_mng_features(ctx, PNG_MNG_FILTER_64);
    // The same count has to be skipped in the data: read_sequential starts its source there and
    // read_pushed its first piece.
    if (s->setup.sig_checked != 0) png_set_sig_bytes(ctx, s->setup.sig_checked);
    if (s->setup.zlib_only) png_set_whole_image_inflate(ctx, 0);
    if (s->setup.ignore_crcs) png_set_crc_action(ctx, PNG_CRC_POLICY_IGNORE, PNG_CRC_POLICY_IGNORE);
}

// Transformations and row buffers, once the header is known.
void prepare_rows(Session *s) {
    png_struct *ctx = s->ctx;
    png_info *info = s->info;
    // Transformations are asked for before png_read_update_info, because the row size and pixel
    // depth read after it must describe the rows as they will be delivered.
    if (s->setup.rgba8) request_rgba8(ctx);
    if (!s->setup.pass_rows) png_set_interlace_handling(ctx);
    png_read_update_info(ctx, info);
    Observed &o = s->out;
    o.width = png_get_image_width(ctx, info);
    o.height = png_get_image_height(ctx, info);
    o.rowbytes = png_get_rowbytes(ctx, info);
    // Bits for a whole pixel, so 8-bit samples in 3 channels give 24; a value below 8 means
    // several pixels share a byte.
    o.pixel_bits = unsigned(png_get_bit_depth(ctx, info)) * png_get_channels(ctx, info);
    // Checked before the buffers are allocated, with the product taken in 64 bits. Rows of 16384
    // bytes times 4096 rows are exactly 64 MiB and still pass. Both readers come through here, so
    // an oversized image fails with the same text in each.
    if (uint64_t(o.rowbytes) * o.height > (uint64_t(64) << 20)) {
        png_error(ctx, "image too large for a test decode");
    }
    // Zero filling gives pixels that are never delivered a defined value, so that partly decoded
    // images can be compared.
    o.image.assign(size_t(o.rowbytes) * o.height, 0);
    o.combined.assign(o.image.size(), 0);
    s->rows.resize(o.height);
    s->merged.resize(o.height);
    for (uint32_t y = 0; y < o.height; ++y) {
        s->rows[y] = o.image.data() + size_t(y) * o.rowbytes;
        s->merged[y] = o.combined.data() + size_t(y) * o.rowbytes;
    }
    s->rows_ready = true;
}

// Copies the pixels of pass `pass` from a full-width row into `dest`
// (every pixel when the image is not interlaced).
void place_pass_pixels(const Observed &o, bool interlaced, int pass, const unsigned char *row,
                       unsigned char *dest) {
    // Without interlacing the whole row is copied, including any bits after its last pixel; the
    // interlaced path below copies pixels alone and leaves those bits zero.
    if (!interlaced) {
        std::memcpy(dest, row, o.rowbytes);
        return;
    }
    for (uint32_t x = uint32_t(png_pass_start[pass]); x < o.width; x += uint32_t(png_pass_inc[pass])) {
        if (o.pixel_bits >= 8) {
            const size_t bytes = o.pixel_bits / 8;
            std::memcpy(dest + x * bytes, row + x * bytes, bytes);
        } else {
            // Pixels are packed from the high bits down. For 2-bit pixels, x = 5 starts at bit 10,
            // which is byte 1 with shift 8 - 2 - 2 = 4 and mask 0x30; the other pixels of that
            // byte keep their values from earlier passes.
            const size_t bit = size_t(x) * o.pixel_bits;
            const unsigned shift = 8 - o.pixel_bits - unsigned(bit % 8);
            const unsigned mask = ((1u << o.pixel_bits) - 1) << shift;
            dest[bit / 8] = static_cast<unsigned char>((dest[bit / 8] & ~mask) | (row[bit / 8] & mask));
        }
    }
}

// Pixels in a row of pass `pass` (all of them when not interlaced).
uint32_t pass_width(const Observed &o, bool interlaced, int pass) {
    if (!interlaced) return o.width;
    const uint32_t start = uint32_t(png_pass_start[pass]), step = uint32_t(png_pass_inc[pass]);
    // The distance from the first column, divided by the step and rounded up: width 10 with start
    // 4 and step 8 gives (6 + 7) / 8 = 1. The test comes first because a width at or below the
    // start would wrap the unsigned subtraction.
    return o.width > start ? (o.width - start + step - 1) / step : 0;
}

// The sequential reader without interlace handling: every row of every
// pass that has pixels and rows, each read with png_read_row.
void read_pass_rows(Session *s) {
    const bool interlaced = png_get_interlace_type(s->ctx, s->info) != 0;
    std::vector<unsigned char> &row = s->pass_row;
    row.assign(s->out.rowbytes + 1, 0);
    for (int p = 0; p < (interlaced ? 7 : 1); ++p) {
        const uint32_t width = pass_width(s->out, interlaced, p);
        const uint32_t ystart = interlaced ? uint32_t(png_pass_ystart[p]) : 0;
        const uint32_t ystep = interlaced ? uint32_t(png_pass_yinc[p]) : 1;
        // A pass without pixels has no rows in the datastream, so asking for one would consume a
        // row of the next pass.
        if (width == 0) continue;
        for (uint32_t y = ystart; y < s->out.height; y += ystep) {
            png_read_row(s->ctx, row.data(), nullptr);
            // Counted after png_read_row returns, so a row whose read ends in an error is not
            // included.
            ++s->out.rows;
            // Keeps just the bytes the pass's pixels occupy: 3 pixels of 4 bits are 12 bits,
            // stored as 2 bytes. pushed_row cuts its rows by the same formula, which makes the two
            // lists comparable.
            s->out.pass_rows.emplace_back(row.begin(),
                                          row.begin() + long((uint64_t(width) * s->out.pixel_bits + 7) / 8));
        }
    }
}

// Runs for failed reads too, so the metadata gathered before an error is compared as well.
// Warnings are taken first since they exist even when there is no context or info record.
void record_info(Session *s) {
    Observed &o = s->out;
    o.warnings = s->capture.warnings;
    if (s->ctx == nullptr || s->info == nullptr) return;
    // The mask has all bits set, to fetch the flags of all chunk kinds at once.
    o.valid = png_get_valid(s->ctx, s->info, 0xFFFFFFFFu);
    png_text_entry *text = nullptr;
    int count = 0;
    png_get_text(s->ctx, s->info, &text, &count);
    for (int i = 0; i < count; ++i) {
        // Each entry is flattened to key, text and compression in one string. The text is built
        // with its stored length, so zero bytes inside it take part in the comparison.
        std::ostringstream e;
        e << (text[i].key ? text[i].key : "(null)") << "|"
          << std::string(text[i].text ? text[i].text : "", text[i].text_length) << "|"
          << text[i].compression;
        o.text.push_back(e.str());
    }
    {
        // The chunks found are written in a fixed order into one string, and an absent chunk adds
        // nothing; presence and values are thus compared together.
        std::ostringstream v;
        int p = 0, t = 0, m = 0, f = 0;
        if (png_get_cICP(s->ctx, s->info, &p, &t, &m, &f)) v << "cICP " << p << ',' << t << ',' << m << ',' << f << ';';
        uint32_t d[10] = {};
        if (png_get_mDCV_fixed(s->ctx, s->info, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6],
                               &d[7], &d[8], &d[9])) {
            v << "mDCV";
            for (uint32_t x : d) v << ' ' << x;
            v << ';';
        }
        // Reuses the first two slots of `d`, whose mDCV values have been written out by now.
        if (png_get_cLLI_fixed(s->ctx, s->info, &d[0], &d[1])) v << "cLLI " << d[0] << ' ' << d[1] << ';';
        unsigned char *exif = nullptr;
        uint32_t exif_length = 0;
        if (png_get_eXIf(s->ctx, s->info, &exif, &exif_length)) {
            v << "eXIf " << std::string(reinterpret_cast<char *>(exif), exif_length) << ';';
        }
        o.colour_volume = v.str();
    }
    png_unknown_record *unknown = nullptr;
    const int n = png_get_unknown_chunks(s->ctx, s->info, &unknown);
    for (int i = 0; i < n; ++i) {
        o.unknown.push_back(std::string(unknown[i].name) + "|" +
                            std::string(reinterpret_cast<char *>(unknown[i].data), unknown[i].size));
    }
}

// The capture goes in as the error pointer, where capture_error and capture_warning find it. The
// allocation hooks are passed only when there is a counter for them to use.
png_struct *create(Session *s, AllocCounter *alloc) {
    return png_create_read_struct_2(PNG_LUMORA_VER_STRING, &s->capture, capture_error,
                                    capture_warning, alloc, alloc ? counting_malloc : nullptr,
                                    alloc ? counting_free : nullptr);
}

// The way out of both readers, and the end of the Session. The order matters: the metadata is read
// while the context exists, the context goes before the Session it points into, and the result is
// copied before the delete.
Observed finish(Session *s) {
    record_info(s);
    png_destroy_read_struct(&s->ctx, &s->info, nullptr);
    Observed out = s->out;
    delete s;
    return out;
}

// Push callbacks.
void pushed_info(png_struct *ctx, png_info *) {
    auto *s = static_cast<Session *>(png_get_progressive_ptr(ctx));
    // The header callback must come once and ahead of all rows; a second call or an earlier row is
    // noted here and reported by difference.
    if (s->info_seen || s->out.rows != 0) s->out.info_calls_ok = false;
    s->info_seen = true;
    // An error raised in here jumps to the recovery point in read_pushed, since this callback runs
    // inside png_process_data.
    prepare_rows(s);
}

void pushed_row(png_struct *ctx, unsigned char *row, uint32_t row_number, int pass) {
    auto *s = static_cast<Session *>(png_get_progressive_ptr(ctx));
    // This has to come before the row is used, because row_number indexes the row pointers and
    // pass indexes the pass tables.
    if (!s->info_seen || row_number >= s->out.height || pass < 0 || pass > 6) {
        s->out.info_calls_ok = false;
        return;
    }
    // A null row brings no new pixels, so it is neither counted nor merged.
    if (row == nullptr) return;
    const bool interlaced = png_get_interlace_type(ctx, s->info) != 0;
    if (s->setup.pass_rows) {
        ++s->out.rows;
        const uint32_t width = pass_width(s->out, interlaced, pass);
        s->out.pass_rows.emplace_back(row, row + (uint64_t(width) * s->out.pixel_bits + 7) / 8);
        return;
    }
    // With interlace handling a pass's row comes again for the image rows
    // below it that it fills on a display; only at its own row does it
    // hold that row's pixels.
    const uint32_t ystart = uint32_t(png_pass_ystart[pass]), ystep = uint32_t(png_pass_yinc[pass]);
    // For a pass starting at row 4 with step 8, rows 4 and 12 are counted and placed, while rows 5
    // to 11 are repeats. The lower bound is tested first so that the subtraction cannot wrap.
    if (!interlaced || (row_number >= ystart && (row_number - ystart) % ystep == 0)) {
        ++s->out.rows;
        place_pass_pixels(s->out, interlaced, pass, row, s->rows[row_number]);
    }
    // Repeated rows are merged as well, into a buffer of their own. `image` thus shows what the
    // reader delivered and `combined` what the merging function made of it.
    png_progressive_combine_row(ctx, s->merged[row_number], row);
}

void pushed_end(png_struct *ctx, png_info *) {
    // This flag is how read_pushed tells a finished image from data that merely ran out.
    static_cast<Session *>(png_get_progressive_ptr(ctx))->ended = true;
}

}  // namespace

Observed read_sequential(const std::vector<unsigned char> &file, const ReadSetup &setup,
                         AllocCounter *alloc) {
    Session *s = new Session;
    s->setup = setup;
    s->source = Source{&file, size_t(setup.sig_checked)};
    s->ctx = create(s, alloc);
    // No context means no jump buffer either, so this failure is reported without the recovery
    // point.
    if (s->ctx == nullptr) {
        s->out.result = Observed::kError;
        s->out.error = "context creation failed";
        return finish(s);
    }
    // Code after the jump reads only `s`, which does not change once the point is armed, and what
    // it points to on the heap. A local changed in the first branch could not be relied on in the
    // second.
    if (setjmp(png_jmpbuf(s->ctx)) == 0) {
        s->info = png_create_info_struct(s->ctx);
        if (s->info == nullptr) png_error(s->ctx, "no info record");
        apply_setup(s);
        png_set_read_fn(s->ctx, &s->source, read_source);
        png_read_info(s->ctx, s->info);
        prepare_rows(s);
        // Zero passes in pass_rows mode, where read_pass_rows does all the reading.
        const int passes = s->setup.pass_rows ? 0 : png_get_interlace_type(s->ctx, s->info) ? 7 : 1;
        if (s->setup.pass_rows) read_pass_rows(s);
        for (int p = 0; p < passes; ++p) {
            for (uint32_t y = 0; y < s->out.height; ++y) {
                // With interlace handling png_read_row is called for every image row in every
                // pass, but only rows that belong to the pass are counted, as pushed_row does. An
                // interlaced 8 by 8 image is read with 56 calls and counts 1 + 1 + 1 + 2 + 2 + 4 +
                // 4 = 15 rows. Where y is below the pass's first row the subtraction wraps, and
                // the test after it rejects the row.
                const bool in_pass = png_get_interlace_type(s->ctx, s->info) == 0 ||
                                     ((y - uint32_t(png_pass_ystart[p])) % uint32_t(png_pass_yinc[p]) == 0 &&
                                      y >= uint32_t(png_pass_ystart[p]) &&
                                      s->out.width > uint32_t(png_pass_start[p]));
                png_read_row(s->ctx, s->rows[y], nullptr);
                if (in_pass) ++s->out.rows;
            }
        }
        png_read_end(s->ctx, s->info);
        s->out.result = Observed::kOk;
    } else {
        const std::string e = s->capture.errors.empty() ? "unknown error" : s->capture.errors.back();
        // Compared by text, as the message has passed through the codec. For kIncomplete the error
        // is not filled in, which matches what read_pushed leaves when its data runs out.
        s->out.result = e == kDataEnd ? Observed::kIncomplete : Observed::kError;
        if (s->out.result == Observed::kError) s->out.error = e;
    }
    return finish(s);
}

Observed read_pushed(const std::vector<unsigned char> &file, const ReadSetup &setup,
                     const std::vector<size_t> &cuts, AllocCounter *alloc) {
    Session *s = new Session;
    s->setup = setup;
    s->ctx = create(s, alloc);
    if (s->ctx == nullptr) {
        s->out.result = Observed::kError;
        s->out.error = "context creation failed";
        return finish(s);
    }
    // The pieces are copies, so that the reader cannot lean on bytes it has
    // not been given.
    std::vector<std::vector<unsigned char>> *pieces = new std::vector<std::vector<unsigned char>>;
    // Cuts are offsets from the start of the file and are expected in ascending order; those that
    // would make an empty piece or lie at or past the end are skipped. A 10-byte file with cuts 4,
    // 4, 7 and 12 is pushed as pieces of 4, 3 and 3 bytes.
    size_t at = size_t(setup.sig_checked);
    for (size_t cut : cuts) {
        if (cut <= at || cut >= file.size()) continue;
        pieces->emplace_back(file.begin() + long(at), file.begin() + long(cut));
        at = cut;
    }
    pieces->emplace_back(file.begin() + long(at), file.end());
    if (setjmp(png_jmpbuf(s->ctx)) == 0) {
        s->info = png_create_info_struct(s->ctx);
        if (s->info == nullptr) png_error(s->ctx, "no info record");
        apply_setup(s);
        png_set_progressive_read_fn(s->ctx, s, pushed_info, pushed_row, pushed_end);
        for (std::vector<unsigned char> &piece : *pieces) {
            png_process_data(s->ctx, s->info, piece.data(), piece.size());
        }
        // Reaching this line means no error was raised, so without the end callback the image is
        // unfinished rather than faulty.
        s->out.result = s->ended ? Observed::kOk : Observed::kIncomplete;
    } else {
        s->out.result = Observed::kError;
        s->out.error = s->capture.errors.empty() ? "unknown error" : s->capture.errors.back();
    }
    // Both branches come here; the pointer was set before setjmp and is still valid after a jump.
    delete pieces;
    return finish(s);
}

// The offsets for read_pushed: size 10 and piece 4 give 4 and 8, and a piece as large as the file
// gives none. `piece` must be above zero, or the loop would not advance.
std::vector<size_t> pieces_of(size_t size, size_t piece) {
    std::vector<size_t> cuts;
    for (size_t at = piece; at < size; at += piece) cuts.push_back(at);
    return cuts;
}

std::string sequential_wording(const std::string &m) {
    // Each pair holds the push reader's text and then the sequential reader's. The match is on the
    // whole message, and a text not listed passes through unchanged.
    static const char *const kPairs[][2] = {
        {"Not enough compressed data", "Not enough image data"},
        {"Too much data in IDAT chunks", "Extra compressed data."},
        {"Out of place tEXt", "Missing IHDR before tEXt"},
        {"Out of place zTXt", "Missing IHDR before zTXt"},
    };
    for (const auto &p : kPairs) {
        if (m == p[0]) return p[1];
    }
    return m;
}

namespace {

// The push reader raises one text for every zlib failure in the image data
// where the sequential reader gives zlib's own message (or its fallback).
bool is_zlib_failure(const std::string &m) {
    // A sequential message absent from this list shows up as a difference in outcome when the push
    // reader says "Decompression Error".
    static const char *const kTexts[] = {
        "incorrect header check", "unknown compression method", "invalid window size",
        "invalid block type", "invalid stored block lengths",
        "too many length or distance symbols", "invalid code lengths set",
        "invalid bit length repeat", "invalid code -- missing end-of-block",
        "invalid literal/lengths set", "invalid distances set", "invalid literal/length code",
        "invalid distance code", "invalid distance too far back", "incorrect data check",
        "incorrect length check", "Decompression error", "Decompression Error",
    };
    for (const char *t : kTexts) {
        if (m == t) return true;
    }
    return false;
}

bool same_error(const std::string &seq, const std::string &push) {
    // The arguments are not interchangeable: the general text is accepted from the push reader
    // only.
    return seq == push || (push == "Decompression Error" && is_zlib_failure(seq));
}


const char *result_name(Observed::Result r) {
    return r == Observed::kOk ? "ok" : r == Observed::kError ? "error" : "incomplete";
}

std::string joined(const std::vector<std::string> &v) {
    std::string out;
    for (const std::string &s : v) out += "[" + s + "]";
    return out;
}

// The push reader keeps a text chunk whose CRC was wrong (after the same
// warning) where the sequential reader drops it.
bool text_kept_after_crc_warning(const Observed &seq) {
    for (const std::string &w : seq.warnings) {
        if (w == "tEXt: CRC error" || w == "zTXt: CRC error") return true;
    }
    return false;
}

// Every entry of `part` appears in `whole`, in the same order, and every
// other entry of `whole` passes `extra`.
template <class Extra>
bool is_subsequence(const std::vector<std::string> &part, const std::vector<std::string> &whole,
                    Extra extra) {
    // Matches greedily from the front: {a, c} against {a, b, c} takes a, hands b to `extra`, then
    // takes c. Entries of `part` left over at the end mean failure.
    size_t at = 0;
    for (const std::string &w : whole) {
        if (at < part.size() && part[at] == w) ++at;
        else if (!extra(w)) return false;
    }
    return at == part.size();
}

// A warning a text chunk kept after its CRC warning may give as it is
// read (its contents: a keyword, the compression method, the stream); a
// limit or any other chunk's warning is a real difference.
bool text_warning(const std::string &w) {
    // Tested ahead of the prefixes, since a limit warning could also begin with a text chunk's
    // name.
    if (w.find("over the limit") != std::string::npos) return false;
    return w.rfind("tEXt: ", 0) == 0 || w.rfind("zTXt: ", 0) == 0 ||
           w.find("zTXt") != std::string::npos || w.find("text") != std::string::npos;
}
bool any_text(const std::string &) { return true; }

}  // namespace

// The rows with the bits after the last pixel of each row cleared: the
// image placed from the delivered pass rows holds pixels only.
std::vector<unsigned char> pixels_only(const Observed &o, std::vector<unsigned char> rows) {
    // A row of 5 pixels at 2 bits uses 10 bits, so 2 in its last byte; 0xFF00 >> 2 ends in 0xC0,
    // which keeps the top two bits.
    const unsigned used = unsigned((uint64_t(o.width) * o.pixel_bits) % 8);
    // Rows that fill their last byte have nothing to clear, and a row size of zero would keep the
    // loop below from advancing.
    if (used == 0 || o.rowbytes == 0) return rows;
    const unsigned char keep = static_cast<unsigned char>(0xFF00u >> used);
    for (size_t end = o.rowbytes; end <= rows.size(); end += o.rowbytes) rows[end - 1] &= keep;
    return rows;
}

std::string difference(const Observed &seq, const Observed &push_in, bool complete) {
    // Works on a copy, because the push reader's messages are reworded before anything is
    // compared.
    Observed push = push_in;
    push.error = sequential_wording(push.error);
    for (std::string &w : push.warnings) w = sequential_wording(w);
    std::ostringstream d;
    if (!push.info_calls_ok) d << "callbacks out of order; ";

    const bool result_same = seq.result == push.result && same_error(seq.error, push.error);
    // With `complete` set, outcome, warnings, metadata, row counts and pixels must all agree,
    // apart from the allowance for text chunks. Otherwise the readers may stop at different
    // points, and only outcome, rows and pixels are checked, more loosely.
    if (complete) {
        if (!result_same) {
            d << "outcome " << result_name(seq.result) << " '" << seq.error << "' vs "
              << result_name(push.result) << " '" << push.error << "'; ";
        }
        // A text chunk kept after its CRC warning may warn as it is read.
        const bool kept_text = text_kept_after_crc_warning(seq);
        if (seq.warnings != push.warnings &&
            !(kept_text && is_subsequence(seq.warnings, push.warnings, text_warning))) {
            d << "warnings " << joined(seq.warnings) << " vs " << joined(push.warnings) << "; ";
        }
        if (seq.valid != push.valid) d << "valid " << seq.valid << " vs " << push.valid << "; ";
        if (seq.text != push.text && !(kept_text && is_subsequence(seq.text, push.text, any_text))) {
            d << "text " << joined(seq.text) << " vs " << joined(push.text) << "; ";
        }
        if (seq.rows != push.rows) d << "rows " << seq.rows << " vs " << push.rows << "; ";
        if (seq.unknown != push.unknown) d << "unknown chunks differ; ";
        if (seq.colour_volume != push.colour_volume) {
            d << "colour volume chunks " << seq.colour_volume << " vs " << push.colour_volume << "; ";
        }
        if (pixels_only(seq, seq.image) != pixels_only(push, push.image)) d << "row bytes differ; ";
        if (seq.pass_rows != push.pass_rows) d << "pass rows differ; ";
    } else {
        // Image data after the stream's end is ignored by the push reader.
        const bool second_run = seq.error == "Too many IDAT's found";
        // The push reader may still be waiting for bytes when the sequential reader has already
        // failed; the next line covers the reverse, an error pushed out before the sequential
        // reader ran out of data.
        const bool push_waited = push.result == Observed::kIncomplete && seq.result != Observed::kOk;
        const bool push_saw_sooner = seq.result == Observed::kIncomplete && push.result == Observed::kError;
        if (!result_same && !second_run && !push_waited && !push_saw_sooner) {
            d << "outcome " << result_name(seq.result) << " '" << seq.error << "' vs "
              << result_name(push.result) << " '" << push.error << "'; ";
        }
        // A row the sequential reader decoded before an error in the
        // image data's end counts there only in the image.
        if (push.rows > seq.rows + 1 || (result_same && push.rows < seq.rows)) {
            // Against 10 sequential rows, 11 pushed rows are accepted and 12 are not; 9 are
            // reported only when both reads ended with the same outcome.
            d << "rows " << seq.rows << " vs " << push.rows << "; ";
        }
        // Pixels are compared only at equal row counts, as otherwise one image holds rows the
        // other lacks.
        if (push.rows == seq.rows && !push.image.empty() &&
            pixels_only(seq, seq.image) != pixels_only(push, push.image)) {
            d << "row bytes differ; ";
        }
    }
    // The rows merged by png_progressive_combine_row are the rows
    // png_read_row gives, byte for byte, the bits after the last pixel
    // included; without a whole sequential image, their pixels are those
    // delivered.
    if (push.result == Observed::kOk && push.pass_rows.empty()) {
        // Only a finished push read is examined, and not one that recorded pass rows, since
        // pushed_row returns before merging in that mode. The fallback masks both sides because
        // `image` may lack the bits after the last pixel.
        const bool differ = seq.result == Observed::kOk
                                ? push.combined != seq.image
                                : pixels_only(push, push.combined) != pixels_only(push, push.image);
        if (differ) d << "png_progressive_combine_row gives other bytes than png_read_row; ";
    }
    // An empty string means the two reads agree.
    return d.str();
}

// Makes none of the allowances of `difference`: messages are not reworded and the bits after the
// last pixel count. It suits two reads expected to behave identically, and leaves text, unknown
// chunks, validity flags and the merged rows uncompared.
std::string exact_difference(const Observed &a, const Observed &b) {
    std::ostringstream d;
    if (a.result != b.result || a.error != b.error) {
        d << "outcome " << result_name(a.result) << " '" << a.error << "' vs " << result_name(b.result)
          << " '" << b.error << "'; ";
    }
    if (a.warnings != b.warnings) d << "warnings " << joined(a.warnings) << " vs " << joined(b.warnings) << "; ";
    if (a.rows != b.rows) d << "rows " << a.rows << " vs " << b.rows << "; ";
    if (a.image != b.image || a.pass_rows != b.pass_rows) d << "row bytes differ; ";
    return d.str();
}

}  // namespace lumora_test
