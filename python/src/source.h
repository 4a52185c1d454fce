// The source of a decode: the bytes of a buffer held for the length of the
// call, or a path the library opens itself.  The package turns every other
// kind of input (str and os.PathLike paths, file objects) into one of these.
#ifndef LUMORA_PYTHON_SOURCE_H
#define LUMORA_PYTHON_SOURCE_H

#include "python/src/call.h"

#include <memory>
#include <string>

namespace lumora_python {

class Source {
  public:
    // `data`: a contiguous buffer, or None; then `path` (bytes) is opened.
    Source(py::handle data, py::handle path);
    const lumora_source *get() const { return &source_; }

  private:
    std::unique_ptr<Buffer> buffer_;
    std::string path_;
    lumora_source source_;
};

}  // namespace lumora_python

#endif
