// Allocation failure at every point: the k-th allocation fails, for every
// k until the call needs no more; each failed call reports NO_MEMORY and
// leaves nothing allocated.
#include "tests/image/image_support.h"
#include "tests/image/metadata_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace lumora_test;

namespace {

// Lets k allocations through and fails from the next one on, so k = 0 fails the very first. The
// loop ends at the first k with which `call` succeeds, which is how it learns how many allocations
// are needed.
template <class Call>
void fail_every_allocation(const char *what, Call call) {
    SCOPED_TRACE(what);
    for (long k = 0;; ++k) {
        // A new counter each round, so `live` holds only what this round left behind.
        AllocCounter fa;
        fa.fail_at = k;
        lumora_allocator table = counting_allocator(&fa);
        lumora_error err{};
        lumora_status st = call(&table, &err);
        // Checked after success too, so `call` has to free its own result before it returns.
        EXPECT_EQ(fa.live, 0) << "allocation " << k << " failing leaves blocks allocated";
        if (st == LUMORA_OK) {
            // Success with k at 3 or less would mean the table is hardly used and the rounds
            // before tested next to nothing.
            EXPECT_GT(k, 3);  // the call allocates
            return;
        }
        ASSERT_EQ(st, LUMORA_NO_MEMORY) << "allocation " << k << ": " << err.message;
        // Ends the loop for a call that reports NO_MEMORY at each k.
        ASSERT_LT(k, 100000);
    }
}

TEST(ImageMemory, DecodeSurvivesEveryAllocationFailing) {
    for (int interlace : {0, 1}) {
        std::vector<unsigned char> file = metadata_png(interlace);
        for (lumora_format f : {LUMORA_FORMAT_NATIVE, LUMORA_FORMAT_RGBA16}) {
            fail_every_allocation("decode", [&](const lumora_allocator *a, lumora_error *err) {
                lumora_decode_options o;
                lumora_decode_options_init(&o);
                o.allocator = a;
                // NATIVE keeps the 4-bit palette layout while RGBA16 has to expand it, so failures
                // reach both ways of decoding.
                o.format = f;
                o.keep_unknown = 1;
                lumora_source src = lumora_source_memory(file.data(), file.size());
                lumora_image *img = nullptr;
                lumora_status st = lumora_decode(&src, &o, &img, err);
                lumora_image_free(img);
                return st;
            });
        }
    }
}

TEST(ImageMemory, EncodeSurvivesEveryAllocationFailing) {
    std::vector<unsigned char> file = metadata_png();
    lumora_decode_options o;
    lumora_decode_options_init(&o);
    o.format = LUMORA_FORMAT_NATIVE;
    o.keep_unknown = 1;
    lumora_source src = lumora_source_memory(file.data(), file.size());
    lumora_image *img = nullptr;
    // Decoded without a table, so the source image's blocks never show up in the counters of the
    // encode rounds.
    ASSERT_EQ(lumora_decode(&src, &o, &img, nullptr), LUMORA_OK);
    for (int reduce : {0, 1}) {
        fail_every_allocation("encode", [&](const lumora_allocator *a, lumora_error *err) {
            lumora_encode_options eo;
            lumora_encode_options_init(&eo);
            eo.allocator = a;
            eo.metadata = &img->metadata;
            eo.lossless_reduce = reduce;
            eo.filter = reduce ? LUMORA_FILTER_EXHAUSTIVE : LUMORA_FILTER_ADAPTIVE;
            lumora_pixels v = lumora_image_view(img);
            unsigned char *png = nullptr;
            size_t size = 0;
            lumora_status st = lumora_encode(&v, &eo, &png, &size, err);
            // The block goes back through the same table that supplied it, otherwise the live
            // count would not return to zero.
            lumora_free(a, png);
            return st;
        });
    }
    lumora_image_free(img);
}

}  // namespace
