// RFC 1123 rendering of a modification time, into a buffer the context
// keeps (and its destroy function frees).
#include "core/priv.h"

#include <cstdio>

namespace lumora {
namespace {

constexpr char kShortMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Longest text: two-digit day, five-digit year, the NUL: 28 bytes.
constexpr uint32_t kRfc1123Bytes = 29;

}  // namespace
}  // namespace lumora

extern "C" {

const char *png_convert_to_rfc1123(png_struct *ctx, const png_time_stamp *ptime) {
    if (ctx == nullptr || ptime == nullptr) return nullptr;
    if (ctx->rfc1123_text == nullptr) {
        ctx->rfc1123_text = static_cast<char *>(png_malloc(ctx, lumora::kRfc1123Bytes));
        if (ctx->rfc1123_text == nullptr) return nullptr;  // only with MALLOC_NULL_OK
    }
    // (month - 1) modulo 12, taken in the non-negative sense: month 0 is the
    // month before January, "Dec", and month 13 is "Jan".
    unsigned month_index = (static_cast<unsigned>(ptime->month) + 11u) % 12u;
    std::snprintf(ctx->rfc1123_text, lumora::kRfc1123Bytes, "%d %s %d %02d:%02d:%02d +0000",
                  ptime->day & 31, lumora::kShortMonths[month_index],
                  static_cast<int>(ptime->year), ptime->hour % 24, ptime->minute % 60,
                  ptime->second % 61);
    return ctx->rfc1123_text;
}

}  // extern "C"
