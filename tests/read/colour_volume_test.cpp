// cICP, mDCV, cLLI and eXIf read by png_read_info from generated files:
// each chunk valid, at the boundaries of its ranges, out of range,
// misplaced, duplicated, under its draft name, with a bad CRC and with a
// wrong length; for each case the exact warnings and what was stored.
#include "tests/read/stream.h"

#include <cctype>
#include <functional>

using namespace lumora_test;

namespace {

using Chunks = std::vector<std::pair<const char *, Bytes>>;
using Check = std::function<void(Session &)>;

// Joins the values in the order given and checks neither their count nor their ranges, so a case
// can pass luminances the reader must refuse. Callers give red, green, blue and white as x, y
// pairs. Eight values of 2 bytes and two of 4 make the 24 bytes of a full chunk.
Bytes mdcv(std::initializer_list<uint16_t> xy, uint32_t max_l, uint32_t min_l) {
    Bytes b;
    for (uint16_t v : xy) {
        Bytes e = be16(v);
        b.insert(b.end(), e.begin(), e.end());
    }
    return cat({b, be32(max_l), be32(min_l)});
}

// BT.2020 primaries, D65 white (15635, 16450), 1000 .. 0.005 cd/m2.
const Bytes kMdcv = mdcv({35400, 14600, 8500, 39850, 6550, 2300, 15635, 16450}, 10000000, 50);
// MaxCLL comes first, then MaxFALL, both in units of 0.0001 cd/m2: 1000 and 400 cd/m2.
const Bytes kClli = cat({be32(10000000), be32(4000000)});
// A TIFF header: the byte order mark, 42 in that byte order, the offset 8 of the first directory,
// then a directory count of 0. These are 10 bytes, which the cases around the chunk limit count
// on.
const Bytes kExifBig = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
// The same header with its numbers low byte first. It ends where the first directory would start,
// so a case that expects it back also shows that the directory need not be present.
const Bytes kExifLittle = {'I', 'I', 42, 0, 8, 0, 0, 0};
const Bytes kPalette = {1, 2, 3, 4, 5, 6};

// One row of the table below. Rows are filled by position, so the order of the fields matters, and
// the two with defaults stay last so that rows which need neither can leave them out.
struct Case {
    const char *what;
    int color_type;
    // The order here is the order in the file, which the duplicate, misplaced and draft name cases
    // depend on.
    Chunks chunks;  // after IHDR; a type with a trailing '!' gets a wrong CRC
    // The whole list, in order; an empty one means that the read must give no warning at all.
    std::vector<std::string> warnings;
    Check check;
    // The chunk type to put on the keep list, spelled as in the file; null leaves the unknown
    // chunk settings alone.
    const char *keep_as_unknown = nullptr;
    // The limit itself is still allowed: with 64, the eXIf of 10 + 54 bytes is read and the one of
    // 10 + 100 bytes is skipped.
    uint32_t chunk_limit = 0;  // png_set_chunk_limits' bytes per chunk (0: the default)
};

// The expected values are captured by copy because the check runs long after this call has
// returned. The results start at -1, which no chunk byte can give, so a getter that reports
// success without writing them fails here.
Check cicp_is(int p, int t, int m, int f) {
    return [=](Session &s) {
        int a = -1, b = -1, c = -1, d = -1;
        ASSERT_EQ(png_get_cICP(s.ctx, s.info, &a, &b, &c, &d), PNG_VALID_cICP);
        EXPECT_EQ(a, p);
        EXPECT_EQ(b, t);
        EXPECT_EQ(c, m);
        EXPECT_EQ(d, f);
    };
}

// Looks at the valid flags directly, not through a getter; with several bits given, all of them
// must be clear.
Check none_of(uint32_t bits) {
    return [=](Session &s) { EXPECT_EQ(s.info->valid & bits, 0u); };
}

// Expects exactly the values of kMdcv, so a case that adds a second, different mDCV also proves
// that the first one was kept.
Check mdcv_stored() {
    return [](Session &s) {
        uint32_t v[10];
        ASSERT_EQ(png_get_mDCV_fixed(s.ctx, s.info, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                     &v[6], &v[7], &v[8], &v[9]),
                  PNG_VALID_mDCV);
        // The getter returns white first, while the chunk stores it after the three primaries;
        // hence 15635, 16450 lead here and come last in kMdcv.
        const uint32_t want[10] = {15635, 16450, 35400, 14600, 8500, 39850, 6550, 2300,
                                   10000000, 50};
        for (int i = 0; i < 10; ++i) EXPECT_EQ(v[i], want[i]) << i;
        double wx, wy, rx, ry, gx, gy, bx, by, maxl, minl;
        // The floating point getter scales the same integers: 15635 / 50000 = 0.3127 and 35400 /
        // 50000 = 0.708 for chromaticities, 10000000 / 10000 = 1000 and 50 / 10000 = 0.005 for
        // luminances.
        png_get_mDCV(s.ctx, s.info, &wx, &wy, &rx, &ry, &gx, &gy, &bx, &by, &maxl, &minl);
        EXPECT_DOUBLE_EQ(wx, 0.3127);
        EXPECT_DOUBLE_EQ(rx, 0.708);
        EXPECT_DOUBLE_EQ(maxl, 1000.0);
        EXPECT_DOUBLE_EQ(minl, 0.005);
    };
}

Check clli_is(uint32_t cll, uint32_t fall) {
    return [=](Session &s) {
        uint32_t a = 0, b = 0;
        // For the case with both levels 0 this return value is the real proof, since the variables
        // start at 0 as well.
        ASSERT_EQ(png_get_cLLI_fixed(s.ctx, s.info, &a, &b), PNG_VALID_cLLI);
        EXPECT_EQ(a, cll);
        EXPECT_EQ(b, fall);
    };
}

// The capture copies the bytes although the parameter is a reference; several rows pass a
// temporary that is gone before the check runs.
Check exif_is(const Bytes &want) {
    return [=](Session &s) {
        unsigned char *data = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(png_get_eXIf(s.ctx, s.info, &data, &length), PNG_VALID_eXIf);
        EXPECT_EQ(Bytes(data, data + length), want);
    };
}

// The list's own storage ends with the call, so the checks are copied into a vector that the
// returned function owns. A failed ASSERT leaves only the check it is in; the later ones still
// run.
Check all(std::initializer_list<Check> checks) {
    std::vector<Check> v(checks);
    return [=](Session &s) {
        for (const Check &c : v) c(s);
    };
}

// Must stay below kMdcv, kClli, the eXIf samples and kPalette: they are built at run time, in
// order of definition, and the rows copy them. Each description also becomes a test name, so two
// rows may not share one.
const Case kCases[] = {
    // cICP
    {"cICP BT.2100 PQ", 2, {{"cICP", {9, 16, 0, 1}}}, {}, cicp_is(9, 16, 0, 1)},
    {"cICP narrow range", 2, {{"cICP", {1, 1, 0, 0}}}, {}, cicp_is(1, 1, 0, 0)},
    {"cICP code points 0 and 255", 2, {{"cICP", {255, 0, 0, 1}}}, {}, cicp_is(255, 0, 0, 1)},
    {"cICP on a gray image", 0, {{"cICP", {12, 13, 0, 1}}}, {}, cicp_is(12, 13, 0, 1)},
    {"cICP matrix 1", 2, {{"cICP", {9, 16, 1, 1}}},
     {"Invalid cICP matrix coefficients (must be 0)"}, none_of(PNG_VALID_cICP)},
    {"cICP full range flag 2", 2, {{"cICP", {9, 16, 0, 2}}},
     {"Invalid cICP full range flag (must be 0 or 1)"}, none_of(PNG_VALID_cICP)},
    {"cICP of 3 bytes", 2, {{"cICP", {9, 16, 0}}}, {"Incorrect cICP chunk length"},
     none_of(PNG_VALID_cICP)},
    {"cICP of 5 bytes", 2, {{"cICP", {9, 16, 0, 1, 0}}}, {"Incorrect cICP chunk length"},
     none_of(PNG_VALID_cICP)},
    {"cICP after PLTE", 3, {{"PLTE", kPalette}, {"cICP", {9, 16, 0, 1}}},
     {"Invalid cICP after PLTE"}, none_of(PNG_VALID_cICP)},
    {"cICP twice keeps the first", 2, {{"cICP", {9, 16, 0, 1}}, {"cICP", {1, 1, 0, 0}}},
     {"Duplicate cICP chunk"}, cicp_is(9, 16, 0, 1)},
    {"cICP with a bad CRC", 2, {{"cICP!", {9, 16, 0, 1}}}, {"cICP: CRC error"},
     none_of(PNG_VALID_cICP)},
    {"cICP on the keep list stays unknown", 2, {{"cICP", {9, 16, 0, 1}}}, {},
     [](Session &s) {
         // A kept chunk must turn up in one place only: in the unknown list and not as parsed cICP
         // data.
         EXPECT_EQ(s.info->valid & PNG_VALID_cICP, 0u);
         ASSERT_EQ(s.info->unknown_chunk_count, 1u);
         EXPECT_STREQ(s.info->unknown_chunks[0].name, "cICP");
     },
     "cICP"},
    // mDCV
    {"mDCV with cICP", 2, {{"cICP", {9, 16, 0, 1}}, {"mDCV", kMdcv}}, {}, mdcv_stored()},
    {"mDCV before cICP", 2, {{"mDCV", kMdcv}, {"cICP", {9, 16, 0, 1}}}, {}, mdcv_stored()},
    // Informative data: kept (the writer refuses to write it alone).
    {"mDCV without cICP is kept", 2, {{"mDCV", kMdcv}}, {}, mdcv_stored()},
    {"mDCV at its largest values", 2,
     {{"cICP", {9, 16, 0, 1}},
      {"mDCV", mdcv({65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535}, 0x7FFFFFFF,
                    0x7FFFFFFF)}},
     {},
     [](Session &s) { EXPECT_TRUE(s.info->valid & PNG_VALID_mDCV); }},
    {"mDCV all zero", 2, {{"cICP", {9, 16, 0, 1}}, {"mDCV", Bytes(24, 0)}}, {},
     [](Session &s) { EXPECT_TRUE(s.info->valid & PNG_VALID_mDCV); }},
    {"mDCV maximum luminance beyond 31 bits", 2,
     {{"cICP", {9, 16, 0, 1}}, {"mDCV", mdcv({1, 1, 1, 1, 1, 1, 1, 1}, 0x80000000u, 0)}},
     {"Invalid mDCV maximum luminance"}, none_of(PNG_VALID_mDCV)},
    {"mDCV minimum above the maximum", 2,
     {{"cICP", {9, 16, 0, 1}}, {"mDCV", mdcv({1, 1, 1, 1, 1, 1, 1, 1}, 100, 101)}},
     {"Invalid mDCV minimum luminance (above the maximum)"}, none_of(PNG_VALID_mDCV)},
    {"mDCV of 23 bytes", 2, {{"cICP", {9, 16, 0, 1}}, {"mDCV", Bytes(23, 0)}},
     {"Incorrect mDCV chunk length"}, none_of(PNG_VALID_mDCV)},
    {"mDCV after PLTE", 3, {{"cICP", {9, 16, 0, 1}}, {"PLTE", kPalette}, {"mDCV", kMdcv}},
     {"Invalid mDCV after PLTE"}, none_of(PNG_VALID_mDCV)},
    {"mDCV twice", 2, {{"cICP", {9, 16, 0, 1}}, {"mDCV", kMdcv}, {"mDCV", Bytes(24, 0)}},
     {"Duplicate mDCV chunk"}, mdcv_stored()},
    {"mDCV with a bad CRC", 2, {{"cICP", {9, 16, 0, 1}}, {"mDCV!", kMdcv}}, {"mDCV: CRC error"},
     none_of(PNG_VALID_mDCV)},
    {"mDCv read as mDCV", 2, {{"cICP", {9, 16, 0, 1}}, {"mDCv", kMdcv}},
     {"mDCv: draft chunk name, read as mDCV"}, mdcv_stored()},
    {"mDCv after mDCV is a duplicate", 2,
     {{"cICP", {9, 16, 0, 1}}, {"mDCV", kMdcv}, {"mDCv", kMdcv}}, {"Duplicate mDCv chunk"},
     mdcv_stored()},
    {"mDCv of 4 bytes", 2, {{"cICP", {9, 16, 0, 1}}, {"mDCv", Bytes(4, 0)}},
     {"Incorrect mDCv chunk length"}, none_of(PNG_VALID_mDCV)},
    // cLLI
    {"cLLI", 2, {{"cLLI", kClli}}, {}, clli_is(10000000, 4000000)},
    {"cLLI unknown levels", 2, {{"cLLI", Bytes(8, 0)}}, {}, clli_is(0, 0)},
    {"cLLI at 2^31-1", 2, {{"cLLI", cat({be32(0x7FFFFFFF), be32(0x7FFFFFFF)})}}, {},
     clli_is(0x7FFFFFFF, 0x7FFFFFFF)},
    {"cLLI MaxCLL beyond 31 bits", 2, {{"cLLI", cat({be32(0x80000000u), be32(1)})}},
     {"Invalid cLLI maximum content light level"}, none_of(PNG_VALID_cLLI)},
    {"cLLI MaxFALL beyond 31 bits", 2, {{"cLLI", cat({be32(1), be32(0xFFFFFFFFu)})}},
     {"Invalid cLLI maximum frame-average light level"}, none_of(PNG_VALID_cLLI)},
    {"cLLI of 9 bytes", 2, {{"cLLI", Bytes(9, 0)}}, {"Incorrect cLLI chunk length"},
     none_of(PNG_VALID_cLLI)},
    {"cLLI after PLTE", 3, {{"PLTE", kPalette}, {"cLLI", kClli}}, {"Invalid cLLI after PLTE"},
     none_of(PNG_VALID_cLLI)},
    {"cLLI twice", 2, {{"cLLI", kClli}, {"cLLI", Bytes(8, 0)}}, {"Duplicate cLLI chunk"},
     clli_is(10000000, 4000000)},
    {"cLLI with a bad CRC", 2, {{"cLLI!", kClli}}, {"cLLI: CRC error"}, none_of(PNG_VALID_cLLI)},
    {"cLLi read as cLLI", 2, {{"cLLi", kClli}}, {"cLLi: draft chunk name, read as cLLI"},
     clli_is(10000000, 4000000)},
    {"cLLi on the keep list stays unknown", 2, {{"cLLi", kClli}}, {},
     [](Session &s) {
         // The keep list is matched against the draft name as it stands in the file, before it is
         // read as cLLI; that is why this row expects no draft name warning.
         EXPECT_EQ(s.info->valid & PNG_VALID_cLLI, 0u);
         ASSERT_EQ(s.info->unknown_chunk_count, 1u);
     },
     "cLLi"},
    // eXIf
    {"eXIf big-endian", 2, {{"eXIf", kExifBig}}, {}, exif_is(kExifBig)},
    {"eXIf little-endian after PLTE", 3, {{"PLTE", kPalette}, {"eXIf", kExifLittle}}, {},
     exif_is(kExifLittle)},
    {"eXIf of just its header", 2, {{"eXIf", {'I', 'I', 42, 0}}}, {},
     exif_is({'I', 'I', 42, 0})},
    {"eXIf of 3 bytes", 2, {{"eXIf", {'I', 'I', 42}}},
     {"Invalid eXIf data (shorter than its header)"}, none_of(PNG_VALID_eXIf)},
    {"eXIf empty", 2, {{"eXIf", {}}}, {"Invalid eXIf data (shorter than its header)"},
     none_of(PNG_VALID_eXIf)},
    {"eXIf with mixed byte order", 2, {{"eXIf", {'I', 'M', 42, 0}}},
     {"Invalid eXIf byte order or header"}, none_of(PNG_VALID_eXIf)},
    {"eXIf with a wrong magic number", 2, {{"eXIf", {'M', 'M', 42, 0}}},
     {"Invalid eXIf byte order or header"}, none_of(PNG_VALID_eXIf)},
    {"eXIf twice", 2, {{"eXIf", kExifBig}, {"eXIf", kExifLittle}}, {"Duplicate eXIf chunk"},
     exif_is(kExifBig)},
    {"eXIf with a bad CRC", 2, {{"eXIf!", kExifBig}}, {"eXIf: CRC error"},
     none_of(PNG_VALID_eXIf)},
    {"eXIf on the keep list stays unknown", 2, {{"eXIf", kExifBig}}, {},
     [](Session &s) {
         EXPECT_EQ(s.info->valid & PNG_VALID_eXIf, 0u);
         ASSERT_EQ(s.info->unknown_chunk_count, 1u);
         EXPECT_STREQ(s.info->unknown_chunks[0].name, "eXIf");
     },
     "eXIf"},
    {"eXIf over the chunk limit is skipped unread", 2, {{"eXIf", cat({kExifBig, Bytes(100, 0)})}},
     {"eXIf: chunk data over the limit; skipped"}, none_of(PNG_VALID_eXIf), nullptr, 64},
    {"eXIf at the chunk limit is read", 2, {{"eXIf", cat({kExifBig, Bytes(54, 0)})}}, {},
     exif_is(cat({kExifBig, Bytes(54, 0)})), nullptr, 64},
    {"all four together", 2,
     {{"cICP", {9, 18, 0, 1}}, {"mDCV", kMdcv}, {"cLLI", kClli}, {"eXIf", kExifBig}}, {},
     all({cicp_is(9, 18, 0, 1), mdcv_stored(), clli_is(10000000, 4000000), exif_is(kExifBig)})},
};

class ColourVolume : public ::testing::TestWithParam<Case> {};

// Builds a small file in memory with the row's chunks between IHDR and IDAT, then reads only as
// far as the info. Rows with colour type 3 must bring their own PLTE, since none is added here.
TEST_P(ColourVolume, WarningsAndStoredData) {
    const Case &c = GetParam();
    Stream s;
    s.signature().ihdr(4, 4, 8, c.color_type);
    for (const auto &ch : c.chunks) s.chunk_marked(ch.first, ch.second);
    s.idat().iend();
    Session session(s.bytes());
    // The limit and the keep list have to be set before read_info, which is where the chunks are
    // met and judged.
    if (c.chunk_limit != 0) png_set_chunk_limits(session.ctx, c.chunk_limit, 0, 0);
    if (c.keep_as_unknown != nullptr) {
        png_set_keep_unknown_chunks(session.ctx, PNG_CHUNK_KEEP_ALWAYS,
                                    reinterpret_cast<const unsigned char *>(c.keep_as_unknown), 1);
        // With no list and a count of 0 this sets the handling of chunks that are not named. The
        // entry made just above has to survive it.
        png_set_keep_unknown_chunks(session.ctx, PNG_CHUNK_KEEP_IF_SAFE, nullptr, 0);
    }
    // Holds for the invalid rows too: a bad chunk of these types costs a warning and its data, not
    // the read.
    ASSERT_TRUE(session.read_info());
    SCOPED_TRACE(session.messages());
    EXPECT_EQ(session.cap.warnings, c.warnings);
    if (c.check) c.check(session);
}

// GoogleTest needs names that are unique within the suite and made of letters, digits and
// underscores, so the description goes through case_name_of.
std::string case_name(const ::testing::TestParamInfo<Case> &info) {
    return case_name_of(info.param.what);
}

INSTANTIATE_TEST_SUITE_P(Chunks, ColourVolume, ::testing::ValuesIn(kCases), case_name);

// After the image data every one of them is dropped with a warning naming
// it; the draft names too.
TEST(ColourVolumeAfterImage, DroppedWithAWarning) {
    using Handler = void (*)(png_struct *, png_info *, uint32_t);
    // The draft names go to the same handlers as the final ones, so a handler has to take the name
    // for its warning from the chunk being read.
    const struct {
        const char *type;
        Handler handler;
        Bytes data;
    } late[] = {{"cICP", png_handle_cICP, {9, 16, 0, 1}}, {"mDCV", png_handle_mDCV, kMdcv},
                {"cLLI", png_handle_cLLI, kClli},         {"eXIf", png_handle_eXIf, kExifBig},
                {"mDCv", png_handle_mDCV, kMdcv},         {"cLLi", png_handle_cLLI, kClli}};
    for (const auto &chunk : late) {
        SCOPED_TRACE(chunk.type);
        // A new session for each chunk keeps the warning count at one and the valid flags free of
        // earlier chunks. It needs no stream, as the handler is called directly.
        Session session(Bytes{});
        // The mode bits stand for a reader that has passed IHDR and image data. The call must
        // succeed: a late chunk is dropped, not treated as an error.
        ASSERT_TRUE(session.handle(chunk.handler, chunk.type, chunk.data,
                                   PNG_MODE_IHDR | PNG_MODE_IDAT));
        ASSERT_EQ(session.cap.warnings.size(), 1u);
        // The name is the one in the file, so the draft type gives "Invalid mDCv after IDAT", not
        // mDCV.
        EXPECT_EQ(session.cap.warnings[0], std::string("Invalid ") + chunk.type + " after IDAT");
        // Tests all four flags for every type, so data stored under another chunk's flag would
        // show up as well.
        EXPECT_EQ(session.info->valid &
                      (PNG_VALID_cICP | PNG_VALID_mDCV | PNG_VALID_cLLI | PNG_VALID_eXIf),
                  0u);
    }
}

}  // namespace
