/*
 * Collects what a codec call reports and turns a failed call into a Python exception. An Outcome
 * has to go through outcome_init before the call, which hooks on_warning into its error record.
 * While the codec runs, warnings pile up as plain C++ strings, and they become Python objects only
 * afterwards, in warning_list or raise_failure, with the interpreter lock held.
 */
#include "python/src/call.h"

#include <cstring>

namespace lumora_python {

namespace {

// Enough for any real file; a hostile one may warn once per chunk.
constexpr size_t kKeptWarnings = 1000;

void on_warning(void *user, const char *message) {
    Outcome *out = static_cast<Outcome *>(user);
    if (out->warnings.size() >= kKeptWarnings) {
        ++out->dropped;
        return;
    }
    // The codec calls this through C frames: nothing may be thrown here.
    try {
        out->warnings.emplace_back(message);
    } catch (...) {
        ++out->dropped;
    }
}

}  // namespace

void outcome_init(Outcome &out) {
    std::memset(&out.error, 0, sizeof out.error);
    out.error.on_warning = on_warning;
    // The record points back at its own Outcome, so the Outcome must stay where it is until the
    // call ends. This follows the memset, which would wipe the callback.
    out.error.warning_user = &out;
    out.warnings.clear();
    out.dropped = 0;
}

py::str text_of(const char *data, size_t size) {
    PyObject *s = PyUnicode_DecodeUTF8(data, (Py_ssize_t)size, "replace");
    if (s == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

py::list warning_list(const Outcome &out) {
    py::list list;
    for (const std::string &w : out.warnings) list.append(text_of(w.data(), w.size()));
    // With 1003 warnings the list has 1001 entries, the last reading "(3 more warnings not kept)".
    if (out.dropped != 0)
        list.append(py::str("(" + std::to_string(out.dropped) + " more warnings not kept)"));
    return list;
}

void raise_failure(lumora_status status, const Outcome &out) {
    const char *name = lumora_status_name(status);
    const char *message = out.error.message[0] != '\0' ? out.error.message : name;
    py::object errors = py::module_::import("lumora._errors");
    py::object cls = errors.attr("error_class")(name);
    py::object exc = cls(text_of(message, std::strlen(message)), name, warning_list(out));
    // The error must be pending first: error_already_set picks it up when constructed.
    PyErr_SetObject(cls.ptr(), exc.ptr());
    throw py::error_already_set();
}

void refuse(const std::string &message) {
    py::object cls = py::module_::import("lumora._errors").attr("InvalidArgumentError");
    py::object exc = cls(text_of(message.data(), message.size()), "INVALID_ARGUMENT");
    PyErr_SetObject(cls.ptr(), exc.ptr());
    throw py::error_already_set();
}

Buffer::Buffer(py::handle object, int flags) {
    if (PyObject_GetBuffer(object.ptr(), &view_, flags) != 0) throw py::error_already_set();
}

}  // namespace lumora_python
