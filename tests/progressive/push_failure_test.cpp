// A push decode left by a longjmp from any of the application's callbacks,
// or by any allocation failing, leaks nothing and crashes nothing: destroying
// the context frees what the reader holds, kept input included.
#include "tests/common/png_chunks.h"
#include "tests/common/png_encode.h"
#include "tests/common/push_equivalence.h"

#include <gtest/gtest.h>

using namespace lumora_test;

namespace {

// Leaves at the callback call numbered `stop_at`, by png_error or by a
// plain longjmp to the recovery point.
struct Interrupt {
    // Callback calls are numbered from 0, so the default stop_at of -1 matches none of them and
    // the decode runs through.
    long calls = 0, stop_at = -1;
    bool by_error = true, ended = false;
    void maybe_leave(png_struct *ctx) {
        // The count before the increment is compared: stop_at 0 leaves at the first callback,
        // stop_at 1 at the second. The increment comes first, so calls ends up counting the call
        // that left as well.
        if (calls++ != stop_at) return;
        // png_error does not return, so the plain longjmp below is reached only when by_error is
        // false.
        if (by_error) png_error(ctx, "stopped by the application");
        longjmp(png_jmpbuf(ctx), 1);
    }
};

void on_info(png_struct *ctx, png_info *info) {
    // Leaving here comes before any row set-up, so stopping at this call leaves a context whose
    // rows this callback has not prepared.
    static_cast<Interrupt *>(png_get_progressive_ptr(ctx))->maybe_leave(ctx);
    // Interlace handling has to be requested before png_read_update_info, which fixes the row
    // layout.
    png_set_interlace_handling(ctx);
    png_read_update_info(ctx, info);
}
void on_row(png_struct *ctx, unsigned char *, uint32_t, int) {
    static_cast<Interrupt *>(png_get_progressive_ptr(ctx))->maybe_leave(ctx);
}
void on_end(png_struct *ctx, png_info *) {
    auto *stop = static_cast<Interrupt *>(png_get_progressive_ptr(ctx));
    stop->maybe_leave(ctx);
    // Reached only if maybe_leave returned, so a decode stopped in this last callback does not
    // count as ended.
    stop->ended = true;
}

// Pushes `file` in `piece`-byte pieces; true when it ran to the end.
bool push_interrupted(const std::vector<unsigned char> &file, size_t piece, Interrupt *stop,
                      AllocCounter *alloc) {
    Capture cap;
    png_struct *ctx = new_context(&cap, alloc);
    // The counting allocator may fail this very first step. There is nothing to destroy then, and
    // false sends the caller on to its next attempt.
    if (ctx == nullptr) return false;
    png_info *info = png_create_info_struct(ctx);
    if (info == nullptr) {
        png_destroy_read_struct(&ctx, nullptr, nullptr);
        return false;
    }
    png_set_progressive_read_fn(ctx, stop, on_info, on_row, on_end);
    // Keeping every unknown chunk makes the unKn and laTe chunks of rich_file take part in the
    // leak check.
    png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_ALWAYS, nullptr, 0);
    // The result of raises is not needed: stop->ended tells whether the decode finished, and the
    // context is destroyed either way.
    raises(ctx, [&] {
        for (size_t at = 0; at < file.size(); at += piece) {
            png_process_data(ctx, info, const_cast<unsigned char *>(file.data()) + at,
                             std::min(piece, file.size() - at));
        }
    });
    png_destroy_read_struct(&ctx, &info, nullptr);
    return stop->ended;
}

// An interlaced palette image with text, a compressed text and a kept
// unknown chunk before and after the image data.
std::vector<unsigned char> rich_file() {
    ImageSpec s;
    s.width = 9;
    s.height = 7;
    s.color_type = 3;
    s.bit_depth = 4;
    s.interlace = 1;
    s.trns = true;
    s.idat_chunk = 17;
    std::vector<RawChunk> c = split_chunks(encode_png(s));
    // Keyword C, its NUL and compression method 0; the zlib stream is appended below.
    RawChunk z{"zTXt", {'C', 0, 0}};
    const std::vector<unsigned char> zz = zlib_compress(std::string(300, 'z'));
    z.data.insert(z.data.end(), zz.begin(), zz.end());
    // IDAT is looked up again for each insertion because the previous one shifted it. The text
    // therefore comes first and unKn sits directly before IDAT.
    c.insert(c.begin() + long(find_chunk(c, "IDAT")), RawChunk{"tEXt", {'T', 0, 'x'}});
    c.insert(c.begin() + long(find_chunk(c, "IDAT")), RawChunk{"unKn", {1, 2, 3}});
    // Inserting before the last chunk twice puts zTXt first, then laTe, both ahead of the closing
    // chunk.
    c.insert(c.end() - 1, z);
    c.insert(c.end() - 1, RawChunk{"laTe", {4, 5}});
    return join_chunks(c);
}

TEST(PushFailure, LeavingFromEachCallbackFreesEverything) {
    const std::vector<unsigned char> file = rich_file();
    for (bool by_error : {true, false}) {
        for (size_t piece : {size_t(1), size_t(64), file.size()}) {
            bool completed = false;
            // A file that makes k callbacks is interrupted for n from 0 to k - 1 and completes at
            // n = k, which ends the loop.
            for (long n = 0; !completed; ++n) {
                SCOPED_TRACE(::testing::Message() << "leave at callback " << n << ", pieces of "
                                                  << piece << (by_error ? ", png_error" : ", longjmp"));
                AllocCounter alloc;
                Interrupt stop;
                stop.stop_at = n;
                stop.by_error = by_error;
                completed = push_interrupted(file, piece, &stop, &alloc);
                // Checked after push_interrupted has destroyed the context, so a nonzero count is
                // memory that destruction missed.
                EXPECT_EQ(alloc.live, 0);
                if (completed) {
                    // Completing means that no callback had number n, so at most n calls were
                    // made.
                    EXPECT_LE(stop.calls, n);
                }
            }
        }
    }
}

TEST(PushFailure, EveryAllocationFailingInTurnFreesEverything) {
    std::vector<std::vector<unsigned char>> files = {rich_file()};
    if (corpus_available()) {
        for (const char *name : {"ctzn0g04.png", "basi0g16.png", "tbrn2c08.png"}) {
            files.push_back(read_file(corpus_path(std::string("pngsuite/") + name)));
        }
    }
    for (const std::vector<unsigned char> &file : files) {
        for (size_t piece : {size_t(1), size_t(13), file.size()}) {
            bool completed = false;
            for (long n = 0; !completed; ++n) {
                SCOPED_TRACE(::testing::Message() << "allocations from " << n << " fail, pieces of "
                                                  << piece);
                AllocCounter alloc;
                alloc.fail_at = n;
                // stop_at stays -1, so only the allocator can cut this decode short.
                Interrupt never;
                completed = push_interrupted(file, piece, &never, &alloc);
                EXPECT_EQ(alloc.live, 0);
                // Bounds the loop if no value of n ever lets a decode complete.
                ASSERT_LT(n, 2000) << "no decode completed";
            }
        }
    }
}

}  // namespace
