// What one call of the extension collects while the interpreter lock is
// released (the codec's error record and every warning), and how a failure
// becomes the package's exception.
#ifndef LUMORA_PYTHON_CALL_H
#define LUMORA_PYTHON_CALL_H

#include "image/lumora/image.h"

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace lumora_python {

namespace py = pybind11;

// A record per call, on the caller's stack: the warning callback runs on
// the decoding thread without the interpreter lock, so it only appends.
struct Outcome {
    lumora_error error;
    std::vector<std::string> warnings;
    unsigned long dropped = 0;  // warnings beyond the ones kept
};

void outcome_init(Outcome &out);

// The codec's texts (UTF-8, invalid bytes replaced) as str.
py::str text_of(const char *data, size_t size);

// The warnings seen, as a list of str.
py::list warning_list(const Outcome &out);

// Sets the package's exception for a failed status (the class named after
// the status, with the codec's message and the warnings) and throws
// py::error_already_set.
[[noreturn]] void raise_failure(lumora_status status, const Outcome &out);

// Raises lumora.InvalidArgumentError (a ValueError) with `message`.
[[noreturn]] void refuse(const std::string &message);

// A view of a Python buffer, released when it goes out of scope (with the
// interpreter lock held: keep it outside the released region).
class Buffer {
  public:
    Buffer(py::handle object, int flags);
    ~Buffer() { PyBuffer_Release(&view_); }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    const Py_buffer &view() const { return view_; }

  private:
    Py_buffer view_;
};

}  // namespace lumora_python

#endif
