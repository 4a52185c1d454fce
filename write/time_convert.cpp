// Calendar times to the record the tIME chunk is written from.
#include "core/priv.h"

#include <ctime>

extern "C" {

void png_convert_from_struct_tm(png_time_stamp *ptime, const struct tm *ttime) {
    if (ptime == nullptr || ttime == nullptr) return;
    ptime->year = static_cast<uint16_t>(ttime->tm_year + 1900);
    ptime->month = static_cast<uint8_t>(ttime->tm_mon + 1);
    ptime->day = static_cast<uint8_t>(ttime->tm_mday);
    ptime->hour = static_cast<uint8_t>(ttime->tm_hour);
    ptime->minute = static_cast<uint8_t>(ttime->tm_min);
    ptime->second = static_cast<uint8_t>(ttime->tm_sec);
}

void png_convert_from_time_t(png_time_stamp *ptime, time_t ttime) {
    if (ptime == nullptr) return;
    // The re-entrant form: gmtime's shared result would race with other
    // threads, and a time it cannot represent gives no result at all.
    struct tm broken_down;
    if (gmtime_r(&ttime, &broken_down) == nullptr) {
        png_warning(nullptr, "Ignoring a time that cannot be converted to UTC");
        return;
    }
    png_convert_from_struct_tm(ptime, &broken_down);
}

}  // extern "C"
