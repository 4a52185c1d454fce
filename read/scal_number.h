// Parsing the numbers of an sCAL chunk.
#ifndef LUMORA_READ_SCAL_NUMBER_H
#define LUMORA_READ_SCAL_NUMBER_H

namespace lumora::read {

// strtod's syntax in the "C" locale, whatever locale the process has set:
// the decimal point is always '.', so a file reads the same in a Tcl or GUI
// application that switched to a locale with a decimal comma.
double parse_c_number(const char *text, char **end);

}  // namespace lumora::read

#endif
