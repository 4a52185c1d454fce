// The _lumora extension: the one-call layer's probe, decode and encode for
// the lumora package, which checks the arguments and shapes the results.
// Nothing here outlives a call: every function works on its arguments and
// its own stack.
#include "image/lumora/image.h"
#include "python/src/decode.h"
#include "python/src/encode.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

PYBIND11_MODULE(_lumora, m) {
    m.doc() = "The lumora package's codec calls (use the lumora package).";
    py::list formats;
    for (int f = 0; f < LUMORA_FORMAT_COUNT; ++f) formats.append(lumora_format_name((lumora_format)f));
    m.attr("FORMATS") = py::tuple(formats);
    py::dict crc;
    crc["default"] = LUMORA_CRC_DEFAULT;
    crc["strict"] = LUMORA_CRC_STRICT;
    crc["ignore"] = LUMORA_CRC_IGNORE;
    m.attr("CRC_POLICIES") = crc;
    py::dict filters;
    filters["default"] = LUMORA_FILTER_DEFAULT;
    filters["adaptive"] = LUMORA_FILTER_ADAPTIVE;
    filters["exhaustive"] = LUMORA_FILTER_EXHAUSTIVE;
    filters["none"] = LUMORA_FILTER_NONE;
    filters["sub"] = LUMORA_FILTER_SUB;
    filters["up"] = LUMORA_FILTER_UP;
    filters["average"] = LUMORA_FILTER_AVERAGE;
    filters["paeth"] = LUMORA_FILTER_PAETH;
    m.attr("FILTERS") = filters;
    py::dict efforts;
    efforts["fast"] = LUMORA_EFFORT_FAST;
    efforts["default"] = LUMORA_EFFORT_DEFAULT;
    efforts["max"] = LUMORA_EFFORT_MAXIMUM;
    m.attr("EFFORTS") = efforts;
    py::list statuses;
    for (int s = LUMORA_INVALID_ARGUMENT; s <= LUMORA_UNSUPPORTED; ++s)
        statuses.append(lumora_status_name((lumora_status)s));
    m.attr("STATUSES") = py::tuple(statuses);
    // The library's own defaults, so that the package never restates them.
    lumora_encode_options e;
    lumora_encode_options_init(&e);
    py::dict defaults;
    defaults["level"] = e.level;
    defaults["strategy"] = e.strategy;
    defaults["mem_level"] = e.mem_level;
    defaults["filter"] = e.filter;
    defaults["threads"] = e.threads;
    defaults["effort"] = e.effort;
    m.attr("ENCODE_DEFAULTS") = defaults;
    lumora_python::define_decode(m);
    lumora_python::define_encode(m);
}
