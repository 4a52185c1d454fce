// The _lumora extension: the one-call layer's probe, decode and encode for
// the lumora package, which checks the arguments and shapes the results.
// Nothing here outlives a call: every function works on its arguments and
// its own stack.
#include "image/lumora/image.h"
#include "python/src/decode.h"
#include "python/src/encode.h"

#include <pybind11/pybind11.h>

#include <initializer_list>

namespace py = pybind11;

namespace {

struct NamedValue {
    const char *name;
    int value;
};

// A dict of the package's option names to the library's values, in the
// order given.
py::dict names_to_values(std::initializer_list<NamedValue> table) {
    py::dict d;
    for (const NamedValue &n : table) d[n.name] = n.value;
    return d;
}

}  // namespace

PYBIND11_MODULE(_lumora, m) {
    m.doc() = "The lumora package's codec calls (use the lumora package).";
    py::list formats;
    for (int f = 0; f < LUMORA_FORMAT_COUNT; ++f) formats.append(lumora_format_name((lumora_format)f));
    m.attr("FORMATS") = py::tuple(formats);
    m.attr("CRC_POLICIES") = names_to_values({{"default", LUMORA_CRC_DEFAULT},
                                               {"strict", LUMORA_CRC_STRICT},
                                               {"ignore", LUMORA_CRC_IGNORE}});
    m.attr("FILTERS") = names_to_values({{"default", LUMORA_FILTER_DEFAULT},
                                          {"adaptive", LUMORA_FILTER_ADAPTIVE},
                                          {"exhaustive", LUMORA_FILTER_EXHAUSTIVE},
                                          {"none", LUMORA_FILTER_NONE},
                                          {"sub", LUMORA_FILTER_SUB},
                                          {"up", LUMORA_FILTER_UP},
                                          {"average", LUMORA_FILTER_AVERAGE},
                                          {"paeth", LUMORA_FILTER_PAETH}});
    m.attr("EFFORTS") = names_to_values({{"fast", LUMORA_EFFORT_FAST},
                                          {"default", LUMORA_EFFORT_DEFAULT},
                                          {"max", LUMORA_EFFORT_MAXIMUM}});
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
