/*
 * Copies the checked arguments into the library's pixel and option records, runs one encode and
 * returns a (result, warnings) tuple; define_encode registers it with the module. The pixel view,
 * the metadata store and the path string are locals that the library reads through bare pointers,
 * so they have to outlive the call.
 */
#include "python/src/encode.h"

#include "python/src/call.h"
#include "python/src/metadata.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace lumora_python {

namespace {

// The library allocated the datastream, so it goes back through lumora_free rather than delete.
struct PngDeleter {
    void operator()(unsigned char *p) const { lumora_free(nullptr, p); }
};

// `path`: bytes to write the file there, or None for the datastream as bytes.
py::tuple encode(py::object array, uint32_t width, uint32_t height, size_t stride, int format,
                 int bit_depth, int color_type, bool unpacked, int level, int strategy,
                 int mem_level, int filter, bool interlace, int threads, bool reduce,
                 int effort, py::object metadata, py::object path) {
    Buffer buffer(array, PyBUF_STRIDES);
    lumora_pixels px;
    std::memset(&px, 0, sizeof px);
    px.data = buffer.view().buf;
    px.width = width;
    px.height = height;
    px.stride = stride;
    px.format = (lumora_format)format;
    px.bit_depth = bit_depth;
    px.color_type = color_type;
    px.unpacked = unpacked;

    lumora_encode_options o;
    lumora_encode_options_init(&o);
    o.level = level;
    o.strategy = strategy;
    o.mem_level = mem_level;
    o.filter = filter;
    o.interlace = interlace;
    o.threads = threads;
    o.lossless_reduce = reduce;
    o.effort = effort;
    // Declared outside the branch because o.metadata points into it until the encode has finished.
    MetadataStore store;
    if (!metadata.is_none()) {
        metadata_from_dict(metadata, store);
        o.metadata = &store.record;
    }
    std::string file;
    if (!path.is_none()) {
        file = py::cast<std::string>(py::bytes(path));
        // c_str() would end the path at the first NUL and so name a different file.
        if (file.find('\0') != std::string::npos) refuse("the path holds a NUL byte");
    }

    Outcome out;
    outcome_init(out);
    unsigned char *png = nullptr;
    size_t size = 0;
    lumora_status st;
    {
        py::gil_scoped_release unlocked;
        // is_none() just compares a pointer, so it may run without the lock.
        st = path.is_none() ? lumora_encode(&px, &o, &png, &size, &out.error)
                            : lumora_encode_path(&px, &o, file.c_str(), &out.error);
    }
    // Owned before the status check so that raise_failure cannot leak it; with a path png stays
    // null and nothing is freed.
    std::unique_ptr<unsigned char, PngDeleter> owned(png);
    if (st != LUMORA_OK) raise_failure(st, out);
    py::object result = py::none();
    if (path.is_none()) result = py::bytes(reinterpret_cast<const char *>(png), size);
    return py::make_tuple(result, warning_list(out));
}

}  // namespace

void define_encode(py::module_ &m) {
    using namespace pybind11::literals;
    m.def("encode", &encode, "array"_a, "width"_a, "height"_a, "stride"_a, "format"_a,
          "bit_depth"_a, "color_type"_a, "unpacked"_a, "level"_a, "strategy"_a, "mem_level"_a,
          "filter"_a, "interlace"_a, "threads"_a, "reduce"_a, "effort"_a, "metadata"_a, "path"_a);
}

}  // namespace lumora_python
