// quorin's export table, handed to Tcl as the package's client data.  Client
// extensions index it by slot number (quorinDecls.h), so every slot keeps
// its number for good.
//
// One line per slot, in slot order:
//   SLOT(n, fn)   slot n holds fn;
//   LATER(n, fn)  slot n belongs to fn, which the codec does not define yet:
//                 NULL until then (turn the line into SLOT once fn exists);
//   EMPTY(n)      slot n is unused and stays NULL.
// The numbers are checked against the line order when this file compiles.
// Slots after 180 are NULL, room for growth.  The tcl.table test compares
// every slot with the names libquorin exports and reports a LATER line whose
// function the codec has since gained.
//
// Layout: magic, hooks, then the slots, one pointer each (slot n at byte
// 16 + 8n on 64-bit systems, 8 + 4n on 32-bit ones); asserted at the end.
#include "package/quorinInt.h"

#include <cstddef>

namespace {

constexpr int kFirstLine = __COUNTER__ + 1;

// Instantiated once per line: fails to compile when a line's written number
// is not its position in the list.
template <int Written, int Position>
struct SlotLine {
    static_assert(Written == Position, "export table line out of order");
};

}  // namespace

#define QUORIN_LINE_CHECK(n) (sizeof(SlotLine<(n), __COUNTER__ - kFirstLine>) != 0)
#define SLOT(n, fn) (QUORIN_LINE_CHECK(n) ? reinterpret_cast<QuorinSlotFn>(&fn) : nullptr)
#define LATER(n, fn) (QUORIN_LINE_CHECK(n) ? QuorinSlotFn{nullptr} : nullptr)
#define EMPTY(n) LATER(n, -)

extern "C" const QuorinStubs quorinStubs = {
    TCL_STUB_MAGIC,
    nullptr,
    {
    SLOT(0, png_access_version_number),
    SLOT(1, png_set_sig_bytes),
    SLOT(2, png_sig_cmp),
    SLOT(3, png_check_sig),
    SLOT(4, png_create_read_struct),
    SLOT(5, png_create_write_struct),
    SLOT(6, png_get_compression_buffer_size),
    SLOT(7, png_set_compression_buffer_size),
    SLOT(8, png_reset_zstream),
    SLOT(9, png_create_read_struct_2),
    SLOT(10, png_create_write_struct_2),
    SLOT(11, png_write_chunk),
    SLOT(12, png_write_chunk_start),
    SLOT(13, png_write_chunk_data),
    SLOT(14, png_write_chunk_end),
    SLOT(15, png_create_info_struct),
    SLOT(16, png_info_init),
    SLOT(17, png_write_info_before_PLTE),
    SLOT(18, png_write_info),
    SLOT(19, png_read_info),
    SLOT(20, png_convert_to_rfc1123),
    SLOT(21, png_convert_from_struct_tm),
    SLOT(22, png_convert_from_time_t),
    SLOT(23, png_set_expand),
    SLOT(24, png_set_gray_1_2_4_to_8),
    SLOT(25, png_set_palette_to_rgb),
    SLOT(26, png_set_tRNS_to_alpha),
    SLOT(27, png_set_bgr),
    SLOT(28, png_set_gray_to_rgb),
    SLOT(29, png_set_rgb_to_gray),
    SLOT(30, png_set_rgb_to_gray_fixed),
    SLOT(31, png_get_rgb_to_gray_status),
    SLOT(32, png_build_grayscale_palette),
    SLOT(33, png_set_strip_alpha),
    SLOT(34, png_set_swap_alpha),
    SLOT(35, png_set_invert_alpha),
    SLOT(36, png_set_filler),
    SLOT(37, png_set_swap),
    SLOT(38, png_set_packing),
    SLOT(39, png_set_packswap),
    SLOT(40, png_set_shift),
    SLOT(41, png_set_interlace_handling),
    SLOT(42, png_set_invert_mono),
    SLOT(43, png_set_background),
    SLOT(44, png_set_strip_16),
    SLOT(45, png_set_dither),
    SLOT(46, png_set_gamma),
    SLOT(47, png_permit_empty_plte),
    SLOT(48, png_set_flush),
    SLOT(49, png_write_flush),
    SLOT(50, png_start_read_image),
    SLOT(51, png_read_update_info),
    SLOT(52, png_read_rows),
    SLOT(53, png_read_row),
    SLOT(54, png_read_image),
    SLOT(55, png_write_row),
    SLOT(56, png_write_rows),
    SLOT(57, png_write_image),
    SLOT(58, png_write_end),
    SLOT(59, png_read_end),
    SLOT(60, png_destroy_info_struct),
    SLOT(61, png_destroy_read_struct),
    SLOT(62, png_read_destroy),
    SLOT(63, png_destroy_write_struct),
    EMPTY(64),
    SLOT(65, png_write_destroy),
    SLOT(66, png_set_crc_action),
    SLOT(67, png_set_filter),
    SLOT(68, png_set_filter_heuristics),
    SLOT(69, png_set_compression_level),
    SLOT(70, png_set_compression_mem_level),
    SLOT(71, png_set_compression_strategy),
    SLOT(72, png_set_compression_window_bits),
    SLOT(73, png_set_compression_method),
    SLOT(74, png_init_io),
    SLOT(75, png_set_error_fn),
    SLOT(76, png_get_error_ptr),
    SLOT(77, png_set_write_fn),
    SLOT(78, png_set_read_fn),
    SLOT(79, png_get_io_ptr),
    SLOT(80, png_set_read_status_fn),
    SLOT(81, png_set_write_status_fn),
    SLOT(82, png_set_mem_fn),
    SLOT(83, png_get_mem_ptr),
    SLOT(84, png_set_read_user_transform_fn),
    SLOT(85, png_set_write_user_transform_fn),
    SLOT(86, png_set_user_transform_info),
    SLOT(87, png_get_user_transform_ptr),
    SLOT(88, png_set_read_user_chunk_fn),
    SLOT(89, png_get_user_chunk_ptr),
    SLOT(90, png_set_progressive_read_fn),
    SLOT(91, png_get_progressive_ptr),
    SLOT(92, png_process_data),
    SLOT(93, png_progressive_combine_row),
    SLOT(94, png_malloc),
    SLOT(95, png_free),
    SLOT(96, png_free_data),
    SLOT(97, png_data_freer),
    SLOT(98, png_malloc_default),
    SLOT(99, png_free_default),
    SLOT(100, png_memcpy_check),
    SLOT(101, png_memset_check),
    EMPTY(102),
    SLOT(103, png_error),
    SLOT(104, png_chunk_error),
    SLOT(105, png_warning),
    SLOT(106, png_chunk_warning),
    SLOT(107, png_get_valid),
    SLOT(108, png_get_rowbytes),
    SLOT(109, png_get_rows),
    SLOT(110, png_set_rows),
    SLOT(111, png_get_channels),
    SLOT(112, png_get_image_width),
    SLOT(113, png_get_image_height),
    SLOT(114, png_get_bit_depth),
    SLOT(115, png_get_color_type),
    SLOT(116, png_get_filter_type),
    SLOT(117, png_get_interlace_type),
    SLOT(118, png_get_compression_type),
    SLOT(119, png_get_pixels_per_meter),
    SLOT(120, png_get_x_pixels_per_meter),
    SLOT(121, png_get_y_pixels_per_meter),
    SLOT(122, png_get_pixel_aspect_ratio),
    SLOT(123, png_get_x_offset_pixels),
    SLOT(124, png_get_y_offset_pixels),
    SLOT(125, png_get_x_offset_microns),
    SLOT(126, png_get_y_offset_microns),
    SLOT(127, png_get_signature),
    SLOT(128, png_get_bKGD),
    SLOT(129, png_set_bKGD),
    SLOT(130, png_get_cHRM),
    SLOT(131, png_get_cHRM_fixed),
    SLOT(132, png_set_cHRM),
    SLOT(133, png_set_cHRM_fixed),
    SLOT(134, png_get_gAMA),
    SLOT(135, png_get_gAMA_fixed),
    SLOT(136, png_set_gAMA),
    SLOT(137, png_set_gAMA_fixed),
    SLOT(138, png_get_hIST),
    SLOT(139, png_set_hIST),
    SLOT(140, png_get_IHDR),
    SLOT(141, png_set_IHDR),
    SLOT(142, png_get_oFFs),
    SLOT(143, png_set_oFFs),
    SLOT(144, png_get_pCAL),
    SLOT(145, png_set_pCAL),
    SLOT(146, png_get_pHYs),
    SLOT(147, png_set_pHYs),
    SLOT(148, png_get_PLTE),
    SLOT(149, png_set_PLTE),
    SLOT(150, png_get_sBIT),
    SLOT(151, png_set_sBIT),
    SLOT(152, png_get_sRGB),
    SLOT(153, png_set_sRGB),
    SLOT(154, png_set_sRGB_gAMA_and_cHRM),
    SLOT(155, png_get_iCCP),
    SLOT(156, png_set_iCCP),
    SLOT(157, png_get_sPLT),
    SLOT(158, png_set_sPLT),
    SLOT(159, png_get_text),
    SLOT(160, png_set_text),
    SLOT(161, png_get_tIME),
    SLOT(162, png_set_tIME),
    SLOT(163, png_get_tRNS),
    SLOT(164, png_set_tRNS),
    SLOT(165, png_get_sCAL),
    EMPTY(166),
    SLOT(167, png_set_sCAL),
    EMPTY(168),
    SLOT(169, png_set_keep_unknown_chunks),
    SLOT(170, png_set_unknown_chunks),
    SLOT(171, png_set_unknown_chunk_location),
    SLOT(172, png_get_unknown_chunks),
    SLOT(173, png_set_invalid),
    SLOT(174, png_read_png),
    SLOT(175, png_write_png),
    EMPTY(176),
    SLOT(177, png_get_copyright),
    SLOT(178, png_get_header_ver),
    SLOT(179, png_get_header_version),
    SLOT(180, png_get_lumora_ver),
    },
};

static_assert(__COUNTER__ - kFirstLine == 181, "slots 0 to 180 are listed, one line each");
static_assert(offsetof(QuorinStubs, magic) == 0 && sizeof(int) == 4, "magic first, 32 bits");
static_assert(offsetof(QuorinStubs, hooks) == sizeof(void *), "hooks right after the magic");
static_assert(offsetof(QuorinStubs, slot) == 2 * sizeof(void *), "slots after magic and hooks");
static_assert(sizeof(QuorinSlotFn) == sizeof(void *), "one pointer per slot");
static_assert(sizeof(QuorinStubs) == 2 * sizeof(void *) + QUORIN_STUB_SLOTS * sizeof(void *),
              "318 slots and no tail padding");
