/*
 * lumora - decoding and encoding a whole PNG image in one call.
 *
 * A layer over the png_* interface (lumora/png.h) that keeps the codec's
 * recovery points, contexts and transformation requests inside the library:
 * every function returns a status, no non-local jump ever reaches the
 * caller, and nothing here holds process-wide state, so any function may be
 * called from any thread as long as no two threads share an image, a
 * source or an error record.  Compiles as C99 and as C++.
 *
 * Memory: everything a function returns (images, PNG bytes, metadata) is
 * allocated with the caller's allocator when one is given (else malloc)
 * and released with the matching lumora_*_free call.  On every failure the
 * library has already released what it allocated.
 */
#ifndef LUMORA_IMAGE_H
#define LUMORA_IMAGE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#if defined(__GNUC__)
#define LUMORA_API __attribute__((visibility("default")))
#else
#define LUMORA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status and errors ------------------------------------------------- */

typedef enum lumora_status {
    LUMORA_OK = 0,
    LUMORA_INVALID_ARGUMENT, /* a null pointer, a bad option, a buffer too small */
    LUMORA_NOT_PNG,          /* the input does not start with the PNG signature */
    LUMORA_CORRUPT,          /* the datastream breaks the format's rules */
    LUMORA_TRUNCATED,        /* the input ends before the datastream does */
    LUMORA_LIMIT,            /* the image is larger than the limits allow */
    LUMORA_NO_MEMORY,        /* the allocator returned nothing */
    LUMORA_IO,               /* reading or writing a file or callback failed */
    LUMORA_UNSUPPORTED       /* a valid datastream the codec cannot decode */
} lumora_status;

/* A warning seen during a call; the texts are the codec's own. */
typedef void (*lumora_warning_fn)(void *user, const char *message);

/* Filled by every call that takes one (it may be NULL).  The texts are
 * copies held in the record itself (truncated to fit). */
typedef struct lumora_error {
    lumora_status status;
    char message[256];       /* what failed, "" after success */
    unsigned warning_count;
    char first_warning[256];
    char last_warning[256];
    lumora_warning_fn on_warning; /* set by the caller: also called per warning */
    void *warning_user;
} lumora_error;

/* The status's name, e.g. "CORRUPT" (a static string). */
LUMORA_API const char *lumora_status_name(lumora_status status);

/* ---- Memory ------------------------------------------------------------ */

/* alloc returns NULL on failure; free accepts NULL. */
typedef struct lumora_allocator {
    void *(*alloc)(void *user, size_t size);
    void (*free)(void *user, void *ptr);
    void *user;
} lumora_allocator;

/* ---- Pixel formats ----------------------------------------------------- */

typedef enum lumora_format {
    LUMORA_FORMAT_NATIVE = 0, /* the file's layout: its colour type and depth,
                                 palette indices for palette images; samples
                                 below 8 bits packed unless `unpack` is set;
                                 16-bit samples big-endian as in the file */
    LUMORA_FORMAT_GRAY8,
    LUMORA_FORMAT_GA8,
    LUMORA_FORMAT_RGB8,
    LUMORA_FORMAT_RGBA8,
    LUMORA_FORMAT_BGR8,
    LUMORA_FORMAT_BGRA8,
    LUMORA_FORMAT_ARGB8,
    LUMORA_FORMAT_GRAY16,     /* 16-bit formats: samples in host byte order */
    LUMORA_FORMAT_GA16,
    LUMORA_FORMAT_RGB16,
    LUMORA_FORMAT_RGBA16,
    LUMORA_FORMAT_RGBA8_PREMULTIPLIED,
    LUMORA_FORMAT_COUNT,
    /* Makes every int a value of the type, so a bad value passed in is
     * refused (INVALID_ARGUMENT) rather than undefined. */
    LUMORA_FORMAT_MAX_ENUM = 0x7fffffff,
    LUMORA_FORMAT_MIN_ENUM = -0x7fffffff - 1
} lumora_format;

/* Colour types (the file's IHDR values). */
#define LUMORA_COLOR_GRAY 0
#define LUMORA_COLOR_RGB 2
#define LUMORA_COLOR_PALETTE 3
#define LUMORA_COLOR_GRAY_ALPHA 4
#define LUMORA_COLOR_RGBA 6

/* The format's name ("rgba8", "native", ...) and the reverse (-1 unknown). */
LUMORA_API const char *lumora_format_name(lumora_format format);
LUMORA_API int lumora_format_from_name(const char *name);

/* ---- Sources ----------------------------------------------------------- */

/* Reads up to `size` bytes; returns the count read, 0 at the end of the
 * input, (size_t)-1 on a read failure. */
typedef size_t (*lumora_read_fn)(void *user, void *buffer, size_t size);

typedef enum lumora_source_kind {
    LUMORA_SOURCE_MEMORY = 1,
    LUMORA_SOURCE_FILE,       /* a FILE * that stays the caller's */
    LUMORA_SOURCE_PATH,
    LUMORA_SOURCE_CALLBACK,
    LUMORA_SOURCE_MAX_ENUM = 0x7fffffff,
    LUMORA_SOURCE_MIN_ENUM = -0x7fffffff - 1
} lumora_source_kind;

typedef struct lumora_source {
    lumora_source_kind kind;
    const void *data;
    size_t size;
    FILE *file;
    const char *path;
    lumora_read_fn read;
    void *user;
} lumora_source;

LUMORA_API lumora_source lumora_source_memory(const void *data, size_t size);
LUMORA_API lumora_source lumora_source_file(FILE *file);
LUMORA_API lumora_source lumora_source_path(const char *path);
LUMORA_API lumora_source lumora_source_callback(lumora_read_fn read, void *user);

/* ---- Metadata ---------------------------------------------------------- */

typedef struct lumora_color16 {
    uint8_t index;  /* palette images */
    uint16_t red, green, blue, gray;
} lumora_color16;

typedef struct lumora_rgb8 {
    uint8_t red, green, blue;
} lumora_rgb8;

typedef enum lumora_text_kind {
    LUMORA_TEXT_TEXT = 0, /* tEXt: Latin-1 */
    LUMORA_TEXT_ZTXT,     /* zTXt: Latin-1, compressed */
    LUMORA_TEXT_ITXT      /* iTXt: UTF-8, with language tag and translated key */
} lumora_text_kind;

typedef struct lumora_text {
    lumora_text_kind kind;
    char *key;
    char *text;           /* NUL-terminated; text_length bytes before the NUL */
    size_t text_length;
    char *language;       /* iTXt: "" when absent; else NULL */
    char *translated_key; /* iTXt: "" when absent; else NULL */
    int compressed;       /* iTXt: stored compressed (on encoding: compress it) */
    int after_image;      /* found (or to be written) after the image data */
} lumora_text;

/* Where an unknown chunk lies (the codec's mode bits). */
#define LUMORA_CHUNK_BEFORE_PLTE 0x01
#define LUMORA_CHUNK_BEFORE_IDAT 0x02
#define LUMORA_CHUNK_AFTER_IDAT 0x08

typedef struct lumora_chunk {
    char name[5];
    unsigned char *data;
    size_t size;
    int location;         /* LUMORA_CHUNK_* */
} lumora_chunk;

typedef struct lumora_time {
    uint16_t year;
    uint8_t month, day, hour, minute, second;
} lumora_time;

/* One entry of a suggested palette (sPLT): samples at the palette's depth
 * (8 or 16 bits) and the entry's relative frequency. */
typedef struct lumora_palette_entry {
    uint16_t red, green, blue, alpha, frequency;
} lumora_palette_entry;

typedef struct lumora_suggested_palette {
    char *name;
    int depth;                    /* 8 or 16 */
    lumora_palette_entry *entries;
    size_t entry_count;
} lumora_suggested_palette;

/* Coded colour points (cICP): ITU-T H.273 colour primaries and transfer
 * function, matrix coefficients (always 0 in PNG: RGB) and the full-range
 * flag (1 full range, 0 narrow range). */
typedef struct lumora_cicp {
    uint8_t primaries, transfer, matrix, full_range;
} lumora_cicp;

#define LUMORA_TRANSFER_PQ 16  /* SMPTE ST 2084 */
#define LUMORA_TRANSFER_HLG 18 /* ARIB STD-B67 */

/* The mastering display's colour volume (mDCV): chromaticities as x, y
 * numbers (0 .. 1.3107, steps of 0.00002), luminances in cd/m2 (steps of
 * 0.0001). */
typedef struct lumora_mdcv {
    double red_x, red_y, green_x, green_y, blue_x, blue_y, white_x, white_y;
    double max_luminance, min_luminance;
} lumora_mdcv;

/* Content light levels (cLLI) in cd/m2; 0 means unknown. */
typedef struct lumora_clli {
    double max_cll, max_fall;
} lumora_clli;

/* Which chunk governs the colour of the image, by the precedence cICP,
 * iCCP, sRGB, then gAMA and cHRM.  A cICP counts when both its primaries
 * and its transfer function are code points H.273 defines (not reserved
 * or "unspecified"); otherwise the next chunk governs. */
typedef enum lumora_color_source {
    LUMORA_COLOR_UNTAGGED = 0,
    LUMORA_COLOR_CICP,
    LUMORA_COLOR_ICC,
    LUMORA_COLOR_SRGB,
    LUMORA_COLOR_GAMMA /* gAMA and/or cHRM */
} lumora_color_source;

/* "cICP", "iCCP", "sRGB", "gAMA/cHRM" or "none" (static strings). */
LUMORA_API const char *lumora_color_source_name(lumora_color_source source);
/* The H.273 names of a code point ("BT.2020", "PQ (SMPTE ST 2084)"), or
 * "reserved" (static strings). */
LUMORA_API const char *lumora_cicp_primaries_name(int primaries);
LUMORA_API const char *lumora_cicp_transfer_name(int transfer);
/* The usual name of the pair of primaries and transfer function ("BT.2100
 * PQ", "BT.2100 HLG", "Display P3", "sRGB", "BT.709", ...), or NULL. */
LUMORA_API const char *lumora_cicp_name(const lumora_cicp *cicp);
/* The orientation (1..8) in the first image directory of Exif data, or 0
 * when there is none or the data does not hold a readable one. */
LUMORA_API int lumora_exif_orientation(const unsigned char *exif, size_t size);

/* Ancillary data of a file.  Fixed-point values are the chunks' own
 * numbers (times 100000). */
typedef struct lumora_metadata {
    int has_gamma;
    int32_t gamma;               /* e.g. 45455 */
    int has_chromaticities;
    int32_t chromaticities[8];   /* white x, y, red x, y, green x, y, blue x, y */
    int has_srgb;
    int srgb_intent;
    int has_icc;
    char *icc_name;
    unsigned char *icc_profile;
    size_t icc_size;
    lumora_text *text;
    size_t text_count;
    int has_time;
    lumora_time time;
    int has_physical;
    uint32_t physical_x, physical_y;
    int physical_unit;           /* 0 unknown, 1 metre */
    int has_offsets;
    int32_t offset_x, offset_y;
    int offset_unit;             /* 0 pixels, 1 micrometres */
    int has_significant_bits;
    uint8_t sbit_red, sbit_green, sbit_blue, sbit_gray, sbit_alpha;
    int has_background;
    lumora_color16 background;   /* in the file's sample values */
    lumora_rgb8 *palette;        /* palette_count entries or NULL */
    size_t palette_count;
    uint8_t *palette_alpha;      /* palette_alpha_count entries (tRNS) or NULL */
    size_t palette_alpha_count;
    int has_transparent_color;   /* tRNS of gray and RGB images */
    lumora_color16 transparent_color;
    lumora_chunk *unknown;
    size_t unknown_count;
    uint16_t *histogram;         /* hIST: one frequency per palette entry, or NULL */
    size_t histogram_count;
    lumora_suggested_palette *suggested_palettes; /* sPLT chunks, or NULL */
    size_t suggested_palette_count;
    int has_cicp;
    lumora_cicp cicp;
    int has_mdcv;                /* written only with a cICP */
    lumora_mdcv mdcv;
    int has_clli;
    lumora_clli clli;
    unsigned char *exif;         /* eXIf data (from its TIFF header), or NULL */
    size_t exif_size;
    int exif_orientation;        /* decoded: 1..8, or 0 (ignored when encoding) */
    lumora_color_source color_source; /* decoded: the chunk that governs colour */
} lumora_metadata;

/* ---- Probing ----------------------------------------------------------- */

typedef struct lumora_info {
    uint32_t width, height;
    int bit_depth, color_type, interlaced;
    int has_transparency;  /* an alpha channel or a tRNS chunk */
    size_t stride;         /* bytes per row in the format asked for */
    uint64_t decoded_size; /* stride * height */
    lumora_color_source color_source; /* the chunk that governs colour */
    int has_cicp;
    lumora_cicp cicp;
    int has_mdcv;
    lumora_mdcv mdcv;
    int has_clli;
    lumora_clli clli;
    int has_exif;
    size_t exif_size;
    int exif_orientation;  /* 1..8, or 0 */
    /* An animation (acTL): its frames and plays (0: forever), the total of
     * the frames' delays, and whether the static image is frame 0.  All 0
     * for a still image or an animation that breaks a rule. */
    uint32_t frames;
    uint32_t plays;
    uint64_t duration_ms;
    int static_frame;
} lumora_info;

/* Reads the header and the chunks before the image data, no further, and
 * describes the image as `format` would deliver it.  For an animation it
 * reads on to the end (every frame's data inflated and checked, no rows
 * converted) to count the frames and their delays. */
LUMORA_API lumora_status lumora_probe(const lumora_source *source, lumora_format format,
                                      lumora_info *info, lumora_error *error);

/* ---- Decoding ---------------------------------------------------------- */

/* CRC policies. */
#define LUMORA_CRC_DEFAULT 0      /* critical chunks fail, ancillary ones are dropped */
#define LUMORA_CRC_STRICT 1       /* every CRC error fails */
#define LUMORA_CRC_IGNORE 2       /* use the data whatever its CRC */

/* Rows delivered one at a time (`pass` is -1 for finished image rows, else
 * the Adam7 pass 0..6 when per_pass is set).  Return non-zero to stop: the
 * decode then fails with LUMORA_IO and the message "stopped by the row
 * callback". */
typedef int (*lumora_row_fn)(void *user, const unsigned char *row, uint32_t y, int pass);

typedef struct lumora_limits {
    uint32_t max_width;        /* 0: no own limit (the format caps at 2^31-1) */
    uint32_t max_height;
    uint64_t max_pixels;       /* default 2^28 */
    uint64_t max_decoded_bytes;/* default 1 GiB */
    uint32_t max_chunk_bytes;  /* one compressed or ancillary chunk; default 8 MiB */
    uint32_t max_chunk_total;  /* all stored chunk data; default 64 MiB */
    uint32_t max_chunk_count;  /* text, sPLT and unknown chunks; default 1000 */
} lumora_limits;

typedef struct lumora_decode_options {
    lumora_format format;
    int unpack;                /* NATIVE: one byte per sample below 8 bits */
    double screen_gamma;       /* 0: no gamma correction; refused (UNSUPPORTED)
                                  for an image whose cICP is PQ or HLG */
    int compose;               /* compose onto `background` (8-bit red, green, blue) */
    uint8_t background[3];
    lumora_limits limits;
    int crc_policy;            /* LUMORA_CRC_* */
    int strict;                /* warnings are errors (LUMORA_CORRUPT) */
    int keep_unknown;          /* keep unknown chunks in the metadata */
    int want_metadata;         /* fill the image's metadata (default 1) */
    lumora_row_fn on_row;      /* rows go here instead of into an image */
    void *row_user;
    int per_pass;              /* interlaced images: rows of each pass as decoded */
    const lumora_allocator *allocator; /* NULL: malloc and free */
    int threads;               /* restart-marked image data decoded on this many
                                  threads: 1 (default) sequential, 0 one per core */
} lumora_decode_options;

/* Fills the defaults: RGBA8, no gamma, default limits and CRC policy,
 * metadata wanted. */
LUMORA_API void lumora_decode_options_init(lumora_decode_options *options);

typedef struct lumora_image {
    uint32_t width, height;
    lumora_format format;
    int bit_depth, color_type;  /* of the samples delivered (NATIVE: the file's) */
    int channels;
    int unpacked;               /* NATIVE: one byte per sample below 8 bits */
    int interlaced;             /* the file was interlaced */
    size_t stride;              /* bytes per row */
    size_t size;                /* stride * height */
    unsigned char *pixels;      /* NULL when rows went to a row callback */
    int owns_pixels;            /* pixels are the image's (lumora_decode) */
    lumora_metadata metadata;
    lumora_allocator allocator; /* what the image was allocated with */
} lumora_image;

/* Decodes a whole image.  *image is set only on success and released with
 * lumora_image_free.  `options` may be NULL (the defaults). */
LUMORA_API lumora_status lumora_decode(const lumora_source *source,
                                       const lumora_decode_options *options,
                                       lumora_image **image, lumora_error *error);

/* Decodes into the caller's buffer: rows `stride` bytes apart (at least the
 * format's row size), `capacity` bytes in all.  `image` (may be NULL)
 * receives the description and metadata, its pixels pointing at `pixels`;
 * release its metadata with lumora_image_clear. */
LUMORA_API lumora_status lumora_decode_into(const lumora_source *source,
                                            const lumora_decode_options *options,
                                            void *pixels, size_t stride, size_t capacity,
                                            lumora_image *image, lumora_error *error);

LUMORA_API void lumora_image_free(lumora_image *image);
/* Releases what an image record holds (metadata, owned pixels). */
LUMORA_API void lumora_image_clear(lumora_image *image);

/* ---- Encoding ---------------------------------------------------------- */

typedef struct lumora_pixels {
    const void *data;
    uint32_t width, height;
    size_t stride;             /* bytes from one row to the next */
    lumora_format format;
    int bit_depth, color_type; /* NATIVE only: the layout of the rows */
    int unpacked;              /* NATIVE: one byte per sample below 8 bits */
} lumora_pixels;

/* A view of a decoded image's pixels. */
LUMORA_API lumora_pixels lumora_image_view(const lumora_image *image);

/* Writes `size` bytes; returns non-zero on failure. */
typedef int (*lumora_write_fn)(void *user, const void *data, size_t size);

/* Filter choice. */
#define LUMORA_FILTER_ADAPTIVE (-1) /* per row, the codec's heuristic over all five */
#define LUMORA_FILTER_NONE 0        /* 0..4: one fixed filter for every row */
#define LUMORA_FILTER_SUB 1
#define LUMORA_FILTER_UP 2
#define LUMORA_FILTER_AVERAGE 3
#define LUMORA_FILTER_PAETH 4
#define LUMORA_FILTER_EXHAUSTIVE (-2) /* the image written with each fixed filter
                                         and the adaptive choice; the smallest kept */
#define LUMORA_FILTER_DEFAULT (-3)  /* adaptive, except no filter for palette images
                                       and depths below 8 (of the layout written,
                                       after any reduction) */

/* Compression effort (the writer's png_set_compression_effort): LEVEL
 * takes it from the level (1 and 2 fast, the others default); FAST,
 * DEFAULT and MAXIMUM override the level's effort.  MAXIMUM tries several
 * filter strategies and compresses the best two with the strongest
 * deflate there is (an optimal parser among others), on `threads`
 * threads: many times slower than level 9, the same bytes on every
 * thread count. */
#define LUMORA_EFFORT_LEVEL 0
#define LUMORA_EFFORT_FAST 1
#define LUMORA_EFFORT_DEFAULT 2
#define LUMORA_EFFORT_MAXIMUM 3

typedef struct lumora_encode_options {
    int level;                 /* deflate level 0..9 (default 6) */
    int strategy;              /* zlib strategy 0..4 (default 0) */
    int mem_level;             /* zlib memory level 1..9 (default 8) */
    int filter;                /* LUMORA_FILTER_* */
    int interlace;             /* write Adam7 */
    int threads;               /* deflate threads: 0 one per core, 1 one stream */
    int lossless_reduce;       /* smallest colour type and depth holding the pixels;
                                  when it changes the layout, unknown chunks
                                  marked unsafe to copy are left out */
    const lumora_metadata *metadata; /* chunks to write, or NULL */
    const lumora_allocator *allocator;
    int effort;                /* LUMORA_EFFORT_* (default LUMORA_EFFORT_LEVEL) */
    int segments;              /* restart markers: a non-interlaced image's data in
                                  this many independently decodable bands (0 or 1,
                                  the default: none) */
} lumora_encode_options;

LUMORA_API void lumora_encode_options_init(lumora_encode_options *options);

/* Encodes into a new buffer (*png, *size), released with lumora_free using
 * the same allocator (NULL: free). */
LUMORA_API lumora_status lumora_encode(const lumora_pixels *pixels,
                                       const lumora_encode_options *options,
                                       unsigned char **png, size_t *size, lumora_error *error);
LUMORA_API lumora_status lumora_encode_file(const lumora_pixels *pixels,
                                            const lumora_encode_options *options, FILE *file,
                                            lumora_error *error);
/* Writes the file `path` names, created with the first byte.  A regular file
 * (or nothing) is replaced only when the whole datastream is written and
 * synced: it goes to a temporary file in the same folder, renamed over the
 * target, which keeps its permission bits and, where the process may, its
 * owner and group (other hard links keep the old file).  A symbolic link is
 * followed and its final target written so; anything else (a device, a
 * FIFO) is written directly.  On failure the target is left as it was and
 * the message gives the system's reason. */
LUMORA_API lumora_status lumora_encode_path(const lumora_pixels *pixels,
                                            const lumora_encode_options *options,
                                            const char *path, lumora_error *error);
LUMORA_API lumora_status lumora_encode_callback(const lumora_pixels *pixels,
                                                const lumora_encode_options *options,
                                                lumora_write_fn write, void *user,
                                                lumora_error *error);

/* ---- Animations -------------------------------------------------------- */

#define LUMORA_DISPOSE_NONE 0
#define LUMORA_DISPOSE_BACKGROUND 1
#define LUMORA_DISPOSE_PREVIOUS 2
#define LUMORA_BLEND_SOURCE 0
#define LUMORA_BLEND_OVER 1

/* One frame of an animation, as its fcTL says. */
typedef struct lumora_frame {
    uint32_t index;
    uint32_t x, y, width, height;   /* the frame's region of the canvas */
    uint16_t delay_num, delay_den;  /* as stored (a denominator of 0 means 100) */
    uint32_t delay_ms;              /* the delay, rounded to milliseconds */
    int dispose_op, blend_op;       /* LUMORA_DISPOSE_*, LUMORA_BLEND_* */
    int is_static;                  /* frame 0 is the file's static image */
    int is_still;                   /* no frame of an animation: the static image
                                       given in its place (a still image, or an
                                       animation broken before its first frame) */
} lumora_frame;

/* Called for each frame: `canvas` is the whole canvas after the frame was
 * composed (or, with raw_frames, the frame's own width x height pixels),
 * valid during the call only.  Return non-zero to stop: the decode then
 * fails with LUMORA_IO and the message "stopped by the frame callback". */
typedef int (*lumora_frame_fn)(void *user, const lumora_frame *frame,
                               const lumora_image *canvas);

typedef struct lumora_animation_options {
    lumora_decode_options decode; /* format, limits, CRC policy, allocator (on_row unused) */
    int raw_frames;               /* the frames' own pixels instead of composed canvases */
    uint32_t max_frames;          /* 0: 10000 */
    uint64_t max_frame_pixels;    /* pixels of all frames together; 0: 2^30 */
} lumora_animation_options;

LUMORA_API void lumora_animation_options_init(lumora_animation_options *options);

/* A decoded animation: one image per frame (canvases or raw frames). */
typedef struct lumora_animation {
    uint32_t width, height;  /* the canvas */
    uint32_t plays;          /* 0: forever */
    uint64_t duration_ms;
    size_t frame_count;
    lumora_frame *frames;
    lumora_image *images;    /* frame_count images (no metadata) */
    int broken;              /* a rule was broken (warned): the frames before the break only */
    lumora_allocator allocator;
} lumora_animation;

/* Composition follows the format's rules: the canvas starts transparent
 * black, each frame is drawn with its blend (SOURCE replaces the region,
 * OVER composes with unassociated alpha: ao = as + ad(1 - as),
 * co = (cs as + cd ad (1 - as)) / ao, rounded) and disposed of with its
 * dispose op (PREVIOUS on the first frame acts as BACKGROUND).  It is
 * computed in the format's own samples, 8 or 16 bits: formats without
 * alpha are composed with an alpha channel that is then dropped, the
 * premultiplied format is premultiplied after composition; NATIVE gives
 * raw frames only.  A still image, or an animation broken before its first
 * frame, decodes as one frame holding the static image.
 *
 * lumora_decode_frames hands each frame to `on_frame` and holds one canvas
 * (two with a PREVIOUS dispose); lumora_decode_animation keeps every frame
 * (their total size counts against max_decoded_bytes) and is released
 * with lumora_animation_free. */
LUMORA_API lumora_status lumora_decode_frames(const lumora_source *source,
                                              const lumora_animation_options *options,
                                              lumora_frame_fn on_frame, void *user,
                                              lumora_error *error);
LUMORA_API lumora_status lumora_decode_animation(const lumora_source *source,
                                                 const lumora_animation_options *options,
                                                 lumora_animation **animation,
                                                 lumora_error *error);
LUMORA_API void lumora_animation_free(lumora_animation *animation);

/* One canvas of an animation to encode: the whole image as it shows after
 * the frame, and how long it shows. */
typedef struct lumora_canvas {
    lumora_pixels pixels;  /* every canvas the same size and layout */
    uint32_t delay_ms;     /* stored as ms/1000 s (coarser beyond 65535 ms) */
} lumora_canvas;

/* Encodes `count` canvases as an animation played `plays` times (0:
 * forever): the first is the static image and frame 0 (a separate static
 * image would only add its data).  Each later frame holds the smallest
 * rectangle that covers what changed on the buffer it is drawn on; for
 * every dispose op of the frame before it (NONE, BACKGROUND, PREVIOUS) and
 * both blends (SOURCE, or, in formats with straight alpha, OVER with the
 * unchanged pixels made transparent where composing gives the canvas
 * back exactly) the one whose data deflates smallest is kept, so the file
 * composes back to exactly the canvases given.  Pixels in NATIVE or the
 * premultiplied format keep SOURCE and NONE.  Every setting of `options`
 * applies to each frame's data as to a still image; lossless_reduce finds
 * one layout for all frames together (one palette when they hold at most
 * 256 colours).  The metadata's unknown acTL, fcTL and fdAT chunks are left
 * out.  Released with lumora_free. */
LUMORA_API lumora_status lumora_encode_animation(const lumora_canvas *canvases, size_t count,
                                                 uint32_t plays,
                                                 const lumora_encode_options *options,
                                                 unsigned char **png, size_t *size,
                                                 lumora_error *error);

LUMORA_API void lumora_free(const lumora_allocator *allocator, void *ptr);

#ifdef __cplusplus
}
#endif

#endif
