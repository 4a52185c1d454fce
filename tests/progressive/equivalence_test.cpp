// The push reader's main property: a datastream pushed whole, in pieces of
// 1, 7 and 4096 bytes, or split once anywhere, gives exactly what the
// sequential reader gives (rows, information record, messages, outcome),
// over small fixtures for the cases where piece boundaries or the end of
// the image data matter, the PNG suite and the real-world files.
#include "tests/common/fuzz_limits.h"
#include "tests/common/png_chunks.h"
#include "tests/common/png_encode.h"
#include "tests/common/push_equivalence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace lumora_test;

namespace {

// Which single splits to try.
enum class Splits { kEvery, kSampled };

// The chunk boundaries of a datastream (and one byte either side), where a
// piece ending matters most.
std::vector<size_t> chunk_boundaries(const std::vector<unsigned char> &file) {
    // The walk only offers candidates: at + 4 or at + 8 of a late chunk can equal the file size or
    // lie past it, so split_offsets drops what falls outside.
    std::vector<size_t> out;
    // The first chunk starts right after the 8-byte signature. The loop condition makes sure that
    // a chunk's length and type are there to be read.
    size_t at = 8;
    while (at + 8 <= file.size()) {
        // These cuts fall before, at and after the first length byte, then between length and
        // type, and between type and data.
        for (size_t d : {at - 1, at, at + 1, at + 4, at + 8}) out.push_back(d);
        const uint32_t length = (uint32_t(file[at]) << 24) | (uint32_t(file[at + 1]) << 16) |
                                (uint32_t(file[at + 2]) << 8) | file[at + 3];
        // 12 counts the length, type and CRC fields. IHDR at 8 with 13 data bytes puts the next
        // chunk at 33. A declared length past the end of the file carries `at` out of range and
        // ends the walk.
        at += 12 + size_t(length);
    }
    return out;
}

// Offsets at which to cut a file into two pieces that are both non-empty. kEvery costs one push
// read per byte of the file, kSampled a number that grows with the chunk count.
std::vector<size_t> split_offsets(const std::vector<unsigned char> &file, Splits splits) {
    std::vector<size_t> out;
    if (splits == Splits::kEvery) {
        for (size_t i = 1; i < file.size(); ++i) out.push_back(i);
        return out;
    }
    out = chunk_boundaries(file);
    // Even spacing reaches inside long chunks, which the boundary offsets miss: a 160-byte file is
    // also cut at 10, 20 and so on up to 150.
    for (size_t k = 1; k < 16; ++k) out.push_back(file.size() * k / 16);
    for (size_t i = 1; i < 16; ++i) out.push_back(i);  // inside the signature and IHDR
    // Offset 0 or one at or past the end would leave a piece empty and merely repeat the whole
    // push.
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](size_t o) { return o == 0 || o >= file.size(); }),
              out.end());
    // unique removes neighbouring duplicates only, so the sort has to come first. Without both
    // steps a short file would be read several times at the same offset.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Pushes `file` every way and compares each with the sequential read on
// zlib all the way (png_set_whole_image_inflate(ctx, 0)), which the
// sequential read on the codec's own inflater must also give exactly;
// returns the sequential observation.
Observed expect_every_way_equal(const std::vector<unsigned char> &file, const ReadSetup &setup,
                                Splits splits, bool byte_pieces = true) {
    // The reference read gets its own copy, so `setup` itself stays as the caller gave it for the
    // second sequential read and for the pushed ones.
    ReadSetup on_zlib = setup;
    on_zlib.zlib_only = true;
    const Observed seq = read_sequential(file, on_zlib);
    EXPECT_EQ(exact_difference(seq, read_sequential(file, setup)), "") << "own inflater";
    // The second member lists the offsets where the file is cut: an empty list pushes it in one
    // piece, and the single-split loop below passes just {at}.
    std::vector<std::pair<std::string, std::vector<size_t>>> ways = {
        {"whole", {}}, {"7-byte pieces", pieces_of(file.size(), 7)},
        {"4096-byte pieces", pieces_of(file.size(), 4096)}};
    if (byte_pieces) ways.push_back({"1-byte pieces", pieces_of(file.size(), 1)});
    for (const auto &way : ways) {
        const std::string d = difference(seq, read_pushed(file, setup, way.second), true);
        EXPECT_EQ(d, "") << way.first;
    }
    // Differences after the third are not printed, since one mistake often shows at hundreds of
    // offsets. The count only rises on a difference, and by then the test has already failed.
    int reported = 0;
    for (size_t at : split_offsets(file, splits)) {
        const std::string d = difference(seq, read_pushed(file, setup, {at}), true);
        if (!d.empty() && reported++ < 3) ADD_FAILURE() << "split at " << at << ": " << d;
    }
    // Agreement alone does not mean the file was decoded: both readers may refuse it alike.
    // Callers that need success check the result in this observation.
    return seq;
}

// ---- Small fixtures ----------------------------------------------------------

ImageSpec image(uint32_t w, uint32_t h, int color_type = 2, int bit_depth = 8) {
    ImageSpec s;
    s.width = w;
    s.height = h;
    s.color_type = color_type;
    s.bit_depth = bit_depth;
    s.idat_chunk = 23;  // several IDAT chunks, so that runs end inside chunks
    return s;
}

std::vector<unsigned char> bytes(const std::string &s) { return {s.begin(), s.end()}; }

// Builds a zTXt chunk. `tail` goes inside the chunk, after the end of the compressed stream, and
// is therefore covered by the chunk's length.
RawChunk ztxt(const std::string &key, const std::string &text, const std::string &tail = "") {
    RawChunk c{"zTXt", bytes(key)};
    // The first zero ends the keyword, the second is the compression method, where 0 means zlib's
    // deflate.
    c.data.push_back(0);
    c.data.push_back(0);
    const std::vector<unsigned char> z = zlib_compress(text);
    c.data.insert(c.data.end(), z.begin(), z.end());
    c.data.insert(c.data.end(), tail.begin(), tail.end());
    return c;
}

struct Fixture {
    std::string name;
    std::vector<unsigned char> file;
    ReadSetup setup;
};

std::vector<Fixture> fixtures() {
    std::vector<Fixture> out;
    // Takes the setup by value, so a block below may add a fixture, change its ReadSetup and add
    // another without touching the first.
    auto add = [&](const std::string &name, std::vector<unsigned char> file, ReadSetup setup = {}) {
        out.push_back({name, std::move(file), setup});
    };
    // Edits a copy of the spec, so `base` stays the same sound image for every fixture made from
    // it.
    auto spec = [](ImageSpec s, auto edit) {
        edit(s);
        return encode_png(s);
    };
    // A row of this RGB image takes 1 filter byte and 7 * 3 sample bytes, 22 in all, and the six
    // rows 132. The missing and extra byte counts below are chosen against these sizes.
    const ImageSpec base = image(7, 6);
    add("plain", encode_png(base));
    add("stream ends at a row boundary", spec(base, [](ImageSpec &s) { s.rows_missing = 1; }));
    add("stream ends mid-row", spec(base, [](ImageSpec &s) { s.bytes_missing = 10; }));
    add("stream ends in the last row", spec(base, [](ImageSpec &s) { s.bytes_missing = 1; }));
    add("data stops before the stream ends", spec(base, [](ImageSpec &s) { s.cut_stream = true; }));
    add("junk after the zlib stream", spec(base, [](ImageSpec &s) { s.after_stream = {9, 8, 7}; }));
    add("one extra inflated byte", spec(base, [](ImageSpec &s) { s.extra_data = {0}; }));
    add("one extra row", spec(base, [](ImageSpec &s) { s.extra_data.assign(22, 0); }));
    // The last Adam7 pass has full-width rows: 5 pixels of 4 bits fill 3 bytes, and the filter
    // byte makes 4, the size of the extra data.
    add("interlaced with an extra row",
        spec(image(5, 5, 0, 4), [](ImageSpec &s) { s.interlace = 1; s.extra_data.assign(4, 0); }));
    {
        std::vector<RawChunk> c = split_chunks(encode_png(base));
        const size_t first = find_chunk(c, "IDAT");
        // Inserting behind the first IDAT before inserting in front of it keeps the index `first`
        // valid for both steps.
        c.insert(c.begin() + long(first) + 1, RawChunk{"IDAT", {}});
        c.insert(c.begin() + long(first), RawChunk{"IDAT", {}});
        add("empty IDAT chunks at the start and in the middle", join_chunks(c));
    }
    add("a later empty IDAT", insert_chunk(encode_png(base), "IDAT", {"IDAT", {}}, true));
    add("zTXt after IDAT", insert_chunk(encode_png(base), "IEND", ztxt("Comment", "late text")));
    add("zTXt after IDAT with bytes after its stream",
        insert_chunk(encode_png(base), "IEND", ztxt("Comment", "late text", "xyz")));
    add("zTXt before IDAT", insert_chunk(encode_png(base), "IDAT", ztxt("Title", "early")));
    // The chunk ends where the compression method byte should follow, so there is neither a method
    // nor a stream to read.
    add("zTXt keyword whose NUL is the last byte",
        insert_chunk(encode_png(base), "IDAT", {"zTXt", {'k', 'e', 'y', 0}}));
    // The stream starts with a valid zlib header, 0x78 0x9c. The 1 then opens a final stored
    // block, whose four length bytes are cut off after two, so inflating runs out of input.
    add("damaged zTXt", insert_chunk(encode_png(base), "IDAT",
                                          {"zTXt", {'k', 0, 0, 0x78, 0x9c, 1, 2, 3}}));
    add("tEXt with a keyword only", insert_chunk(encode_png(base), "IDAT", {"tEXt", bytes("Key")}));
    add("tEXt before IHDR", insert_chunk(encode_png(base), "IHDR", {"tEXt", bytes("k\0v")}));
    add("zTXt before IHDR", insert_chunk(encode_png(base), "IHDR", ztxt("k", "v")));
    {
        // The value itself is a usable gamma, 0xb18f = 45455 or about 1/2.2, which leaves the CRC
        // as the one thing wrong with the chunk.
        RawChunk bad{"gAMA", {0, 0, 0xb1, 0x8f}};
        bad.bad_crc = true;
        add("ancillary chunk with a wrong CRC", insert_chunk(encode_png(base), "IDAT", bad));
    }
    {
        std::vector<unsigned char> f = encode_png(base);
        f.insert(f.end(), {1, 2, 3, 4, 5});
        add("bytes after IEND", f);
    }
    {
        std::vector<unsigned char> f = encode_png(base);
        std::vector<RawChunk> c = split_chunks(f);
        // A lower-case first letter marks a chunk as ancillary, so a reader that does not know it
        // may skip it. One goes before the image data and one just before IEND, and the same bytes
        // are then read with and without keeping them.
        c.insert(c.begin() + long(find_chunk(c, "IDAT")), RawChunk{"prVt", bytes("private data")});
        c.insert(c.end() - 1, RawChunk{"laTe", bytes("after")});
        ReadSetup keep;
        keep.keep_unknown = true;
        add("unknown chunks kept", join_chunks(c), keep);
        add("unknown chunks skipped", join_chunks(c));
    }
    {
        // The upper-case first letter of CRIT marks it as critical, so unlike the chunks above it
        // may not simply be skipped as unknown.
        ReadSetup callback;
        callback.chunk_callback = true;
        add("unknown critical chunk with a callback",
            insert_chunk(encode_png(base), "IDAT", {"CRIT", bytes("data")}), callback);
    }
    {
        // Chunks declaring far more data than the datastream holds: the
        // readers skip them as the data comes and run out of it.
        std::vector<unsigned char> head = encode_png(base);
        // An IEND chunk has no data, so its length, type and CRC make up exactly these 12 bytes.
        head.resize(head.size() - 12);  // without IEND
        std::vector<unsigned char> text = head, unknown = head;
        // 0x7FFFFFFF is the largest length PNG allows. Only 3000 of those bytes follow and no CRC,
        // so the data runs out inside the chunk.
        const std::vector<unsigned char> th = chunk_header("tEXt", 0x7FFFFFFFu);
        const std::vector<unsigned char> uh = chunk_header("huGe", 0x7FFFFFFFu);
        text.insert(text.end(), th.begin(), th.end());
        unknown.insert(unknown.end(), uh.begin(), uh.end());
        text.resize(text.size() + 3000, 'x');
        unknown.resize(unknown.size() + 3000, 'x');
        add("tEXt declaring 2^31-1 bytes", text);
        ReadSetup keep;
        keep.keep_unknown = true;
        add("unknown chunk declaring 2^31-1 bytes", unknown, keep);
    }
    {
        ImageSpec s = image(6, 5, 6);
        // Filter method 64 comes from MNG and is defined for RGB and RGBA only, hence colour type
        // 6 here.
        s.filter_method = 64;
        ReadSetup mng;
        mng.filter64 = true;
        add("filter 64 permitted, PNG signature", encode_png(s), mng);
        mng.sig_checked = 8;
        add("filter 64 permitted, signature checked by the application", encode_png(s), mng);
        // Three of the eight signature bytes count as checked, which leaves five for the reader.
        // filter64 is still set from the fixtures above.
        mng.sig_checked = 3;
        add("signature partly checked by the application", encode_png(base), mng);
    }
    {
        ReadSetup keep;
        keep.keep_as_unknown = "IDAT";
        add("IDAT on the keep list", encode_png(base), keep);
    }
    for (int i = 0; i < 8; ++i) {
        std::vector<unsigned char> f = encode_png(base);
        // Byte 4 is a carriage return, and 0x0d ^ 0x07 = 0x0a turns it into a line feed. Elsewhere
        // one bit flips, so 'P' (0x50) becomes 'p' (0x70).
        f[size_t(i)] ^= (i == 4 ? 0x07 : 0x20);  // byte 4 as an ASCII conversion would
        add("signature damaged at byte " + std::to_string(i), f);
    }
    {
        ReadSetup passes;
        passes.pass_rows = true;
        // At width 1, Adam7 passes 2, 4 and 6 hold no pixels. At widths 5 and 8, with six rows,
        // every pass has some.
        for (uint32_t w : {1u, 5u, 8u}) {
            ImageSpec s = image(w, 6, 0, 2);
            s.interlace = 1;
            add("interlaced " + std::to_string(w) + "x6 read pass by pass", encode_png(s), passes);
        }
        ImageSpec s = image(4, 5, 2, 16);
        // A row takes 1 + 4 * 6 = 25 bytes, so 30 zeros are more than one whole extra row.
        s.extra_data.assign(30, 0);
        s.idat_chunk = 0;  // later IDAT chunks would be a kept difference
        add("pass by pass, not interlaced, extra data", encode_png(s), passes);
    }
    {
        // The colour volume and Exif chunks, good, misplaced, duplicated,
        // under draft names, damaged, and kept as unknown on request.
        const RawChunk cicp{"cICP", {9, 16, 0, 1}};
        const RawChunk mdcv{"mDCV", {0x86, 0xc4, 0x3a, 0x98, 0x20, 0xd0, 0xc2, 0x68, 0x19, 0x64,
                                     0x08, 0x98, 0x3d, 0x13, 0x40, 0x42, 0x00, 0x98, 0x96, 0x80,
                                     0x00, 0x00, 0x00, 0x32}};
        const RawChunk clli{"cLLI", {0, 0x0f, 0x42, 0x40, 0, 0x06, 0x1a, 0x80}};
        const RawChunk exif{"eXIf", {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0}};
        // The position is looked up again for each chunk, so the extras end up directly before
        // `before` in the order given. The palette image provides a PLTE to place them against.
        auto with = [&](std::vector<RawChunk> extra, const char *before = "IDAT") {
            std::vector<RawChunk> c = split_chunks(encode_png(image(7, 6, 3, 4)));
            for (RawChunk &e : extra) c.insert(c.begin() + long(find_chunk(c, before)), e);
            return join_chunks(c);
        };
        add("HDR10 chunks", with({cicp, mdcv, clli, exif}, "PLTE"));
        add("HDR chunks after PLTE", with({cicp, mdcv, clli, exif}));
        add("HDR chunks twice", with({cicp, cicp, mdcv, mdcv, clli, clli, exif, exif}, "PLTE"));
        RawChunk draft_mdcv = mdcv, draft_clli = clli;
        draft_mdcv.type = "mDCv";
        draft_clli.type = "cLLi";
        add("draft names", with({cicp, draft_mdcv, draft_clli}, "PLTE"));
        // Three kinds of damage: a wrong CRC over good data, a right CRC over values that
        // contradict each other, and data too short for the 4-byte TIFF header that starts an eXIf
        // chunk.
        RawChunk bad = cicp, wrong = mdcv, shortx = exif;
        bad.bad_crc = true;
        wrong.data[20] = 0xff;  // minimum above the maximum
        shortx.data = {'I', 'I', 42};
        add("damaged HDR chunks", with({bad, wrong, shortx}, "PLTE"));
        add("eXIf after the image data", with({exif}, "IEND"));
        ReadSetup keep;
        keep.keep_as_unknown = "cICP";
        add("cICP on the keep list", with({cicp, mdcv}, "PLTE"), keep);
    }
    for (int ct : {0, 3, 6}) {
        // PNG allows RGBA only at 8 or 16 bits, so colour type 6 cannot share the 2 bits of the
        // others. With three rows, pass 3, which starts at row 4, is empty.
        ImageSpec s = image(5, 3, ct, ct == 6 ? 16 : 2);
        s.interlace = 1;
        ReadSetup rgba;
        rgba.rgba8 = true;
        add("interlaced, transformed, colour type " + std::to_string(ct), encode_png(s), rgba);
    }
    return out;
}

TEST(PushEquivalence, Fixtures) {
    for (const Fixture &f : fixtures()) {
        SCOPED_TRACE(f.name);
        expect_every_way_equal(f.file, f.setup, Splits::kEvery);
    }
}

// Text chunks with wrong CRCs (kept by the push reader after the warning,
// dropped by the sequential one) up to the chunk-count cap, then an sPLT:
// both readers count the same chunks, so both refuse it, or both store it
// under a larger cap.
TEST(PushEquivalence, DamagedTextsCountTheSameTowardTheChunkCap) {
    const ImageSpec base = image(7, 3, 2, 8);
    std::vector<RawChunk> c = split_chunks(encode_png(base));
    const size_t idat = find_chunk(c, "IDAT");
    std::vector<RawChunk> texts;
    // Even numbers give tEXt and odd ones zTXt, so both kinds of text chunk are counted toward the
    // cap.
    for (uint32_t i = 0; i < kFuzzChunkCountMax; ++i) {
        RawChunk t = i % 2 ? ztxt("k", "text " + std::to_string(i)) : RawChunk{"tEXt", {'k', 0, 'v'}};
        t.bad_crc = true;
        texts.push_back(t);
    }
    // Palette "pal", 8-bit samples, one entry.
    const RawChunk splt{"sPLT", {'p', 'a', 'l', 0, 8, 1, 2, 3, 4, 0, 9}};
    c.insert(c.begin() + long(idat), splt);
    // Inserted second at the same index, the texts come before the sPLT. The order matters: the
    // cap must be used up by the time the sPLT arrives.
    c.insert(c.begin() + long(idat), texts.begin(), texts.end());
    const std::vector<unsigned char> file = join_chunks(c);
    ReadSetup capped;
    capped.fuzz_limits = true;
    const Observed seq = expect_every_way_equal(file, capped, Splits::kSampled, false);
    EXPECT_EQ(seq.result, Observed::kOk) << seq.error;
    // Reaching the cap costs the sPLT but not the image: the read still succeeds and only the flag
    // is missing. The uncapped read below shows that the chunk itself is good.
    EXPECT_EQ(seq.valid & PNG_VALID_sPLT, 0u);
    const Observed plain = expect_every_way_equal(file, {}, Splits::kSampled, false);
    EXPECT_NE(plain.valid & PNG_VALID_sPLT, 0u);
}

TEST(PushEquivalence, InterlacedSizesOneToNine) {
    // Adam7 works on 8x8 blocks, so 9 reaches into a second block, while sizes below 5 leave some
    // passes without pixels.
    for (uint32_t w = 1; w <= 9; ++w) {
        for (uint32_t h = 1; h <= 9; ++h) {
            SCOPED_TRACE(::testing::Message() << w << "x" << h);
            // Odd widths use 1-bit grey, where rows end inside a byte, and even widths 8-bit RGB.
            ImageSpec s = image(w, h, w % 2 ? 0 : 2, w % 2 ? 1 : 8);
            s.interlace = 1;
            s.seed = w * 10 + h;
            const Observed seq = expect_every_way_equal(encode_png(s), {}, Splits::kSampled, false);
            EXPECT_EQ(seq.result, Observed::kOk) << seq.error;
        }
    }
}

// ---- The PNG suite and the real-world files ------------------------------------

std::vector<std::string> corpus_files(const std::string &folder, const std::string &list,
                                      size_t name_column) {
    std::vector<std::string> out;
    // A list that cannot be opened yields no names and no error, and the suite built from it then
    // has no tests.
    std::ifstream in(corpus_path(folder + "/" + list));
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream cols(line);
        std::string col;
        // The empty body is intended: each round overwrites `col`, which is left holding the
        // wanted column. With name_column 0 the loop runs once and keeps the text before the first
        // tab.
        for (size_t i = 0; i <= name_column && std::getline(cols, col, '\t'); ++i) {
        }
        if (!col.empty() && col.find(".png") != std::string::npos) out.push_back(col);
    }
    return out;
}

// GoogleTest accepts only letters, digits and underscores in these names, so "a/b-c.png" becomes
// "a_b_c". Names must also be unique: two files that differ only in punctuation or extension would
// clash.
std::string param_name(const ::testing::TestParamInfo<std::string> &info) {
    std::string n = info.param.substr(0, info.param.rfind('.'));
    for (char &c : n) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return n;
}

class PushSuite : public ::testing::TestWithParam<std::string> {};

TEST_P(PushSuite, EveryWayGivesTheSequentialResult) {
    const std::vector<unsigned char> file = read_file(corpus_path("pngsuite/" + GetParam()));
    // The result is not required to be a success: for a file the sequential reader refuses, the
    // pushed reads must fail in the same way.
    ASSERT_FALSE(file.empty());
    // Every offset for the small images that make up most of the suite.
    const Observed seq = expect_every_way_equal(file, {}, Splits::kSampled);
    // The limit is on the decoded image: 32x32 pixels at 8 bytes each take 8192 and fit. One-byte
    // pieces are left out because the call above has already tried them.
    if (seq.image.size() <= 16384) expect_every_way_equal(file, {}, Splits::kEvery, false);
    ReadSetup rgba;
    rgba.rgba8 = true;
    expect_every_way_equal(file, rgba, Splits::kSampled, false);
}

INSTANTIATE_TEST_SUITE_P(Corpus, PushSuite,
                         ::testing::ValuesIn(corpus_files("pngsuite", "MANIFEST.tsv", 0)),
                         param_name);
// Without this, GoogleTest reports a failure for a suite that received no parameters, as happens
// when the list is absent.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PushSuite);

class PushRealWorld : public ::testing::TestWithParam<std::string> {};

TEST_P(PushRealWorld, PiecesAndSampledSplitsGiveTheSequentialResult) {
    const std::vector<unsigned char> file = read_file(corpus_path("realworld/" + GetParam()));
    ASSERT_FALSE(file.empty());
    // The comparison is spelled out here instead of calling expect_every_way_equal, whose sampled
    // splits at every chunk boundary would mean far too many reads of a large file.
    ReadSetup on_zlib;
    on_zlib.zlib_only = true;
    const Observed seq = read_sequential(file, on_zlib);
    // Unlike the PNG suite, every file here has to decode, so two readers failing alike is not
    // enough.
    ASSERT_EQ(seq.result, Observed::kOk) << seq.error;
    EXPECT_EQ(exact_difference(seq, read_sequential(file, {})), "") << "own inflater";
    // Pieces of every size for the smaller files; the largest files (tens of
    // megapixels) whole, in 4096-byte pieces and split at a few places.
    std::vector<std::pair<std::string, std::vector<size_t>>> ways = {
        {"whole", {}}, {"4096-byte pieces", pieces_of(file.size(), 4096)}};
    // Small pieces mean many calls: a 2 MiB file makes about 300,000 pieces of 7 bytes, and a 256
    // KiB file 262,144 of one byte.
    if (file.size() <= (2u << 20)) ways.push_back({"7-byte pieces", pieces_of(file.size(), 7)});
    if (file.size() <= (256u << 10)) ways.push_back({"1-byte pieces", pieces_of(file.size(), 1)});
    // Files up to 2 MiB are split at each eighth from 1/8 to 7/8, larger ones at 1/8 and 1/4 only.
    for (size_t k = 1; k < (file.size() <= (2u << 20) ? 8u : 3u); ++k) {
        ways.push_back({"split at " + std::to_string(file.size() * k / 8), {file.size() * k / 8}});
    }
    for (const auto &way : ways) {
        EXPECT_EQ(difference(seq, read_pushed(file, {}, way.second), true), "") << way.first;
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, PushRealWorld,
                         ::testing::ValuesIn(corpus_files("realworld", "refs.tsv", 0)), param_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PushRealWorld);

}  // namespace
