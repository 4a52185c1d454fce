/*
 * Python entry points for probing an image and for decoding it into a new array or a caller's
 * buffer. Each turns its Python arguments into C++ and C records first, runs the codec with the
 * interpreter lock released, and builds its results once the lock is back. A failed status leaves
 * through raise_failure, while a success returns the kept warnings along with the result. The two
 * decoding functions share decode_options and metadata_of, and differ mainly in who owns the
 * pixels.
 */
#include "python/src/decode.h"

#include "python/src/call.h"
#include "python/src/metadata.h"
#include "python/src/source.h"

#include <pybind11/numpy.h>

#include <memory>

namespace lumora_python {

namespace {

// The decode options as the package passes them: limits as a tuple in the
// C record's order (0: the library's default).
lumora_decode_options decode_options(int format, bool unpack, double screen_gamma,
                                     py::handle background, py::tuple limits, int crc, bool strict,
                                     bool keep_unknown, bool want_metadata) {
    lumora_decode_options o;
    // The defaults go in first, so that the assignments below override them.
    lumora_decode_options_init(&o);
    o.format = (lumora_format)format;
    o.unpack = unpack;
    o.screen_gamma = screen_gamma;
    if (!background.is_none()) {
        py::tuple bg = py::reinterpret_borrow<py::tuple>(background);
        o.compose = 1;
        // The cast throws for a component outside 0 to 255, so 256 is refused and does not wrap to
        // 0. The limits below are range-checked the same way by their own types.
        for (int i = 0; i < 3; ++i) o.background[i] = py::cast<uint8_t>(bg[i]);
    }
    if (limits.size() != 7) refuse("seven limits are needed");
    lumora_limits &l = o.limits;
    l.max_width = py::cast<uint32_t>(limits[0]);
    l.max_height = py::cast<uint32_t>(limits[1]);
    l.max_pixels = py::cast<uint64_t>(limits[2]);
    l.max_decoded_bytes = py::cast<uint64_t>(limits[3]);
    l.max_chunk_bytes = py::cast<uint32_t>(limits[4]);
    l.max_chunk_total = py::cast<uint32_t>(limits[5]);
    l.max_chunk_count = py::cast<uint32_t>(limits[6]);
    o.crc_policy = crc;
    o.strict = strict;
    o.keep_unknown = keep_unknown;
    o.want_metadata = want_metadata;
    return o;
}

struct ImageDeleter {
    void operator()(lumora_image *img) const { lumora_image_free(img); }
};

// The image's pixels as an array that owns them (through a capsule that
// frees them when the array goes): (H, W, C), or (H, row bytes) for packed
// rows; the file's 16-bit samples are big-endian.
py::array pixel_array(lumora_image &img) {
    const bool wide = img.bit_depth == 16;
    // Packed samples share bytes, so a single pixel has no byte stride and the array exposes whole
    // row bytes. A depth below 8 that was unpacked takes one byte per sample and gets the
    // three-dimensional shape.
    const bool packed = img.bit_depth < 8 && !img.unpacked;
    py::dtype dtype(wide ? (img.format == LUMORA_FORMAT_NATIVE ? ">u2" : "=u2") : "u1");
    const py::ssize_t item = wide ? 2 : 1;
    std::vector<py::ssize_t> shape, strides;
    if (packed) {
        shape = {(py::ssize_t)img.height, (py::ssize_t)img.stride};
        strides = {(py::ssize_t)img.stride, 1};
    } else {
        shape = {(py::ssize_t)img.height, (py::ssize_t)img.width, (py::ssize_t)img.channels};
        // The row step comes from the image, so padding after a row is stepped over. Four 16-bit
        // channels give strides of (stride, 8, 2).
        strides = {(py::ssize_t)img.stride, item * img.channels, item};
    }
    void *pixels = img.pixels;
    // Until the capsule exists the image still owns the pixels, so a throw up to here leaves them
    // to the image's own cleanup. Clearing the pointer afterwards keeps them from being freed
    // twice.
    py::capsule owner(pixels, [](void *p) { lumora_free(nullptr, p); });
    // The capsule frees them from here on.
    img.pixels = nullptr;
    img.owns_pixels = 0;
    // Passing the capsule as base makes the array refer to this memory; without a base pybind11
    // would copy it.
    return py::array(dtype, shape, strides, pixels, owner);
}

py::object metadata_of(const lumora_image &img, bool want) {
    if (!want) return py::none();
    return metadata_to_dict(img.metadata);
}

py::tuple decode(py::object data, py::object path, int format, bool unpack, double screen_gamma,
                 py::object background, py::tuple limits, int crc, bool strict, bool keep_unknown,
                 bool want_metadata) {
    Source source(data, path);
    lumora_decode_options o = decode_options(format, unpack, screen_gamma, background, limits, crc,
                                             strict, keep_unknown, want_metadata);
    Outcome out;
    outcome_init(out);
    lumora_image *raw = nullptr;
    lumora_status st;
    {
        // The block ends before the status is looked at, because raise_failure and the conversions
        // create Python objects and need the lock again.
        py::gil_scoped_release unlocked;
        st = lumora_decode(source.get(), &o, &raw, &out.error);
    }
    if (st != LUMORA_OK) raise_failure(st, out);
    // Owned from here, so a throw while building the array or the metadata still frees the image.
    // On success the deleter frees what is left after pixel_array has taken the pixels.
    std::unique_ptr<lumora_image, ImageDeleter> img(raw);
    py::array pixels = pixel_array(*img);
    return py::make_tuple(pixels, metadata_of(*img, want_metadata), warning_list(out));
}

py::tuple decode_into(py::object data, py::object path, py::object target, size_t stride,
                      size_t capacity, int format, bool unpack, double screen_gamma,
                      py::object background, py::tuple limits, int crc, bool strict,
                      bool keep_unknown, bool want_metadata) {
    Source source(data, path);
    lumora_decode_options o = decode_options(format, unpack, screen_gamma, background, limits, crc,
                                             strict, keep_unknown, want_metadata);
    // A read-only object such as bytes is refused here with Python's own exception. The view holds
    // the target's memory in place while other threads run during the decode; a bytearray, for
    // instance, cannot be resized while it is exported.
    Buffer buffer(target, PyBUF_WRITABLE | PyBUF_STRIDES);
    Outcome out;
    outcome_init(out);
    lumora_image img;
    lumora_status st;
    {
        py::gil_scoped_release unlocked;
        st = lumora_decode_into(source.get(), &o, buffer.view().buf, stride, capacity, &img,
                                &out.error);
    }
    if (st != LUMORA_OK) raise_failure(st, out);
    py::object meta;
    // The image record sits on the stack without an owner like the one in decode, so it has to be
    // cleared both when the metadata conversion throws and on the normal path.
    try {
        meta = metadata_of(img, want_metadata);
    } catch (...) {
        lumora_image_clear(&img);
        throw;
    }
    // The dimensions are copied out before the record is cleared.
    py::tuple size = py::make_tuple(img.width, img.height);
    lumora_image_clear(&img);
    return py::make_tuple(meta, warning_list(out), size);
}

py::tuple probe(py::object data, py::object path, int format) {
    Source source(data, path);
    Outcome out;
    outcome_init(out);
    lumora_info info;
    lumora_status st;
    {
        py::gil_scoped_release unlocked;
        st = lumora_probe(source.get(), (lumora_format)format, &info, &out.error);
    }
    if (st != LUMORA_OK) raise_failure(st, out);
    py::dict d;
    d["width"] = info.width;
    d["height"] = info.height;
    d["bit_depth"] = info.bit_depth;
    d["color_type"] = info.color_type;
    // Comparing with zero makes the C flags Python bools instead of ints.
    d["interlaced"] = info.interlaced != 0;
    d["has_transparency"] = info.has_transparency != 0;
    d["stride"] = info.stride;
    d["decoded_size"] = info.decoded_size;
    colour_volume_into(d, info);
    d["has_exif"] = info.has_exif != 0;
    d["exif_size"] = info.exif_size;
    return py::make_tuple(d, warning_list(out));
}

}  // namespace

void define_decode(py::module_ &m) {
    using namespace pybind11::literals;
    m.def("probe", &probe, "data"_a, "path"_a, "format"_a);
    m.def("decode", &decode, "data"_a, "path"_a, "format"_a, "unpack"_a, "screen_gamma"_a,
          "background"_a, "limits"_a, "crc"_a, "strict"_a, "keep_unknown"_a, "want_metadata"_a);
    m.def("decode_into", &decode_into, "data"_a, "path"_a, "target"_a, "stride"_a, "capacity"_a,
          "format"_a, "unpack"_a, "screen_gamma"_a, "background"_a, "limits"_a, "crc"_a,
          "strict"_a, "keep_unknown"_a, "want_metadata"_a);
}

}  // namespace lumora_python
