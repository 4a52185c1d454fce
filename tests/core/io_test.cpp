/*
 * Checks how a context's byte callbacks are installed, switched between reading and writing, and
 * called, along with the stdio defaults used when null is passed. Tests share a fixture whose
 * context has its callbacks emptied first, because installing one side while the other is set
 * causes warnings. The setters store a datum as the io pointer, which callbacks fetch back with
 * png_get_io_ptr. For the default functions that pointer must be a FILE, put there by png_init_io
 * after the setter has run.
 */
#include "tests/common/fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace lumora_test;

namespace {

class ByteIo : public ::testing::Test {
protected:
    // Each test starts from a context with neither byte callback.
    void SetUp() override {
        ctx = new_context(&cap);
        ctx->read_data_fn = nullptr;
        ctx->write_data_fn = nullptr;
        ctx->flush_fn = nullptr;
        // Warnings recorded so far are dropped, so the exact counts below cover only what a test
        // itself causes.
        cap.warnings.clear();
    }
    void TearDown() override { free_context(ctx); }
    // The context reports into this record, so it has to outlive the context; TearDown frees the
    // context before the members go.
    Capture cap;
    png_struct *ctx = nullptr;
};

struct Sink {
    std::string bytes;
    int flushes = 0;
};

// The callback gets no datum argument, so the Sink has to be the context's current io pointer.
void sink_write(png_struct *ctx, const unsigned char *data, size_t length) {
    static_cast<Sink *>(png_get_io_ptr(ctx))->bytes.append(reinterpret_cast<const char *>(data),
                                                           length);
}
void sink_flush(png_struct *ctx) { ++static_cast<Sink *>(png_get_io_ptr(ctx))->flushes; }
// Leaves the io pointer alone, so it works with a null datum or with a Sink. The 'r' fill shows
// that this reader was the one called.
void source_read(png_struct *ctx, unsigned char *data, size_t length) {
    std::memset(data, 'r', length);
}

TEST_F(ByteIo, NullCallbacksInstallTheDefaults) {
    png_set_read_fn(ctx, nullptr, nullptr);
    EXPECT_EQ(ctx->read_data_fn, png_default_read_data);
    // Reading has no flush, so the setter leaves that callback null.
    EXPECT_EQ(ctx->flush_fn, nullptr);
    ctx->read_data_fn = nullptr;  // no warnings from switching sides
    png_set_write_fn(ctx, nullptr, nullptr, nullptr);
    EXPECT_EQ(ctx->write_data_fn, png_default_write_data);
    EXPECT_EQ(ctx->flush_fn, png_default_flush);
    EXPECT_TRUE(cap.warnings.empty());
}

TEST_F(ByteIo, CallbacksReceiveTheirDatum) {
    Sink sink;
    png_set_write_fn(ctx, &sink, sink_write, sink_flush);
    EXPECT_EQ(png_get_io_ptr(ctx), &sink);
    const unsigned char bytes[] = {1, 2, 3};
    png_write_data(ctx, bytes, 3);
    png_flush(ctx);
    EXPECT_EQ(sink.bytes, std::string("\1\2\3"));
    EXPECT_EQ(sink.flushes, 1);
}

TEST_F(ByteIo, WriteSideOnReadContextWarnsAndDropsTheReader) {
    Sink sink;
    png_set_read_fn(ctx, nullptr, source_read);
    // The write side wins: the reader is reset to null, which the read below proves by raising an
    // error. The null flush argument selects the default flush.
    png_set_write_fn(ctx, &sink, sink_write, nullptr);
    ASSERT_EQ(cap.warnings.size(), 2u);
    EXPECT_EQ(cap.warnings[0], "Attempted to set both read_data_fn and write_data_fn in");
    EXPECT_EQ(cap.warnings[1], "the same structure.  Resetting read_data_fn to NULL.");
    EXPECT_EQ(ctx->flush_fn, png_default_flush);
    unsigned char buf[4];
    EXPECT_TRUE(raises(ctx, [&] { png_read_data(ctx, buf, 4); }));
    ASSERT_EQ(cap.errors.size(), 1u);
    EXPECT_EQ(cap.errors[0], "Call to NULL read function");
}

TEST_F(ByteIo, ReadSideOnWriteContextWarnsAndDropsTheWriter) {
    Sink sink;
    png_set_write_fn(ctx, &sink, sink_write, sink_flush);
    // The same Sink is passed again so that it stays the io pointer; a flush callback left over
    // from the write side would then show up in its counter.
    png_set_read_fn(ctx, &sink, source_read);
    ASSERT_EQ(cap.warnings.size(), 2u);
    EXPECT_EQ(cap.warnings[0], "It's an error to set both read_data_fn and write_data_fn in the ");
    EXPECT_EQ(cap.warnings[1], "same structure.  Resetting write_data_fn to NULL.");
    // The reader has no flush: png_flush does nothing.
    EXPECT_EQ(ctx->flush_fn, nullptr);
    png_flush(ctx);
    EXPECT_EQ(sink.flushes, 0);
    unsigned char buf[2];
    png_read_data(ctx, buf, 2);
    EXPECT_EQ(buf[0], 'r');
    EXPECT_TRUE(raises(ctx, [&] { png_write_data(ctx, buf, 2); }));
    ASSERT_EQ(cap.errors.size(), 1u);
    EXPECT_EQ(cap.errors[0], "Call to NULL write function");
}

TEST_F(ByteIo, DefaultsWithoutAStreamRaiseInsteadOfCrashing) {
    unsigned char buf[4] = {};
    // No png_init_io follows, so the default functions find a null stream. They must turn that
    // into an ordinary error.
    png_set_read_fn(ctx, nullptr, nullptr);
    EXPECT_TRUE(raises(ctx, [&] { png_read_data(ctx, buf, 4); }));
    // Emptied by hand so that the switch to writing adds no warnings.
    ctx->read_data_fn = nullptr;
    png_set_write_fn(ctx, nullptr, nullptr, nullptr);
    EXPECT_TRUE(raises(ctx, [&] { png_write_data(ctx, buf, 4); }));
    png_flush(ctx);  // no stream: nothing to flush
    EXPECT_EQ(cap.errors, (std::vector<std::string>{"Read Error", "Write Error"}));
}

TEST_F(ByteIo, DefaultReadStopsAtEndOfFile) {
    FILE *fp = std::tmpfile();
    ASSERT_NE(fp, nullptr);
    // Eight signature bytes and six more: the first read of 8 is satisfied, the second finds only
    // 6 of its 8 bytes and must raise an error.
    const unsigned char bytes[] = {137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H'};
    ASSERT_EQ(std::fwrite(bytes, 1, sizeof bytes, fp), sizeof bytes);
    // Needed between writing and reading the same stream, and it puts the position back at the
    // signature.
    std::rewind(fp);
    png_set_read_fn(ctx, nullptr, nullptr);
    // Comes after the setter, which would otherwise replace the stream with its null datum.
    png_init_io(ctx, fp);
    EXPECT_EQ(png_get_io_ptr(ctx), fp);
    unsigned char sig[8];
    png_read_data(ctx, sig, 8);
    EXPECT_EQ(std::memcmp(sig, png_sig, 8), 0);
    // The file ends inside the next chunk header.
    unsigned char header[8];
    EXPECT_TRUE(raises(ctx, [&] { png_read_data(ctx, header, 8); }));
    ASSERT_EQ(cap.errors.size(), 1u);
    EXPECT_EQ(cap.errors[0], "Read Error");
    std::fclose(fp);
}

TEST_F(ByteIo, DefaultWriteAndFlushReachTheFile) {
    char path[] = "/tmp/lumora-io-XXXXXX";
    // Creates the file and fills in the name in place. The descriptor is closed because the file
    // is reopened as a stream, the form the default functions need.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    FILE *fp = std::fopen(path, "wb");
    ASSERT_NE(fp, nullptr);
    png_set_write_fn(ctx, nullptr, nullptr, nullptr);
    png_init_io(ctx, fp);
    png_write_data(ctx, png_sig, 8);
    struct stat st;
    ASSERT_EQ(stat(path, &st), 0);
    // Eight bytes fit in the stdio buffer, so the size on disk stays 0 until the flush and is 8
    // after it.
    EXPECT_EQ(st.st_size, 0) << "still buffered before the flush";
    png_flush(ctx);
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_EQ(st.st_size, 8);
    std::fclose(fp);
    std::remove(path);
    EXPECT_TRUE(cap.errors.empty());
}

TEST_F(ByteIo, ShortWriteRaisesWriteError) {
    // On Linux every write to this device fails for lack of space; systems without it skip the
    // test.
    FILE *fp = std::fopen("/dev/full", "wb");
    if (fp == nullptr) GTEST_SKIP() << "no /dev/full";
    // Unbuffered, so the failure shows in the write call itself. With a buffer the 8 bytes would
    // be accepted and fail only at a later flush.
    std::setvbuf(fp, nullptr, _IONBF, 0);
    png_set_write_fn(ctx, nullptr, nullptr, nullptr);
    png_init_io(ctx, fp);
    EXPECT_TRUE(raises(ctx, [&] { png_write_data(ctx, png_sig, 8); }));
    ASSERT_EQ(cap.errors.size(), 1u);
    EXPECT_EQ(cap.errors[0], "Write Error");
    std::fclose(fp);
}

}  // namespace
