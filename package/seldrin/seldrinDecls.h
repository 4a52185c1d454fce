/*
 * Export table of the "seldrin" package: the zlib functions a Tcl extension
 * reaches through the table that seldrin hands to Tcl_PkgProvideEx.
 *
 * The record follows Tcl's stub-table shape: the stub magic, a hooks pointer
 * (always NULL here), then one function pointer per slot.  Slot n therefore
 * sits at byte offset 2 * sizeof(void *) + n * sizeof(void *): 16 + 8n on
 * 64-bit systems, 8 + 4n on 32-bit ones.
 *
 * Slot order (the numbers are fixed; clients index by them):
 *    0 zlibVersion        1 zError             2 crc32          3 adler32
 *    4..9 empty (NULL)
 *   10 deflateInit_      11 deflateInit2_     12 deflate       13 deflateEnd
 *   14 deflateSetDictionary                   15 deflateCopy   16 deflateReset
 *   17 deflateParams     18 compress          19 compress2
 *   20 inflateInit_      21 inflateInit2_     22 inflate       23 inflateEnd
 *   24 inflateSetDictionary                   25 inflateSync   26 inflateReset
 *   27 uncompress
 */
#ifndef LUMORA_SELDRIN_DECLS_H
#define LUMORA_SELDRIN_DECLS_H

#include <zlib.h>

#define SELDRIN_STUB_SLOTS 28

typedef void (*SeldrinEmptySlot)(void);

typedef struct SeldrinStubs {
    int magic;
    const struct SeldrinStubHooks *hooks;
    const char *(*zlibVersionPtr)(void);                                     /*  0 */
    const char *(*zErrorPtr)(int err);                                       /*  1 */
    uLong (*crc32Ptr)(uLong crc, const Bytef *buf, uInt len);                /*  2 */
    uLong (*adler32Ptr)(uLong adler, const Bytef *buf, uInt len);            /*  3 */
    SeldrinEmptySlot reserved4;                                              /*  4 */
    SeldrinEmptySlot reserved5;                                              /*  5 */
    SeldrinEmptySlot reserved6;                                              /*  6 */
    SeldrinEmptySlot reserved7;                                              /*  7 */
    SeldrinEmptySlot reserved8;                                              /*  8 */
    SeldrinEmptySlot reserved9;                                              /*  9 */
    int (*deflateInit_Ptr)(z_streamp strm, int level, const char *version,
                           int stream_size);                                 /* 10 */
    int (*deflateInit2_Ptr)(z_streamp strm, int level, int method, int window_bits,
                            int mem_level, int strategy, const char *version,
                            int stream_size);                                /* 11 */
    int (*deflatePtr)(z_streamp strm, int flush);                            /* 12 */
    int (*deflateEndPtr)(z_streamp strm);                                    /* 13 */
    int (*deflateSetDictionaryPtr)(z_streamp strm, const Bytef *dictionary,
                                   uInt length);                             /* 14 */
    int (*deflateCopyPtr)(z_streamp dest, z_streamp source);                 /* 15 */
    int (*deflateResetPtr)(z_streamp strm);                                  /* 16 */
    int (*deflateParamsPtr)(z_streamp strm, int level, int strategy);        /* 17 */
    int (*compressPtr)(Bytef *dest, uLongf *dest_len, const Bytef *source,
                       uLong source_len);                                    /* 18 */
    int (*compress2Ptr)(Bytef *dest, uLongf *dest_len, const Bytef *source,
                        uLong source_len, int level);                        /* 19 */
    int (*inflateInit_Ptr)(z_streamp strm, const char *version,
                           int stream_size);                                 /* 20 */
    int (*inflateInit2_Ptr)(z_streamp strm, int window_bits, const char *version,
                            int stream_size);                                /* 21 */
    int (*inflatePtr)(z_streamp strm, int flush);                            /* 22 */
    int (*inflateEndPtr)(z_streamp strm);                                    /* 23 */
    int (*inflateSetDictionaryPtr)(z_streamp strm, const Bytef *dictionary,
                                   uInt length);                             /* 24 */
    int (*inflateSyncPtr)(z_streamp strm);                                   /* 25 */
    int (*inflateResetPtr)(z_streamp strm);                                  /* 26 */
    int (*uncompressPtr)(Bytef *dest, uLongf *dest_len, const Bytef *source,
                         uLong source_len);                                  /* 27 */
} SeldrinStubs;

#ifdef __cplusplus
#include <cstddef>
/* Every slot is one pointer wide and the slots follow magic and hooks
 * without padding, so slot numbers map to fixed offsets. */
#define SELDRIN_SLOT_OFFSET(n) (2 * sizeof(void *) + (n) * sizeof(void *))
static_assert(offsetof(SeldrinStubs, zlibVersionPtr) == SELDRIN_SLOT_OFFSET(0), "slot 0");
static_assert(offsetof(SeldrinStubs, crc32Ptr) == SELDRIN_SLOT_OFFSET(2), "slot 2");
static_assert(offsetof(SeldrinStubs, deflateInit2_Ptr) == SELDRIN_SLOT_OFFSET(11), "slot 11");
static_assert(offsetof(SeldrinStubs, deflatePtr) == SELDRIN_SLOT_OFFSET(12), "slot 12");
static_assert(offsetof(SeldrinStubs, deflateEndPtr) == SELDRIN_SLOT_OFFSET(13), "slot 13");
static_assert(offsetof(SeldrinStubs, deflateResetPtr) == SELDRIN_SLOT_OFFSET(16), "slot 16");
static_assert(offsetof(SeldrinStubs, inflateInit_Ptr) == SELDRIN_SLOT_OFFSET(20), "slot 20");
static_assert(offsetof(SeldrinStubs, inflatePtr) == SELDRIN_SLOT_OFFSET(22), "slot 22");
static_assert(offsetof(SeldrinStubs, inflateEndPtr) == SELDRIN_SLOT_OFFSET(23), "slot 23");
static_assert(offsetof(SeldrinStubs, inflateResetPtr) == SELDRIN_SLOT_OFFSET(26), "slot 26");
static_assert(sizeof(SeldrinStubs) == SELDRIN_SLOT_OFFSET(SELDRIN_STUB_SLOTS), "no tail padding");
#endif

#endif
