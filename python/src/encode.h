// Encoding for the package: pixels described by the package (which checked
// the array's shape, dtype and strides), written to bytes or to a path by
// the library, with the interpreter lock released.
#ifndef LUMORA_PYTHON_ENCODE_H
#define LUMORA_PYTHON_ENCODE_H

#include <pybind11/pybind11.h>

namespace lumora_python {

namespace py = pybind11;

void define_encode(py::module_ &m);

}  // namespace lumora_python

#endif
