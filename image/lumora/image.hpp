// lumora - decoding and encoding a whole PNG image in one call, for C++17.
//
// Header-only over lumora/image.h:
//
//     lumora::Image img = lumora::decode(bytes, lumora::Format::Rgba8);
//     std::vector<std::uint8_t> png = lumora::encode(img.view());
//
// The throwing functions raise lumora::Error (a std::runtime_error that
// carries the status); the try_* forms are noexcept and return a Result
// holding either the value or the error.  Images and buffers are move-only
// owners of what the library allocated.  Thread safety as in image.h: any
// call from any thread, on objects no other thread uses.
//
// Warnings (the codec's own texts, in order) come with every result: in
// Result::warnings(), in Image::warnings() and Buffer::warnings() of what
// a call returns, in Error::warnings() of a failure, and, as they happen,
// through the options' on_warning handler (which must not throw: an
// exception it raises is dropped).
#ifndef LUMORA_IMAGE_HPP
#define LUMORA_IMAGE_HPP

#include "image.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace lumora {

enum class Format : int {
    Native = LUMORA_FORMAT_NATIVE,
    Gray8 = LUMORA_FORMAT_GRAY8,
    Ga8 = LUMORA_FORMAT_GA8,
    Rgb8 = LUMORA_FORMAT_RGB8,
    Rgba8 = LUMORA_FORMAT_RGBA8,
    Bgr8 = LUMORA_FORMAT_BGR8,
    Bgra8 = LUMORA_FORMAT_BGRA8,
    Argb8 = LUMORA_FORMAT_ARGB8,
    Gray16 = LUMORA_FORMAT_GRAY16,
    Ga16 = LUMORA_FORMAT_GA16,
    Rgb16 = LUMORA_FORMAT_RGB16,
    Rgba16 = LUMORA_FORMAT_RGBA16,
    Rgba8Premultiplied = LUMORA_FORMAT_RGBA8_PREMULTIPLIED
};

enum class Status : int {
    Ok = LUMORA_OK,
    InvalidArgument = LUMORA_INVALID_ARGUMENT,
    NotPng = LUMORA_NOT_PNG,
    Corrupt = LUMORA_CORRUPT,
    Truncated = LUMORA_TRUNCATED,
    Limit = LUMORA_LIMIT,
    NoMemory = LUMORA_NO_MEMORY,
    Io = LUMORA_IO,
    Unsupported = LUMORA_UNSUPPORTED
};

// The warnings of one call, in the order they were seen.
using Warnings = std::vector<std::string>;
// Called with each warning as it is seen.
using WarningHandler = std::function<void(const std::string &message)>;

// A failed call: the codec's message, the status and the warnings seen
// before the failure.
class Error : public std::runtime_error {
public:
    Error(Status status, const std::string &message, Warnings warnings = Warnings())
        : std::runtime_error(message), status_(status), warnings_(std::move(warnings)) {}
    Status status() const noexcept { return status_; }
    const Warnings &warnings() const noexcept { return warnings_; }

private:
    Status status_;
    Warnings warnings_;
};

// Options with the library's defaults filled in; set the fields directly.
struct DecodeOptions : lumora_decode_options {
    DecodeOptions() noexcept : lumora_decode_options() { lumora_decode_options_init(this); }
    explicit DecodeOptions(Format f) noexcept : DecodeOptions() {
        format = static_cast<lumora_format>(f);
    }
    WarningHandler on_warning;
};

// The compression effort (LUMORA_EFFORT_*).
enum class Effort : int {
    Level = LUMORA_EFFORT_LEVEL,
    Fast = LUMORA_EFFORT_FAST,
    Default = LUMORA_EFFORT_DEFAULT,
    Maximum = LUMORA_EFFORT_MAXIMUM,
};

struct EncodeOptions : lumora_encode_options {
    EncodeOptions() noexcept : lumora_encode_options() { lumora_encode_options_init(this); }
    explicit EncodeOptions(Effort e) noexcept : EncodeOptions() { effort = static_cast<int>(e); }
    WarningHandler on_warning;
};

using Info = lumora_info;
using PixelView = lumora_pixels;
using Cicp = lumora_cicp;
using Mdcv = lumora_mdcv;
using Clli = lumora_clli;

enum class ColorSource : int {
    Untagged = LUMORA_COLOR_UNTAGGED,
    Cicp = LUMORA_COLOR_CICP,
    Icc = LUMORA_COLOR_ICC,
    Srgb = LUMORA_COLOR_SRGB,
    Gamma = LUMORA_COLOR_GAMMA
};

// The chunk that governs a decoded or probed image's colour.
inline ColorSource color_source(const lumora_metadata &m) noexcept {
    return static_cast<ColorSource>(m.color_source);
}
inline ColorSource color_source(const Info &info) noexcept {
    return static_cast<ColorSource>(info.color_source);
}
inline const char *color_source_name(ColorSource s) noexcept {
    return lumora_color_source_name(static_cast<lumora_color_source>(s));
}
// "BT.2100 PQ" and the like, or the code points by their H.273 names.
inline std::string cicp_name(const Cicp &c) {
    if (const char *n = lumora_cicp_name(&c)) return n;
    return std::string(lumora_cicp_primaries_name(c.primaries)) + " primaries, " +
           lumora_cicp_transfer_name(c.transfer) + " transfer";
}
// PQ or HLG: the samples are not gamma-encoded.
inline bool is_hdr(const Cicp &c) noexcept {
    return c.transfer == LUMORA_TRANSFER_PQ || c.transfer == LUMORA_TRANSFER_HLG;
}
// The Exif orientation 1..8, or 0.
inline int exif_orientation(const std::vector<std::uint8_t> &exif) noexcept {
    return lumora_exif_orientation(exif.data(), exif.size());
}

// A decoded image, owned.
class Image {
public:
    Image() noexcept = default;
    explicit Image(lumora_image *image, Warnings warnings = Warnings()) noexcept
        : image_(image), warnings_(std::move(warnings)) {}
    Image(Image &&other) noexcept : image_(other.image_), warnings_(std::move(other.warnings_)) {
        other.image_ = nullptr;
    }
    Image &operator=(Image &&other) noexcept {
        if (this != &other) {
            lumora_image_free(image_);
            image_ = other.image_;
            warnings_ = std::move(other.warnings_);
            other.image_ = nullptr;
        }
        return *this;
    }
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;
    ~Image() { lumora_image_free(image_); }

    explicit operator bool() const noexcept { return image_ != nullptr; }
    std::uint32_t width() const noexcept { return image_ ? image_->width : 0; }
    std::uint32_t height() const noexcept { return image_ ? image_->height : 0; }
    Format format() const noexcept {
        return image_ ? static_cast<Format>(image_->format) : Format::Native;
    }
    std::size_t stride() const noexcept { return image_ ? image_->stride : 0; }
    std::size_t size() const noexcept { return image_ ? image_->size : 0; }
    const std::uint8_t *data() const noexcept { return image_ ? image_->pixels : nullptr; }
    std::uint8_t *data() noexcept { return image_ ? image_->pixels : nullptr; }
    const std::uint8_t *row(std::uint32_t y) const noexcept { return data() + y * stride(); }
    // The file's chunk data (empty when the image holds none).
    const lumora_metadata &metadata() const noexcept {
        static const lumora_metadata none = lumora_metadata();
        return image_ ? image_->metadata : none;
    }
    PixelView view() const noexcept { return lumora_image_view(image_); }
    // The warnings of the decode that made the image.
    const Warnings &warnings() const noexcept { return warnings_; }
    const lumora_image *get() const noexcept { return image_; }
    lumora_image *release() noexcept {
        lumora_image *p = image_;
        image_ = nullptr;
        return p;
    }

private:
    lumora_image *image_ = nullptr;
    Warnings warnings_;
};

// PNG bytes the library allocated, owned.
class Buffer {
public:
    Buffer() noexcept = default;
    Buffer(unsigned char *data, std::size_t size, const lumora_allocator *allocator,
           Warnings warnings = Warnings()) noexcept
        : data_(data), size_(size), allocator_(allocator), warnings_(std::move(warnings)) {}
    Buffer(Buffer &&other) noexcept
        : data_(other.data_), size_(other.size_), allocator_(other.allocator_),
          warnings_(std::move(other.warnings_)) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    Buffer &operator=(Buffer &&other) noexcept {
        if (this != &other) {
            lumora_free(allocator_, data_);
            data_ = other.data_;
            size_ = other.size_;
            allocator_ = other.allocator_;
            warnings_ = std::move(other.warnings_);
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    ~Buffer() { lumora_free(allocator_, data_); }

    const std::uint8_t *data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    std::vector<std::uint8_t> to_vector() const { return std::vector<std::uint8_t>(data_, data_ + size_); }
    // The warnings of the encode that made the bytes.
    const Warnings &warnings() const noexcept { return warnings_; }

private:
    unsigned char *data_ = nullptr;
    std::size_t size_ = 0;
    const lumora_allocator *allocator_ = nullptr;
    Warnings warnings_;
};

// Either a value or the error of the call that did not give one, with
// the warnings of the call either way.  value() (and * and ->) on a
// failure throws the failure as lumora::Error: there is no value to give.
template <class T>
class Result {
public:
    Result(T value) noexcept : value_(std::move(value)), error_() {}  // NOLINT: implicit
    Result(T value, const lumora_error &record, Warnings warnings) noexcept
        : value_(std::move(value)), error_(record), warnings_(std::move(warnings)) {
        error_.status = LUMORA_OK;
    }
    explicit Result(const lumora_error &error, Warnings warnings = Warnings()) noexcept
        : value_(), error_(error), warnings_(std::move(warnings)) {
        if (error_.status == LUMORA_OK) error_.status = LUMORA_INVALID_ARGUMENT;
    }

    bool ok() const noexcept { return error_.status == LUMORA_OK; }
    explicit operator bool() const noexcept { return ok(); }
    Status status() const noexcept { return static_cast<Status>(error_.status); }
    const char *message() const noexcept { return error_.message; }
    // The C record: status, message, warning count, first and last warning.
    const lumora_error &error() const noexcept { return error_; }
    const Warnings &warnings() const noexcept { return warnings_; }
    T &value() & {
        check();
        return value_;
    }
    const T &value() const & {
        check();
        return value_;
    }
    T &&value() && {
        check();
        return std::move(value_);
    }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }

private:
    void check() const {
        if (!ok()) throw Error(status(), message(), warnings_);
    }
    T value_;
    lumora_error error_;
    Warnings warnings_;
};

// ---- animations ------------------------------------------------------------

struct AnimationOptions : lumora_animation_options {
    AnimationOptions() noexcept : lumora_animation_options() { lumora_animation_options_init(this); }
    explicit AnimationOptions(Format f) noexcept : AnimationOptions() {
        decode.format = static_cast<lumora_format>(f);
    }
};

using Frame = lumora_frame;

// One frame of a decoded animation: its record and its canvas (or raw
// frame) image.
struct FrameView {
    const Frame &frame;
    const lumora_image &image;
    PixelView view() const noexcept { return lumora_image_view(&image); }
};

// A decoded animation, owned: every frame's canvas, iterable in order.
class Animation {
public:
    Animation() noexcept = default;
    explicit Animation(lumora_animation *a) noexcept : a_(a) {}
    Animation(Animation &&other) noexcept : a_(other.a_) { other.a_ = nullptr; }
    Animation &operator=(Animation &&other) noexcept {
        if (this != &other) {
            lumora_animation_free(a_);
            a_ = other.a_;
            other.a_ = nullptr;
        }
        return *this;
    }
    Animation(const Animation &) = delete;
    Animation &operator=(const Animation &) = delete;
    ~Animation() { lumora_animation_free(a_); }

    std::uint32_t width() const noexcept { return a_ ? a_->width : 0; }
    std::uint32_t height() const noexcept { return a_ ? a_->height : 0; }
    std::uint32_t plays() const noexcept { return a_ ? a_->plays : 0; }
    std::uint64_t duration_ms() const noexcept { return a_ ? a_->duration_ms : 0; }
    bool broken() const noexcept { return a_ != nullptr && a_->broken != 0; }
    std::size_t size() const noexcept { return a_ ? a_->frame_count : 0; }
    FrameView operator[](std::size_t i) const noexcept { return FrameView{a_->frames[i], a_->images[i]}; }

    class iterator {
    public:
        iterator(const Animation *a, std::size_t i) noexcept : a_(a), i_(i) {}
        FrameView operator*() const noexcept { return (*a_)[i_]; }
        iterator &operator++() noexcept {
            ++i_;
            return *this;
        }
        bool operator!=(const iterator &o) const noexcept { return i_ != o.i_; }
        bool operator==(const iterator &o) const noexcept { return i_ == o.i_; }

    private:
        const Animation *a_;
        std::size_t i_;
    };
    iterator begin() const noexcept { return iterator(this, 0); }
    iterator end() const noexcept { return iterator(this, size()); }
    const lumora_animation *get() const noexcept { return a_; }

private:
    lumora_animation *a_ = nullptr;
};

namespace detail {

// Gathers a call's warnings and passes each to the caller's handler.
struct WarningSink {
    Warnings warnings;
    const WarningHandler *handler;

    static void take(void *user, const char *message) noexcept {
        auto *sink = static_cast<WarningSink *>(user);
        try {
            sink->warnings.emplace_back(message);
            if (sink->handler != nullptr && *sink->handler) (*sink->handler)(sink->warnings.back());
        } catch (...) {
            // Nothing may unwind through the library's frames.
        }
    }
};

// A copy of the warnings for the value's own side record (empty when
// there is no memory for it: the Result still holds them).
inline Warnings copy_of(const Warnings &warnings) noexcept {
    Warnings copy;
    try {
        copy = warnings;
    } catch (...) {
    }
    return copy;
}

inline lumora_error fresh_error(WarningSink *sink = nullptr) noexcept {
    lumora_error e;
    std::memset(&e, 0, sizeof e);
    if (sink != nullptr) {
        e.on_warning = &WarningSink::take;
        e.warning_user = sink;
    }
    return e;
}

inline Result<Image> decode_source(const lumora_source &source,
                                   const lumora_decode_options &options,
                                   const WarningHandler *handler) noexcept {
    WarningSink sink{Warnings(), handler};
    lumora_error e = fresh_error(&sink);
    lumora_image *image = nullptr;
    if (lumora_decode(&source, &options, &image, &e) != LUMORA_OK)
        return Result<Image>(e, std::move(sink.warnings));
    Warnings copy = copy_of(sink.warnings);
    return Result<Image>(Image(image, std::move(copy)), e, std::move(sink.warnings));
}

inline Result<Info> probe_source(const lumora_source &source, Format format) noexcept {
    WarningSink sink{Warnings(), nullptr};
    lumora_error e = fresh_error(&sink);
    Info info;
    if (lumora_probe(&source, static_cast<lumora_format>(format), &info, &e) != LUMORA_OK)
        return Result<Info>(e, std::move(sink.warnings));
    return Result<Info>(info, e, std::move(sink.warnings));
}

inline Result<Animation> decode_animation_source(const lumora_source &source,
                                                const lumora_animation_options &options) noexcept {
    WarningSink sink{Warnings(), nullptr};
    lumora_error e = fresh_error(&sink);
    lumora_animation *a = nullptr;
    if (lumora_decode_animation(&source, &options, &a, &e) != LUMORA_OK)
        return Result<Animation>(e, std::move(sink.warnings));
    return Result<Animation>(Animation(a), e, std::move(sink.warnings));
}

// Calls fn(frame, image) for each frame; fn returns false to stop (the
// decode then fails with IO).  An exception fn throws stops the decode and
// is thrown again once the library has returned.
template <class F>
struct FrameCall {
    F *fn;
    std::exception_ptr thrown;
    static int call(void *user, const lumora_frame *frame, const lumora_image *image) noexcept {
        auto *self = static_cast<FrameCall *>(user);
        try {
            return (*self->fn)(*frame, *image) ? 0 : 1;
        } catch (...) {
            self->thrown = std::current_exception();
            return 1;
        }
    }
};

template <class T>
T take(Result<T> &&r) {
    return std::move(r).value();
}

}  // namespace detail

// ---- noexcept forms ------------------------------------------------------

inline Result<Image> try_decode(const void *data, std::size_t size,
                                const DecodeOptions &options = DecodeOptions()) noexcept {
    return detail::decode_source(lumora_source_memory(data, size), options, &options.on_warning);
}
inline Result<Image> try_decode(const std::vector<std::uint8_t> &bytes,
                                const DecodeOptions &options = DecodeOptions()) noexcept {
    return try_decode(bytes.data(), bytes.size(), options);
}
inline Result<Image> try_decode(const std::vector<std::uint8_t> &bytes, Format format) noexcept {
    return try_decode(bytes, DecodeOptions(format));
}
inline Result<Image> try_decode_file(const std::string &path,
                                     const DecodeOptions &options = DecodeOptions()) noexcept {
    return detail::decode_source(lumora_source_path(path.c_str()), options, &options.on_warning);
}
inline Result<Info> try_probe(const void *data, std::size_t size,
                              Format format = Format::Rgba8) noexcept {
    return detail::probe_source(lumora_source_memory(data, size), format);
}
inline Result<Info> try_probe(const std::vector<std::uint8_t> &bytes,
                              Format format = Format::Rgba8) noexcept {
    return try_probe(bytes.data(), bytes.size(), format);
}
inline Result<Info> try_probe_file(const std::string &path, Format format = Format::Rgba8) noexcept {
    return detail::probe_source(lumora_source_path(path.c_str()), format);
}
inline Result<Buffer> try_encode(const PixelView &view,
                                 const EncodeOptions &options = EncodeOptions()) noexcept {
    detail::WarningSink sink{Warnings(), &options.on_warning};
    lumora_error e = detail::fresh_error(&sink);
    unsigned char *png = nullptr;
    std::size_t size = 0;
    if (lumora_encode(&view, &options, &png, &size, &e) != LUMORA_OK)
        return Result<Buffer>(e, std::move(sink.warnings));
    Warnings copy = detail::copy_of(sink.warnings);
    return Result<Buffer>(Buffer(png, size, options.allocator, std::move(copy)), e,
                          std::move(sink.warnings));
}
inline Result<bool> try_encode_file(const std::string &path, const PixelView &view,
                                    const EncodeOptions &options = EncodeOptions()) noexcept {
    detail::WarningSink sink{Warnings(), &options.on_warning};
    lumora_error e = detail::fresh_error(&sink);
    if (lumora_encode_path(&view, &options, path.c_str(), &e) != LUMORA_OK)
        return Result<bool>(e, std::move(sink.warnings));
    return Result<bool>(true, e, std::move(sink.warnings));
}

inline Result<Animation> try_decode_animation(const void *data, std::size_t size,
                                              const AnimationOptions &options = AnimationOptions()) noexcept {
    return detail::decode_animation_source(lumora_source_memory(data, size), options);
}
inline Result<Animation> try_decode_animation(const std::vector<std::uint8_t> &bytes,
                                              const AnimationOptions &options = AnimationOptions()) noexcept {
    return try_decode_animation(bytes.data(), bytes.size(), options);
}
inline Result<Animation> try_decode_animation_file(const std::string &path,
                                                   const AnimationOptions &options = AnimationOptions()) noexcept {
    return detail::decode_animation_source(lumora_source_path(path.c_str()), options);
}

using Canvas = lumora_canvas;
inline Result<Buffer> try_encode_animation(const std::vector<Canvas> &canvases, std::uint32_t plays = 0,
                                           const EncodeOptions &options = EncodeOptions()) noexcept {
    detail::WarningSink sink{Warnings(), &options.on_warning};
    lumora_error e = detail::fresh_error(&sink);
    unsigned char *png = nullptr;
    std::size_t size = 0;
    if (lumora_encode_animation(canvases.data(), canvases.size(), plays, &options, &png, &size, &e) !=
        LUMORA_OK)
        return Result<Buffer>(e, std::move(sink.warnings));
    Warnings copy = detail::copy_of(sink.warnings);
    return Result<Buffer>(Buffer(png, size, options.allocator, std::move(copy)), e,
                          std::move(sink.warnings));
}

// ---- throwing forms ------------------------------------------------------

inline std::vector<std::uint8_t> encode_animation(const std::vector<Canvas> &canvases,
                                                  std::uint32_t plays = 0,
                                                  const EncodeOptions &options = EncodeOptions()) {
    return detail::take(try_encode_animation(canvases, plays, options)).to_vector();
}

inline Animation decode_animation(const std::vector<std::uint8_t> &bytes,
                                  const AnimationOptions &options = AnimationOptions()) {
    return detail::take(try_decode_animation(bytes, options));
}
inline Animation decode_animation_file(const std::string &path,
                                       const AnimationOptions &options = AnimationOptions()) {
    return detail::take(try_decode_animation_file(path, options));
}

// Each frame's canvas (or raw frame) in turn, one or two canvases held:
// fn(const lumora::Frame &, const lumora_image &) returns true to go on.
// Throws lumora::Error on failure, or what fn threw.
template <class F>
void for_each_frame(const std::vector<std::uint8_t> &bytes, F &&fn,
                    const AnimationOptions &options = AnimationOptions()) {
    using Fn = typename std::remove_reference<F>::type;
    detail::FrameCall<Fn> call{&fn, nullptr};
    detail::WarningSink sink{Warnings(), nullptr};
    lumora_error e = detail::fresh_error(&sink);
    const lumora_source source = lumora_source_memory(bytes.data(), bytes.size());
    const lumora_status st =
        lumora_decode_frames(&source, &options, &detail::FrameCall<Fn>::call, &call, &e);
    if (call.thrown) std::rethrow_exception(call.thrown);
    if (st != LUMORA_OK) throw Error(static_cast<Status>(st), e.message, std::move(sink.warnings));
}

inline Image decode(const void *data, std::size_t size,
                    const DecodeOptions &options = DecodeOptions()) {
    return detail::take(try_decode(data, size, options));
}
inline Image decode(const std::vector<std::uint8_t> &bytes,
                    const DecodeOptions &options = DecodeOptions()) {
    return detail::take(try_decode(bytes, options));
}
inline Image decode(const std::vector<std::uint8_t> &bytes, Format format) {
    return detail::take(try_decode(bytes, format));
}
inline Image decode_file(const std::string &path, const DecodeOptions &options = DecodeOptions()) {
    return detail::take(try_decode_file(path, options));
}
inline Info probe(const void *data, std::size_t size, Format format = Format::Rgba8) {
    return detail::take(try_probe(data, size, format));
}
inline Info probe(const std::vector<std::uint8_t> &bytes, Format format = Format::Rgba8) {
    return detail::take(try_probe(bytes, format));
}
inline Info probe_file(const std::string &path, Format format = Format::Rgba8) {
    return detail::take(try_probe_file(path, format));
}
inline std::vector<std::uint8_t> encode(const PixelView &view,
                                        const EncodeOptions &options = EncodeOptions()) {
    return detail::take(try_encode(view, options)).to_vector();
}
inline void encode_file(const std::string &path, const PixelView &view,
                        const EncodeOptions &options = EncodeOptions()) {
    detail::take(try_encode_file(path, view, options));
}

}  // namespace lumora

#endif
