// Locale-independent number parsing for sCAL.
#include "read/scal_number.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace lumora::read {
namespace {

// The "C" locale object, made once per process (a function-local static is
// initialised once even with several threads).
locale_t c_locale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

}  // namespace

double parse_c_number(const char *text, char **end) {
    locale_t loc = c_locale();
    if (loc != static_cast<locale_t>(0)) return strtod_l(text, end, loc);
    return std::strtod(text, end);  // no locale object: the process locale
}

}  // namespace lumora::read
