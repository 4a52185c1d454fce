/*
 * Export table of the "quorin" package, and the client binding to it.
 *
 * quorin hands Tcl the record `quorinStubs` as the client data of
 * "package provide quorin 1.2.12".  Another extension that wants the codec
 * without linking to libquorin by name
 *
 *   1. includes quorin.h with USE_TCL_STUBS and USE_QUORIN_STUBS defined,
 *   2. calls Tcl_InitStubs(interp, "8.1", 0) and then
 *      Quorin_InitStubs(interp, "1.2.12", 1) in its init function,
 *   3. links libquorinstub.a (and Tcl's stub library).
 *
 * From then on every png_* call that has a slot below goes through
 * quorinStubsPtr.  Functions and data without a slot (png_sig, the chunk
 * names, png_set_user_limits, the accelerator settings ...) stay plain
 * declarations and are reached only by linking to the library.
 *
 * Layout: Tcl's stub magic, a hooks pointer (NULL: quorin has no further
 * tables), then QUORIN_STUB_SLOTS function pointers.  A slot holds the
 * function whose QUORIN_SLOT_ number it is; the numbers never change.
 * Slots 64, 102, 166, 168, 176 and 181 upwards are empty (NULL).
 */
#ifndef LUMORA_QUORIN_DECLS_H
#define LUMORA_QUORIN_DECLS_H

#ifndef LUMORA_PNG_H
#error "include quorin.h rather than quorinDecls.h"
#endif

#include <tcl.h>

/* The count fixes the record's size as well as its highest index, 317. With 8-byte pointers the
   record takes 16 + 318 * 8 = 2560 bytes, and with 4-byte pointers 8 + 318 * 4 = 1280. The named
   slots stop at 180, so a function can be given one of the later slots without changing the size
   or moving a slot that clients already index. */
#define QUORIN_STUB_SLOTS 318

/* The generic slot type; a call casts the slot back to the function's own
 * type (see QUORIN_STUB_CALL). */
typedef void (*QuorinSlotFn)(void);

/* Library and client are compiled separately and agree only on this memory layout, so the order
   and width of the fields are a binary interface. With 8-byte pointers slot n lies at byte 16 +
   8n, which puts png_read_row, slot 53, at 16 + 424 = 440. With 4-byte pointers it lies at 8 + 4n,
   here 220. A field added before the array would shift every slot for clients already built. */
typedef struct QuorinStubs {
    /* An int is narrower than a pointer on 64-bit systems, so four bytes of padding follow it
       there and hooks starts at byte 8. */
    int magic;                              /* TCL_STUB_MAGIC */
    /* The pointer must stay although it carries nothing, because it holds the place Tcl's stub
       layout gives it and slot 0 starts right after it. A pointer to a struct type that is only
       declared is enough here, since nothing looks inside. */
    const struct QuorinStubHooks *hooks;    /* always NULL */
    /* One generic pointer type lets functions of many signatures share an array. C and C++ allow a
       function pointer to be converted to another function pointer type and back, but a call is
       defined only through the original type, so a slot has to be cast before it is called. An
       empty slot has no QUORIN_SLOT_ name, which keeps QUORIN_STUB_CALL from reaching it. */
    QuorinSlotFn slot[QUORIN_STUB_SLOTS];
} QuorinStubs;

#ifdef __cplusplus
extern "C" {
#endif

/* Both live in the client stub library, libquorinstub.a, so that each client
 * extension holds its own copy (hidden inside that extension). */
extern const QuorinStubs *quorinStubsPtr;
/* Returns the version string that the binder reports, or NULL on failure. quorinStubsPtr is
   assigned only on success: after a failed first call it is still NULL and no forwarded png_* call
   may be made, while a failed later call leaves the earlier table in use. An extension should
   therefore check the result and give up loading on NULL. Asking for an exact version matters
   because the casts at the call sites check nothing at run time. */
const char *Quorin_InitStubs(Tcl_Interp *interp, const char *version, int exact);

#ifdef __cplusplus
}
#endif

/* Slot numbers. */
#define QUORIN_SLOT_png_access_version_number 0
/* These numbers are plain array indexes, used by clients at compile time. Slot 1 is read at byte
   24 of the record with 8-byte pointers, and that offset is then fixed in the client's binary. */
#define QUORIN_SLOT_png_set_sig_bytes 1
#define QUORIN_SLOT_png_sig_cmp 2
#define QUORIN_SLOT_png_check_sig 3
#define QUORIN_SLOT_png_create_read_struct 4
#define QUORIN_SLOT_png_create_write_struct 5
#define QUORIN_SLOT_png_get_compression_buffer_size 6
#define QUORIN_SLOT_png_set_compression_buffer_size 7
#define QUORIN_SLOT_png_reset_zstream 8
/* The part after QUORIN_SLOT_ is the complete function name, since the call macro pastes the two
   together. The _2 variant thus has its own entry, unrelated to slot 4. */
#define QUORIN_SLOT_png_create_read_struct_2 9
#define QUORIN_SLOT_png_create_write_struct_2 10
#define QUORIN_SLOT_png_write_chunk 11
#define QUORIN_SLOT_png_write_chunk_start 12
#define QUORIN_SLOT_png_write_chunk_data 13
#define QUORIN_SLOT_png_write_chunk_end 14
#define QUORIN_SLOT_png_create_info_struct 15
#define QUORIN_SLOT_png_info_init 16
/* Spelling includes case: this name ends in PLTE, while png_permit_empty_plte further down is
   lower case. An entry that differs in case from the function's declaration would leave the pasted
   name undefined, and the first use would fail to compile. */
#define QUORIN_SLOT_png_write_info_before_PLTE 17
#define QUORIN_SLOT_png_write_info 18
#define QUORIN_SLOT_png_read_info 19
#define QUORIN_SLOT_png_convert_to_rfc1123 20
#define QUORIN_SLOT_png_convert_from_struct_tm 21
#define QUORIN_SLOT_png_convert_from_time_t 22
#define QUORIN_SLOT_png_set_expand 23
#define QUORIN_SLOT_png_set_gray_1_2_4_to_8 24
#define QUORIN_SLOT_png_set_palette_to_rgb 25
#define QUORIN_SLOT_png_set_tRNS_to_alpha 26
#define QUORIN_SLOT_png_set_bgr 27
#define QUORIN_SLOT_png_set_gray_to_rgb 28
#define QUORIN_SLOT_png_set_rgb_to_gray 29
#define QUORIN_SLOT_png_set_rgb_to_gray_fixed 30
#define QUORIN_SLOT_png_get_rgb_to_gray_status 31
#define QUORIN_SLOT_png_build_grayscale_palette 32
#define QUORIN_SLOT_png_set_strip_alpha 33
#define QUORIN_SLOT_png_set_swap_alpha 34
#define QUORIN_SLOT_png_set_invert_alpha 35
#define QUORIN_SLOT_png_set_filler 36
#define QUORIN_SLOT_png_set_swap 37
#define QUORIN_SLOT_png_set_packing 38
#define QUORIN_SLOT_png_set_packswap 39
#define QUORIN_SLOT_png_set_shift 40
#define QUORIN_SLOT_png_set_interlace_handling 41
#define QUORIN_SLOT_png_set_invert_mono 42
#define QUORIN_SLOT_png_set_background 43
#define QUORIN_SLOT_png_set_strip_16 44
#define QUORIN_SLOT_png_set_dither 45
#define QUORIN_SLOT_png_set_gamma 46
#define QUORIN_SLOT_png_permit_empty_plte 47
#define QUORIN_SLOT_png_set_flush 48
#define QUORIN_SLOT_png_write_flush 49
#define QUORIN_SLOT_png_start_read_image 50
#define QUORIN_SLOT_png_read_update_info 51
#define QUORIN_SLOT_png_read_rows 52
#define QUORIN_SLOT_png_read_row 53
#define QUORIN_SLOT_png_read_image 54
#define QUORIN_SLOT_png_write_row 55
#define QUORIN_SLOT_png_write_rows 56
#define QUORIN_SLOT_png_write_image 57
#define QUORIN_SLOT_png_write_end 58
#define QUORIN_SLOT_png_read_end 59
#define QUORIN_SLOT_png_destroy_info_struct 60
#define QUORIN_SLOT_png_destroy_read_struct 61
#define QUORIN_SLOT_png_read_destroy 62
#define QUORIN_SLOT_png_destroy_write_struct 63
/* Slot 64 is skipped, so from here on a number is no longer the entry's position in the list.
   Closing the gap would move every later function down by one: png_set_filter_heuristics would
   land in slot 67, and a client built to find png_set_filter there would call the wrong function
   through the wrong type. */
#define QUORIN_SLOT_png_write_destroy 65
#define QUORIN_SLOT_png_set_crc_action 66
#define QUORIN_SLOT_png_set_filter 67
#define QUORIN_SLOT_png_set_filter_heuristics 68
#define QUORIN_SLOT_png_set_compression_level 69
#define QUORIN_SLOT_png_set_compression_mem_level 70
#define QUORIN_SLOT_png_set_compression_strategy 71
#define QUORIN_SLOT_png_set_compression_window_bits 72
#define QUORIN_SLOT_png_set_compression_method 73
#define QUORIN_SLOT_png_init_io 74
#define QUORIN_SLOT_png_set_error_fn 75
#define QUORIN_SLOT_png_get_error_ptr 76
#define QUORIN_SLOT_png_set_write_fn 77
#define QUORIN_SLOT_png_set_read_fn 78
#define QUORIN_SLOT_png_get_io_ptr 79
#define QUORIN_SLOT_png_set_read_status_fn 80
#define QUORIN_SLOT_png_set_write_status_fn 81
#define QUORIN_SLOT_png_set_mem_fn 82
#define QUORIN_SLOT_png_get_mem_ptr 83
#define QUORIN_SLOT_png_set_read_user_transform_fn 84
#define QUORIN_SLOT_png_set_write_user_transform_fn 85
#define QUORIN_SLOT_png_set_user_transform_info 86
#define QUORIN_SLOT_png_get_user_transform_ptr 87
#define QUORIN_SLOT_png_set_read_user_chunk_fn 88
#define QUORIN_SLOT_png_get_user_chunk_ptr 89
#define QUORIN_SLOT_png_set_progressive_read_fn 90
#define QUORIN_SLOT_png_get_progressive_ptr 91
#define QUORIN_SLOT_png_process_data 92
#define QUORIN_SLOT_png_progressive_combine_row 93
#define QUORIN_SLOT_png_malloc 94
#define QUORIN_SLOT_png_free 95
#define QUORIN_SLOT_png_free_data 96
#define QUORIN_SLOT_png_data_freer 97
#define QUORIN_SLOT_png_malloc_default 98
#define QUORIN_SLOT_png_free_default 99
#define QUORIN_SLOT_png_memcpy_check 100
#define QUORIN_SLOT_png_memset_check 101
/* 102 is left out, so this entry follows 101 directly. Derive a new number from the highest one in
   use, not from a count of the lines. */
#define QUORIN_SLOT_png_error 103
#define QUORIN_SLOT_png_chunk_error 104
#define QUORIN_SLOT_png_warning 105
#define QUORIN_SLOT_png_chunk_warning 106
#define QUORIN_SLOT_png_get_valid 107
#define QUORIN_SLOT_png_get_rowbytes 108
#define QUORIN_SLOT_png_get_rows 109
#define QUORIN_SLOT_png_set_rows 110
#define QUORIN_SLOT_png_get_channels 111
#define QUORIN_SLOT_png_get_image_width 112
#define QUORIN_SLOT_png_get_image_height 113
#define QUORIN_SLOT_png_get_bit_depth 114
#define QUORIN_SLOT_png_get_color_type 115
#define QUORIN_SLOT_png_get_filter_type 116
#define QUORIN_SLOT_png_get_interlace_type 117
#define QUORIN_SLOT_png_get_compression_type 118
#define QUORIN_SLOT_png_get_pixels_per_meter 119
#define QUORIN_SLOT_png_get_x_pixels_per_meter 120
#define QUORIN_SLOT_png_get_y_pixels_per_meter 121
#define QUORIN_SLOT_png_get_pixel_aspect_ratio 122
#define QUORIN_SLOT_png_get_x_offset_pixels 123
#define QUORIN_SLOT_png_get_y_offset_pixels 124
#define QUORIN_SLOT_png_get_x_offset_microns 125
#define QUORIN_SLOT_png_get_y_offset_microns 126
#define QUORIN_SLOT_png_get_signature 127
#define QUORIN_SLOT_png_get_bKGD 128
#define QUORIN_SLOT_png_set_bKGD 129
/* A setter's number can't be worked out as the getter's plus one. That holds for bKGD, 128 and
   129, but here 131 is the fixed getter and the two setters are 132 and 133. */
#define QUORIN_SLOT_png_get_cHRM 130
#define QUORIN_SLOT_png_get_cHRM_fixed 131
#define QUORIN_SLOT_png_set_cHRM 132
#define QUORIN_SLOT_png_set_cHRM_fixed 133
#define QUORIN_SLOT_png_get_gAMA 134
#define QUORIN_SLOT_png_get_gAMA_fixed 135
#define QUORIN_SLOT_png_set_gAMA 136
#define QUORIN_SLOT_png_set_gAMA_fixed 137
#define QUORIN_SLOT_png_get_hIST 138
#define QUORIN_SLOT_png_set_hIST 139
#define QUORIN_SLOT_png_get_IHDR 140
#define QUORIN_SLOT_png_set_IHDR 141
#define QUORIN_SLOT_png_get_oFFs 142
#define QUORIN_SLOT_png_set_oFFs 143
#define QUORIN_SLOT_png_get_pCAL 144
#define QUORIN_SLOT_png_set_pCAL 145
#define QUORIN_SLOT_png_get_pHYs 146
#define QUORIN_SLOT_png_set_pHYs 147
#define QUORIN_SLOT_png_get_PLTE 148
#define QUORIN_SLOT_png_set_PLTE 149
#define QUORIN_SLOT_png_get_sBIT 150
#define QUORIN_SLOT_png_set_sBIT 151
#define QUORIN_SLOT_png_get_sRGB 152
#define QUORIN_SLOT_png_set_sRGB 153
#define QUORIN_SLOT_png_set_sRGB_gAMA_and_cHRM 154
#define QUORIN_SLOT_png_get_iCCP 155
#define QUORIN_SLOT_png_set_iCCP 156
#define QUORIN_SLOT_png_get_sPLT 157
#define QUORIN_SLOT_png_set_sPLT 158
#define QUORIN_SLOT_png_get_text 159
#define QUORIN_SLOT_png_set_text 160
#define QUORIN_SLOT_png_get_tIME 161
#define QUORIN_SLOT_png_set_tIME 162
#define QUORIN_SLOT_png_get_tRNS 163
#define QUORIN_SLOT_png_set_tRNS 164
#define QUORIN_SLOT_png_get_sCAL 165
/* The setter sits two above its getter at 165, because 166 is empty. */
#define QUORIN_SLOT_png_set_sCAL 167
/* 168 is empty as well, so two of the three numbers before this one belong to png_set_sCAL's
   neighbourhood of gaps rather than to functions. */
#define QUORIN_SLOT_png_set_keep_unknown_chunks 169
#define QUORIN_SLOT_png_set_unknown_chunks 170
#define QUORIN_SLOT_png_set_unknown_chunk_location 171
#define QUORIN_SLOT_png_get_unknown_chunks 172
#define QUORIN_SLOT_png_set_invalid 173
#define QUORIN_SLOT_png_read_png 174
#define QUORIN_SLOT_png_write_png 175
/* 176 is the last of the five gaps below the highest named slot. */
#define QUORIN_SLOT_png_get_copyright 177
/* Exchanging this number with the next one would still compile, because the type comes from the
   function name and the slot from the number, and nothing compares the two. The table's contents
   and these numbers have to be kept in step by hand. */
#define QUORIN_SLOT_png_get_header_ver 178
#define QUORIN_SLOT_png_get_header_version 179
/* The highest number in use. There are 176 names, five gaps below 180 and 137 empty slots from 181
   to 317, which add up to 318. A further function needs a number here, a forwarding define below
   and its pointer in the library's table; with one of the three absent, clients either bypass the
   table or call through NULL. */
#define QUORIN_SLOT_png_get_lumora_ver 180

#ifdef USE_QUORIN_STUBS

/* A call through the table, typed by the function's own declaration. */
#ifdef __cplusplus
#define QUORIN_STUB_CALL(fn) \
    (reinterpret_cast<decltype(&fn)>(quorinStubsPtr->slot[QUORIN_SLOT_##fn]))
#else
/* The paste operator takes fn exactly as written, so QUORIN_SLOT_ joins the bare function name.
   The operand of __typeof__ is not evaluated, so naming the function there creates no reference
   for the linker to resolve. Member access and indexing bind tighter than the cast, which
   therefore applies to the slot's value, and the outer parentheses let an argument list follow.
   The pointer is read at each use, so one successful binding serves all later calls. */
#define QUORIN_STUB_CALL(fn) ((__typeof__(&fn))quorinStubsPtr->slot[QUORIN_SLOT_##fn])
#endif

/* Each define below replaces a function name with its table lookup. The name appears again inside
   its own expansion, but the preprocessor does not expand a macro within itself, so &fn still
   means the function declared in png.h. That header has to come first: with these defines already
   active, its declarations would be rewritten into casts. The defines take effect per source file,
   and one compiled without USE_QUORIN_STUBS makes direct calls that need the library at link time. */
#define png_access_version_number QUORIN_STUB_CALL(png_access_version_number)
#define png_set_sig_bytes QUORIN_STUB_CALL(png_set_sig_bytes)
#define png_sig_cmp QUORIN_STUB_CALL(png_sig_cmp)
#define png_check_sig QUORIN_STUB_CALL(png_check_sig)
/* Nothing in the macro tests quorinStubsPtr. Before a successful Quorin_InitStubs this would read
   slot 4 through a null pointer, at address 48 with 8-byte pointers, instead of returning an error
   to the caller. */
#define png_create_read_struct QUORIN_STUB_CALL(png_create_read_struct)
#define png_create_write_struct QUORIN_STUB_CALL(png_create_write_struct)
#define png_get_compression_buffer_size QUORIN_STUB_CALL(png_get_compression_buffer_size)
#define png_set_compression_buffer_size QUORIN_STUB_CALL(png_set_compression_buffer_size)
#define png_reset_zstream QUORIN_STUB_CALL(png_reset_zstream)
/* The preprocessor matches whole identifiers, so the define for png_create_read_struct does not
   touch this longer name. Without a define of its own it would remain a direct call. */
#define png_create_read_struct_2 QUORIN_STUB_CALL(png_create_read_struct_2)
#define png_create_write_struct_2 QUORIN_STUB_CALL(png_create_write_struct_2)
#define png_write_chunk QUORIN_STUB_CALL(png_write_chunk)
#define png_write_chunk_start QUORIN_STUB_CALL(png_write_chunk_start)
#define png_write_chunk_data QUORIN_STUB_CALL(png_write_chunk_data)
#define png_write_chunk_end QUORIN_STUB_CALL(png_write_chunk_end)
#define png_create_info_struct QUORIN_STUB_CALL(png_create_info_struct)
#define png_info_init QUORIN_STUB_CALL(png_info_init)
#define png_write_info_before_PLTE QUORIN_STUB_CALL(png_write_info_before_PLTE)
#define png_write_info QUORIN_STUB_CALL(png_write_info)
#define png_read_info QUORIN_STUB_CALL(png_read_info)
#define png_convert_to_rfc1123 QUORIN_STUB_CALL(png_convert_to_rfc1123)
#define png_convert_from_struct_tm QUORIN_STUB_CALL(png_convert_from_struct_tm)
#define png_convert_from_time_t QUORIN_STUB_CALL(png_convert_from_time_t)
#define png_set_expand QUORIN_STUB_CALL(png_set_expand)
#define png_set_gray_1_2_4_to_8 QUORIN_STUB_CALL(png_set_gray_1_2_4_to_8)
#define png_set_palette_to_rgb QUORIN_STUB_CALL(png_set_palette_to_rgb)
#define png_set_tRNS_to_alpha QUORIN_STUB_CALL(png_set_tRNS_to_alpha)
#define png_set_bgr QUORIN_STUB_CALL(png_set_bgr)
#define png_set_gray_to_rgb QUORIN_STUB_CALL(png_set_gray_to_rgb)
#define png_set_rgb_to_gray QUORIN_STUB_CALL(png_set_rgb_to_gray)
#define png_set_rgb_to_gray_fixed QUORIN_STUB_CALL(png_set_rgb_to_gray_fixed)
#define png_get_rgb_to_gray_status QUORIN_STUB_CALL(png_get_rgb_to_gray_status)
#define png_build_grayscale_palette QUORIN_STUB_CALL(png_build_grayscale_palette)
#define png_set_strip_alpha QUORIN_STUB_CALL(png_set_strip_alpha)
#define png_set_swap_alpha QUORIN_STUB_CALL(png_set_swap_alpha)
#define png_set_invert_alpha QUORIN_STUB_CALL(png_set_invert_alpha)
#define png_set_filler QUORIN_STUB_CALL(png_set_filler)
#define png_set_swap QUORIN_STUB_CALL(png_set_swap)
#define png_set_packing QUORIN_STUB_CALL(png_set_packing)
#define png_set_packswap QUORIN_STUB_CALL(png_set_packswap)
#define png_set_shift QUORIN_STUB_CALL(png_set_shift)
#define png_set_interlace_handling QUORIN_STUB_CALL(png_set_interlace_handling)
#define png_set_invert_mono QUORIN_STUB_CALL(png_set_invert_mono)
#define png_set_background QUORIN_STUB_CALL(png_set_background)
#define png_set_strip_16 QUORIN_STUB_CALL(png_set_strip_16)
#define png_set_dither QUORIN_STUB_CALL(png_set_dither)
#define png_set_gamma QUORIN_STUB_CALL(png_set_gamma)
#define png_permit_empty_plte QUORIN_STUB_CALL(png_permit_empty_plte)
#define png_set_flush QUORIN_STUB_CALL(png_set_flush)
#define png_write_flush QUORIN_STUB_CALL(png_write_flush)
#define png_start_read_image QUORIN_STUB_CALL(png_start_read_image)
#define png_read_update_info QUORIN_STUB_CALL(png_read_update_info)
#define png_read_rows QUORIN_STUB_CALL(png_read_rows)
/* For example, png_read_row(a, b, c) becomes a cast of quorinStubsPtr->slot[53] to the type of
   &png_read_row, followed by (a, b, c). The arguments are not part of the macro, so each is
   evaluated once, as in a direct call. */
#define png_read_row QUORIN_STUB_CALL(png_read_row)
#define png_read_image QUORIN_STUB_CALL(png_read_image)
#define png_write_row QUORIN_STUB_CALL(png_write_row)
#define png_write_rows QUORIN_STUB_CALL(png_write_rows)
#define png_write_image QUORIN_STUB_CALL(png_write_image)
#define png_write_end QUORIN_STUB_CALL(png_write_end)
#define png_read_end QUORIN_STUB_CALL(png_read_end)
#define png_destroy_info_struct QUORIN_STUB_CALL(png_destroy_info_struct)
#define png_destroy_read_struct QUORIN_STUB_CALL(png_destroy_read_struct)
#define png_read_destroy QUORIN_STUB_CALL(png_read_destroy)
#define png_destroy_write_struct QUORIN_STUB_CALL(png_destroy_write_struct)
/* The gaps don't show in this list, since the defines go by name. This one picks up 65 from its
   QUORIN_SLOT_ entry. */
#define png_write_destroy QUORIN_STUB_CALL(png_write_destroy)
#define png_set_crc_action QUORIN_STUB_CALL(png_set_crc_action)
#define png_set_filter QUORIN_STUB_CALL(png_set_filter)
#define png_set_filter_heuristics QUORIN_STUB_CALL(png_set_filter_heuristics)
#define png_set_compression_level QUORIN_STUB_CALL(png_set_compression_level)
#define png_set_compression_mem_level QUORIN_STUB_CALL(png_set_compression_mem_level)
#define png_set_compression_strategy QUORIN_STUB_CALL(png_set_compression_strategy)
#define png_set_compression_window_bits QUORIN_STUB_CALL(png_set_compression_window_bits)
#define png_set_compression_method QUORIN_STUB_CALL(png_set_compression_method)
#define png_init_io QUORIN_STUB_CALL(png_init_io)
#define png_set_error_fn QUORIN_STUB_CALL(png_set_error_fn)
#define png_get_error_ptr QUORIN_STUB_CALL(png_get_error_ptr)
#define png_set_write_fn QUORIN_STUB_CALL(png_set_write_fn)
#define png_set_read_fn QUORIN_STUB_CALL(png_set_read_fn)
#define png_get_io_ptr QUORIN_STUB_CALL(png_get_io_ptr)
#define png_set_read_status_fn QUORIN_STUB_CALL(png_set_read_status_fn)
#define png_set_write_status_fn QUORIN_STUB_CALL(png_set_write_status_fn)
#define png_set_mem_fn QUORIN_STUB_CALL(png_set_mem_fn)
#define png_get_mem_ptr QUORIN_STUB_CALL(png_get_mem_ptr)
#define png_set_read_user_transform_fn QUORIN_STUB_CALL(png_set_read_user_transform_fn)
#define png_set_write_user_transform_fn QUORIN_STUB_CALL(png_set_write_user_transform_fn)
#define png_set_user_transform_info QUORIN_STUB_CALL(png_set_user_transform_info)
#define png_get_user_transform_ptr QUORIN_STUB_CALL(png_get_user_transform_ptr)
#define png_set_read_user_chunk_fn QUORIN_STUB_CALL(png_set_read_user_chunk_fn)
#define png_get_user_chunk_ptr QUORIN_STUB_CALL(png_get_user_chunk_ptr)
#define png_set_progressive_read_fn QUORIN_STUB_CALL(png_set_progressive_read_fn)
#define png_get_progressive_ptr QUORIN_STUB_CALL(png_get_progressive_ptr)
#define png_process_data QUORIN_STUB_CALL(png_process_data)
#define png_progressive_combine_row QUORIN_STUB_CALL(png_progressive_combine_row)
/* png_malloc and png_free are read from the same table, so a block obtained and released through
   these names stays with one copy of the codec, even if the process holds another library with the
   same symbols. */
#define png_malloc QUORIN_STUB_CALL(png_malloc)
/* The define takes no parameters, so the bare name also works without a call, for instance as a
   callback argument, and gives the function pointer held in the slot. Writing &png_free does not
   compile in a client, because the expansion is the result of a cast and has no address. */
#define png_free QUORIN_STUB_CALL(png_free)
#define png_free_data QUORIN_STUB_CALL(png_free_data)
#define png_data_freer QUORIN_STUB_CALL(png_data_freer)
#define png_malloc_default QUORIN_STUB_CALL(png_malloc_default)
#define png_free_default QUORIN_STUB_CALL(png_free_default)
#define png_memcpy_check QUORIN_STUB_CALL(png_memcpy_check)
#define png_memset_check QUORIN_STUB_CALL(png_memset_check)
#define png_error QUORIN_STUB_CALL(png_error)
#define png_chunk_error QUORIN_STUB_CALL(png_chunk_error)
#define png_warning QUORIN_STUB_CALL(png_warning)
#define png_chunk_warning QUORIN_STUB_CALL(png_chunk_warning)
#define png_get_valid QUORIN_STUB_CALL(png_get_valid)
/* The cast restores the declared parameter and return types, so the compiler converts arguments
   and checks their number just as it would for a direct call. */
#define png_get_rowbytes QUORIN_STUB_CALL(png_get_rowbytes)
#define png_get_rows QUORIN_STUB_CALL(png_get_rows)
#define png_set_rows QUORIN_STUB_CALL(png_set_rows)
#define png_get_channels QUORIN_STUB_CALL(png_get_channels)
#define png_get_image_width QUORIN_STUB_CALL(png_get_image_width)
#define png_get_image_height QUORIN_STUB_CALL(png_get_image_height)
#define png_get_bit_depth QUORIN_STUB_CALL(png_get_bit_depth)
#define png_get_color_type QUORIN_STUB_CALL(png_get_color_type)
#define png_get_filter_type QUORIN_STUB_CALL(png_get_filter_type)
#define png_get_interlace_type QUORIN_STUB_CALL(png_get_interlace_type)
#define png_get_compression_type QUORIN_STUB_CALL(png_get_compression_type)
#define png_get_pixels_per_meter QUORIN_STUB_CALL(png_get_pixels_per_meter)
#define png_get_x_pixels_per_meter QUORIN_STUB_CALL(png_get_x_pixels_per_meter)
#define png_get_y_pixels_per_meter QUORIN_STUB_CALL(png_get_y_pixels_per_meter)
#define png_get_pixel_aspect_ratio QUORIN_STUB_CALL(png_get_pixel_aspect_ratio)
#define png_get_x_offset_pixels QUORIN_STUB_CALL(png_get_x_offset_pixels)
#define png_get_y_offset_pixels QUORIN_STUB_CALL(png_get_y_offset_pixels)
#define png_get_x_offset_microns QUORIN_STUB_CALL(png_get_x_offset_microns)
#define png_get_y_offset_microns QUORIN_STUB_CALL(png_get_y_offset_microns)
#define png_get_signature QUORIN_STUB_CALL(png_get_signature)
#define png_get_bKGD QUORIN_STUB_CALL(png_get_bKGD)
#define png_set_bKGD QUORIN_STUB_CALL(png_set_bKGD)
#define png_get_cHRM QUORIN_STUB_CALL(png_get_cHRM)
/* A define costs nothing until its name is used. If png.h as configured declared no such function,
   the header would still compile, and only a source file that calls it would get an error. */
#define png_get_cHRM_fixed QUORIN_STUB_CALL(png_get_cHRM_fixed)
#define png_set_cHRM QUORIN_STUB_CALL(png_set_cHRM)
#define png_set_cHRM_fixed QUORIN_STUB_CALL(png_set_cHRM_fixed)
#define png_get_gAMA QUORIN_STUB_CALL(png_get_gAMA)
#define png_get_gAMA_fixed QUORIN_STUB_CALL(png_get_gAMA_fixed)
#define png_set_gAMA QUORIN_STUB_CALL(png_set_gAMA)
#define png_set_gAMA_fixed QUORIN_STUB_CALL(png_set_gAMA_fixed)
#define png_get_hIST QUORIN_STUB_CALL(png_get_hIST)
#define png_set_hIST QUORIN_STUB_CALL(png_set_hIST)
#define png_get_IHDR QUORIN_STUB_CALL(png_get_IHDR)
#define png_set_IHDR QUORIN_STUB_CALL(png_set_IHDR)
#define png_get_oFFs QUORIN_STUB_CALL(png_get_oFFs)
#define png_set_oFFs QUORIN_STUB_CALL(png_set_oFFs)
#define png_get_pCAL QUORIN_STUB_CALL(png_get_pCAL)
#define png_set_pCAL QUORIN_STUB_CALL(png_set_pCAL)
#define png_get_pHYs QUORIN_STUB_CALL(png_get_pHYs)
#define png_set_pHYs QUORIN_STUB_CALL(png_set_pHYs)
#define png_get_PLTE QUORIN_STUB_CALL(png_get_PLTE)
#define png_set_PLTE QUORIN_STUB_CALL(png_set_PLTE)
#define png_get_sBIT QUORIN_STUB_CALL(png_get_sBIT)
#define png_set_sBIT QUORIN_STUB_CALL(png_set_sBIT)
#define png_get_sRGB QUORIN_STUB_CALL(png_get_sRGB)
#define png_set_sRGB QUORIN_STUB_CALL(png_set_sRGB)
/* This is separate from png_set_sRGB, which is only a prefix of it: slot 154 here, slot 153 there. */
#define png_set_sRGB_gAMA_and_cHRM QUORIN_STUB_CALL(png_set_sRGB_gAMA_and_cHRM)
#define png_get_iCCP QUORIN_STUB_CALL(png_get_iCCP)
#define png_set_iCCP QUORIN_STUB_CALL(png_set_iCCP)
#define png_get_sPLT QUORIN_STUB_CALL(png_get_sPLT)
#define png_set_sPLT QUORIN_STUB_CALL(png_set_sPLT)
#define png_get_text QUORIN_STUB_CALL(png_get_text)
#define png_set_text QUORIN_STUB_CALL(png_set_text)
#define png_get_tIME QUORIN_STUB_CALL(png_get_tIME)
#define png_set_tIME QUORIN_STUB_CALL(png_set_tIME)
#define png_get_tRNS QUORIN_STUB_CALL(png_get_tRNS)
#define png_set_tRNS QUORIN_STUB_CALL(png_set_tRNS)
#define png_get_sCAL QUORIN_STUB_CALL(png_get_sCAL)
#define png_set_sCAL QUORIN_STUB_CALL(png_set_sCAL)
#define png_set_keep_unknown_chunks QUORIN_STUB_CALL(png_set_keep_unknown_chunks)
#define png_set_unknown_chunks QUORIN_STUB_CALL(png_set_unknown_chunks)
#define png_set_unknown_chunk_location QUORIN_STUB_CALL(png_set_unknown_chunk_location)
#define png_get_unknown_chunks QUORIN_STUB_CALL(png_get_unknown_chunks)
#define png_set_invalid QUORIN_STUB_CALL(png_set_invalid)
#define png_read_png QUORIN_STUB_CALL(png_read_png)
#define png_write_png QUORIN_STUB_CALL(png_write_png)
#define png_get_copyright QUORIN_STUB_CALL(png_get_copyright)
#define png_get_header_ver QUORIN_STUB_CALL(png_get_header_ver)
#define png_get_header_version QUORIN_STUB_CALL(png_get_header_version)
/* A function left out of this list would still compile in a client, but as an ordinary external
   call. It would then fail to link or load, or bind to whichever library happens to export that
   symbol, so the list has to match the slot numbers one for one. */
#define png_get_lumora_ver QUORIN_STUB_CALL(png_get_lumora_ver)

#endif /* USE_QUORIN_STUBS */

#endif /* LUMORA_QUORIN_DECLS_H */
