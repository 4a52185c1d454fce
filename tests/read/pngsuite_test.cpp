// png_read_info over every file of the PNG suite: the header against the
// manifest, every chunk before the image data against the file's own bytes
// (decoded here independently), and the corrupt files that fail before the
// image data failing with their error.
#include "tests/read/stream.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

using namespace lumora_test;

namespace {

// One manifest row. The numeric columns are converted so that they compare directly with the
// fields of png_info, and expect selects the failure path in EveryFile when it reads "must-fail".
struct Entry {
    std::string name, expect;
    uint32_t width = 0, height = 0;
    int depth = 0, color_type = 0, interlace = 0;
    std::string note;
};

// Splits each line of the tab-separated manifest after the header. If the file cannot be opened,
// both getline calls fail and the result is empty, which EveryFile's entry count then reports.
std::vector<Entry> manifest() {
    std::vector<Entry> out;
    std::ifstream in(corpus_path("pngsuite/MANIFEST.tsv"));
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) f.push_back(field);
        // The tenth column, f[9], is read below, so a shorter row must be dropped first; a blank
        // line yields no fields at all. getline gives no field after a final tab, so the tenth
        // column has to be non-empty to count.
        if (f.size() < 10) continue;
        Entry e;
        e.name = f[0];
        e.expect = f[1];
        // std::stoul and std::stoi throw on a column that does not start with a number, so a
        // malformed row raises an exception instead of being skipped.
        e.width = static_cast<uint32_t>(std::stoul(f[2]));
        e.height = static_cast<uint32_t>(std::stoul(f[3]));
        e.depth = std::stoi(f[4]);
        e.color_type = std::stoi(f[5]);
        e.interlace = std::stoi(f[6]);
        e.note = f[9];
        out.push_back(e);
    }
    return out;
}

// A chunk as it stands in the file: its four type letters and its data, without the length field
// or the CRC.
struct RawChunk {
    std::string type;
    Bytes data;
};

// The chunks from IHDR up to (not including) the first IDAT.
std::vector<RawChunk> chunks_before_idat(const Bytes &file) {
    std::vector<RawChunk> out;
    // The first chunk starts right after the 8-byte signature.
    size_t pos = 8;
    while (pos + 8 <= file.size()) {
        uint32_t length = (uint32_t{file[pos]} << 24) | (uint32_t{file[pos + 1]} << 16) |
                          (uint32_t{file[pos + 2]} << 8) | file[pos + 3];
        std::string type(file.begin() + pos + 4, file.begin() + pos + 8);
        // A chunk occupies 12 + length bytes: length, type and CRC take 4 each. The 13-byte IHDR
        // at offset 8 therefore puts the next chunk at 33. A chunk that would run past the end
        // stops the walk before its data is copied; the CRC is stepped over and not checked.
        if (type == "IDAT" || pos + 12 + length > file.size()) break;
        out.push_back({type, Bytes(file.begin() + pos + 8, file.begin() + pos + 8 + length)});
        pos += 12 + length;
    }
    return out;
}

// Big-endian read: the bytes 0, 0, 1, 0 give 256. Widening to uint32_t before the shift keeps a
// top byte of 128 or more out of int's sign bit. There is no bounds check, so at + 4 must not
// exceed the size.
uint32_t u32(const Bytes &b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
uint16_t u16(const Bytes &b, size_t at) { return static_cast<uint16_t>((b[at] << 8) | b[at + 1]); }

// Inflates a whole zlib stream into a 1 MiB buffer. uncompress replaces size with the real length,
// which then trims the result; a longer text would give Z_BUF_ERROR and fail the expectation.
std::string inflate_all(const Bytes &z) {
    uLongf size = 1 << 20;
    Bytes out(size);
    EXPECT_EQ(uncompress(out.data(), &size, z.data(), static_cast<uLong>(z.size())), Z_OK);
    return std::string(out.begin(), out.begin() + size);
}

// Compares what the reader stored with the chunk's bytes.
void expect_stored(const RawChunk &c, png_struct *ctx, png_info *info, int *text_index,
                   uint32_t *unknown_index) {
    // A failing ASSERT in this function returns from here only, so EveryFile still goes on to the
    // file's next chunk. The trace names the chunk type in each failure message.
    SCOPED_TRACE(c.type);
    const Bytes &d = c.data;
    const int ct = info->color_type;
    if (c.type == "IHDR") {
        EXPECT_EQ(info->width, u32(d, 0));
        EXPECT_EQ(info->height, u32(d, 4));
    } else if (c.type == "gAMA") {
        EXPECT_EQ(static_cast<uint32_t>(info->gamma_fixed), u32(d, 0));
    } else if (c.type == "cHRM") {
        const int v[8] = {info->white_x_fixed, info->white_y_fixed, info->red_x_fixed,
                          info->red_y_fixed,   info->green_x_fixed, info->green_y_fixed,
                          info->blue_x_fixed,  info->blue_y_fixed};
        // The array follows the order of the chunk, x before y for white, red, green and blue, so
        // value i lies at byte 4 * i; red y, for example, is i = 3 at byte 12.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(static_cast<uint32_t>(v[i]), u32(d, 4 * i)) << i;
    } else if (c.type == "sBIT") {
        const png_sig_bits &b = info->significant_bits;
        // The palette colour type carries the colour bit too, so palette images take this branch
        // with three bytes. Alpha has a byte only when the image has an alpha channel; otherwise
        // the stored value must be 0.
        if (ct & PNG_COLOR_MASK_COLOR) {
            EXPECT_EQ(b.red, d[0]);
            EXPECT_EQ(b.green, d[1]);
            EXPECT_EQ(b.blue, d[2]);
            EXPECT_EQ(b.alpha, d.size() > 3 ? d[3] : 0);
        } else {
            EXPECT_EQ(b.gray, d[0]);
            EXPECT_EQ(b.alpha, d.size() > 1 ? d[1] : 0);
        }
    } else if (c.type == "pHYs") {
        EXPECT_EQ(info->x_pixels_per_unit, u32(d, 0));
        EXPECT_EQ(info->y_pixels_per_unit, u32(d, 4));
        EXPECT_EQ(info->phys_unit, d[8]);
    } else if (c.type == "tIME") {
        const png_time_stamp &t = info->modification_time;
        EXPECT_EQ(t.year, u16(d, 0));
        EXPECT_EQ(t.month, d[2]);
        EXPECT_EQ(t.day, d[3]);
        EXPECT_EQ(t.hour, d[4]);
        EXPECT_EQ(t.minute, d[5]);
        EXPECT_EQ(t.second, d[6]);
    } else if (c.type == "tRNS") {
        ASSERT_TRUE(info->valid & PNG_VALID_tRNS);
        // The layout depends on the colour type: one 16-bit sample for gray, three for RGB, and
        // otherwise one alpha byte per palette entry, where the count comes from the chunk and not
        // from the palette size.
        if (ct == PNG_COLOR_TYPE_GRAY) {
            EXPECT_EQ(info->trans_color.gray, u16(d, 0));
        } else if (ct == PNG_COLOR_TYPE_RGB) {
            EXPECT_EQ(info->trans_color.red, u16(d, 0));
            EXPECT_EQ(info->trans_color.green, u16(d, 2));
            EXPECT_EQ(info->trans_color.blue, u16(d, 4));
        } else {
            ASSERT_EQ(info->transparency_count, d.size());
            EXPECT_EQ(Bytes(info->trans_alpha, info->trans_alpha + d.size()), d);
        }
    } else if (c.type == "bKGD") {
        ASSERT_TRUE(info->valid & PNG_VALID_bKGD);
        // Palette has to be tested before the colour mask, because its type contains that bit as
        // well and would be read as three 16-bit samples. Here the chunk holds just an index, and
        // the reader must also have looked up the colour behind it.
        if (ct == PNG_COLOR_TYPE_PALETTE) {
            EXPECT_EQ(info->background.index, d[0]);
            EXPECT_EQ(info->background.red, info->palette[d[0]].red);
        } else if (ct & PNG_COLOR_MASK_COLOR) {
            EXPECT_EQ(info->background.red, u16(d, 0));
            EXPECT_EQ(info->background.blue, u16(d, 4));
        } else {
            EXPECT_EQ(info->background.gray, u16(d, 0));
        }
    } else if (c.type == "hIST") {
        ASSERT_TRUE(info->valid & PNG_VALID_hIST);
        // There is one 16-bit count for each palette entry, so a 15-entry palette needs 30 bytes.
        ASSERT_EQ(d.size(), 2u * info->palette_entries);
        for (size_t i = 0; i < d.size() / 2; ++i) EXPECT_EQ(info->histogram[i], u16(d, 2 * i)) << i;
    } else if (c.type == "PLTE") {
        ASSERT_EQ(info->palette_entries * 3u, d.size());
        // Both structures must point at the same palette storage; equal contents in two copies
        // would not pass. The memcmp below relies on a palette entry being three adjacent bytes in
        // red, green, blue order.
        EXPECT_EQ(ctx->palette, info->palette);
        EXPECT_EQ(std::memcmp(info->palette, d.data(), d.size()), 0);
    } else if (c.type == "sPLT") {
        // The comparison uses record 0 and demands a count of one, so a file with a second sPLT
        // chunk would fail here.
        ASSERT_EQ(info->splt_palette_count, 1u);
        const png_suggested_palette &p = info->splt_palettes[0];
        std::string name(reinterpret_cast<const char *>(d.data()));
        EXPECT_EQ(p.name, name);
        // The depth byte follows the name and its NUL, which leaves size - name - 2 bytes of
        // entries. An entry is four samples and a 16-bit frequency: 4 + 2 = 6 bytes at depth 8, 8
        // + 2 = 10 at depth 16.
        uint8_t depth = d[name.size() + 1];
        EXPECT_EQ(p.depth, depth);
        size_t entry = depth == 8 ? 6 : 10;
        EXPECT_EQ(static_cast<size_t>(p.entry_count), (d.size() - name.size() - 2) / entry);
    } else if (c.type == "tEXt" || c.type == "zTXt") {
        ASSERT_LT(*text_index, info->text_count);
        // tEXt and zTXt share this cursor because the reader stores both in one array in file
        // order. The bound is asserted first, so a missing entry is reported before it is indexed.
        const png_text_entry &t = info->text[(*text_index)++];
        std::string key(reinterpret_cast<const char *>(d.data()));
        EXPECT_EQ(t.key, key);
        if (c.type == "tEXt") {
            // The text starts after the keyword and its NUL. In zTXt a compression method byte
            // comes in between, hence the + 2 in the other branch.
            EXPECT_EQ(t.text, std::string(d.begin() + key.size() + 1, d.end()));
            EXPECT_EQ(t.compression, PNG_TEXT_PLAIN);
        } else {
            EXPECT_EQ(t.text, inflate_all(Bytes(d.begin() + key.size() + 2, d.end())));
            EXPECT_EQ(t.compression, PNG_TEXT_DEFLATE);
        }
    } else if (c.type == "eXIf") {
        unsigned char *exif = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(png_get_eXIf(ctx, info, &exif, &length), PNG_VALID_eXIf);
        EXPECT_EQ(Bytes(exif, exif + length), d);
    } else {
        // iTXt is not built in: it is an unknown chunk.
        ASSERT_LT(*unknown_index, info->unknown_chunk_count);
        const png_unknown_record &u = info->unknown_chunks[(*unknown_index)++];
        EXPECT_EQ(std::string(u.name), c.type);
        ASSERT_EQ(u.size, d.size());
        EXPECT_EQ(Bytes(u.data, u.data + u.size), d);
    }
}

// Errors of the corrupt files that fail before the image data.
const std::map<std::string, std::string> kEarlyFailures = {
    {"xc1n0g08.png", "Invalid color type in IHDR"},
    {"xc9n2c08.png", "Invalid color type in IHDR"},
    {"xcrn0g04.png", "PNG file corrupted by ASCII conversion"},
    {"xd0n2c08.png", "Invalid bit depth in IHDR"},
    {"xd3n2c08.png", "Invalid bit depth in IHDR"},
    {"xd9n2c08.png", "Invalid bit depth in IHDR"},
    {"xdtn0g01.png", "No image in file"},
    {"xhdn0g08.png", "IHDR: CRC error"},
    {"xlfn0g04.png", "PNG file corrupted by ASCII conversion"},
    {"xs1n0g01.png", "Not a PNG file"},
    {"xs2n0g01.png", "Not a PNG file"},
    {"xs4n0g01.png", "Not a PNG file"},
    {"xs7n0g01.png", "PNG file corrupted by ASCII conversion"},
};
// Corrupt only in the image data, which png_read_info does not reach.
const char *const kImageDataFailures[] = {"xcsn0g01.png"};

// Sends each manifest entry down one of two paths: an early failure must raise exactly the listed
// error, and any other file must match both the manifest and its own chunks. Each Session also
// checks on destruction that nothing stays allocated, including after an error.
TEST(PngSuite, EveryFile) {
    if (!corpus_available()) GTEST_SKIP() << "corpus not available";
    std::vector<Entry> entries = manifest();
    // The exact count keeps a missing or shortened manifest from passing with little or nothing
    // tested.
    ASSERT_EQ(entries.size(), 176u);
    int ok = 0, failed = 0;
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.name);
        Bytes file = read_file(corpus_path("pngsuite/" + e.name));
        ASSERT_FALSE(file.empty());
        // Session keeps a pointer to the vector, so file is declared first and thus destroyed
        // last.
        Session s(file);
        // This must precede read_info: the unknown-chunk branch of expect_stored needs the records
        // that the reader keeps under this setting.
        png_set_keep_unknown_chunks(s.ctx, PNG_CHUNK_KEEP_IF_SAFE, nullptr, 0);
        bool read = s.read_info();

        // e.name is a std::string, so the search compares characters and not pointers. A file
        // found here is marked must-fail in the manifest yet has to read cleanly up to the image
        // data.
        bool late = std::find(std::begin(kImageDataFailures), std::end(kImageDataFailures),
                              e.name) != std::end(kImageDataFailures);
        if (e.expect == "must-fail" && !late) {
            ++failed;
            EXPECT_FALSE(read);
            auto it = kEarlyFailures.find(e.name);
            // A must-fail file listed in neither table ends the whole test here, so a new corrupt
            // file needs an entry in one of them.
            ASSERT_NE(it, kEarlyFailures.end());
            EXPECT_EQ(s.cap.errors, std::vector<std::string>{it->second});
            continue;
        }
        ++ok;
        ASSERT_TRUE(read) << s.messages();
        EXPECT_TRUE(s.cap.warnings.empty()) << s.messages();
        EXPECT_EQ(s.info->width, e.width);
        EXPECT_EQ(s.info->height, e.height);
        EXPECT_EQ(s.info->bit_depth, e.depth);
        EXPECT_EQ(s.info->color_type, e.color_type);
        EXPECT_EQ(s.info->interlace_type, e.interlace);
        // The context holds its own copy of the header fields, which has to agree with the
        // information record.
        EXPECT_EQ(s.ctx->width, e.width);
        EXPECT_EQ(s.ctx->color_type, e.color_type);

        int text_index = 0;
        uint32_t unknown_index = 0;
        for (const RawChunk &c : chunks_before_idat(file)) {
            expect_stored(c, s.ctx, s.info, &text_index, &unknown_index);
        }
        // expect_stored notices entries that are missing; these two checks notice surplus ones,
        // since each cursor must have reached the end of its array.
        EXPECT_EQ(text_index, s.info->text_count);
        EXPECT_EQ(unknown_index, s.info->unknown_chunk_count);
    }
    // 163 and 13 add up to the 176 entries; the 163 include the file whose image data alone is
    // corrupt.
    EXPECT_EQ(ok, 163);
    EXPECT_EQ(failed, 13);
}

// The values the suite's own descriptions give, for the files named for them.
TEST(PngSuite, NamedValues) {
    if (!corpus_available()) GTEST_SKIP() << "corpus not available";
    struct Case {
        const char *file;
        // Receives the record after a successful read. An ASSERT inside a check leaves that check
        // only, and the remaining cases still run.
        std::function<void(png_info *)> check;
    };
    // The returned check runs after this call has ended, so it captures the value by copy. Gamma
    // is stored times 100000: 0.35 is 35000.
    auto gamma = [](int fixed) {
        return [fixed](png_info *i) {
            EXPECT_TRUE(i->valid & PNG_VALID_gAMA);
            EXPECT_EQ(i->gamma_fixed, fixed);
        };
    };
    auto time = [](int y, int mo, int d, int h, int mi, int s) {
        return [=](png_info *i) {
            const png_time_stamp &t = i->modification_time;
            EXPECT_TRUE(i->valid & PNG_VALID_tIME);
            EXPECT_EQ(t.year, y);
            EXPECT_EQ(t.month, mo);
            EXPECT_EQ(t.day, d);
            EXPECT_EQ(t.hour, h);
            EXPECT_EQ(t.minute, mi);
            EXPECT_EQ(t.second, s);
        };
    };
    auto sbit = [](int bits) {
        return [bits](png_info *i) {
            EXPECT_TRUE(i->valid & PNG_VALID_sBIT);
            EXPECT_EQ(i->significant_bits.red, bits);
            EXPECT_EQ(i->significant_bits.blue, bits);
        };
    };
    // Covers five of the eight coordinates, also scaled by 100000, so 0.3127 is 31270. EveryFile
    // compares all eight with the chunk's bytes.
    auto chroma = [](png_info *i) {
        EXPECT_EQ(i->white_x_fixed, 31270);
        EXPECT_EQ(i->white_y_fixed, 32900);
        EXPECT_EQ(i->red_x_fixed, 64000);
        EXPECT_EQ(i->green_y_fixed, 60000);
        EXPECT_EQ(i->blue_y_fixed, 6000);
    };
    const Case cases[] = {
        {"g03n0g16.png", gamma(35000)},  {"g04n2c08.png", gamma(45000)},
        {"g05n3p04.png", gamma(55000)},  {"g07n0g16.png", gamma(70000)},
        {"g10n2c08.png", gamma(100000)}, {"g25n3p04.png", gamma(250000)},
        {"cm0n0g04.png", time(2000, 1, 1, 12, 34, 56)},
        {"cm7n0g04.png", time(1970, 1, 1, 0, 0, 0)},
        {"cm9n0g04.png", time(1999, 12, 31, 23, 59, 59)},
        {"cs3n2c16.png", sbit(13)},      {"cs3n3p08.png", sbit(3)},
        {"cs5n2c08.png", sbit(5)},       {"cs5n3p08.png", sbit(5)},
        {"ccwn2c08.png", chroma},        {"ccwn3p08.png", chroma},
        {"cdun2c08.png",
         [](png_info *i) {
             EXPECT_EQ(i->x_pixels_per_unit, 1000u);
             EXPECT_EQ(i->y_pixels_per_unit, 1000u);
             EXPECT_EQ(i->phys_unit, 1);
         }},
        {"ch1n3p04.png", [](png_info *i) { EXPECT_EQ(i->palette_entries, 15); }},
        {"ct1n0g04.png", [](png_info *i) { EXPECT_EQ(i->text_count, 6); }},
        {"ctzn0g04.png",
         [](png_info *i) {
             ASSERT_EQ(i->text_count, 6);
             int deflated = 0;
             // Each comparison adds 0 or 1, so four of the six texts must have come from zTXt and
             // two from tEXt.
             for (int k = 0; k < 6; ++k) deflated += i->text[k].compression == PNG_TEXT_DEFLATE;
             EXPECT_EQ(deflated, 4);
         }},
        {"cten0g04.png",
         [](png_info *i) {
             EXPECT_EQ(i->text_count, 0);
             ASSERT_EQ(i->unknown_chunk_count, 6u);
             EXPECT_STREQ(i->unknown_chunks[0].name, "iTXt");
         }},
        {"ps1n0g08.png",
         [](png_info *i) {
             ASSERT_EQ(i->splt_palette_count, 1u);
             EXPECT_EQ(i->splt_palettes[0].depth, 8);
             EXPECT_EQ(i->splt_palettes[0].entry_count, 216);
         }},
        {"ps2n2c16.png",
         [](png_info *i) {
             ASSERT_EQ(i->splt_palette_count, 1u);
             EXPECT_EQ(i->splt_palettes[0].depth, 16);
             EXPECT_EQ(i->splt_palettes[0].entry_count, 216);
         }},
        {"pp0n2c16.png", [](png_info *i) { EXPECT_EQ(i->palette_entries, 216); }},
        {"tbbn3p08.png", [](png_info *i) { EXPECT_TRUE(i->valid & PNG_VALID_tRNS); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Bytes file = read_file(corpus_path(std::string("pngsuite/") + c.file));
        // An empty file needs no check of its own: source_read raises an error on the first read
        // and the ASSERT below fails.
        Session s(file);
        png_set_keep_unknown_chunks(s.ctx, PNG_CHUNK_KEEP_IF_SAFE, nullptr, 0);
        ASSERT_TRUE(s.read_info()) << s.messages();
        c.check(s.info);
    }
}

}  // namespace
