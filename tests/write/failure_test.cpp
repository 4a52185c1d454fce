// A whole direct write (signature, header, chunks, every row of an
// interlaced image with every filter and the weighted heuristic, IEND)
// interrupted by a failing allocation at each allocation, or by the write
// callback leaving at each call: the error is reported and destroying the
// context releases everything.
#include "tests/common/decode.h"
#include "tests/write/writer.h"

using namespace lumora_test;

namespace {

// Everything a run touches after its recovery point is armed.
struct WriteRun {
    Capture cap;
    Sink sink;
    AllocCounter alloc;
    png_struct *ctx = nullptr;
};

void write_everything(png_struct *ctx, const RawImage &image) {
    const double weights[2] = {1.5, 1.2};
    const double costs[5] = {1.0, 1.3, 1.2, 1.5, 1.8};
    png_set_filter(ctx, 0, PNG_ROWFILTER_ALL);
    png_set_filter_heuristics(ctx, PNG_SELECT_WEIGHTED, 2, weights, costs);
    png_set_compression_buffer_size(ctx, 64);  // many IDAT chunks
    png_set_flush(ctx, 5);
    write_direct(ctx, image, Interlacer::Library);
}

// Runs the write with `setup` applied to each fresh run, until a run
// completes; every run must free all it allocated.
template <class Setup, class Check>
void interrupt_everywhere(const RawImage &image, Setup setup, Check check) {
    for (long n = 0;; ++n) {
        SCOPED_TRACE(::testing::Message() << "interruption " << n);
        WriteRun run;
        setup(&run, n);
        run.ctx = new_writer(&run.cap, &run.sink, &run.alloc);
        if (run.ctx == nullptr) {
            EXPECT_EQ(run.alloc.live, 0);
            continue;
        }
        const bool raised = raises(run.ctx, [&] { write_everything(run.ctx, image); });
        png_destroy_write_struct(&run.ctx, nullptr);
        EXPECT_EQ(run.alloc.live, 0);
        if (!raised) {
            EXPECT_GT(n, 10) << "the write was hardly interrupted";
            EXPECT_EQ(decode_png(run.sink.bytes, Mode::Raw).ok, true);
            return;
        }
        check(run);
    }
}

const RawImage kImage = make_image(9, 7, 8, PNG_COLOR_TYPE_RGB_ALPHA, 1, 4);

TEST(WriteFailure, EveryAllocationFailingInTurn) {
    interrupt_everywhere(
        kImage, [](WriteRun *run, long n) { run->alloc.fail_at = n; },
        [](const WriteRun &run) {
            ASSERT_EQ(run.cap.errors.size(), 1u);
            const std::string &e = run.cap.errors[0];
            EXPECT_TRUE(e == "Out of Memory!" ||
                        e == "zlib failed to initialize compressor -- mem error")
                << e;
        });
}

TEST(WriteFailure, WriteCallbackLeavingAtEveryCall) {
    interrupt_everywhere(
        kImage, [](WriteRun *run, long n) { run->sink.fail_at = n; },
        [](const WriteRun &run) { EXPECT_EQ(run.cap.errors, std::vector<std::string>{"cut"}); });
}

}  // namespace
