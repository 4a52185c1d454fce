// Probing and decoding for the package: the options arrive checked and
// resolved (lumora/__init__.py); the codec runs with the interpreter lock
// released.
#ifndef LUMORA_PYTHON_DECODE_H
#define LUMORA_PYTHON_DECODE_H

#include <pybind11/pybind11.h>

namespace lumora_python {

namespace py = pybind11;

void define_decode(py::module_ &m);

}  // namespace lumora_python

#endif
