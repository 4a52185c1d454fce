// Handlers of the chunks that describe the image: pHYs, oFFs, pCAL, sCAL
// and tIME.
#include "read/chunk_table.h"
#include "read/reader.h"
#include "read/scal_number.h"

using namespace lumora;
using namespace lumora::read;

namespace {

// Bytes that must follow the purpose's NUL: X0, X1, type, count, and room
// for the units.
constexpr uint32_t kPcalFixedBytes = 12;

}  // namespace

extern "C" {

void png_handle_pHYs(png_struct *ctx, png_info *info, uint32_t length) {
    if (!ancillary_checks(ctx, info, length, rule(Chunk::pHYs))) return;
    unsigned char buf[9];
    png_crc_read(ctx, buf, 9);
    if (png_crc_finish(ctx, 0) != 0) return;
    png_set_pHYs(ctx, info, png_get_uint_32(buf), png_get_uint_32(buf + 4), buf[8]);
}

void png_handle_oFFs(png_struct *ctx, png_info *info, uint32_t length) {
    if (!ancillary_checks(ctx, info, length, rule(Chunk::oFFs))) return;
    unsigned char buf[9];
    png_crc_read(ctx, buf, 9);
    if (png_crc_finish(ctx, 0) != 0) return;
    png_set_oFFs(ctx, info, png_get_int_32(buf), png_get_int_32(buf + 4), buf[8]);
}

void png_handle_tIME(png_struct *ctx, png_info *info, uint32_t length) {
    if (!ancillary_checks(ctx, info, length, rule(Chunk::tIME))) return;
    unsigned char buf[7];
    png_crc_read(ctx, buf, 7);
    if (png_crc_finish(ctx, 0) != 0) return;
    png_time_stamp stamp;
    stamp.year = png_get_uint_16(buf);
    stamp.month = buf[2];
    stamp.day = buf[3];
    stamp.hour = buf[4];
    stamp.minute = buf[5];
    stamp.second = buf[6];
    png_set_tIME(ctx, info, &stamp);
}

void png_handle_pCAL(png_struct *ctx, png_info *info, uint32_t length) {
    if (!ancillary_checks(ctx, info, length, rule(Chunk::pCAL))) return;
    char *data = read_chunk_data(ctx, length, "No memory for pCAL purpose.");
    if (data == nullptr) return;
    const char *end = data + length;  // the NUL put after the data

    uint32_t purpose_length = static_cast<uint32_t>(std::strlen(data));
    if (uint64_t{purpose_length} + 1 + kPcalFixedBytes > length) {
        png_warning(ctx, "Invalid pCAL data");
        free_held(ctx, data);
        return;
    }
    const unsigned char *fields = reinterpret_cast<unsigned char *>(data) + purpose_length + 1;
    int32_t x0 = png_get_int_32(fields);
    int32_t x1 = png_get_int_32(fields + 4);
    int type = fields[8];
    int count = fields[9];
    char *units = data + purpose_length + 1 + 10;

    if (!pcal_count_fits(type, count)) {
        png_warning(ctx, kPcalBadParams);
        free_held(ctx, data);
        return;
    }
    if (type >= 4) png_warning(ctx, "Unrecognized equation type for pCAL chunk");

    // An empty table (a count of 0) is an allocation failure too.
    char **params = static_cast<char **>(alloc_held_warn(ctx, uint64_t(count) * sizeof(char *)));
    if (params == nullptr) {
        png_warning(ctx, "No memory for pCAL params.");
        free_held(ctx, data);
        return;
    }
    // Each parameter starts after the previous string's NUL; the NUL after
    // the data is the last one a parameter may end at.
    char *cursor = units + std::strlen(units);
    for (int i = 0; i < count; ++i) {
        ++cursor;
        if (cursor > end) {
            png_warning(ctx, "Invalid pCAL data");
            free_held(ctx, params);
            free_held(ctx, data);
            return;
        }
        params[i] = cursor;
        cursor += std::strlen(cursor);
    }

    png_set_pCAL(ctx, info, data, x0, x1, type, count, units, params);
    free_held(ctx, params);
    free_held(ctx, data);
}

void png_handle_sCAL(png_struct *ctx, png_info *info, uint32_t length) {
    if (!ancillary_checks(ctx, info, length, rule(Chunk::sCAL))) return;
    char *data = read_chunk_data(ctx, length, "Out of memory while processing sCAL chunk");
    if (data == nullptr) return;

    // Without even the unit byte there is no width text to parse.
    if (length == 0) {
        png_warning(ctx, "Invalid sCAL data");
        free_held(ctx, data);
        return;
    }
    int unit = static_cast<unsigned char>(data[0]);

    char *stop = nullptr;
    double width = parse_c_number(data + 1, &stop);
    if (*stop != '\0') {
        png_warning(ctx, "malformed width string in sCAL chunk");
        free_held(ctx, data);
        return;
    }

    // The height follows the first NUL counted from the unit byte, which
    // must lie inside the data.
    uint32_t first_nul = static_cast<uint32_t>(std::strlen(data));
    if (first_nul >= length) {
        png_warning(ctx, "Invalid sCAL data");
        free_held(ctx, data);
        return;
    }
    double height = parse_c_number(data + first_nul + 1, &stop);
    if (*stop != '\0') {
        png_warning(ctx, "malformed height string in sCAL chunk");
        free_held(ctx, data);
        return;
    }

    if (!(width > 0.0) || !(height > 0.0)) {
        png_warning(ctx, "Invalid sCAL data");
        free_held(ctx, data);
        return;
    }
    png_set_sCAL(ctx, info, unit, width, height);
    free_held(ctx, data);
}

}  // extern "C"
