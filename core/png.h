/*
 * lumora - PNG codec library, version 1.2.12.
 *
 * The whole public interface: records, bit sets, constants, callback types
 * and every exported function and data object.  Compiles as C99 and as C++.
 *
 * Error handling: right after creating a context, arm a recovery point
 *
 *     if (setjmp(png_jmpbuf(ctx))) { destroy the context; return; }
 *
 * Every fatal error calls the error callback, prints the default line when
 * that callback returns, and jumps back there.
 */
#ifndef LUMORA_PNG_H
#define LUMORA_PNG_H

#ifdef PNG_LIBPNG_VER_STRING
#error "another PNG library's header was included before lumora's png.h"
#endif

#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>
#include <zlib.h>

#define PNG_LUMORA_VER_STRING "1.2.12"
#define PNG_LUMORA_VER 10212
#define PNG_HEADER_VERSION_STRING " lumora version 1.2.12 - June 27, 2006 (header)\n"

#if defined(_WIN32) && !defined(__GNUC__)
#define PNG_API
#elif defined(__GNUC__)
#define PNG_API __attribute__((visibility("default")))
#else
#define PNG_API
#endif

#if defined(__GNUC__)
#define PNG_NORETURN __attribute__((noreturn))
#else
#define PNG_NORETURN
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Records                                                                  */
/* ------------------------------------------------------------------------ */

typedef struct png_struct png_struct;
typedef struct png_info png_info;

/* One palette entry. */
typedef struct png_palette_color {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
} png_palette_color;

/* A colour or gray value of up to 16 bits per sample. */
typedef struct png_color_value {
    uint8_t index;
    uint16_t red;
    uint16_t green;
    uint16_t blue;
    uint16_t gray;
} png_color_value;

/* Significant bits per channel. */
typedef struct png_sig_bits {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t gray;
    uint8_t alpha;
} png_sig_bits;

/* Description of the row being processed (after its filter byte). */
typedef struct png_row_info {
    uint32_t width;
    uint32_t rowbytes;
    uint8_t color_type;
    uint8_t bit_depth;
    uint8_t channels;
    uint8_t pixel_depth;
} png_row_info;

typedef struct png_time_stamp {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
} png_time_stamp;

typedef struct png_text_entry {
    int compression;    /* PNG_TEXT_* */
    char *key;          /* key and text share one allocation, key first */
    char *text;
    uint32_t text_length;
} png_text_entry;

typedef struct png_unknown_record {
    char name[5];
    unsigned char *data;
    uint32_t size;
    uint8_t location;   /* low 8 bits of mode when the chunk was stored */
} png_unknown_record;

typedef struct png_suggested_color {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
    uint16_t alpha;
    uint16_t frequency;
} png_suggested_color;

typedef struct png_suggested_palette {
    char *name;
    uint8_t depth;
    png_suggested_color *entries;
    int entry_count;
} png_suggested_palette;

/* One frame of an animation (acTL, fcTL, fdAT): its region of the image,
 * how long it shows and how it is composed.  index counts from 0 in the
 * animation; is_static is set for a frame 0 that is the static image (its
 * rows are the IDAT rows). */
typedef struct png_frame_record {
    uint32_t index;
    uint32_t width;
    uint32_t height;
    uint32_t x_offset;
    uint32_t y_offset;
    uint16_t delay_num;   /* shown delay_num / delay_den seconds; */
    uint16_t delay_den;   /* as stored: a denominator of 0 means 100 */
    uint8_t dispose_op;   /* PNG_DISPOSE_OP_* */
    uint8_t blend_op;     /* PNG_BLEND_OP_* */
    uint8_t is_static;
} png_frame_record;

/* Callback types. */
typedef void (*png_error_cb)(png_struct *ctx, const char *message);
typedef void (*png_read_cb)(png_struct *ctx, unsigned char *data, size_t length);
typedef void (*png_write_cb)(png_struct *ctx, const unsigned char *data, size_t length);
typedef void (*png_flush_cb)(png_struct *ctx);
typedef void (*png_user_transform_cb)(png_struct *ctx, png_row_info *row_info, unsigned char *row);
typedef void (*png_status_cb)(png_struct *ctx, uint32_t row_number, int pass);
typedef void (*png_progressive_info_cb)(png_struct *ctx, png_info *info);
typedef void (*png_progressive_row_cb)(png_struct *ctx, unsigned char *row, uint32_t row_number, int pass);
typedef void (*png_progressive_end_cb)(png_struct *ctx, png_info *info);
typedef void *(*png_malloc_cb)(png_struct *ctx, uint32_t size);
typedef void (*png_free_cb)(png_struct *ctx, void *ptr);
typedef int (*png_user_chunk_cb)(png_struct *ctx, png_unknown_record *chunk);
typedef void (*png_progressive_frame_cb)(png_struct *ctx, png_info *info,
                                         const png_frame_record *frame);

/* The codec context.  The jump buffer comes first, so the context pointer is
 * also the address of the recovery point. */
struct png_struct {
    jmp_buf jump_buffer;
    png_error_cb error_fn;
    png_error_cb warning_fn;
    void *error_ptr;
    png_write_cb write_data_fn;
    png_read_cb read_data_fn;
    void *io_ptr;
    png_user_transform_cb read_user_transform_fn;
    png_user_transform_cb write_user_transform_fn;
    void *user_transform_ptr;
    uint8_t user_transform_depth;
    uint8_t user_transform_channels;
    uint32_t mode;
    uint32_t flags;
    uint32_t transformations;
    z_stream zlib_stream;
    unsigned char *compression_buffer;
    uint32_t compression_buffer_size;
    int compression_level;
    int compression_method;
    int compression_window_bits;
    int compression_mem_level;
    int compression_strategy;
    uint32_t width;
    uint32_t height;
    uint32_t rows_in_pass;
    uint32_t write_row_width;
    uint32_t rowbytes;
    uint32_t pass_rowbytes;
    uint32_t pass_width;
    uint32_t row_number;
    unsigned char *previous_row;
    unsigned char *row_buffer;
    unsigned char *sub_row;
    unsigned char *up_row;
    unsigned char *average_row;
    unsigned char *paeth_row;
    png_row_info row_info;
    uint32_t idat_remaining;
    uint32_t crc;
    png_palette_color *palette;
    uint16_t palette_entries;
    uint16_t transparency_count;
    char chunk_name[5];
    uint8_t interlace_type;
    uint8_t pass;
    uint8_t enabled_filters;
    uint8_t color_type;
    uint8_t bit_depth;
    uint8_t app_bit_depth;
    uint8_t pixel_depth;
    uint8_t channels;
    uint8_t app_channels;
    uint8_t sig_bytes;
    uint16_t filler;
    uint8_t background_gamma_code;
    float background_gamma;
    png_color_value background;
    png_color_value background_linear;
    png_flush_cb flush_fn;
    uint32_t flush_interval;
    uint32_t rows_since_flush;
    int gamma_shift;
    float file_gamma;
    float display_gamma;
    uint8_t *gamma_table;
    uint8_t *gamma_from_linear;
    uint8_t *gamma_to_linear;
    uint16_t **gamma_16_table;
    uint16_t **gamma_16_from_linear;
    uint16_t **gamma_16_to_linear;
    png_sig_bits significant_bits;
    png_sig_bits shift_bits;
    uint8_t *trans_alpha;
    png_color_value trans_color;
    png_status_cb read_status_fn;
    png_status_cb write_status_fn;
    png_progressive_info_cb progressive_info_fn;
    png_progressive_row_cb progressive_row_fn;
    png_progressive_end_cb progressive_end_fn;
    unsigned char *save_buffer_pos;
    unsigned char *save_buffer;
    unsigned char *input_pos;
    unsigned char *input_block;
    uint32_t chunk_length;
    uint32_t skip_remaining;
    size_t save_buffer_used;
    size_t save_buffer_capacity;
    size_t available_input;
    size_t input_block_left;
    int push_state;
    size_t text_chunk_size;
    size_t text_chunk_left;
    char *text_chunk_buffer;
    char *text_chunk_pos;
    uint8_t *dither_lookup;
    uint8_t *dither_map;
    uint16_t *histogram;
    uint8_t filter_heuristic;
    uint8_t filter_history_length;
    uint8_t *filter_history;
    uint16_t *filter_weights;
    uint16_t *filter_weights_inverse;
    uint16_t *filter_costs;
    uint16_t *filter_costs_inverse;
    char *rfc1123_text;
    uint32_t owned_data;
    void *user_chunk_ptr;
    png_user_chunk_cb read_user_chunk_fn;
    int keep_list_count;
    unsigned char *keep_list;
    uint8_t rgb_to_gray_status;
    uint16_t gray_weight_red;
    uint16_t gray_weight_green;
    uint16_t gray_weight_blue;
    uint32_t mng_features;
    int file_gamma_fixed;
    uint8_t filter_type;
    uint8_t mmx_bitdepth_threshold;
    uint32_t mmx_rowbytes_threshold;
    uint32_t asm_flags;
    void *mem_ptr;
    png_malloc_cb malloc_fn;
    png_free_cb free_fn;
    unsigned char *row_buffer_block;
    uint8_t *dither_order;
    uint8_t *dither_index_to_palette;
    uint8_t *dither_palette_to_index;
    uint8_t compression_type;
    uint32_t user_width_max;
    uint32_t user_height_max;
    /* Library-private state beyond the fields above.  Applications must not
     * touch these.  Each group is owned by the code named beside it. */
    /* errors: a copy of the recovery point the creator armed, so that an
     * error raised before the application armed its own aborts instead of
     * jumping into the creator's finished frame. */
    jmp_buf lumora_creator_jump;
    int lumora_creator_jump_armed;
    /* ==== [private] further private fields go here, one group per area == */
    /* decode: row decoding state beyond the context's own counters. */
    uint8_t lumora_rows_complete;   /* every row of the image has been read */
    uint8_t lumora_stream_leftover; /* the image stream ended with input left */
    unsigned char *lumora_previous_block; /* the allocation holding previous_row */
    uint8_t lumora_rows_in_place;   /* full rows are transformed in the caller's row */
    uint8_t lumora_left_image_data; /* a chunk other than IDAT followed the image data */
    unsigned char lumora_drain_byte; /* output window while the stream is drained */
    uint8_t lumora_idat_finished;   /* the current IDAT's CRC has been read already */
    uint8_t lumora_whole_image_off; /* png_set_whole_image_inflate(ctx, 0) was called */
    void *lumora_whole;             /* whole-image inflation and the replay of what it read */
    void *lumora_inflater;          /* the image stream's own inflater, while it has one */
    uint8_t lumora_inflate_engine;  /* the image stream's inflater: undecided, zlib or own */
    /* read: buffers a chunk handler holds across calls that may raise an
     * error, so that destroying the context after the jump frees them. */
    void *lumora_read_pending[4];
    /* read: limits on what one file may make the reader keep (0 = none),
     * and what it has kept so far. */
    uint32_t lumora_chunk_bytes_max;
    uint32_t lumora_total_bytes_max;
    uint32_t lumora_chunk_count_max;
    uint32_t lumora_chunks_kept;
    uint64_t lumora_bytes_kept;
    /* xform-gamma: sub-tables in each 16-bit gamma table array, as built
     * (what freeing them walks, whatever gamma_shift says later). */
    uint32_t lumora_gamma16_count;
    /* xform-setup: tables that keep rgb-to-gray in the colour space the
     * rest of the read pipeline expects (display space for palette images,
     * whose palette preparation corrected, file space otherwise), all held
     * in one block. */
    void *lumora_gray_space_block;
    uint8_t *lumora_gray_to_linear;          /* replaces gamma_to_linear */
    uint8_t *lumora_gray_from_linear;        /* replaces gamma_from_linear */
    uint16_t **lumora_gray_16_from_linear;   /* replaces gamma_16_from_linear */
    /* xform-rows: the palette expansion table, kept across rows with the
     * palette and alpha it was built from (rebuilt when they differ). */
    void *lumora_palette_table;
    /* write: parallel compression.  Threads asked for (1: one stream), the
     * filtered image held whole for it, and its streams and output buffers
     * while the stream is handed out (an interrupted write leaves them). */
    uint16_t lumora_compression_threads;
    uint8_t lumora_hold_decided;
    unsigned char *lumora_held_image;  /* filtered rows */
    uint64_t lumora_held_size;
    uint64_t lumora_held_used;
    unsigned char *lumora_held_raw;    /* rows still to be filtered, or null */
    uint32_t *lumora_held_rows;        /* their lengths; bit 31: first of a pass */
    uint32_t lumora_held_row_count;
    uint32_t lumora_held_row_capacity;
    uint8_t lumora_held_pass;          /* pass of the last row held */
    void *lumora_parallel_round;
    unsigned char *lumora_parallel_block;
    /* write: the deflate engine for image data held whole.  Turned off by
     * png_set_whole_image_deflate(ctx, 0); the engine level chosen at the
     * first row (0: zlib's stream) and the effort of the compression level. */
    uint8_t lumora_whole_deflate_off;
    uint8_t lumora_effort;
    int lumora_engine_level;
    /* write: the effort asked for with png_set_compression_effort
     * (PNG_COMPRESSION_EFFORT_*; 0: the level's). */
    uint8_t lumora_effort_asked;
    /* xform-rows: the read plan compiled into kernels when rows start. */
    void *lumora_read_plan;
    /* progressive: the push reader's own state beyond the fields above. */
    uint8_t lumora_in_push_callback;   /* an info, row or end callback is running */
    uint8_t lumora_push_row_live;      /* the row callback holds a delivered row */
    uint8_t lumora_defer_skip;         /* the chunk being dispatched is not buffered */
    uint8_t lumora_skip_deferred;      /* its handler left the skip to the push reader */
    uint8_t lumora_keep_text_on_crc_error; /* text with a wrong CRC is stored */
    uint32_t lumora_push_run_have;     /* bytes of the current image run gathered */
    uint8_t lumora_push_started;       /* the first piece has been taken */
    uint8_t lumora_sig_checked;        /* signature bytes the application checked */
    uint8_t lumora_push_image_step;    /* rows, draining, or the image data closed */
    uint8_t lumora_push_then;          /* what follows a deferred skip */
    /* write-drive: the datastream driver's progress.  The record whose text
     * entries this context marks as written (only compared, never read),
     * and whether png_write_info has written the palette and the chunks
     * after it. */
    const png_info *lumora_text_record;
    uint8_t lumora_wrote_info;
    /* write: the writer's own state.  The deflate stream is live between
     * IHDR and teardown; the row buffer size is fixed when rows start; the
     * weight tables hold `capacity` entries whatever the history length;
     * a compressed object (text, profile) waits in one block until its
     * chunk is written. */
    uint8_t lumora_deflate_live;
    uint8_t lumora_filter_capacity;
    uint32_t lumora_row_buffer_size;
    unsigned char *lumora_compressed;
    uint32_t lumora_compressed_length;
    uint32_t lumora_compressed_capacity;
    /* restart markers: the segments the writer cuts a non-interlaced
     * image's data into, with the image's zlib stream held until the
     * marker that lists them has been written; and, reading, the marker
     * found before the image data and the threads segments may decode on. */
    uint32_t lumora_restart_segments;    /* segments asked for (0 or 1: none) */
    uint32_t lumora_segments;            /* this image's segments, set when rows start (0: none) */
    uint8_t lumora_segments_dropped;     /* no marker: 1 a row handed in filtered broke a
                                          * segment's start, 2 too much data to hold */
    unsigned char *lumora_segment_data;  /* the image's zlib stream while segments are written */
    uint64_t lumora_segment_data_size;
    uint64_t lumora_segment_data_capacity;
    uint64_t *lumora_segment_ends;       /* where each ended segment's data ends in it;
                                          * as many again: the segments' ends in the rows */
    uint32_t lumora_segments_ended;
    uint16_t lumora_decode_threads;      /* 0 or 1: sequential (the default); 0xFFFF: one per core */
    uint8_t lumora_mark_seen;            /* a marker before the image data: 0 none, 2 its
                                          * CRC still to come, 1 settled */
    uint32_t lumora_mark_count;          /* segments of a sound marker (0: none) */
    uint32_t *lumora_mark_offsets;       /* its count - 1 offsets, or null for type 1 */
    uint8_t lumora_threaded_decode;      /* how png_read_image used threads: 0 not, 1 the
                                          * segments, 2 a pipeline */
    /* animation: the frames of acTL, fcTL and fdAT, read when
     * png_set_animation_read asked for them and written when an acTL was
     * declared.  The reader's state, its limits, the current frame (and
     * frame 0 when it is the static image), and the compressed data of the
     * frame being gathered. */
    uint8_t lumora_anim_read;         /* the application reads animations */
    uint8_t lumora_anim_state;        /* none, live, or stopped by a broken rule */
    uint8_t lumora_anim_gathering;    /* fdAT data is gathered for the frame */
    uint8_t lumora_anim_pending;      /* an fcTL accepted, its frame not entered */
    uint8_t lumora_anim_has_data;     /* that frame has data */
    uint8_t lumora_anim_static_given; /* frame 0 (the static image) was given */
    uint8_t lumora_anim_header_held;  /* the next chunk's header has been read */
    uint8_t lumora_anim_past_image;   /* the static image's last chunk is finished */
    uint8_t lumora_anim_in_frame;     /* the rows are a frame's */
    uint32_t lumora_anim_held_length;
    uint32_t lumora_anim_next_sequence;
    uint32_t lumora_anim_frames;      /* frames the acTL declares (read or written) */
    uint32_t lumora_anim_controls;    /* fcTL chunks accepted (written) */
    uint32_t lumora_anim_frames_max;
    uint64_t lumora_anim_pixels_max;
    uint64_t lumora_anim_pixels;
    uint32_t lumora_anim_canvas_width;
    uint32_t lumora_anim_canvas_height;
    png_frame_record lumora_anim_frame;
    png_frame_record lumora_anim_first;
    unsigned char *lumora_anim_data;
    uint64_t lumora_anim_data_size;
    uint64_t lumora_anim_data_capacity;
    png_progressive_frame_cb lumora_anim_frame_fn;
    /* animation, writing: what the rows being written are (0: the static
     * image, 1: frame 0 in IDAT, 2: a frame in fdAT). */
    uint8_t lumora_anim_write_kind;
    /* ==== end [private] ================================================== */
};

/* The image information record. */
struct png_info {
    uint32_t width;
    uint32_t height;
    uint32_t valid;
    uint32_t rowbytes;
    png_palette_color *palette;
    uint16_t palette_entries;
    uint16_t transparency_count;
    uint8_t bit_depth;
    uint8_t color_type;
    uint8_t compression_type;
    uint8_t filter_type;
    uint8_t interlace_type;
    uint8_t channels;
    uint8_t pixel_depth;
    unsigned char signature[8];
    float gamma;
    uint8_t srgb_intent;
    int text_count;
    int text_capacity;
    png_text_entry *text;
    png_time_stamp modification_time;
    png_sig_bits significant_bits;
    uint8_t *trans_alpha;
    png_color_value trans_color;
    png_color_value background;
    int32_t x_offset;
    int32_t y_offset;
    uint8_t offset_unit;
    uint32_t x_pixels_per_unit;
    uint32_t y_pixels_per_unit;
    uint8_t phys_unit;
    uint16_t *histogram;
    float white_x, white_y, red_x, red_y, green_x, green_y, blue_x, blue_y;
    char *pcal_purpose;
    int32_t pcal_x0;
    int32_t pcal_x1;
    char *pcal_units;
    char **pcal_params;
    uint8_t pcal_equation_type;
    uint8_t pcal_param_count;
    uint32_t owned_data;
    png_unknown_record *unknown_chunks;
    uint32_t unknown_chunk_count;
    char *iccp_name;
    unsigned char *iccp_profile;
    uint32_t iccp_profile_length;
    uint8_t iccp_compression_type;
    png_suggested_palette *splt_palettes;
    uint32_t splt_palette_count;
    uint8_t scal_unit;
    double scal_width;
    double scal_height;
    unsigned char **rows;
    int gamma_fixed;
    int white_x_fixed, white_y_fixed, red_x_fixed, red_y_fixed;
    int green_x_fixed, green_y_fixed, blue_x_fixed, blue_y_fixed;
    /* cICP: coded colour points (ITU-T H.273). */
    uint8_t cicp_primaries, cicp_transfer, cicp_matrix, cicp_full_range;
    /* mDCV: red, green, blue and white x, y in units of 0.00002; display
     * luminance in units of 0.0001 cd/m2. */
    uint16_t mdcv_red_x, mdcv_red_y, mdcv_green_x, mdcv_green_y;
    uint16_t mdcv_blue_x, mdcv_blue_y, mdcv_white_x, mdcv_white_y;
    uint32_t mdcv_max_luminance, mdcv_min_luminance;
    /* cLLI: content light levels in units of 0.0001 cd/m2. */
    uint32_t clli_max_cll, clli_max_fall;
    /* eXIf: the Exif (TIFF) structure. */
    unsigned char *exif;
    uint32_t exif_length;
    /* acTL: frames and plays of an animation (PNG_VALID_acTL), and whether
     * the static image is its frame 0 (an fcTL before the image data). */
    uint32_t num_frames;
    uint32_t num_plays;
    uint8_t static_frame;
};

#define png_jmpbuf(ctx) ((ctx)->jump_buffer)

/* ------------------------------------------------------------------------ */
/* Bit sets and constants                                                   */
/* ------------------------------------------------------------------------ */

/* Colour types and IHDR values. */
#define PNG_COLOR_MASK_PALETTE 1
#define PNG_COLOR_MASK_COLOR 2
#define PNG_COLOR_MASK_ALPHA 4
#define PNG_COLOR_TYPE_GRAY 0
#define PNG_COLOR_TYPE_PALETTE 3
#define PNG_COLOR_TYPE_RGB 2
#define PNG_COLOR_TYPE_RGB_ALPHA 6
#define PNG_COLOR_TYPE_GRAY_ALPHA 4
#define PNG_INTERLACE_NONE 0
#define PNG_INTERLACE_ADAM7 1
#define PNG_COMPRESSION_TYPE_BASE 0
#define PNG_FILTER_TYPE_BASE 0

/* mode */
#define PNG_MODE_IHDR 0x0001u
#define PNG_MODE_PLTE 0x0002u
#define PNG_MODE_IDAT 0x0004u
#define PNG_MODE_AFTER_IDAT 0x0008u
#define PNG_MODE_IEND 0x0010u
#define PNG_MODE_CHUNK_HEADER 0x0100u
#define PNG_MODE_WROTE_tIME 0x0200u
#define PNG_MODE_WROTE_INFO_BEFORE_PLTE 0x0400u
#define PNG_MODE_BACKGROUND_GRAY 0x0800u
#define PNG_MODE_SIGNATURE 0x1000u
#define PNG_MODE_CHUNK_AFTER_IDAT 0x2000u

/* flags */
#define PNG_CTX_ZLIB_STRATEGY_SET 0x00000001u
#define PNG_CTX_ZLIB_LEVEL_SET 0x00000002u
#define PNG_CTX_ZLIB_MEM_LEVEL_SET 0x00000004u
#define PNG_CTX_ZLIB_WINDOW_BITS_SET 0x00000008u
#define PNG_CTX_ZLIB_METHOD_SET 0x00000010u
#define PNG_CTX_ZLIB_DONE 0x00000020u
#define PNG_CTX_ROW_INIT_DONE 0x00000040u
#define PNG_CTX_FILLER_AFTER 0x00000080u
#define PNG_CTX_CRC_ANCILLARY_USE 0x00000100u
#define PNG_CTX_CRC_ANCILLARY_NOWARN 0x00000200u
#define PNG_CTX_CRC_CRITICAL_USE 0x00000400u
#define PNG_CTX_CRC_CRITICAL_IGNORE 0x00000800u
#define PNG_CTX_KEEP_UNKNOWN 0x00008000u
#define PNG_CTX_KEEP_UNSAFE 0x00010000u
#define PNG_CTX_VERSION_MISMATCH 0x00020000u
#define PNG_CTX_STRIP_ERROR_NUMBERS 0x00040000u
#define PNG_CTX_STRIP_ERROR_TEXT 0x00080000u
#define PNG_CTX_MALLOC_NULL_OK 0x00100000u
#define PNG_CTX_STRIP_ALPHA 0x00400000u

/* transformations */
#define PNG_XFORM_BGR 0x00000001u
#define PNG_XFORM_INTERLACE 0x00000002u
#define PNG_XFORM_PACK 0x00000004u
#define PNG_XFORM_SHIFT 0x00000008u
#define PNG_XFORM_SWAP_BYTES 0x00000010u
#define PNG_XFORM_INVERT_MONO 0x00000020u
#define PNG_XFORM_DITHER 0x00000040u
#define PNG_XFORM_BACKGROUND 0x00000080u
#define PNG_XFORM_BACKGROUND_EXPAND 0x00000100u
#define PNG_XFORM_STRIP_16 0x00000400u
#define PNG_XFORM_EXPAND 0x00001000u
#define PNG_XFORM_GAMMA 0x00002000u
#define PNG_XFORM_GRAY_TO_RGB 0x00004000u
#define PNG_XFORM_FILLER 0x00008000u
#define PNG_XFORM_PACKSWAP 0x00010000u
#define PNG_XFORM_SWAP_ALPHA 0x00020000u
#define PNG_XFORM_INVERT_ALPHA 0x00080000u
#define PNG_XFORM_USER 0x00100000u
#define PNG_XFORM_RGB_TO_GRAY_ERR 0x00200000u
#define PNG_XFORM_RGB_TO_GRAY_WARN 0x00400000u
#define PNG_XFORM_RGB_TO_GRAY 0x00600000u
#define PNG_XFORM_ADD_ALPHA 0x01000000u
#define PNG_XFORM_EXPAND_tRNS 0x02000000u

/* mng_features */
#define PNG_MNG_EMPTY_PLTE 0x01u
#define PNG_MNG_FILTER_64 0x04u
#define PNG_MNG_ALL 0x05u

/* valid */
#define PNG_VALID_gAMA 0x0001u
#define PNG_VALID_sBIT 0x0002u
#define PNG_VALID_cHRM 0x0004u
#define PNG_VALID_PLTE 0x0008u
#define PNG_VALID_tRNS 0x0010u
#define PNG_VALID_bKGD 0x0020u
#define PNG_VALID_hIST 0x0040u
#define PNG_VALID_pHYs 0x0080u
#define PNG_VALID_oFFs 0x0100u
#define PNG_VALID_tIME 0x0200u
#define PNG_VALID_pCAL 0x0400u
#define PNG_VALID_sRGB 0x0800u
#define PNG_VALID_iCCP 0x1000u
#define PNG_VALID_sPLT 0x2000u
#define PNG_VALID_sCAL 0x4000u
#define PNG_VALID_IDAT 0x8000u
/* Colour volume and Exif chunks (bits 20 to 23). */
#define PNG_VALID_cICP 0x00100000u
#define PNG_VALID_mDCV 0x00200000u
#define PNG_VALID_cLLI 0x00400000u
#define PNG_VALID_eXIf 0x00800000u
#define PNG_VALID_acTL 0x01000000u

/* Frame composition (png_frame_record) */
#define PNG_DISPOSE_OP_NONE 0
#define PNG_DISPOSE_OP_BACKGROUND 1
#define PNG_DISPOSE_OP_PREVIOUS 2
#define PNG_BLEND_OP_SOURCE 0
#define PNG_BLEND_OP_OVER 1

/* owned_data */
#define PNG_OWN_HIST 0x0008u
#define PNG_OWN_ICCP 0x0010u
#define PNG_OWN_SPLT 0x0020u
#define PNG_OWN_ROWS 0x0040u
#define PNG_OWN_PCAL 0x0080u
#define PNG_OWN_SCAL 0x0100u
#define PNG_OWN_UNKNOWN 0x0200u
#define PNG_OWN_LIST 0x0400u
#define PNG_OWN_PLTE 0x1000u
#define PNG_OWN_TRNS 0x2000u
#define PNG_OWN_TEXT 0x4000u
#define PNG_OWN_EXIF 0x8000u
#define PNG_OWN_ALL 0xFFFFu
#define PNG_OWN_MULTI 0x4220u

#define PNG_FREER_LIBRARY 1
#define PNG_FREER_USER 2

/* png_text_entry compression */
#define PNG_TEXT_PLAIN (-1)
#define PNG_TEXT_DEFLATE 0
#define PNG_TEXT_PLAIN_WRITTEN (-3)
#define PNG_TEXT_DEFLATE_WRITTEN (-2)

/* CRC policies */
#define PNG_CRC_POLICY_DEFAULT 0
#define PNG_CRC_POLICY_FATAL 1
#define PNG_CRC_POLICY_DROP 2
#define PNG_CRC_POLICY_ACCEPT 3
#define PNG_CRC_POLICY_IGNORE 4
#define PNG_CRC_POLICY_UNCHANGED 5

/* Chunk keep values */
#define PNG_CHUNK_KEEP_DEFAULT 0
#define PNG_CHUNK_KEEP_NEVER 1
#define PNG_CHUNK_KEEP_IF_SAFE 2
#define PNG_CHUNK_KEEP_ALWAYS 3

/* Transform mask of png_read_png / png_write_png */
#define PNG_TF_NONE 0x0000
#define PNG_TF_STRIP_16 0x0001
#define PNG_TF_STRIP_ALPHA 0x0002
#define PNG_TF_PACKING 0x0004
#define PNG_TF_PACKSWAP 0x0008
#define PNG_TF_EXPAND 0x0010
#define PNG_TF_INVERT_MONO 0x0020
#define PNG_TF_SHIFT 0x0040
#define PNG_TF_BGR 0x0080
#define PNG_TF_SWAP_ALPHA 0x0100
#define PNG_TF_SWAP 0x0200
#define PNG_TF_INVERT_ALPHA 0x0400
#define PNG_TF_STRIP_FILLER 0x0800

/* Accelerated-routine bits */
#define PNG_ASM_MMX_BUILT 0x01u
#define PNG_ASM_MMX_PRESENT 0x02u
#define PNG_ASM_MMX_SPARE_04 0x04u
#define PNG_ASM_MMX_EXPAND_PASS 0x08u
#define PNG_ASM_MMX_SPARE_10 0x10u
#define PNG_ASM_MMX_UP 0x20u
#define PNG_ASM_MMX_SPARE_40 0x40u
#define PNG_ASM_MMX_SPARE_80 0x80u
#define PNG_ASM_ROUTINE_BITS 0xfcu
#define PNG_ASM_SELECT_READ 0x01

/* Background gamma codes */
#define PNG_BKGD_GAMMA_UNSET 0
#define PNG_BKGD_GAMMA_DISPLAY 1
#define PNG_BKGD_GAMMA_FILE 2
#define PNG_BKGD_GAMMA_OWN 3

/* rgb-to-gray actions */
#define PNG_GRAY_ACTION_NONE 1
#define PNG_GRAY_ACTION_WARN 2
#define PNG_GRAY_ACTION_ERROR 3

/* Filler positions */
#define PNG_FILLER_LEADING 0
#define PNG_FILLER_TRAILING 1

/* Writer row filters and heuristics */
#define PNG_ROWFILTER_NONE 0x08
#define PNG_ROWFILTER_SUB 0x10
#define PNG_ROWFILTER_UP 0x20
#define PNG_ROWFILTER_AVERAGE 0x40
#define PNG_ROWFILTER_PAETH 0x80
#define PNG_ROWFILTER_ALL 0xF8
#define PNG_FILTER_METHOD_INTRAPIXEL 64
#define PNG_SELECT_DEFAULT 0
#define PNG_SELECT_UNWEIGHTED 1
#define PNG_SELECT_WEIGHTED 2

/* Progressive reader states */
#define PNG_PUSH_STATE_SIGNATURE 0
#define PNG_PUSH_STATE_CHUNK 1
#define PNG_PUSH_STATE_IDAT 2
#define PNG_PUSH_STATE_SKIP 3
#define PNG_PUSH_STATE_TEXT 4
#define PNG_PUSH_STATE_ZTEXT 5
#define PNG_PUSH_STATE_DONE 6

/* ------------------------------------------------------------------------ */
/* Exported data                                                            */
/* ------------------------------------------------------------------------ */

PNG_API extern const char png_lumora_ver[];
PNG_API extern const unsigned char png_sig[8];
PNG_API extern const char png_IHDR[5];
PNG_API extern const char png_IDAT[5];
PNG_API extern const char png_IEND[5];
PNG_API extern const char png_PLTE[5];
PNG_API extern const char png_bKGD[5];
PNG_API extern const char png_cHRM[5];
PNG_API extern const char png_gAMA[5];
PNG_API extern const char png_hIST[5];
PNG_API extern const char png_iCCP[5];
PNG_API extern const char png_iTXt[5];
PNG_API extern const char png_oFFs[5];
PNG_API extern const char png_pCAL[5];
PNG_API extern const char png_sCAL[5];
PNG_API extern const char png_pHYs[5];
PNG_API extern const char png_sBIT[5];
PNG_API extern const char png_sPLT[5];
PNG_API extern const char png_sRGB[5];
PNG_API extern const char png_tEXt[5];
PNG_API extern const char png_tIME[5];
PNG_API extern const char png_tRNS[5];
PNG_API extern const char png_zTXt[5];

/* ------------------------------------------------------------------------ */
/* Errors and warnings                                                      */
/* ------------------------------------------------------------------------ */

PNG_API PNG_NORETURN void png_error(png_struct *ctx, const char *message);
PNG_API PNG_NORETURN void png_chunk_error(png_struct *ctx, const char *message);
PNG_API void png_warning(png_struct *ctx, const char *message);
PNG_API void png_chunk_warning(png_struct *ctx, const char *message);
PNG_API void png_set_error_fn(png_struct *ctx, void *error_ptr, png_error_cb error_fn,
                              png_error_cb warning_fn);
PNG_API void *png_get_error_ptr(png_struct *ctx);
PNG_API void png_set_strip_error_numbers(png_struct *ctx, uint32_t strip_mode);

/* ------------------------------------------------------------------------ */
/* Memory                                                                   */
/* ------------------------------------------------------------------------ */

PNG_API void *png_create_struct(int kind);
PNG_API void *png_create_struct_2(int kind, png_malloc_cb malloc_fn, void *mem_ptr);
PNG_API void png_destroy_struct(void *record);
PNG_API void png_destroy_struct_2(void *record, png_free_cb free_fn, void *mem_ptr);
PNG_API void *png_malloc(png_struct *ctx, uint32_t size);
PNG_API void *png_malloc_warn(png_struct *ctx, uint32_t size);
PNG_API void *png_malloc_default(png_struct *ctx, uint32_t size);
PNG_API void png_free(png_struct *ctx, void *ptr);
PNG_API void png_free_default(png_struct *ctx, void *ptr);
PNG_API void png_set_mem_fn(png_struct *ctx, void *mem_ptr, png_malloc_cb malloc_fn,
                            png_free_cb free_fn);
PNG_API void *png_get_mem_ptr(png_struct *ctx);
PNG_API void *png_memcpy_check(png_struct *ctx, void *dest, const void *src, uint32_t length);
PNG_API void *png_memset_check(png_struct *ctx, void *dest, int value, uint32_t length);
PNG_API void *png_zalloc(void *opaque, unsigned items, unsigned size);
PNG_API void png_zfree(void *opaque, void *ptr);

/* ------------------------------------------------------------------------ */
/* Version, signature, CRC, time, keep list, I/O datum                      */
/* ------------------------------------------------------------------------ */

PNG_API uint32_t png_access_version_number(void);
PNG_API const char *png_get_lumora_ver(png_struct *ctx);
PNG_API const char *png_get_header_ver(png_struct *ctx);
PNG_API const char *png_get_header_version(png_struct *ctx);
PNG_API const char *png_get_copyright(png_struct *ctx);
PNG_API void png_set_sig_bytes(png_struct *ctx, int count);
PNG_API int png_sig_cmp(const unsigned char *sig, size_t start, size_t count);
PNG_API int png_check_sig(const unsigned char *sig, int count);
PNG_API void png_reset_crc(png_struct *ctx);
PNG_API void png_calculate_crc(png_struct *ctx, const unsigned char *data, size_t length);
PNG_API void *png_get_io_ptr(png_struct *ctx);
PNG_API void png_init_io(png_struct *ctx, FILE *fp);
PNG_API const char *png_convert_to_rfc1123(png_struct *ctx, const png_time_stamp *ptime);
PNG_API int png_handle_as_unknown(png_struct *ctx, const unsigned char *chunk_type);
PNG_API int png_reset_zstream(png_struct *ctx);

/* ------------------------------------------------------------------------ */
/* Byte input and output                                                    */
/* ------------------------------------------------------------------------ */

PNG_API void png_read_data(png_struct *ctx, unsigned char *data, size_t length);
PNG_API void png_default_read_data(png_struct *ctx, unsigned char *data, size_t length);
PNG_API void png_set_read_fn(png_struct *ctx, void *io_ptr, png_read_cb read_fn);
PNG_API void png_write_data(png_struct *ctx, const unsigned char *data, size_t length);
PNG_API void png_default_write_data(png_struct *ctx, const unsigned char *data, size_t length);
PNG_API void png_flush(png_struct *ctx);
PNG_API void png_default_flush(png_struct *ctx);
PNG_API void png_set_write_fn(png_struct *ctx, void *io_ptr, png_write_cb write_fn,
                              png_flush_cb flush_fn);

/* ==== [info] information record lifecycle, setters, accessors ========== */
/* Information record lifecycle and owned data. */
PNG_API png_info *png_create_info_struct(png_struct *ctx);
PNG_API void png_destroy_info_struct(png_struct *ctx, png_info **info_ptr);
PNG_API void png_info_init_3(png_info **info_ptr, uint32_t size);
PNG_API void png_info_init(png_info *info);
PNG_API void png_info_destroy(png_struct *ctx, png_info *info);
PNG_API void png_free_data(png_struct *ctx, png_info *info, uint32_t mask, int index);
PNG_API void png_data_freer(png_struct *ctx, png_info *info, int freer, uint32_t mask);

/* Setters: chunk data into the information record. */
PNG_API void png_set_bKGD(png_struct *ctx, png_info *info, const png_color_value *background);
PNG_API void png_set_oFFs(png_struct *ctx, png_info *info, int32_t x_offset, int32_t y_offset,
                          int unit);
PNG_API void png_set_pHYs(png_struct *ctx, png_info *info, uint32_t x_pixels_per_unit,
                          uint32_t y_pixels_per_unit, int unit);
PNG_API void png_set_sCAL(png_struct *ctx, png_info *info, int unit, double width, double height);
PNG_API void png_set_sBIT(png_struct *ctx, png_info *info, const png_sig_bits *sig_bits);
PNG_API void png_set_sRGB(png_struct *ctx, png_info *info, int intent);
PNG_API void png_set_tIME(png_struct *ctx, png_info *info, const png_time_stamp *mod_time);
PNG_API void png_set_invalid(png_struct *ctx, png_info *info, uint32_t mask);
PNG_API void png_set_cHRM(png_struct *ctx, png_info *info, double white_x, double white_y,
                          double red_x, double red_y, double green_x, double green_y,
                          double blue_x, double blue_y);
PNG_API void png_set_cHRM_fixed(png_struct *ctx, png_info *info, int white_x, int white_y,
                                int red_x, int red_y, int green_x, int green_y, int blue_x,
                                int blue_y);
PNG_API void png_set_gAMA(png_struct *ctx, png_info *info, double gamma);
PNG_API void png_set_gAMA_fixed(png_struct *ctx, png_info *info, int gamma);
PNG_API void png_set_sRGB_gAMA_and_cHRM(png_struct *ctx, png_info *info, int intent);
PNG_API void png_set_IHDR(png_struct *ctx, png_info *info, uint32_t width, uint32_t height,
                          int bit_depth, int color_type, int interlace_type,
                          int compression_type, int filter_type);
PNG_API void png_set_PLTE(png_struct *ctx, png_info *info, const png_palette_color *palette,
                          int count);
PNG_API void png_set_hIST(png_struct *ctx, png_info *info, const uint16_t *frequencies);
PNG_API void png_set_tRNS(png_struct *ctx, png_info *info, const unsigned char *trans_alpha,
                          int count, const png_color_value *trans_color);
PNG_API void png_set_iCCP(png_struct *ctx, png_info *info, const char *name,
                          int compression_type, const unsigned char *profile, uint32_t length);
PNG_API void png_set_pCAL(png_struct *ctx, png_info *info, const char *purpose, int32_t x0,
                          int32_t x1, int equation_type, int param_count, const char *units,
                          const char *const *params);
PNG_API void png_set_text(png_struct *ctx, png_info *info, const png_text_entry *entries,
                          int count);
PNG_API int png_set_text_2(png_struct *ctx, png_info *info, const png_text_entry *entries,
                           int count);
PNG_API void png_set_sPLT(png_struct *ctx, png_info *info, const png_suggested_palette *palettes,
                          int count);
PNG_API void png_set_unknown_chunks(png_struct *ctx, png_info *info,
                                    const png_unknown_record *chunks, int count);
PNG_API void png_set_unknown_chunk_location(png_struct *ctx, png_info *info, int index,
                                            int location);
PNG_API void png_set_rows(png_struct *ctx, png_info *info, unsigned char **rows);

/* Setters acting on the context. */
PNG_API void png_set_keep_unknown_chunks(png_struct *ctx, int keep,
                                         const unsigned char *chunk_list, int count);
PNG_API void png_set_read_user_chunk_fn(png_struct *ctx, void *user_chunk_ptr,
                                        png_user_chunk_cb read_user_chunk_fn);
PNG_API void png_set_compression_buffer_size(png_struct *ctx, uint32_t size);
PNG_API void png_set_user_limits(png_struct *ctx, uint32_t width_max, uint32_t height_max);
PNG_API void png_permit_empty_plte(png_struct *ctx, int permitted);
PNG_API uint32_t png_permit_mng_features(png_struct *ctx, uint32_t mask);

/* Accessors: whole record and header. */
PNG_API uint32_t png_get_valid(png_struct *ctx, png_info *info, uint32_t mask);
PNG_API uint32_t png_get_rowbytes(png_struct *ctx, png_info *info);
PNG_API unsigned char **png_get_rows(png_struct *ctx, png_info *info);
PNG_API uint32_t png_get_image_width(png_struct *ctx, png_info *info);
PNG_API uint32_t png_get_image_height(png_struct *ctx, png_info *info);
PNG_API uint8_t png_get_bit_depth(png_struct *ctx, png_info *info);
PNG_API uint8_t png_get_color_type(png_struct *ctx, png_info *info);
PNG_API uint8_t png_get_filter_type(png_struct *ctx, png_info *info);
PNG_API uint8_t png_get_interlace_type(png_struct *ctx, png_info *info);
PNG_API uint8_t png_get_compression_type(png_struct *ctx, png_info *info);
PNG_API uint8_t png_get_channels(png_struct *ctx, png_info *info);
PNG_API unsigned char *png_get_signature(png_struct *ctx, png_info *info);

/* Accessors: chunk data (result: the chunk's valid bit, or 0). */
PNG_API uint32_t png_get_bKGD(png_struct *ctx, png_info *info, png_color_value **background);
PNG_API uint32_t png_get_cHRM(png_struct *ctx, png_info *info, double *white_x, double *white_y,
                              double *red_x, double *red_y, double *green_x, double *green_y,
                              double *blue_x, double *blue_y);
PNG_API uint32_t png_get_cHRM_fixed(png_struct *ctx, png_info *info, int *white_x, int *white_y,
                                    int *red_x, int *red_y, int *green_x, int *green_y,
                                    int *blue_x, int *blue_y);
PNG_API uint32_t png_get_gAMA(png_struct *ctx, png_info *info, double *gamma);
PNG_API uint32_t png_get_gAMA_fixed(png_struct *ctx, png_info *info, int *gamma);
PNG_API uint32_t png_get_sRGB(png_struct *ctx, png_info *info, int *intent);
PNG_API uint32_t png_get_iCCP(png_struct *ctx, png_info *info, char **name,
                              int *compression_type, unsigned char **profile, uint32_t *length);
PNG_API uint32_t png_get_hIST(png_struct *ctx, png_info *info, uint16_t **frequencies);
PNG_API uint32_t png_get_IHDR(png_struct *ctx, png_info *info, uint32_t *width, uint32_t *height,
                              int *bit_depth, int *color_type, int *interlace_type,
                              int *compression_type, int *filter_type);
PNG_API uint32_t png_get_oFFs(png_struct *ctx, png_info *info, int32_t *x_offset,
                              int32_t *y_offset, int *unit);
PNG_API uint32_t png_get_pCAL(png_struct *ctx, png_info *info, char **purpose, int32_t *x0,
                              int32_t *x1, int *equation_type, int *param_count, char **units,
                              char ***params);
PNG_API uint32_t png_get_sCAL(png_struct *ctx, png_info *info, int *unit, double *width,
                              double *height);
PNG_API uint32_t png_get_pHYs(png_struct *ctx, png_info *info, uint32_t *x_pixels_per_unit,
                              uint32_t *y_pixels_per_unit, int *unit);
PNG_API uint32_t png_get_PLTE(png_struct *ctx, png_info *info, png_palette_color **palette,
                              int *count);
PNG_API uint32_t png_get_sBIT(png_struct *ctx, png_info *info, png_sig_bits **sig_bits);
PNG_API uint32_t png_get_tIME(png_struct *ctx, png_info *info, png_time_stamp **mod_time);
PNG_API uint32_t png_get_tRNS(png_struct *ctx, png_info *info, unsigned char **trans_alpha,
                              int *count, png_color_value **trans_color);

/* Accessors: counted arrays. */
PNG_API uint32_t png_get_text(png_struct *ctx, png_info *info, png_text_entry **text, int *count);
PNG_API uint32_t png_get_sPLT(png_struct *ctx, png_info *info, png_suggested_palette **palettes);
PNG_API uint32_t png_get_unknown_chunks(png_struct *ctx, png_info *info,
                                        png_unknown_record **chunks);

/* Accessors: computed from pHYs and oFFs. */
PNG_API uint32_t png_get_x_pixels_per_meter(png_struct *ctx, png_info *info);
PNG_API uint32_t png_get_y_pixels_per_meter(png_struct *ctx, png_info *info);
PNG_API uint32_t png_get_pixels_per_meter(png_struct *ctx, png_info *info);
PNG_API float png_get_pixel_aspect_ratio(png_struct *ctx, png_info *info);
PNG_API int32_t png_get_x_offset_microns(png_struct *ctx, png_info *info);
PNG_API int32_t png_get_y_offset_microns(png_struct *ctx, png_info *info);
PNG_API int32_t png_get_x_offset_pixels(png_struct *ctx, png_info *info);
PNG_API int32_t png_get_y_offset_pixels(png_struct *ctx, png_info *info);

/* Accessors: context settings. */
PNG_API uint8_t png_get_rgb_to_gray_status(png_struct *ctx);
PNG_API void *png_get_user_chunk_ptr(png_struct *ctx);
PNG_API uint32_t png_get_compression_buffer_size(png_struct *ctx);
PNG_API uint32_t png_get_user_width_max(png_struct *ctx);
PNG_API uint32_t png_get_user_height_max(png_struct *ctx);
PNG_API void png_squelch_warnings(void);
/* ==== end [info] ======================================================== */

/* ==== [rows] row reconstruction and accelerated paths ================== */

/* Adam7 interlace tables, indexed by pass 0..6: first column, column step,
 * first row, row step; the columns a pass supplies within each group of
 * eight (0x80 = first), its display mask, and the run length the display
 * mask covers from each of the pass's own columns. */
PNG_API extern const int png_pass_start[7];
PNG_API extern const int png_pass_inc[7];
PNG_API extern const int png_pass_ystart[7];
PNG_API extern const int png_pass_yinc[7];
PNG_API extern const int png_pass_mask[7];
PNG_API extern const int png_pass_dsp_mask[7];
PNG_API extern const int png_pass_width[7];

/* 64-bit objects kept for binary compatibility with callers that link to
 * them; no routine of the library reads or writes them. */
PNG_API extern uint64_t _ActiveMask;
PNG_API extern uint64_t _ActiveMask2;
PNG_API extern uint64_t _ActiveMaskEnd;
PNG_API extern uint64_t _ShiftBpp;
PNG_API extern uint64_t _ShiftRem;
PNG_API extern const uint64_t _LBCarryMask;   /* 0x0101010101010101 */
PNG_API extern const uint64_t _HBClearMask;   /* 0x7f7f7f7f7f7f7f7f */

/* Identifies this build's accelerated-routine variant (png_get_mmx_flagmask). */
#define PNG_ASM_VARIANT_ID 2

/* Undo the row filter `filter` (0..4) in place.  `row` and `prev_row` point
 * at the first data byte (after the filter byte); reads pixel_depth and
 * rowbytes of `row_info`. */
PNG_API void png_read_filter_row(png_struct *ctx, png_row_info *row_info, unsigned char *row,
                                 const unsigned char *prev_row, int filter);
/* Widen the current pass row (row_buffer + 1, row_info, pass) to pass width
 * times the pass's column step, in place; updates row_info width/rowbytes. */
PNG_API void png_do_read_interlace(png_struct *ctx);
/* Copy the current row into `row`, wholly (mask 0xff) or under a pass mask. */
PNG_API void png_combine_row(png_struct *ctx, unsigned char *row, int mask);

/* 1 when the processor has MMX, else 0; the answer is cached process-wide. */
PNG_API int png_mmx_support(void);
/* Starting values of asm_flags and the two thresholds (context required). */
PNG_API void png_init_mmx_flags(png_struct *ctx);
PNG_API void png_set_asm_flags(png_struct *ctx, uint32_t asm_flags);
PNG_API void png_set_mmx_thresholds(png_struct *ctx, uint8_t mmx_bitdepth_threshold,
                                    uint32_t mmx_rowbytes_threshold);
PNG_API uint32_t png_get_asm_flags(png_struct *ctx);
PNG_API uint32_t png_get_asm_flagmask(int flag_select);
PNG_API uint32_t png_get_mmx_flagmask(int flag_select, int *variant_id);
PNG_API uint8_t png_get_mmx_bitdepth_threshold(png_struct *ctx);
PNG_API uint32_t png_get_mmx_rowbytes_threshold(png_struct *ctx);
/* ==== end [rows] ======================================================== */

/* ==== [read] read context, chunk primitives, chunk handlers ============ */

/* Read context lifecycle. */
PNG_API png_struct *png_create_read_struct(const char *user_version, void *error_ptr,
                                           png_error_cb error_fn, png_error_cb warning_fn);
PNG_API png_struct *png_create_read_struct_2(const char *user_version, void *error_ptr,
                                             png_error_cb error_fn, png_error_cb warning_fn,
                                             void *mem_ptr, png_malloc_cb malloc_fn,
                                             png_free_cb free_fn);
PNG_API void png_read_init(png_struct *ctx);
PNG_API void png_read_init_2(png_struct *ctx, const char *user_version, size_t struct_size,
                             size_t info_size);
PNG_API void png_read_init_3(png_struct **ctx_ptr, const char *user_version,
                             size_t struct_size);
PNG_API void png_read_destroy(png_struct *ctx, png_info *info, png_info *end_info);
PNG_API void png_destroy_read_struct(png_struct **ctx_ptr, png_info **info_ptr,
                                     png_info **end_info_ptr);

/* Big-endian integers. */
PNG_API uint32_t png_get_uint_32(const unsigned char *buf);
PNG_API uint16_t png_get_uint_16(const unsigned char *buf);
PNG_API int32_t png_get_int_32(const unsigned char *buf);
PNG_API uint32_t png_get_uint_31(png_struct *ctx, const unsigned char *buf);

/* Chunk input primitives. */
PNG_API void png_crc_read(png_struct *ctx, unsigned char *buf, uint32_t length);
PNG_API int png_crc_finish(png_struct *ctx, uint32_t skip);
PNG_API int png_crc_error(png_struct *ctx);
PNG_API void png_check_chunk_name(png_struct *ctx, const unsigned char *chunk_name);
/* Inflates the payload after `prefix_size` bytes of `chunkdata` (which is
 * freed) into a new buffer: prefix, inflated bytes, NUL; *newlength counts
 * prefix and inflated bytes.  Null (with *newlength 0, after a chunk warning)
 * when the result would pass the reader's chunk limits. */
PNG_API char *png_decompress_chunk(png_struct *ctx, int comp_type, char *chunkdata,
                                   uint32_t chunklength, uint32_t prefix_size,
                                   uint32_t *newlength);

/* Chunk handlers: the chunk's length and name have been read. */
PNG_API void png_handle_IHDR(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_PLTE(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_IEND(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_gAMA(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_sBIT(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_cHRM(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_sRGB(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_iCCP(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_tRNS(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_bKGD(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_hIST(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_pHYs(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_oFFs(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_pCAL(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_sCAL(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_tIME(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_tEXt(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_zTXt(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_sPLT(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_unknown(png_struct *ctx, png_info *info, uint32_t length);

/* Reading up to the image data; CRC policy. */
PNG_API void png_read_info(png_struct *ctx, png_info *info);
PNG_API void png_set_crc_action(png_struct *ctx, int crit_action, int ancil_action);

/* Limits on what one file may make the reader keep: the bytes one
 * compressed or ancillary chunk may occupy, the total bytes of text,
 * profiles, suggested palettes and unknown chunks, and the number of text,
 * sPLT and unknown chunks stored.  0 means no limit.  Defaults 8 MiB,
 * 64 MiB, 1000.  Data an application stores with the setters is not
 * counted. */
PNG_API void png_set_chunk_limits(png_struct *ctx, uint32_t chunk_bytes, uint32_t total_bytes,
                                  uint32_t chunk_count);
PNG_API void png_get_chunk_limits(png_struct *ctx, uint32_t *chunk_bytes,
                                  uint32_t *total_bytes, uint32_t *chunk_count);
/* ==== end [read] ======================================================== */

/* ==== [decode] reading driver, row decoding ============================ */

/* Row decoding.  Rows are full-width buffers of png_get_rowbytes bytes after
 * png_read_update_info; either pointer may be NULL. */
PNG_API void png_read_update_info(png_struct *ctx, png_info *info);
PNG_API void png_start_read_image(png_struct *ctx);
/* Inflating the image data.  The standalone library has two inflaters
 * besides zlib; the Tcl package reaches compression only through its
 * provider and always inflates with zlib.
 *
 * Streaming (png_read_row, png_read_rows, the progressive reader, and
 * png_read_image / png_read_png on large images): the library's own
 * streaming inflater, in about the memory of the zlib path: the row buffers
 * and about 74 KiB of inflater state (a 64 KiB history buffer and its code
 * tables, allocated when the image data starts and freed when it ends)
 * where zlib holds a 32 KiB window.  It never disagrees with zlib: it takes the same steps as zlib's
 * inflate on every call (the same header, block and code-table checks at
 * the same bits, the same input taken, the same output window filled, the
 * same result codes and messages), and only decodes runs of symbols faster
 * where neither input nor output room can run out in between.  So every
 * stream, sound or not, gives the rows, warnings and error texts zlib gives,
 * with the same rows delivered before an error, for every way the data is
 * split into chunks or pushed in pieces.  The one outcome zlib has that it
 * has not is failing to allocate memory in mid-stream: its state is
 * allocated before the first byte is inflated, and when that fails the
 * stream is inflated by zlib.
 *
 * Whole image (png_read_image and png_read_png on small images: while the
 * compressed image data and the inflated image, filter bytes included,
 * with 64 KiB kept for the decoder's other state, together take at most
 * 1 MiB and an eighth of the rows the caller receives): the
 * image data is gathered and inflated in one call of the own inflater
 * into one buffer; the same rows, warnings and errors as streaming.
 * Larger images stream into the caller's rows, so that nothing but the row
 * buffers and the inflater is held beside them.
 *
 * png_set_whole_image_inflate: on by default; 0 turns both inflaters off:
 * zlib all the way, with zlib's memory, any other value on. */
PNG_API void png_set_whole_image_inflate(png_struct *ctx, int enabled);
/* Decoding on several threads: png_read_image and png_read_png decode the
 * segments a sound mARK chunk lists (in a non-interlaced image of at least
 * 1 MiB of image data and 64 KiB of compressed data) each on its own
 * thread, straight into the caller's rows; a non-interlaced image without
 * them of at least 4 MiB (and 256 KiB compressed) is inflated on a second
 * thread while the calling thread unfilters and transforms the rows
 * behind it.  The compressed image data is held meanwhile.  Any trouble
 * falls back to the sequential decode, whose rows, warnings and errors are
 * then the answer (rows it does not reach may hold what the threads put
 * there).  1 (the default): always sequential; 0: one thread per core; at
 * most 64. */
PNG_API void png_set_decode_threads(png_struct *ctx, int threads);
PNG_API void png_read_start_row(png_struct *ctx);
PNG_API void png_read_row(png_struct *ctx, unsigned char *row, unsigned char *display_row);
PNG_API void png_read_rows(png_struct *ctx, unsigned char **rows, unsigned char **display_rows,
                           uint32_t num_rows);
PNG_API void png_read_image(png_struct *ctx, unsigned char **image);
PNG_API void png_read_finish_row(png_struct *ctx);

/* The rest of the datastream, and the one-call reader. */
PNG_API void png_read_end(png_struct *ctx, png_info *info);
PNG_API void png_read_png(png_struct *ctx, png_info *info, int transforms);
PNG_API void png_set_read_status_fn(png_struct *ctx, png_status_cb read_row_fn);
/* ==== end [decode] ====================================================== */

/* ==== [xform-gamma] gamma, expansion, gray conversion, background ====== */

/* Gamma request: the display's gamma and the file's.  A file gamma that is
 * not positive and finite, or a display gamma that is negative or not finite,
 * is ignored with a warning (a display gamma of 0 means "no correction"). */
PNG_API void png_set_gamma(png_struct *ctx, double display_gamma, double file_gamma);
/* Builds the gamma tables for the image the context describes; run once by
 * the transformation preparation when the file gamma is known. */
PNG_API void png_build_gamma_table(png_struct *ctx);

/* Row steps.  Each works in place on one row, updates *row_info to match and
 * leaves rows of colour types it does not handle alone.  16-bit tables are
 * arrays of 2^(8 - gamma_shift) sub-tables of 256 entries, looked up as
 * table[(v & 0xff) >> gamma_shift][v >> 8]. */
PNG_API void png_do_gamma(png_row_info *row_info, unsigned char *row,
                          const uint8_t *gamma_table, uint16_t **gamma_16_table,
                          int gamma_shift);
/* Palette rows to 8-bit RGB, or RGB with alpha when trans_alpha is given
 * (entries at or beyond num_trans are opaque).  palette has 256 entries. */
PNG_API void png_do_expand_palette(png_row_info *row_info, unsigned char *row,
                                   const png_palette_color *palette,
                                   const uint8_t *trans_alpha, int num_trans);
/* Gray below 8 bits to 8 bits; with trans_color, an alpha channel marking
 * the single transparent gray or RGB value. */
PNG_API void png_do_expand(png_row_info *row_info, unsigned char *row,
                           const png_color_value *trans_color);
/* RGB(A) rows to gray(-alpha) with the context's weights and linear tables;
 * returns 1 when a pixel whose red, green and blue differ was converted. */
PNG_API int png_do_rgb_to_gray(png_struct *ctx, png_row_info *row_info, unsigned char *row);
/* Gray(-alpha) rows of 8 or 16 bits to RGB(A). */
PNG_API void png_do_gray_to_rgb(png_row_info *row_info, unsigned char *row);
/* Composes the row onto `background` (`background_linear` in linear light):
 * pixels equal to trans_color in rows without alpha, every pixel by its
 * alpha in rows with alpha (the alpha channel is dropped).  Any table may be
 * null; which are present chooses the path. */
PNG_API void png_do_background(png_row_info *row_info, unsigned char *row,
                               const png_color_value *trans_color,
                               const png_color_value *background,
                               const png_color_value *background_linear,
                               const uint8_t *gamma_table, const uint8_t *gamma_from_linear,
                               const uint8_t *gamma_to_linear, uint16_t **gamma_16_table,
                               uint16_t **gamma_16_from_linear,
                               uint16_t **gamma_16_to_linear, int gamma_shift);
/* ==== end [xform-gamma] ================================================= */

/* ==== [xform-pixel] dithering and pixel-format transforms ============== */

/* Palette reduction and dithering.  png_set_dither rewrites `palette` in
 * place when it holds more than `maximum_colors` entries. */
PNG_API void png_set_dither(png_struct *ctx, png_palette_color *palette, int num_palette,
                            int maximum_colors, const uint16_t *histogram, int full_dither);
PNG_API void png_do_dither(png_row_info *row_info, unsigned char *row,
                           const uint8_t *dither_lookup, const uint8_t *dither_map);
PNG_API void png_build_grayscale_palette(int bit_depth, png_palette_color *palette);

/* Pixel-format requests (reading and writing). */
PNG_API void png_set_bgr(png_struct *ctx);
PNG_API void png_set_swap(png_struct *ctx);
PNG_API void png_set_packing(png_struct *ctx);
PNG_API void png_set_packswap(png_struct *ctx);
PNG_API void png_set_shift(png_struct *ctx, const png_sig_bits *true_bits);
PNG_API int png_set_interlace_handling(png_struct *ctx);
PNG_API void png_set_filler(png_struct *ctx, uint32_t filler, int position);
PNG_API void png_set_add_alpha(png_struct *ctx, uint32_t filler, int position);
PNG_API void png_set_swap_alpha(png_struct *ctx);
PNG_API void png_set_invert_alpha(png_struct *ctx);
PNG_API void png_set_invert_mono(png_struct *ctx);
PNG_API void png_set_user_transform_info(png_struct *ctx, void *user_transform_ptr,
                                         int user_transform_depth, int user_transform_channels);
PNG_API void *png_get_user_transform_ptr(png_struct *ctx);

/* Row steps shared by the read and write pipelines. */
PNG_API void png_do_invert(png_row_info *row_info, unsigned char *row);
PNG_API void png_do_swap(png_row_info *row_info, unsigned char *row);
PNG_API void png_do_packswap(png_row_info *row_info, unsigned char *row);
PNG_API void png_do_bgr(png_row_info *row_info, unsigned char *row);
PNG_API void png_do_strip_filler(png_row_info *row_info, unsigned char *row, uint32_t flags);

/* Read-only row steps. */
PNG_API void png_do_chop(png_row_info *row_info, unsigned char *row);
PNG_API void png_do_unshift(png_row_info *row_info, unsigned char *row,
                            const png_sig_bits *sig_bits);
PNG_API void png_do_unpack(png_row_info *row_info, unsigned char *row);
PNG_API void png_do_read_filler(png_row_info *row_info, unsigned char *row, uint32_t filler,
                                uint32_t flags);
PNG_API void png_do_read_invert_alpha(png_row_info *row_info, unsigned char *row);
PNG_API void png_do_read_swap_alpha(png_row_info *row_info, unsigned char *row);
PNG_API void png_do_read_intrapixel(png_row_info *row_info, unsigned char *row);

/* Write-only row steps (called by the write pipeline, which lives with the
 * writer). */
PNG_API void png_do_pack(png_row_info *row_info, unsigned char *row, int bit_depth);
PNG_API void png_do_shift(png_row_info *row_info, unsigned char *row,
                          const png_sig_bits *bit_depth);
PNG_API void png_do_write_swap_alpha(png_row_info *row_info, unsigned char *row);
PNG_API void png_do_write_invert_alpha(png_row_info *row_info, unsigned char *row);
PNG_API void png_do_write_intrapixel(png_row_info *row_info, unsigned char *row);

/* ==== end [xform-pixel] ================================================= */

/* ==== [xform-setup] transformation setup and pipeline ================== */

/* Read transformation requests.  Each sets bits and values on the context;
 * the rows read after the row machinery starts are transformed accordingly.
 * A request made once rows have started is ignored with a warning. */
PNG_API void png_set_strip_16(png_struct *ctx);
PNG_API void png_set_strip_alpha(png_struct *ctx);
PNG_API void png_set_expand(png_struct *ctx);
PNG_API void png_set_palette_to_rgb(png_struct *ctx);
PNG_API void png_set_gray_1_2_4_to_8(png_struct *ctx);
PNG_API void png_set_tRNS_to_alpha(png_struct *ctx);
PNG_API void png_set_expand_gray_1_2_4_to_8(png_struct *ctx);
PNG_API void png_set_gray_to_rgb(png_struct *ctx);
/* Weights are red and green times 100000; action is PNG_GRAY_ACTION_*. */
PNG_API void png_set_rgb_to_gray_fixed(png_struct *ctx, int error_action, int red_weight,
                                       int green_weight);
PNG_API void png_set_rgb_to_gray(png_struct *ctx, int error_action, double red_weight,
                                 double green_weight);
/* gamma_code is PNG_BKGD_GAMMA_*; need_expand says the colour is given for
 * the image as the expansion requests deliver it. */
PNG_API void png_set_background(png_struct *ctx, const png_color_value *background,
                                int gamma_code, int need_expand, double background_gamma);
PNG_API void png_set_read_user_transform_fn(png_struct *ctx, png_user_transform_cb fn);

/* Preparation, run once by the row machinery before the first row. */
PNG_API void png_init_read_transformations(png_struct *ctx);
/* Rewrites `info` to describe the rows the pipeline delivers. */
PNG_API void png_read_transform_info(png_struct *ctx, png_info *info);
/* Applies the requested steps to the current row (row_buffer + 1, row_info). */
PNG_API void png_do_read_transformations(png_struct *ctx);
/* ==== end [xform-setup] ================================================= */

/* ==== [progressive] progressive reader ================================= */

/* Progressive (push) reading: the application hands the datastream over in
 * pieces of any size as they arrive, and learns of progress through three
 * callbacks.  Whatever the pieces, the rows, the information record and the
 * outcome are those of the sequential reader.
 *
 * png_set_progressive_read_fn stores the callbacks (any may be NULL) and the
 * caller's datum (png_get_progressive_ptr returns it; it is also the I/O
 * pointer).  png_process_data takes one piece: it returns once the piece has
 * been used or kept for later; errors leave through the recovery point as
 * everywhere else.  A NULL context, record or buffer does nothing; pushing
 * to a context without png_set_progressive_read_fn is an error.  Bytes
 * after IEND are ignored.
 *
 * Callback contract:
 *  - info(ctx, info): called once, when the first image data arrives.  It
 *    may request transformations, call png_set_interlace_handling and
 *    png_read_update_info or png_start_read_image (the reader starts the
 *    rows itself when it did not).
 *  - row(ctx, row, row_number, pass): called for every row of the image,
 *    or of every pass of an interlaced image.  With interlace handling each
 *    pass that has pixels spans every image row, in order: a pass's row
 *    comes for its own image row and again for the rows below it that its
 *    pixels fill on a progressively refined display (8, 8, 4, 4, 2, 2 and
 *    1 rows for passes 0 to 6), and row is NULL for the pass's other image
 *    rows.  A non-NULL row holds the transformed row (spread over the full
 *    width with interlace handling) and is valid until the callback
 *    returns.  png_progressive_combine_row(ctx, old_row, row) merges the
 *    pixels the pass shows into the application's row (NULL row: nothing);
 *    it is valid only here.
 *  - end(ctx, info): called after IEND.
 *  Inside the callbacks the application may use the getters, warnings,
 *  png_error (after which only destroying the context is valid) and the
 *  calls named above.  png_process_data and the sequential read functions
 *  (png_read_info, png_read_row, png_read_rows, png_read_image,
 *  png_read_end, png_read_png) are refused there with an error. */
PNG_API void png_set_progressive_read_fn(png_struct *ctx, void *progressive_ptr,
                                         png_progressive_info_cb info_fn,
                                         png_progressive_row_cb row_fn,
                                         png_progressive_end_cb end_fn);
PNG_API void *png_get_progressive_ptr(png_struct *ctx);
PNG_API void png_process_data(png_struct *ctx, png_info *info, unsigned char *buffer,
                              size_t buffer_size);
PNG_API void png_progressive_combine_row(png_struct *ctx, unsigned char *old_row,
                                         unsigned char *new_row);
/* ==== end [progressive] ================================================= */

/* ==== [write] writer ==================================================== */

/* Write context lifecycle. */
PNG_API png_struct *png_create_write_struct(const char *user_version, void *error_ptr,
                                            png_error_cb error_fn, png_error_cb warning_fn);
PNG_API png_struct *png_create_write_struct_2(const char *user_version, void *error_ptr,
                                              png_error_cb error_fn, png_error_cb warning_fn,
                                              void *mem_ptr, png_malloc_cb malloc_fn,
                                              png_free_cb free_fn);
PNG_API void png_write_init(png_struct *ctx);
PNG_API void png_write_init_2(png_struct *ctx, const char *user_version, size_t struct_size,
                              size_t info_size);
PNG_API void png_write_init_3(png_struct **ctx_ptr, const char *user_version,
                              size_t struct_size);
PNG_API void png_write_destroy(png_struct *ctx);
PNG_API void png_destroy_write_struct(png_struct **ctx_ptr, png_info **info_ptr);

/* Settings.  Filters are PNG_ROWFILTER_* bits or a single filter type 0..4;
 * the heuristic is PNG_SELECT_*; weights (count entries) and costs (five
 * entries, one per filter type) may be null. */
PNG_API void png_set_filter(png_struct *ctx, int method, int filters);
PNG_API void png_set_filter_heuristics(png_struct *ctx, int heuristic, int count,
                                       const double *weights, const double *costs);
PNG_API void png_set_compression_level(png_struct *ctx, int level);
PNG_API void png_set_compression_mem_level(png_struct *ctx, int mem_level);
PNG_API void png_set_compression_strategy(png_struct *ctx, int strategy);
PNG_API void png_set_compression_window_bits(png_struct *ctx, int window_bits);
PNG_API void png_set_compression_method(png_struct *ctx, int method);
PNG_API void png_set_flush(png_struct *ctx, int rows);
PNG_API void png_set_write_status_fn(png_struct *ctx, png_status_cb write_row_fn);
PNG_API void png_set_write_user_transform_fn(png_struct *ctx, png_user_transform_cb fn);

/* Calendar time to the tIME record (UTC). */
PNG_API void png_convert_from_struct_tm(png_time_stamp *ptime, const struct tm *ttime);
PNG_API void png_convert_from_time_t(png_time_stamp *ptime, time_t ttime);

/* Big-endian integers into a buffer. */
PNG_API void png_save_uint_32(unsigned char *buf, uint32_t value);
PNG_API void png_save_int_32(unsigned char *buf, int32_t value);
PNG_API void png_save_uint_16(unsigned char *buf, unsigned int value);

/* Chunk framing.  A chunk's declared length must not exceed 2^31 - 1. */
PNG_API void png_write_sig(png_struct *ctx);
PNG_API void png_write_chunk_start(png_struct *ctx, const char *chunk_name, uint32_t length);
PNG_API void png_write_chunk_data(png_struct *ctx, const unsigned char *data, size_t length);
PNG_API void png_write_chunk_end(png_struct *ctx);
PNG_API void png_write_chunk(png_struct *ctx, const char *chunk_name, const unsigned char *data,
                             size_t length);

/* Image chunk emitters.  Invalid values give a warning and write nothing,
 * except where the header or the palette cannot be written at all. */
PNG_API void png_write_IHDR(png_struct *ctx, uint32_t width, uint32_t height, int bit_depth,
                            int color_type, int compression_type, int filter_type,
                            int interlace_type);
PNG_API void png_write_PLTE(png_struct *ctx, const png_palette_color *palette, uint32_t count);
PNG_API void png_write_IEND(png_struct *ctx);
PNG_API void png_write_gAMA(png_struct *ctx, double file_gamma);
PNG_API void png_write_gAMA_fixed(png_struct *ctx, int32_t file_gamma);
PNG_API void png_write_cHRM(png_struct *ctx, double white_x, double white_y, double red_x,
                            double red_y, double green_x, double green_y, double blue_x,
                            double blue_y);
PNG_API void png_write_cHRM_fixed(png_struct *ctx, int32_t white_x, int32_t white_y,
                                  int32_t red_x, int32_t red_y, int32_t green_x, int32_t green_y,
                                  int32_t blue_x, int32_t blue_y);
PNG_API void png_write_sRGB(png_struct *ctx, int intent);
PNG_API void png_write_sBIT(png_struct *ctx, const png_sig_bits *sig_bits, int color_type);
PNG_API void png_write_tRNS(png_struct *ctx, const unsigned char *trans_alpha,
                            const png_color_value *trans_color, int count, int color_type);
PNG_API void png_write_bKGD(png_struct *ctx, const png_color_value *background, int color_type);
PNG_API void png_write_hIST(png_struct *ctx, const uint16_t *frequencies, int count);
PNG_API void png_write_oFFs(png_struct *ctx, int32_t x_offset, int32_t y_offset, int unit);
PNG_API void png_write_sCAL(png_struct *ctx, int unit, double width, double height);
PNG_API void png_write_pHYs(png_struct *ctx, uint32_t x_pixels_per_unit,
                            uint32_t y_pixels_per_unit, int unit);
PNG_API void png_write_tIME(png_struct *ctx, const png_time_stamp *mod_time);

/* Rows and image data.  A row is handed over in row_buffer + 1, described
 * by row_info, at the file's layout for the current pass. */
PNG_API void png_write_start_row(png_struct *ctx);
PNG_API void png_do_write_interlace(png_row_info *row_info, unsigned char *row, int pass);
PNG_API void png_write_find_filter(png_struct *ctx, png_row_info *row_info);
/* Parallel compression of the image data: 0 threads means one per core, 1
 * (the default) one deflate stream as rows arrive.  With more, an image of
 * at least two pieces of 256 KiB is held filtered and deflated in pieces on
 * that many threads, into one zlib stream that is the same for every
 * count above 1. */
PNG_API void png_set_compression_threads(png_struct *ctx, int threads);
/* Restart markers: the image data of a non-interlaced image is cut into
 * `segments` bands of rows (at most one less than the height; the first
 * takes the rows the others leave over), each ending with a full flush,
 * each after the first starting a new IDAT chunk with a row filtered with
 * None or Sub, and a mARK chunk before the first IDAT lists where they
 * start, so that decoders that know it can inflate and unfilter the bands
 * in parallel.  The whole compressed image data is held until the marker
 * is written.  With compression threads the bands are the parallel
 * pieces.  0 or 1 (the default): one stream; at most 65535. */
PNG_API void png_set_restart_segments(png_struct *ctx, int segments);
/* Whole-image deflate: where the library has a deflate engine beside zlib
 * (the standalone library), image data of at most 64 MiB of filtered rows
 * (any size on several compression threads) is held whole and compressed
 * by the engine in one call, with the level as the effort (unless
 * png_set_compression_effort says otherwise): 1 and 2 fast (a cheap filter
 * rule, the engine's fastest levels), 3 to 9 the filter heuristic with
 * engine levels at least as small as zlib's at about zlib's cost or less.
 * Settings only
 * zlib gives (strategies other than the default and filtered, a window
 * smaller than the image data, flushing, level 0) keep zlib's stream.  On
 * by default; 0 turns it off (every image through zlib's stream), any
 * other value on. */
PNG_API void png_set_whole_image_deflate(png_struct *ctx, int enabled);
/* The compression effort: how much work goes into the image data, beside
 * the level.  PNG_COMPRESSION_EFFORT_LEVEL (the default) takes it from the
 * level: 1 and 2 fast, 0 and 3 to 9 default.  The others override the
 * level for the image data the deflate engine compresses (so, like it,
 * they apply to the standalone library; zlib's stream, text and profiles
 * keep the level):
 *   FAST     a cheap filter rule and the engine's fastest level;
 *   DEFAULT  the filter heuristic and the level's engine (level 0: 6);
 *   MAXIMUM  several filter strategies, the best two compressed with the
 *            strongest deflate there is (an optimal parser, libdeflate's
 *            strongest level and zlib's 9, the smallest kept); with
 *            several compression threads the strategies and the final
 *            passes run in parallel, and the file is the same on every
 *            count.  Many times slower than level 9.
 * Other values are refused with a warning. */
#define PNG_COMPRESSION_EFFORT_LEVEL 0
#define PNG_COMPRESSION_EFFORT_FAST 1
#define PNG_COMPRESSION_EFFORT_DEFAULT 2
#define PNG_COMPRESSION_EFFORT_MAXIMUM 3
PNG_API void png_set_compression_effort(png_struct *ctx, int effort);
PNG_API int png_get_compression_effort(const png_struct *ctx);
PNG_API void png_write_filtered_row(png_struct *ctx, unsigned char *filtered_row);
PNG_API void png_write_finish_row(png_struct *ctx);
PNG_API void png_write_IDAT(png_struct *ctx, unsigned char *data, size_t length);
PNG_API void png_write_flush(png_struct *ctx);

/* Keyword normalisation for the chunks that carry one: returns the length
 * of the normalised keyword (1..79) and stores a new copy, to be released
 * with png_free, in *new_key; 0 and NULL when the keyword is refused. */
PNG_API size_t png_check_keyword(png_struct *ctx, const char *key, char **new_key);

/* Text, profile, suggested-palette and calibration chunks.  The length
 * arguments of the text emitters are not used: the text's own length
 * counts.  Values a chunk cannot carry give a warning and no chunk. */
PNG_API void png_write_tEXt(png_struct *ctx, const char *key, const char *text, size_t length);
PNG_API void png_write_zTXt(png_struct *ctx, const char *key, const char *text, size_t length,
                            int compression);
PNG_API void png_write_iCCP(png_struct *ctx, const char *name, int compression_type,
                            const unsigned char *profile, int profile_length);
PNG_API void png_write_sPLT(png_struct *ctx, const png_suggested_palette *palette);
PNG_API void png_write_pCAL(png_struct *ctx, const char *purpose, int32_t x0, int32_t x1,
                            int equation_type, int param_count, const char *units,
                            const char *const *params);

/* The write pipeline: the current row (row_buffer + 1, row_info) from the
 * application's layout to the file's. */
PNG_API void png_do_write_transformations(png_struct *ctx);

/* The writing driver.  png_write_info writes the signature, IHDR and every
 * chunk before the image data (once per context); rows follow through
 * png_write_row, png_write_rows or png_write_image; png_write_end writes the
 * chunks after the image data and IEND, and refuses to run before every row
 * of the image was written.  png_write_png does all of it from the record's
 * chunks and rows with the requests of a PNG_TF_* mask. */
PNG_API void png_write_info_before_PLTE(png_struct *ctx, png_info *info);
PNG_API void png_write_info(png_struct *ctx, png_info *info);
PNG_API void png_write_row(png_struct *ctx, const unsigned char *row);
PNG_API void png_write_rows(png_struct *ctx, unsigned char **rows, uint32_t num_rows);
PNG_API void png_write_image(png_struct *ctx, unsigned char **image);
PNG_API void png_write_end(png_struct *ctx, png_info *info);
PNG_API void png_write_png(png_struct *ctx, png_info *info, int transforms, void *params);
/* ==== end [write] ======================================================= */

/* ==== [hdr] coded colour points, mastering display, light levels, Exif === */

PNG_API extern const char png_cICP[5];
PNG_API extern const char png_mDCV[5];
PNG_API extern const char png_cLLI[5];
PNG_API extern const char png_eXIf[5];

/* cICP: colour primaries and transfer function (ITU-T H.273 code points,
 * any value 0..255), matrix coefficients (0: RGB, the only value PNG
 * allows) and the full-range flag (1 full range, 0 narrow range).  The
 * setter refuses other matrix or flag values with a warning. */
PNG_API void png_set_cICP(png_struct *ctx, png_info *info, int primaries, int transfer,
                          int matrix, int full_range);
PNG_API uint32_t png_get_cICP(png_struct *ctx, png_info *info, int *primaries, int *transfer,
                              int *matrix, int *full_range);

/* mDCV: the mastering display's primaries and white point as chromaticity
 * coordinates (0 .. 1.31070) and its maximum and minimum luminance in
 * cd/m2 (0 .. 214748.3647, the minimum not above the maximum).  The fixed
 * forms take the chunk's own numbers (chromaticities x 50000, luminances
 * x 10000). */
PNG_API void png_set_mDCV(png_struct *ctx, png_info *info, double white_x, double white_y,
                          double red_x, double red_y, double green_x, double green_y,
                          double blue_x, double blue_y, double max_luminance,
                          double min_luminance);
PNG_API void png_set_mDCV_fixed(png_struct *ctx, png_info *info, uint32_t white_x,
                                uint32_t white_y, uint32_t red_x, uint32_t red_y,
                                uint32_t green_x, uint32_t green_y, uint32_t blue_x,
                                uint32_t blue_y, uint32_t max_luminance,
                                uint32_t min_luminance);
PNG_API uint32_t png_get_mDCV(png_struct *ctx, png_info *info, double *white_x, double *white_y,
                              double *red_x, double *red_y, double *green_x, double *green_y,
                              double *blue_x, double *blue_y, double *max_luminance,
                              double *min_luminance);
PNG_API uint32_t png_get_mDCV_fixed(png_struct *ctx, png_info *info, uint32_t *white_x,
                                    uint32_t *white_y, uint32_t *red_x, uint32_t *red_y,
                                    uint32_t *green_x, uint32_t *green_y, uint32_t *blue_x,
                                    uint32_t *blue_y, uint32_t *max_luminance,
                                    uint32_t *min_luminance);

/* cLLI: maximum content light level and maximum frame-average light level
 * in cd/m2 (0 .. 214748.3647; 0 means unknown); the fixed forms in units
 * of 0.0001 cd/m2. */
PNG_API void png_set_cLLI(png_struct *ctx, png_info *info, double max_cll, double max_fall);
PNG_API void png_set_cLLI_fixed(png_struct *ctx, png_info *info, uint32_t max_cll,
                                uint32_t max_fall);
PNG_API uint32_t png_get_cLLI(png_struct *ctx, png_info *info, double *max_cll,
                              double *max_fall);
PNG_API uint32_t png_get_cLLI_fixed(png_struct *ctx, png_info *info, uint32_t *max_cll,
                                    uint32_t *max_fall);

/* eXIf: the Exif data, starting with its TIFF header ("II" 42 or "MM" 42).
 * The setter copies it; *exif points into the record. */
PNG_API void png_set_eXIf(png_struct *ctx, png_info *info, const unsigned char *exif,
                          uint32_t length);
PNG_API uint32_t png_get_eXIf(png_struct *ctx, png_info *info, unsigned char **exif,
                              uint32_t *length);

/* Chunk handlers.  The draft-era names mDCv and cLLi are read by the same
 * handlers as mDCV and cLLI, with a warning. */
PNG_API void png_handle_cICP(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_mDCV(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_cLLI(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_eXIf(png_struct *ctx, png_info *info, uint32_t length);

/* Emitters.  Values the chunk cannot carry give a warning naming the field
 * and no chunk. */
PNG_API void png_write_cICP(png_struct *ctx, int primaries, int transfer, int matrix,
                            int full_range);
PNG_API void png_write_mDCV_fixed(png_struct *ctx, uint32_t white_x, uint32_t white_y,
                                  uint32_t red_x, uint32_t red_y, uint32_t green_x,
                                  uint32_t green_y, uint32_t blue_x, uint32_t blue_y,
                                  uint32_t max_luminance, uint32_t min_luminance);
PNG_API void png_write_cLLI_fixed(png_struct *ctx, uint32_t max_cll, uint32_t max_fall);
PNG_API void png_write_eXIf(png_struct *ctx, const unsigned char *exif, uint32_t length);
/* ==== end [hdr] ========================================================= */
/* ==== [animation] animated images: acTL, fcTL, fdAT ==================== */
/* Reading.  Without png_set_animation_read(ctx, 1) the three chunks are
 * unknown chunks, kept or dropped by the keep rules.  With it, they are
 * read and checked: sequence numbers, the frame count, every region inside
 * the image, dispose and blend values, the rules for frame 0.  A broken
 * rule gives one warning naming it and stops the animation
 * (png_get_animation_broken then returns 1): the static image reads as
 * ever, png_read_frame_head returns 0.
 *
 * After png_read_info (and png_read_update_info), png_read_frame_head
 * moves to the next frame and fills *frame; png_read_row, png_read_rows and
 * png_read_image then give that frame's rows (frame->height rows of
 * frame->width pixels) through the same transformations as the static
 * image.  The first call gives frame 0: when it is the static image
 * (is_static), its rows are the static image's rows, read before the call
 * or after it.  Any later call skips what is left of the current image.
 * A frame's data is gathered and inflated when it is entered, so a frame
 * whose data is broken stops the animation before any of its rows is
 * given.  Returns 0 when no frame follows.  png_read_end reads the rest
 * (and checks the frame count at IEND).
 *
 * The push reader calls the frame callback once for each frame (for a
 * static frame 0 right after the info callback), then gives the frame's
 * rows to the row callback, row numbers counted in the frame.
 *
 * Limits, checked before anything is allocated for a frame: the frames an
 * acTL may declare (default 10000) and the pixels of all frames together
 * (default 2^30); 0 means no limit.  Beyond them the animation stops. */
PNG_API void png_set_animation_read(png_struct *ctx, int enabled);
PNG_API void png_set_animation_limits(png_struct *ctx, uint32_t frames, uint64_t pixels);
PNG_API void png_get_animation_limits(png_struct *ctx, uint32_t *frames, uint64_t *pixels);
PNG_API int png_get_animation_broken(png_struct *ctx);
PNG_API int png_read_frame_head(png_struct *ctx, png_info *info, png_frame_record *frame);
PNG_API void png_set_progressive_frame_fn(png_struct *ctx, png_progressive_frame_cb frame_fn);
PNG_API void png_handle_acTL(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_fcTL(png_struct *ctx, png_info *info, uint32_t length);
PNG_API void png_handle_fdAT(png_struct *ctx, png_info *info, uint32_t length);

/* The animation's acTL: returns PNG_VALID_acTL when the record has one.
 * png_get_static_frame is 1 when the static image is frame 0. */
PNG_API uint32_t png_get_acTL(png_struct *ctx, png_info *info, uint32_t *num_frames,
                              uint32_t *num_plays);
PNG_API int png_get_static_frame(png_struct *ctx, png_info *info);

/* Writing.  png_set_acTL before png_write_info declares an animation of
 * num_frames frames (1 to 2^31 - 1) played num_plays times (0: forever).
 * Each frame starts with png_write_frame_head and its rows follow through
 * png_write_row, png_write_rows or png_write_image, filtered and deflated
 * as the static image is.  A frame head before any row of the static image
 * makes the static image frame 0 (its region must be the whole image);
 * otherwise the static image's rows come first and are no frame.
 * png_write_end refuses an animation with another number of frames than
 * declared. */
PNG_API uint32_t png_set_acTL(png_struct *ctx, png_info *info, uint32_t num_frames,
                              uint32_t num_plays);
PNG_API void png_write_frame_head(png_struct *ctx, png_info *info,
                                  const png_frame_record *frame);
/* ==== end [animation] =================================================== */

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_PNG_H */
