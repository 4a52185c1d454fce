// Information record lifecycle and the per-kind release of owned data.
#include "tests/info/info_fixture.h"

#include <cstdlib>

namespace lumora_test {
namespace {

// Follows an information record from creation to destruction and checks who releases what it
// holds. Bits in owned_data mark the kinds the library must free: png_data_freer changes them, and
// png_free_data releases the marked kinds, either one item by index or a whole kind with -1.
// Blocks that the context also points at must be unlinked there at the same time. Most tests count
// live allocations, and the fixture's TearDown requires the count to end at zero.
png_text_entry plain(const char *key, const char *text) {
    png_text_entry e{};
    e.compression = PNG_TEXT_PLAIN;
    e.key = const_cast<char *>(key);
    e.text = const_cast<char *>(text);
    return e;
}

TEST(InfoCreate, NullContextAndFailedAllocationGiveNull) {
    EXPECT_EQ(png_create_info_struct(nullptr), nullptr);
    Capture cap;
    AllocCounter alloc;
    png_struct *ctx = new_context(&cap, &alloc);
    // Makes the very next allocation fail. Creation reports that by its null result alone, with
    // neither a warning nor an error, so callers have to test the pointer.
    alloc.fail_at = alloc.calls;
    EXPECT_EQ(png_create_info_struct(ctx), nullptr);
    EXPECT_TRUE(cap.warnings.empty());
    EXPECT_TRUE(cap.errors.empty());
    alloc.fail_at = -1;
    free_context(ctx);
    EXPECT_EQ(alloc.live, 0);
}

TEST_F(InfoTest, CreatedRecordIsZeroAndDestroyClearsPointer) {
    const png_info zero{};
    EXPECT_EQ(std::memcmp(info, &zero, sizeof zero), 0);
    png_info *other = png_create_info_struct(ctx);
    png_destroy_info_struct(ctx, &other);
    EXPECT_EQ(other, nullptr);
    // NULL arguments are ignored.
    png_destroy_info_struct(nullptr, &info);
    // The call with a null context must leave the fixture's record alone, because TearDown still
    // has to destroy it.
    EXPECT_NE(info, nullptr);
    png_destroy_info_struct(ctx, nullptr);
    // The pointer was cleared by the first destroy, which makes a second one on the same variable
    // harmless.
    png_destroy_info_struct(ctx, &other);
    png_info_destroy(nullptr, info);
    png_info_destroy(ctx, nullptr);
}

TEST(InfoInit, SizeCheckReplacesSmallRecordAndClearsFullOne) {
    // A block too small for a record is replaced by a new, zeroed one.
    void *small = std::malloc(100);
    // The 0xAB fill makes a byte that was not cleared visible in the comparison with a zeroed
    // record.
    std::memset(small, 0xAB, 100);
    png_info *p = static_cast<png_info *>(small);
    // The size argument is what the caller believes a record to be. At 100 it is less than the
    // real size, so the block is exchanged and p comes back changed; that is why its address is
    // passed. The old pointer must not be used or freed after this.
    png_info_init_3(&p, 100);
    ASSERT_NE(p, nullptr);
    const png_info zero{};
    EXPECT_EQ(std::memcmp(p, &zero, sizeof zero), 0);
    png_destroy_struct(p);

    // A full-size block is cleared where it is.
    png_info *full = static_cast<png_info *>(std::malloc(sizeof(png_info)));
    std::memset(full, 0xAB, sizeof(png_info));
    png_info *q = full;
    png_info_init_3(&q, sizeof(png_info));
    EXPECT_EQ(q, full);
    EXPECT_EQ(std::memcmp(q, &zero, sizeof zero), 0);

    // The compatibility entry never releases the caller's record.
    std::memset(full, 0xAB, sizeof(png_info));
    // This entry receives the record by value and could not hand back a new address. It has to
    // clear in place, and the std::free below relies on the block still being the same one.
    png_info_init(full);
    EXPECT_EQ(std::memcmp(full, &zero, sizeof zero), 0);
    std::free(full);

    png_info_init_3(nullptr, 0);
    png_info_init(nullptr);
}

// LIBRARY adds the given bits and USER removes them: PLTE and HIST, less HIST, leaves PLTE. The
// value 3 is neither, so it draws a warning and the mask stays as it was.
TEST_F(InfoTest, DataFreerSetsClearsOrWarns) {
    png_data_freer(ctx, info, PNG_FREER_LIBRARY, PNG_OWN_PLTE | PNG_OWN_HIST);
    EXPECT_EQ(info->owned_data, PNG_OWN_PLTE | PNG_OWN_HIST);
    png_data_freer(ctx, info, PNG_FREER_USER, PNG_OWN_HIST);
    EXPECT_EQ(info->owned_data, PNG_OWN_PLTE);
    png_data_freer(ctx, info, 3, PNG_OWN_ALL);
    EXPECT_EQ(info->owned_data, PNG_OWN_PLTE);
    ASSERT_EQ(cap.warnings.size(), 1u);
    EXPECT_EQ(cap.warnings[0], "Unknown freer parameter in png_data_freer.");
    png_data_freer(ctx, info, PNG_FREER_USER, PNG_OWN_ALL);
}

TEST_F(InfoTest, FreeingOneTextEntryKeepsTheOthersAndTheKind) {
    png_text_entry entries[5] = {plain("a", "1"), plain("b", "2"), plain("c", "3"),
                                 plain("d", "4"), plain("e", "5")};
    png_set_text(ctx, info, entries, 5);
    const long live = alloc.live;
    // Key and text share one allocation, so freeing the entry lowers the live count by one and
    // both pointers must be cleared. The count stays 5, which keeps the indexes of the later
    // entries valid.
    png_free_data(ctx, info, PNG_OWN_TEXT, 2);
    EXPECT_EQ(alloc.live, live - 1);
    EXPECT_EQ(info->text_count, 5);
    EXPECT_EQ(info->text[2].key, nullptr);
    EXPECT_EQ(info->text[2].text, nullptr);  // no pointer into the freed block
    EXPECT_STREQ(info->text[3].text, "4");
    EXPECT_TRUE(info->owned_data & PNG_OWN_TEXT);
    // Indexes outside the list touch nothing.
    png_free_data(ctx, info, PNG_OWN_TEXT, 5);
    // Only -1 means the whole kind; another negative index such as -2 is out of range and ignored.
    png_free_data(ctx, info, PNG_OWN_TEXT, -2);
    EXPECT_EQ(alloc.live, live - 1);

    // Releasing the whole kind also frees the array, zeroes count and capacity, and drops the
    // ownership bit, so a later store cannot write into the old array.
    png_free_data(ctx, info, PNG_OWN_TEXT, -1);
    EXPECT_EQ(info->text, nullptr);
    EXPECT_EQ(info->text_count, 0);
    EXPECT_EQ(info->text_capacity, 0);
    EXPECT_FALSE(info->owned_data & PNG_OWN_TEXT);

    // Storing text again starts a new array.
    png_set_text(ctx, info, entries, 1);
    EXPECT_EQ(info->text_count, 1);
    // One entry plus eight spare ones, the same as for a first store.
    EXPECT_EQ(info->text_capacity, 9);
    EXPECT_TRUE(info->owned_data & PNG_OWN_TEXT);
}

TEST_F(InfoTest, FreeingOneUnknownChunkOrPaletteClearsItsSize) {
    unsigned char data[3] = {1, 2, 3};
    png_unknown_record chunk{};
    // Five bytes copy the four-letter name together with its terminator.
    std::memcpy(chunk.name, "abCd", 5);
    chunk.data = data;
    chunk.size = 3;
    png_set_unknown_chunks(ctx, info, &chunk, 1);
    // The slot stays in the list with its data gone. Its size has to go to 0 too, because readers
    // would otherwise trust a length with no bytes behind it.
    png_free_data(ctx, info, PNG_OWN_UNKNOWN, 0);
    EXPECT_EQ(info->unknown_chunk_count, 1u);
    EXPECT_EQ(info->unknown_chunks[0].data, nullptr);
    EXPECT_EQ(info->unknown_chunks[0].size, 0u);

    png_suggested_color colors[2] = {};
    png_suggested_palette pal{const_cast<char *>("p"), 8, colors, 2};
    png_set_sPLT(ctx, info, &pal, 1);
    png_free_data(ctx, info, PNG_OWN_SPLT, 0);
    EXPECT_EQ(info->splt_palette_count, 1u);
    EXPECT_EQ(info->splt_palettes[0].name, nullptr);
    EXPECT_EQ(info->splt_palettes[0].entries, nullptr);
    EXPECT_EQ(info->splt_palettes[0].entry_count, 0);
    // Freeing by index leaves the kind valid even when its one palette is now empty.
    EXPECT_TRUE(info->valid & PNG_VALID_sPLT);
    expect_consistent(ctx, info);
}

TEST_F(InfoTest, KindsWithoutDataStillLoseTheirValidBit) {
    // The bits are set by hand with no data behind them, so the release has to cope with null
    // arrays and still clear the flags. Rows are paired with the IDAT bit.
    info->valid = PNG_VALID_sPLT | PNG_VALID_IDAT | PNG_VALID_sCAL;
    png_data_freer(ctx, info, PNG_FREER_LIBRARY, PNG_OWN_SPLT | PNG_OWN_ROWS | PNG_OWN_SCAL);
    png_free_data(ctx, info, PNG_OWN_SPLT | PNG_OWN_ROWS | PNG_OWN_SCAL, -1);
    EXPECT_EQ(info->valid, 0u);
    EXPECT_EQ(info->owned_data, 0u);
}

TEST_F(InfoTest, ApplicationOwnedDataIsNeverFreed) {
    png_palette_color pal[2] = {{1, 2, 3}, {4, 5, 6}};
    info->color_type = PNG_COLOR_TYPE_PALETTE;
    png_set_PLTE(ctx, info, pal, 2);
    png_palette_color *block = info->palette;
    // Hands the block to the application. From here both the release of all kinds and the
    // destruction of the record must pass it by.
    png_data_freer(ctx, info, PNG_FREER_USER, PNG_OWN_PLTE);
    png_free_data(ctx, info, PNG_OWN_ALL, -1);
    EXPECT_EQ(info->palette, block);
    png_destroy_info_struct(ctx, &info);
    EXPECT_EQ(block[1].green, 5);  // still the application's
    // The application now has to release the block itself, or TearDown would count it as left
    // allocated. The record pointer is already null, so the destroy there does nothing.
    png_free(ctx, block);
}

TEST_F(InfoTest, FreeingSharedBlocksUnlinksTheContext) {
    png_palette_color pal[2] = {{1, 2, 3}, {4, 5, 6}};
    unsigned char alpha[2] = {0, 255};
    uint16_t hist[2] = {7, 8};
    info->color_type = PNG_COLOR_TYPE_PALETTE;
    png_set_PLTE(ctx, info, pal, 2);
    png_set_tRNS(ctx, info, alpha, 2, nullptr);
    png_set_hIST(ctx, info, hist);
    EXPECT_EQ(ctx->palette, info->palette);
    EXPECT_EQ(ctx->trans_alpha, info->trans_alpha);
    EXPECT_EQ(ctx->histogram, info->histogram);
    // The context holds plain pointers to these three blocks and owns none of them. Left set, they
    // would dangle as soon as the record's memory is gone.
    png_free_data(ctx, info, PNG_OWN_PLTE | PNG_OWN_TRNS | PNG_OWN_HIST, -1);
    EXPECT_EQ(ctx->palette, nullptr);
    EXPECT_EQ(ctx->palette_entries, 0);
    EXPECT_EQ(ctx->trans_alpha, nullptr);
    EXPECT_EQ(ctx->histogram, nullptr);
    EXPECT_EQ(info->valid & (PNG_VALID_PLTE | PNG_VALID_tRNS | PNG_VALID_hIST), 0u);
}

TEST_F(InfoTest, DestroyingARecordDropsTheKeepList) {
    const unsigned char list[5] = {'a', 'b', 'C', 'd', 0};
    png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_ALWAYS, list, 1);
    ASSERT_NE(ctx->keep_list, nullptr);
    png_info *other = png_create_info_struct(ctx);
    // The list belongs to the context, but destroying a record takes it along, even a record that
    // never held a chunk. Code that needs the list afterwards has to set it again.
    png_destroy_info_struct(ctx, &other);
    EXPECT_EQ(ctx->keep_list, nullptr);
    EXPECT_EQ(ctx->keep_list_count, 0);
    EXPECT_FALSE(ctx->owned_data & PNG_OWN_LIST);
}

TEST_F(InfoTest, DestroyReleasesEveryKind) {
    // The order matters: the palette must be in place before the histogram, which takes its length
    // from the palette count. The height of 2 matches the two rows built further down.
    png_set_IHDR(ctx, info, 2, 2, 8, PNG_COLOR_TYPE_PALETTE, 0, 0, 0);
    png_palette_color pal[1] = {{1, 2, 3}};
    png_set_PLTE(ctx, info, pal, 1);
    unsigned char alpha[1] = {9};
    png_set_tRNS(ctx, info, alpha, 1, nullptr);
    uint16_t hist[1] = {1};
    png_set_hIST(ctx, info, hist);
    const unsigned char profile[4] = {1, 2, 3, 4};
    png_set_iCCP(ctx, info, "icc", 0, profile, 4);
    const char *params[2] = {"1", "2"};
    png_set_pCAL(ctx, info, "purpose", 0, 10, 0, 2, "units", params);
    png_text_entry t = plain("k", "v");
    png_set_text(ctx, info, &t, 1);
    png_suggested_color colors[1] = {};
    png_suggested_palette sp{const_cast<char *>("s"), 8, colors, 1};
    png_set_sPLT(ctx, info, &sp, 1);
    unsigned char data[1] = {0};
    png_unknown_record chunk{};
    std::memcpy(chunk.name, "prVt", 5);
    chunk.data = data;
    chunk.size = 1;
    png_set_unknown_chunks(ctx, info, &chunk, 1);
    png_set_sCAL(ctx, info, 1, 1.0, 2.0);
    // Rows the library owns.
    auto **rows = static_cast<unsigned char **>(png_malloc(ctx, 2 * sizeof(unsigned char *)));
    rows[0] = static_cast<unsigned char *>(png_malloc(ctx, 2));
    rows[1] = static_cast<unsigned char *>(png_malloc(ctx, 2));
    info->rows = rows;
    // Assigning info->rows claims nothing. Without this call the table and its two rows would not
    // be released with the record.
    png_data_freer(ctx, info, PNG_FREER_LIBRARY, PNG_OWN_ROWS);
    const unsigned char list[5] = {'p', 'r', 'V', 't', 0};
    png_set_keep_unknown_chunks(ctx, PNG_CHUNK_KEEP_ALWAYS, list, 1);
    // A warning here would mean that a setter had refused its data, and the release of that kind
    // would go untested.
    EXPECT_TRUE(cap.warnings.empty());
    expect_consistent(ctx, info);
    // TearDown destroys the record and checks that nothing is left.
}

}  // namespace
}  // namespace lumora_test
