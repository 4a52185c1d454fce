// Setters that copy caller data into library-owned memory: text, iCCP,
// pCAL, sPLT, unknown chunks, and rows.  Each is also run with every one of
// its allocations failing in turn.
#include "tests/info/info_fixture.h"

#include <climits>
#include <vector>

namespace lumora_test {
namespace {

// Checks the setters that copy caller data into the record, and the one for rows, which keeps the
// caller's table. Ordinary tests store data, read it back and compare pointers to prove that it
// was copied. The failure tests hand a preparing step, an operation and a check to sweep_failures,
// which repeats them with a later allocation failing each time until the operation completes. They
// record how each setter fails: a result code, a warning or a fatal error, and what remains stored
// afterwards.
png_text_entry entry(int compression, const char *key, const char *text) {
    png_text_entry e{};
    e.compression = compression;
    e.key = const_cast<char *>(key);
    e.text = const_cast<char *>(text);
    e.text_length = 12345;  // ignored: the length is measured
    return e;
}

// ---- text -----------------------------------------------------------------

TEST_F(InfoTest, TextArrayGrowsWithSpareEntries) {
    png_text_entry two[2] = {entry(-1, "a", "x"), entry(0, "b", "yy")};
    png_set_text(ctx, info, two, 2);
    // Two entries plus eight spare.
    EXPECT_EQ(info->text_capacity, 10);
    std::vector<png_text_entry> nine(9, entry(-1, "k", "v"));
    png_set_text(ctx, info, nine.data(), 9);
    // 2 + 9 = 11 entries do not fit the 10 available, so the array is reallocated with eight spare
    // again: 11 + 8 = 19. The two earlier entries have to survive the move.
    EXPECT_EQ(info->text_capacity, 19);
    EXPECT_EQ(info->text_count, 11);
    png_text_entry *got = nullptr;
    int count = 0;
    EXPECT_EQ(png_get_text(ctx, info, &got, &count), 11u);
    EXPECT_EQ(count, 11);
    EXPECT_STREQ(got[1].key, "b");
    EXPECT_STREQ(got[1].text, "yy");
    // The key "b" takes one byte and its terminator another, which puts the text at key + 2.
    // Freeing the key therefore frees the text.
    EXPECT_EQ(got[1].text, got[1].key + 2);  // one block, key first
    // The measured length of "yy", not the 12345 that entry() filled in.
    EXPECT_EQ(got[1].text_length, 2u);
    EXPECT_EQ(got[1].compression, PNG_TEXT_DEFLATE);
    EXPECT_NE(got[1].key, two[1].key);
    expect_consistent(ctx, info);
}

TEST_F(InfoTest, TextEntriesAreNormalisedOrSkipped) {
    // Five entries go in and three are stored. The international one is dropped with a warning and
    // the one without a key silently; neither makes the call fail or stops the entries after it.
    png_text_entry entries[5] = {
        entry(0, "empty", ""),   // compressed but empty: stored plain
        entry(0, "none", nullptr),
        entry(1, "intl", "x"),   // international text is not supported
        entry(-1, nullptr, "orphan"),
        entry(-1, "ok", "fine"),
    };
    EXPECT_EQ(png_set_text_2(ctx, info, entries, 5), 0);
    EXPECT_EQ(cap.warnings, std::vector<std::string>{"iTXt chunk not supported."});
    ASSERT_EQ(info->text_count, 3);
    EXPECT_EQ(info->text[0].compression, PNG_TEXT_PLAIN);
    EXPECT_EQ(info->text[0].text_length, 0u);
    EXPECT_STREQ(info->text[0].text, "");
    // A null text is stored as an empty string, so readers of a stored entry with a key can use
    // the text without a null check. With nothing to compress it also becomes plain.
    EXPECT_EQ(info->text[1].compression, PNG_TEXT_PLAIN);
    EXPECT_STREQ(info->text[1].text, "");
    EXPECT_STREQ(info->text[2].key, "ok");
    // Nothing to add: nothing happens.
    EXPECT_EQ(png_set_text_2(ctx, info, entries, 0), 0);
    EXPECT_EQ(png_set_text_2(ctx, info, entries, -3), 0);
    EXPECT_EQ(info->text_count, 3);
    png_text_entry *got = nullptr;
    png_free_data(ctx, info, PNG_OWN_TEXT, -1);
    // Starts at 7 to show that the getter writes 0 for an empty list instead of leaving the
    // variable alone.
    int count = 7;
    EXPECT_EQ(png_get_text(ctx, info, &got, &count), 0u);
    EXPECT_EQ(count, 0);
}

TEST_F(InfoTest, TextFailureIsAnErrorOnlyForTheCheckedSetter) {
    png_text_entry one = entry(-1, "k", "v");
    fail_in(0);
    // The first allocation is the array itself, so after the failure there is neither an array nor
    // a capacity. png_set_text_2 reports this as 1, which png_set_text below turns into a fatal
    // error.
    EXPECT_EQ(png_set_text_2(ctx, info, &one, 1), 1);
    EXPECT_EQ(info->text, nullptr);
    EXPECT_EQ(info->text_capacity, 0);
    // Each call arms a single failure, so it has to be armed again for the second setter.
    fail_in(0);
    EXPECT_TRUE(raises(ctx, [&] { png_set_text(ctx, info, &one, 1); }));
    EXPECT_EQ(cap.errors, std::vector<std::string>{"Insufficient memory to store text"});
}

TEST(InfoFailures, TextKeepsWhatWasStoredWhenMemoryRunsOut) {
    // Two entries already stored (room for ten), then nine more that need a
    // larger array.
    auto prep = [](png_struct *ctx, png_info *info) {
        png_text_entry first[2] = {entry(-1, "old", "text"), entry(0, "older", "t")};
        png_set_text(ctx, info, first, 2);
    };
    // Eight plain entries and a compressed one with its own text. The last is checked at index 10
    // to prove that the whole batch arrived in order.
    std::vector<png_text_entry> more(8, entry(-1, "a", "1"));
    more.push_back(entry(0, "c", "333"));
    // The sweep does not pass on what the operation returns, so the result is kept out here for
    // the check to read.
    int result = -1;
    sweep_failures(prep, [&](png_struct *ctx, png_info *info) {
        result = png_set_text_2(ctx, info, more.data(), 9);
    }, [&](png_struct *, png_info *info, Capture &, bool raised, bool failed) {
        EXPECT_FALSE(raised);
        EXPECT_EQ(result, failed ? 1 : 0);
        // Running out of memory part way may leave some of the new entries stored, so just a lower
        // bound holds. The two old ones must be intact in each pass, even when enlarging the array
        // is what failed.
        ASSERT_GE(info->text_count, 2);
        EXPECT_STREQ(info->text[0].key, "old");
        EXPECT_STREQ(info->text[1].text, "t");
        if (!failed) {
            EXPECT_EQ(info->text_count, 11);
            EXPECT_EQ(info->text_capacity, 19);
            EXPECT_STREQ(info->text[10].text, "333");
        }
    });
}

// ---- iCCP -----------------------------------------------------------------

TEST_F(InfoTest, ProfileIsCopiedAndReplaced) {
    const unsigned char profile[5] = {1, 2, 3, 4, 5};
    png_set_iCCP(ctx, info, "first", 0, profile, 5);
    // The shorter profile replaces the first one. Its length must drop to 3, and TearDown would
    // notice if the first name or data had not been released.
    png_set_iCCP(ctx, info, "second", 0, profile, 3);
    char *name = nullptr;
    int compression = -1;
    unsigned char *data = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(png_get_iCCP(ctx, info, &name, &compression, &data, &length), PNG_VALID_iCCP);
    EXPECT_STREQ(name, "second");
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(data[2], 3);
    EXPECT_NE(data, profile);
    // The compression output is not optional: passing null gives 0 although a profile is stored.
    EXPECT_EQ(png_get_iCCP(ctx, info, &name, nullptr, &data, &length), 0u);

    // An empty profile is refused and the stored one stays.
    png_set_iCCP(ctx, info, "third", 0, profile, 0);
    // A length of 0 takes the same path as a failed allocation, hence the wording about memory.
    // The profile named "second" is not touched.
    EXPECT_EQ(cap.warnings, std::vector<std::string>{"Insufficient memory to process iCCP profile."});
    EXPECT_STREQ(info->iccp_name, "second");
    png_set_iCCP(ctx, info, nullptr, 0, profile, 5);
    png_set_iCCP(ctx, info, "x", 0, nullptr, 5);
    // Still the one warning from the empty profile: a missing name or missing data is ignored
    // without a message.
    EXPECT_EQ(cap.warnings.size(), 1u);
}

// The new name and data must both exist before the old pair is released. Whichever allocation
// fails, the record then still holds "old" as a valid profile, and the caller gets one warning and
// no error.
TEST(InfoFailures, ProfileFailureKeepsThePreviousProfile) {
    const unsigned char profile[4] = {9, 9, 9, 9};
    auto prep = [&](png_struct *ctx, png_info *info) {
        png_set_iCCP(ctx, info, "old", 0, profile, 4);
    };
    sweep_failures(prep, [&](png_struct *ctx, png_info *info) {
        png_set_iCCP(ctx, info, "new", 0, profile, 2);
    }, [](png_struct *, png_info *info, Capture &cap, bool raised, bool failed) {
        EXPECT_FALSE(raised);
        EXPECT_STREQ(info->iccp_name, failed ? "old" : "new");
        EXPECT_EQ(cap.warnings.size(), failed ? 1u : 0u);
        EXPECT_TRUE(info->valid & PNG_VALID_iCCP);
    });
}

// ---- pCAL -----------------------------------------------------------------

TEST_F(InfoTest, CalibrationIsCopiedAndASecondCallReplacesIt) {
    const char *params[3] = {"1.0", "2.5", "-3"};
    png_set_pCAL(ctx, info, "first", -1, 1, 1, 3, "m", params);
    const long live = alloc.live;
    png_set_pCAL(ctx, info, "second", 0, 100, 0, 2, "kg", params);
    // The first calibration holds six blocks: purpose, units, the parameter table and three
    // strings. The second has two strings and so five blocks, one fewer, provided the first set
    // was released completely.
    EXPECT_EQ(alloc.live, live - 1);  // one parameter fewer, nothing lost
    char *purpose, *units;
    int32_t x0, x1;
    int type, count;
    char **got;
    ASSERT_EQ(png_get_pCAL(ctx, info, &purpose, &x0, &x1, &type, &count, &units, &got),
              PNG_VALID_pCAL);
    EXPECT_STREQ(purpose, "second");
    EXPECT_EQ(x1, 100);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(units, "kg");
    EXPECT_STREQ(got[1], "2.5");
    // The table has one slot more than the count, and that slot is null to mark the end.
    EXPECT_EQ(got[2], nullptr);
    EXPECT_NE(got[0], params[0]);
    EXPECT_EQ(png_get_pCAL(ctx, info, &purpose, &x0, &x1, &type, nullptr, &units, &got), 0u);

    // No parameters at all is a valid (if odd) calibration.
    png_set_pCAL(ctx, info, "none", 0, 1, 0, 0, "", nullptr);
    // Even with no parameters a table is allocated; it holds just the closing null, so code that
    // walks to the null still works.
    EXPECT_EQ(info->pcal_param_count, 0);
    EXPECT_EQ(info->pcal_params[0], nullptr);
}

TEST_F(InfoTest, CalibrationCountMustFitItsField) {
    // 256 pointers are provided so that the calls with 255 and 256 are both backed by real
    // elements and the count alone decides. Accepted counts run from 0 to 255.
    std::vector<const char *> params(256, "1");
    for (int count : {256, -1}) {
        cap.warnings.clear();
        png_set_pCAL(ctx, info, "p", 0, 1, 0, count, "u", params.data());
        EXPECT_EQ(cap.warnings, std::vector<std::string>{"Invalid pCAL parameter count"});
        EXPECT_FALSE(info->valid & PNG_VALID_pCAL);
    }
    png_set_pCAL(ctx, info, "p", 0, 1, 0, 255, "u", params.data());
    EXPECT_EQ(info->pcal_param_count, 255);
}

TEST(InfoFailures, CalibrationFailureLeavesThePreviousOneWhole) {
    const char *old_params[2] = {"1", "2"};
    const char *params[3] = {"a", "b", "c"};
    auto prep = [&](png_struct *ctx, png_info *info) {
        png_set_pCAL(ctx, info, "old", 0, 1, 0, 2, "u", old_params);
    };
    // Listed in the order in which the setter allocates: purpose, units, the table, then one
    // string for each of the three parameters. Changing that order in the setter means changing it
    // here.
    const char *messages[] = {"Insufficient memory for pCAL purpose.",
                              "Insufficient memory for pCAL units.",
                              "Insufficient memory for pCAL params.",
                              "Insufficient memory for pCAL parameter.",
                              "Insufficient memory for pCAL parameter.",
                              "Insufficient memory for pCAL parameter."};
    // Repeats the sweep's own counter, which the check is not given, to select the message for the
    // allocation that failed.
    long n = 0;
    sweep_failures(prep, [&](png_struct *ctx, png_info *info) {
        png_set_pCAL(ctx, info, "new", 5, 6, 1, 3, "v", params);
    }, [&](png_struct *, png_info *info, Capture &cap, bool raised, bool failed) {
        EXPECT_FALSE(raised);
        if (failed) {
            // Stops the check before messages is read past its six elements, should the setter
            // ever allocate more.
            ASSERT_LT(n, 6);
            EXPECT_EQ(cap.warnings, std::vector<std::string>{messages[n]});
            // The new calibration has to be built completely before the old one is replaced;
            // otherwise a failure at the last string would leave a mixture of the two.
            EXPECT_STREQ(info->pcal_purpose, "old");
            EXPECT_EQ(info->pcal_param_count, 2);
            EXPECT_STREQ(info->pcal_params[1], "2");
        } else {
            EXPECT_STREQ(info->pcal_purpose, "new");
            EXPECT_STREQ(info->pcal_params[2], "c");
        }
        EXPECT_TRUE(info->valid & PNG_VALID_pCAL);
        ++n;
    });
    // Six passes fail at one allocation each, and the seventh completes. Another total means that
    // the number of allocations has changed.
    EXPECT_EQ(n, 7);
}

// ---- sPLT -----------------------------------------------------------------

TEST_F(InfoTest, SuggestedPalettesAccumulate) {
    png_suggested_color colors[2] = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}};
    png_suggested_palette a{const_cast<char *>("alpha"), 8, colors, 2};
    png_suggested_palette b{const_cast<char *>("beta"), 16, colors, 1};
    png_set_sPLT(ctx, info, &a, 1);
    png_set_sPLT(ctx, info, &b, 1);
    png_suggested_palette *got = nullptr;
    // The second call added to the list instead of replacing it, and the getter returns the number
    // of palettes.
    ASSERT_EQ(png_get_sPLT(ctx, info, &got), 2u);
    EXPECT_STREQ(got[0].name, "alpha");
    EXPECT_EQ(got[0].entries[1].frequency, 10);
    EXPECT_NE(got[0].entries, colors);
    EXPECT_EQ(got[1].depth, 16);
    EXPECT_EQ(got[1].entry_count, 1);
    EXPECT_TRUE(info->valid & PNG_VALID_sPLT);
    // Without an output pointer the getter still reports the count.
    EXPECT_EQ(png_get_sPLT(ctx, info, nullptr), 2u);
}

TEST_F(InfoTest, SuggestedPalettesRefuseNothingAndOversizedTables) {
    png_set_sPLT(ctx, info, nullptr, 0);
    // An empty request draws the same message as a lack of memory.
    EXPECT_EQ(cap.warnings, std::vector<std::string>{"No memory for sPLT palettes."});
    // A table whose size overflows 32 bits is refused before anything is
    // allocated.
    png_suggested_color colors[1] = {};
    // An entry has five fields, so even at one byte each the table would take 2147483647 * 5
    // bytes, well over 2^32. The caller's array has a single entry, so copying by this count would
    // also read far beyond it.
    png_suggested_palette huge{const_cast<char *>("h"), 8, colors, INT_MAX};
    cap.warnings.clear();
    const long calls = alloc.calls;
    png_set_sPLT(ctx, info, &huge, 1);
    EXPECT_EQ(cap.warnings, std::vector<std::string>{"No memory for sPLT palettes."});
    EXPECT_EQ(alloc.calls, calls);
    EXPECT_EQ(info->splt_palettes, nullptr);
}

TEST(InfoFailures, SuggestedPaletteFailuresLeaveAConsistentRecord) {
    png_suggested_color colors[3] = {};
    png_suggested_palette old{const_cast<char *>("old"), 8, colors, 3};
    // The second palette has no entries, so the sweep also covers a name stored without a table.
    png_suggested_palette more[2] = {{const_cast<char *>("x"), 8, colors, 2},
                                     {const_cast<char *>("y"), 16, colors, 0}};
    sweep_failures([&](png_struct *ctx, png_info *info) { png_set_sPLT(ctx, info, &old, 1); },
                   [&](png_struct *ctx, png_info *info) { png_set_sPLT(ctx, info, more, 2); },
                   [](png_struct *, png_info *info, Capture &cap, bool raised, bool failed) {
                       // The array is allocated with a warning; the copies
                       // inside it are fatal.
                       ASSERT_GE(info->splt_palette_count, 1u);
                       // The sweep has already run expect_consistent when this check is reached,
                       // so palettes copied halfway are covered there. What is left to prove is
                       // that the stored palette survived.
                       EXPECT_STREQ(info->splt_palettes[0].name, "old");
                       if (!failed) { EXPECT_EQ(info->splt_palette_count, 3u); }
                       // Allocating the larger array fails softly and the call returns, whereas a
                       // failure while copying a name or table raises. The two cases must not be
                       // confused, so each has its own message.
                       if (failed && !raised) {
                           EXPECT_EQ(cap.warnings,
                                     std::vector<std::string>{"No memory for sPLT palettes."});
                       }
                       if (raised) {
                           EXPECT_EQ(cap.errors, std::vector<std::string>{"Out of Memory!"});
                       }
                   });
}

// ---- unknown chunks -------------------------------------------------------

TEST_F(InfoTest, UnknownChunksAreCopiedWithTheirLocation) {
    unsigned char data[4] = {1, 2, 3, 4};
    png_unknown_record chunks[2] = {};
    std::memcpy(chunks[0].name, "prVt", 5);
    chunks[0].data = data;
    chunks[0].size = 4;
    std::memcpy(chunks[1].name, "emPt", 5);  // no data
    // The location of a chunk is taken from the context's mode when it is stored. The signature
    // bit is included to show that it is filtered out: the location below has just IHDR and PLTE.
    ctx->mode = PNG_MODE_IHDR | PNG_MODE_PLTE | PNG_MODE_SIGNATURE;
    png_set_unknown_chunks(ctx, info, chunks, 2);
    // Comes from the chunk without data: no allocation was made to fail here, yet it draws the
    // memory warning. It is still stored, with null data and size 0, so the count is 2.
    EXPECT_EQ(cap.warnings, std::vector<std::string>{"Out of memory processing unknown chunk."});
    png_unknown_record *got = nullptr;
    ASSERT_EQ(png_get_unknown_chunks(ctx, info, &got), 2u);
    EXPECT_STREQ(got[0].name, "prVt");
    EXPECT_EQ(got[0].size, 4u);
    EXPECT_EQ(got[0].data[3], 4);
    EXPECT_NE(got[0].data, data);
    EXPECT_EQ(got[0].location, PNG_MODE_IHDR | PNG_MODE_PLTE);
    EXPECT_STREQ(got[1].name, "emPt");
    EXPECT_EQ(got[1].data, nullptr);
    EXPECT_EQ(got[1].size, 0u);

    png_set_unknown_chunk_location(ctx, info, 1, PNG_MODE_AFTER_IDAT);
    // The list returned by the getter is the record's own array, so the change shows through the
    // pointer fetched earlier.
    EXPECT_EQ(got[1].location, PNG_MODE_AFTER_IDAT);
    png_set_unknown_chunk_location(ctx, info, 2, 0);  // index == count: nothing
    png_set_unknown_chunk_location(ctx, info, -1, 0);
    EXPECT_EQ(got[0].location, PNG_MODE_IHDR | PNG_MODE_PLTE);
    // Unknown chunks set no valid bit; their count is the sign that some are stored.
    EXPECT_FALSE(info->valid);
}

TEST(InfoFailures, UnknownChunkFailuresAreWarningsAndLeakNothing) {
    unsigned char data[2] = {5, 6};
    png_unknown_record old{};
    std::memcpy(old.name, "olDd", 5);
    old.data = data;
    old.size = 2;
    // Both chunks carry data, because an empty one would add a warning of its own and upset the
    // count in the pass without a failure.
    png_unknown_record more[2] = {old, old};
    std::memcpy(more[1].name, "neWw", 5);
    sweep_failures([&](png_struct *ctx, png_info *info) { png_set_unknown_chunks(ctx, info, &old, 1); },
                   [&](png_struct *ctx, png_info *info) { png_set_unknown_chunks(ctx, info, more, 2); },
                   [](png_struct *, png_info *info, Capture &cap, bool raised, bool failed) {
                       EXPECT_FALSE(raised);
                       EXPECT_EQ(cap.warnings.size(), failed ? 1u : 0u);
                       // A failed array leaves the old count of 1, while a failed data copy may
                       // leave new slots behind. The first chunk must keep its two bytes in both
                       // cases.
                       ASSERT_GE(info->unknown_chunk_count, 1u);
                       EXPECT_EQ(info->unknown_chunks[0].size, 2u);
                   });
}

// ---- rows -----------------------------------------------------------------

TEST_F(InfoTest, ApplicationRowsStayTheApplications) {
    unsigned char r0[4], r1[4];
    unsigned char *rows[2] = {r0, r1};
    png_set_IHDR(ctx, info, 4, 2, 8, 0, 0, 0, 0);
    // The table is stored as it is, not copied, so the getter returns the same pointer. The caller
    // has to keep the rows alive while the record uses them.
    png_set_rows(ctx, info, rows);
    EXPECT_EQ(png_get_rows(ctx, info), rows);
    EXPECT_TRUE(info->valid & PNG_VALID_IDAT);
    png_set_rows(ctx, info, nullptr);
    EXPECT_FALSE(info->valid & PNG_VALID_IDAT);

    // Rows the library allocated are released when replaced, and the
    // application's table that replaces them is never claimed.
    auto **own = static_cast<unsigned char **>(png_malloc(ctx, 2 * sizeof(unsigned char *)));
    own[0] = static_cast<unsigned char *>(png_malloc(ctx, 4));
    own[1] = static_cast<unsigned char *>(png_malloc(ctx, 4));
    info->rows = own;
    // The table was assigned directly, so ownership has to be declared for the next png_set_rows
    // to release it.
    png_data_freer(ctx, info, PNG_FREER_LIBRARY, PNG_OWN_ROWS);
    const long live = alloc.live;
    png_set_rows(ctx, info, rows);
    // Two rows and the table that held them.
    EXPECT_EQ(alloc.live, live - 3);
    // If the bit stayed set, destroying the record would try to free r0, r1 and the table, which
    // live on the stack.
    EXPECT_FALSE(info->owned_data & PNG_OWN_ROWS);
    EXPECT_TRUE(info->valid & PNG_VALID_IDAT);
    // TearDown's destroy must leave the caller's stack rows alone.
}

}  // namespace
}  // namespace lumora_test
