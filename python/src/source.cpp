/*
 * Builds the library's source from the buffer when data is not None, otherwise from the bytes
 * path.
 */
#include "python/src/source.h"

namespace lumora_python {

Source::Source(py::handle data, py::handle path) {
    if (!data.is_none()) {
        buffer_.reset(new Buffer(data, PyBUF_SIMPLE));
        source_ = lumora_source_memory(buffer_->view().buf, (size_t)buffer_->view().len);
        return;
    }
    if (!PyBytes_Check(path.ptr())) throw py::type_error("a source is needed");
    path_.assign(PyBytes_AS_STRING(path.ptr()), (size_t)PyBytes_GET_SIZE(path.ptr()));
    // The path is passed on without its length, so "a\0b" would be cut to "a".
    if (path_.find('\0') != std::string::npos) refuse("the path holds a NUL byte");
    source_ = lumora_source_path(path_.c_str());
}

}  // namespace lumora_python
