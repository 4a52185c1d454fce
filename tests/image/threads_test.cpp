// Eight threads decoding and encoding at once, each on its own objects:
// every result equals the one thread's.  Built a second time under
// ThreadSanitizer by tools/test.sh.
#include "image/lumora/image.h"
#include "tests/common/png_encode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace lumora_test;

namespace {

// One test image with its single-threaded results; filled before the threads start and only read
// by them, so it needs no lock.
struct Work {
    std::vector<unsigned char> file;
    std::vector<unsigned char> want_pixels, want_png;
};

// Everything it creates is local, so concurrent calls share only the const input bytes. If
// encoding fails after decoding, it returns false with pixels already filled.
bool decode_encode(const std::vector<unsigned char> &file, std::vector<unsigned char> *pixels,
                   std::vector<unsigned char> *png) {
    lumora_source src = lumora_source_memory(file.data(), file.size());
    lumora_image *img = nullptr;
    lumora_decode_options o;
    lumora_decode_options_init(&o);
    o.format = LUMORA_FORMAT_RGBA8;
    o.screen_gamma = 2.2;
    if (lumora_decode(&src, &o, &img, nullptr) != LUMORA_OK) return false;
    pixels->assign(img->pixels, img->pixels + img->size);
    lumora_encode_options eo;
    lumora_encode_options_init(&eo);
    eo.lossless_reduce = 1;
    // This points into img, so img must stay alive until lumora_encode returns.
    eo.metadata = &img->metadata;
    lumora_pixels v = lumora_image_view(img);
    unsigned char *out = nullptr;
    size_t size = 0;
    lumora_status st = lumora_encode(&v, &eo, &out, &size, nullptr);
    lumora_image_free(img);
    if (st != LUMORA_OK) return false;
    png->assign(out, out + size);
    lumora_free(nullptr, out);
    return true;
}

TEST(ImageThreads, EightThreadsDecodeAndEncodeAtOnce) {
    std::vector<Work> work;
    for (int i = 0; i < 8; ++i) {
        ImageSpec s;
        s.width = 64 + 3 * i;
        s.height = 48;
        static constexpr int kTypes[] = {0, 2, 3, 4, 6, 2, 3, 6};
        s.color_type = kTypes[i];
        // PNG allows 16 bits for colour type 2, which index 5 selects, but not for palette type 3.
        s.bit_depth = i == 5 ? 16 : 8;
        s.interlace = i % 2;
        s.trns = i == 2;
        s.seed = 100 + i;
        Work w;
        w.file = encode_png(s);
        ASSERT_TRUE(decode_encode(w.file, &w.want_pixels, &w.want_png));
        work.push_back(std::move(w));
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 6; ++round) {
                // Thread 7 takes images 7, 0, 1, 2, 3, 4. Rounds are not synchronised, so threads
                // may read the same entry at once.
                const Work &w = work[(t + round) % work.size()];
                std::vector<unsigned char> pixels, png;
                // A failed call short-circuits the comparisons, so a round adds at most one
                // mismatch.
                if (!decode_encode(w.file, &pixels, &png) || pixels != w.want_pixels ||
                    png != w.want_png)
                    ++mismatches;
            }
        });
    }
    // The threads hold references to work and mismatches, so they must end before the count is
    // read and those locals go away.
    for (auto &th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
