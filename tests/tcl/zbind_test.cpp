// The Tcl package's provider binding (package/zbind_seldrin.cpp) against a
// recording stand-in of seldrin's table: each codec-side zlib call must land
// in its own slot with its arguments intact and hand back that slot's
// result, and with no table bound every call must fail cleanly.
#include <gtest/gtest.h>

#include <cstring>

#include "core/zprovider.h"
#include "package/quorinInt.h"

// The binding reads this pointer; the test owns it here instead of
// seldrin_client.cpp, so no Tcl is involved.
extern "C" {
const SeldrinStubs *seldrinStubsPtr = nullptr;
}

namespace {

struct Call {
    int slot = -1;
    z_streamp strm = nullptr;
    int ints[5] = {};
    const char *version = nullptr;
    int stream_size = 0;
    uLong crc = 0;
    const Bytef *buf = nullptr;
    uInt len = 0;
};
Call last;

// Each slot returns a value of its own, so a call routed to the wrong slot
// shows in the result as well as in `last.slot`.
uLong rec_crc32(uLong crc, const Bytef *buf, uInt len) {
    last.slot = 2, last.crc = crc, last.buf = buf, last.len = len;
    return 0xC0FFEEu;
}
uLong rec_adler32(uLong adler, const Bytef *buf, uInt len) {
    last.slot = 3, last.crc = adler, last.buf = buf, last.len = len;
    return 0xADu;
}
int rec_deflateSetDictionary(z_streamp s, const Bytef *dict, uInt len) {
    last.slot = 14, last.strm = s, last.buf = dict, last.len = len;
    return 114;
}
int rec_deflateInit2_(z_streamp s, int level, int method, int wbits, int mem, int strat,
                      const char *version, int size) {
    last.slot = 11, last.strm = s, last.version = version, last.stream_size = size;
    last.ints[0] = level, last.ints[1] = method, last.ints[2] = wbits, last.ints[3] = mem,
    last.ints[4] = strat;
    return 111;
}
int rec_deflate(z_streamp s, int flush) {
    last.slot = 12, last.strm = s, last.ints[0] = flush;
    return 112;
}
int rec_deflateEnd(z_streamp s) {
    last.slot = 13, last.strm = s;
    return 113;
}
int rec_deflateReset(z_streamp s) {
    last.slot = 16, last.strm = s;
    return 116;
}
int rec_inflateInit_(z_streamp s, const char *version, int size) {
    last.slot = 20, last.strm = s, last.version = version, last.stream_size = size;
    return 120;
}
int rec_inflate(z_streamp s, int flush) {
    last.slot = 22, last.strm = s, last.ints[0] = flush;
    return 122;
}
int rec_inflateEnd(z_streamp s) {
    last.slot = 23, last.strm = s;
    return 123;
}
int rec_inflateReset(z_streamp s) {
    last.slot = 26, last.strm = s;
    return 126;
}

// Only the slots the codec uses are filled: touching any other one would
// crash the test.
SeldrinStubs recording_table() {
    SeldrinStubs t;
    std::memset(&t, 0, sizeof t);
    t.magic = TCL_STUB_MAGIC;
    t.crc32Ptr = rec_crc32;
    t.adler32Ptr = rec_adler32;
    t.deflateSetDictionaryPtr = rec_deflateSetDictionary;
    t.deflateInit2_Ptr = rec_deflateInit2_;
    t.deflatePtr = rec_deflate;
    t.deflateEndPtr = rec_deflateEnd;
    t.deflateResetPtr = rec_deflateReset;
    t.inflateInit_Ptr = rec_inflateInit_;
    t.inflatePtr = rec_inflate;
    t.inflateEndPtr = rec_inflateEnd;
    t.inflateResetPtr = rec_inflateReset;
    return t;
}

class ZbindTest : public ::testing::Test {
  protected:
    void SetUp() override {
        last = Call{};
        std::memset(&stream, 0, sizeof stream);
    }
    void TearDown() override { seldrinStubsPtr = nullptr; }
    z_stream stream;
};

TEST_F(ZbindTest, EachCallGoesToItsSlotWithItsArguments) {
    const SeldrinStubs table = recording_table();
    seldrinStubsPtr = &table;
    const Bytef data[3] = {1, 2, 3};

    EXPECT_EQ(lumora::z_crc32(0x1234u, data, 3), 0xC0FFEEu);
    EXPECT_EQ(last.slot, 2);
    EXPECT_EQ(last.crc, 0x1234u);
    EXPECT_EQ(last.buf, data);
    EXPECT_EQ(last.len, 3u);

    EXPECT_EQ(lumora::z_adler32(0x5678u, data, 2), 0xADu);
    EXPECT_EQ(last.slot, 3);
    EXPECT_EQ(last.crc, 0x5678u);
    EXPECT_EQ(last.buf, data);
    EXPECT_EQ(last.len, 2u);

    EXPECT_EQ(lumora::z_deflateSetDictionary(&stream, data, 3), 114);
    EXPECT_EQ(last.slot, 14);
    EXPECT_EQ(last.strm, &stream);
    EXPECT_EQ(last.buf, data);
    EXPECT_EQ(last.len, 3u);

    // Compression goes through the table alone: no whole-buffer calls.
    EXPECT_EQ(lumora::z_whole_buffer(), nullptr);

    EXPECT_EQ(lumora::z_deflateInit2_(&stream, 9, 8, 15, 8, 1, "1.2.3", sizeof stream), 111);
    EXPECT_EQ(last.slot, 11);
    EXPECT_EQ(last.strm, &stream);
    EXPECT_EQ(last.ints[0], 9);
    EXPECT_EQ(last.ints[1], 8);
    EXPECT_EQ(last.ints[2], 15);
    EXPECT_EQ(last.ints[3], 8);
    EXPECT_EQ(last.ints[4], 1);
    EXPECT_STREQ(last.version, "1.2.3");
    EXPECT_EQ(last.stream_size, static_cast<int>(sizeof stream));

    EXPECT_EQ(lumora::z_inflateInit_(&stream, "1.2.3", sizeof stream), 120);
    EXPECT_EQ(last.slot, 20);
    EXPECT_EQ(last.strm, &stream);
    EXPECT_STREQ(last.version, "1.2.3");
    EXPECT_EQ(last.stream_size, static_cast<int>(sizeof stream));

    EXPECT_EQ(lumora::z_deflate(&stream, Z_FINISH), 112);
    EXPECT_EQ(last.slot, 12);
    EXPECT_EQ(last.ints[0], Z_FINISH);
    EXPECT_EQ(lumora::z_inflate(&stream, Z_PARTIAL_FLUSH), 122);
    EXPECT_EQ(last.slot, 22);
    EXPECT_EQ(last.ints[0], Z_PARTIAL_FLUSH);
}

TEST_F(ZbindTest, StreamOnlyCallsUseTheirSlots) {
    const SeldrinStubs table = recording_table();
    seldrinStubsPtr = &table;
    struct Case {
        int (*fn)(z_streamp);
        int slot;
        int result;
    };
    const Case cases[] = {
        {lumora::z_deflateEnd, 13, 113},
        {lumora::z_deflateReset, 16, 116},
        {lumora::z_inflateEnd, 23, 123},
        {lumora::z_inflateReset, 26, 126},
    };
    for (const Case &c : cases) {
        last = Call{};
        EXPECT_EQ(c.fn(&stream), c.result) << "slot " << c.slot;
        EXPECT_EQ(last.slot, c.slot);
        EXPECT_EQ(last.strm, &stream);
    }
}

// Before the package is loaded (a program linking libquorin directly) there
// is no table: creation must fail through its version branch and the stream
// calls must report an error with a message, never call through NULL.
TEST_F(ZbindTest, WithoutTableEveryCallFailsCleanly) {
    ASSERT_EQ(seldrinStubsPtr, nullptr);
    const Bytef data[4] = {'I', 'E', 'N', 'D'};
    EXPECT_EQ(lumora::z_crc32(0, data, 4), 0u);
    EXPECT_EQ(lumora::z_inflateInit_(&stream, "1.2.3", sizeof stream), Z_VERSION_ERROR);
    EXPECT_EQ(lumora::z_deflateInit2_(&stream, 6, 8, 15, 8, 0, "1.2.3", sizeof stream),
              Z_VERSION_ERROR);

    int (*const stream_calls[])(z_streamp) = {lumora::z_deflateEnd, lumora::z_deflateReset,
                                              lumora::z_inflateEnd, lumora::z_inflateReset};
    for (auto fn : stream_calls) {
        stream.msg = nullptr;
        EXPECT_EQ(fn(&stream), Z_STREAM_ERROR);
        ASSERT_NE(stream.msg, nullptr);
        EXPECT_NE(std::strstr(stream.msg, "seldrin"), nullptr);
    }
    stream.msg = nullptr;
    EXPECT_EQ(lumora::z_inflate(&stream, Z_PARTIAL_FLUSH), Z_STREAM_ERROR);
    EXPECT_NE(stream.msg, nullptr);
    stream.msg = nullptr;
    EXPECT_EQ(lumora::z_deflate(&stream, Z_FINISH), Z_STREAM_ERROR);
    EXPECT_NE(stream.msg, nullptr);
    EXPECT_EQ(lumora::z_inflateEnd(nullptr), Z_STREAM_ERROR);
}

}  // namespace
