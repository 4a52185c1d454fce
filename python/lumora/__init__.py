"""lumora: PNG images into and out of numpy arrays.

    import lumora
    info = lumora.probe("photo.png")              # size and layout, no pixels
    pixels = lumora.decode("photo.png")           # (H, W, 4) uint8, RGBA
    png = lumora.encode(pixels, level=9)          # bytes
    lumora.encode_file("copy.png", pixels, metadata={"gamma": 0.45455})

A source is bytes or any buffer, a path (str or os.PathLike) or a binary
file object.  Pixels are decoded straight into the memory of the returned
array (no copy).  Every codec call releases the interpreter lock while it
works, so a thread pool decodes files in parallel; the module keeps no state
between calls.  Failures raise a subclass of lumora.Error (one per status:
CorruptError, LimitError, ...); warnings of a call that succeeded go through
the warnings module as lumora.PngWarning, or are returned with
return_warnings=True.

Metadata is a plain dict, read with decode(..., metadata=True) and written
with encode(..., metadata=...); METADATA_KEYS lists its keys.
"""

import io as _io
import operator as _operator
import os as _os
import sys as _sys
import warnings as _warnings

import numpy as _np

from . import _lumora
from ._errors import (Error, InvalidArgumentError, NotPngError, CorruptError, TruncatedError,
                      LimitError, NoMemoryError, IoError, UnsupportedError, PngWarning)

__version__ = "1.2.12"

__all__ = [
    "probe", "decode", "decode_into", "encode", "encode_file", "FORMATS", "FILTERS",
    "EFFORTS", "METADATA_KEYS", "Error", "InvalidArgumentError", "NotPngError",
    "CorruptError", "TruncatedError", "LimitError", "NoMemoryError", "IoError",
    "UnsupportedError", "PngWarning",
]

#: The pixel formats, by name: "native" (the file's own layout) and the
#: converted ones ("rgba8", "rgb16", "bgra8", ...).
FORMATS = tuple(_lumora.FORMATS)

#: The row filter choices of encode(filter=...): names, or 0..4 for one
#: fixed filter.
FILTERS = tuple(_lumora.FILTERS)

#: encode(effort=...) names: the library's compression efforts, which
#: replace the level's effort ("max" tries several filter strategies and
#: the strongest deflate: much slower, smallest).
EFFORTS = tuple(_lumora.EFFORTS)

#: The keys of a metadata dict and what each holds.
METADATA_KEYS = {
    "gamma": "float, e.g. 0.45455 (gAMA)",
    "chromaticities": "dict white/red/green/blue -> (x, y) floats (cHRM)",
    "srgb": "int rendering intent 0..3 (sRGB)",
    "icc": "dict name: str, profile: bytes (iCCP)",
    "text": "list of dicts key, text, kind ('tEXt', 'zTXt', 'iTXt'), language, "
            "translated_key, compressed, after_image (tEXt, zTXt, iTXt)",
    "time": "(year, month, day, hour, minute, second); a datetime on encoding (tIME)",
    "physical": "dict x, y: pixels per unit, unit: 'metre' or 'unknown' (pHYs)",
    "offsets": "dict x, y, unit: 'pixel' or 'micrometre' (oFFs)",
    "significant_bits": "dict red, green, blue, gray, alpha (sBIT)",
    "background": "dict index, red, green, blue, gray in the file's samples (bKGD)",
    "transparent_color": "dict index, red, green, blue, gray (tRNS of gray and RGB images)",
    "palette": "list of (red, green, blue) (PLTE)",
    "palette_alpha": "bytes, one alpha per palette entry (tRNS of palette images)",
    "histogram": "list of ints, one per palette entry (hIST)",
    "suggested_palettes": "list of dicts name, depth, entries: (r, g, b, a, frequency) (sPLT)",
    "cicp": "dict primaries, transfer, matrix: H.273 code points, full_range: bool; "
            "decoded also name, e.g. 'BT.2100 PQ' or None (cICP)",
    "mdcv": "dict red/green/blue/white -> (x, y), max_luminance, min_luminance in cd/m2 "
            "(mDCV; written only with a cICP)",
    "clli": "dict max_cll, max_fall in cd/m2 (cLLI)",
    "exif": "bytes, from the TIFF header on (eXIf)",
    "exif_orientation": "int 1..8 read from the Exif data (decoded only)",
    "color_source": "the chunk that governs colour: 'cICP', 'iCCP', 'sRGB', 'gAMA/cHRM' "
                    "or 'none' (decoded only)",
    "unknown": "list of dicts name, data: bytes, location: 'before_plte', 'before_idat' "
               "or 'after_idat' (other chunks, with keep_unknown)",
}

# The limits in the order of the codec's record, and the largest value each
# field holds.
_LIMITS = (("max_width", 2**32 - 1), ("max_height", 2**32 - 1), ("max_pixels", 2**64 - 1),
           ("max_decoded_bytes", 2**64 - 1), ("max_chunk_bytes", 2**32 - 1),
           ("max_chunk_total", 2**32 - 1), ("max_chunk_count", 2**32 - 1))

# Converted formats: samples per pixel and bytes per sample.
_LAYOUTS = {
    "gray8": (1, 1), "ga8": (2, 1), "rgb8": (3, 1), "rgba8": (4, 1), "bgr8": (3, 1),
    "bgra8": (4, 1), "argb8": (4, 1), "rgba8-premultiplied": (4, 1),
    "gray16": (1, 2), "ga16": (2, 2), "rgb16": (3, 2), "rgba16": (4, 2),
}
# The format an array of C channels holds when none is named.
_BY_CHANNELS = {(1, 1): "gray8", (2, 1): "ga8", (3, 1): "rgb8", (4, 1): "rgba8",
                (1, 2): "gray16", (2, 2): "ga16", (3, 2): "rgb16", (4, 2): "rgba16"}
# PNG colour types: samples per pixel.
_COLOR_CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
_NATIVE_ORDER = "<" if _sys.byteorder == "little" else ">"


def _order(dtype):
    """'<' or '>': the byte order of a dtype's samples."""
    return _NATIVE_ORDER if dtype.byteorder in ("=", "|") else dtype.byteorder


# ---- Arguments ------------------------------------------------------------

def _source(src):
    """(buffer, None) or (None, path bytes) for the extension."""
    if isinstance(src, (str, _os.PathLike)):
        return None, _os.fsencode(src)
    if isinstance(src, _io.TextIOBase):
        raise TypeError("a binary file is needed, not a text file (open it with 'rb')")
    if hasattr(src, "read") and not isinstance(src, (bytes, bytearray, memoryview)):
        if getattr(src, "closed", False):
            raise ValueError("the file is closed")
        data = src.read()
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError("the file's read() gave %s, not bytes (open it in binary mode)"
                            % type(data).__name__)
        return data, None
    try:
        view = memoryview(src)
    except TypeError:
        raise TypeError("the source must be bytes, a buffer, a path or a binary file object, "
                        "not %s" % type(src).__name__) from None
    if not view.contiguous:
        raise InvalidArgumentError("the source buffer is not contiguous")
    return src, None


def _format_index(name):
    if not isinstance(name, str):
        raise TypeError("the format is a name such as 'rgba8', not %s" % type(name).__name__)
    try:
        return FORMATS.index(name.lower().replace("_", "-"))
    except ValueError:
        raise InvalidArgumentError("unknown pixel format %r (one of %s)"
                                   % (name, ", ".join(FORMATS))) from None


def _integer(value, what, low, high):
    if isinstance(value, bool) or not isinstance(value, int):
        try:
            value = _operator.index(value)
        except TypeError:
            raise TypeError("%s must be an int, not %s" % (what, type(value).__name__)) from None
    if not low <= value <= high:
        raise InvalidArgumentError("%s must lie in %d..%d, not %d" % (what, low, high, value))
    return value


def _limits(values):
    """The limits tuple (in the record's order): 0 where the codec's
    default applies."""
    return tuple(0 if value is None else _integer(value, name, 1, top)
                 for value, (name, top) in zip(values, _LIMITS))


def _decode_options(format, unpack, screen_gamma, background, crc, strict, keep_unknown,
                    metadata, limits):
    fmt = _format_index(format)
    gamma = 0.0
    if screen_gamma is not None:
        gamma = float(screen_gamma)
        if not gamma > 0:
            raise InvalidArgumentError("the screen gamma must lie in (0, 100]")
    if background is not None:
        try:
            background = tuple(background)
        except TypeError:
            raise TypeError("background is (red, green, blue), 8-bit") from None
        if len(background) != 3:
            raise InvalidArgumentError("background is (red, green, blue), 8-bit")
        background = tuple(_integer(v, "a background sample", 0, 255) for v in background)
    if crc not in _lumora.CRC_POLICIES:
        raise InvalidArgumentError("crc is one of %s, not %r"
                                   % (", ".join(_lumora.CRC_POLICIES), crc))
    return (fmt, bool(unpack), gamma, background, _limits(limits), _lumora.CRC_POLICIES[crc],
            bool(strict), bool(keep_unknown), bool(metadata))


def _deliver(warnings, return_warnings, depth=3):
    """The warnings list to return, or None once they went to `warnings`."""
    if return_warnings:
        return list(warnings)
    for text in warnings:
        _warnings.warn(text, PngWarning, stacklevel=depth)
    return None


def _result(value, meta, warnings, want_metadata, return_warnings):
    shown = _deliver(warnings, return_warnings, depth=4)
    out = (value,)
    if want_metadata:
        out += (meta,)
    if return_warnings:
        out += (shown,)
    return out if len(out) > 1 else value


# ---- Decoding -------------------------------------------------------------

def probe(src, format="rgba8", *, return_warnings=False):
    """Describe a PNG image from its header, without decoding its pixels.

    Reads the header and the chunks before the image data.  Returns a dict:
    width, height, bit_depth and color_type (the file's), interlaced,
    has_transparency (an alpha channel or a tRNS chunk), stride and
    decoded_size (bytes per row and in all, as ``format`` would deliver it),
    color_source (the chunk that governs colour), has_exif, exif_size, and
    where the file has them cicp, mdcv, clli and exif_orientation (as in
    METADATA_KEYS).

    src: bytes, a buffer, a path (str or os.PathLike) or a binary file.
    return_warnings: return (info, warnings) instead of issuing PngWarning.
    Raises a lumora.Error subclass when the header cannot be read.
    """
    data, path = _source(src)
    info, warnings = _lumora.probe(data, path, _format_index(format))
    shown = _deliver(warnings, return_warnings)
    return (info, shown) if return_warnings else info


def decode(src, format="rgba8", *, unpack=True, screen_gamma=None, background=None,
           crc="default", strict=False, keep_unknown=False, metadata=False,
           return_warnings=False, max_width=None, max_height=None, max_pixels=None,
           max_decoded_bytes=None, max_chunk_bytes=None, max_chunk_total=None,
           max_chunk_count=None):
    """Decode a PNG image into a new numpy array.

    Returns an array of shape (height, width, channels), uint8 for the 8-bit
    formats and uint16 in the machine's byte order for the 16-bit ones; the
    pixels are decoded into the array's own memory.  With metadata=True
    and/or return_warnings=True the result is a tuple (array, metadata dict,
    warnings list) of what was asked for.

    src            bytes, a buffer, a path (str or os.PathLike) or a binary file
    format         "rgba8" (default), "rgb8", "gray8", "ga8", "bgr8", "bgra8",
                   "argb8", "rgba8-premultiplied", "gray16", "ga16", "rgb16",
                   "rgba16", or "native": the file's layout (palette indices for
                   palette images, 16-bit samples big-endian as dtype '>u2')
    unpack         native below 8 bits: one sample per element (default);
                   False gives the packed rows, shape (height, row bytes)
    screen_gamma   gamma-correct for this display gamma (e.g. 2.2); None: none;
                   refused (UnsupportedError) for a PQ or HLG image
    background     (red, green, blue) 8-bit: compose transparent pixels onto it
    crc            "default" (critical chunks fail, ancillary ones are dropped),
                   "strict" (every CRC error fails) or "ignore"
    strict         warnings are errors (CorruptError)
    keep_unknown   keep unknown (private) chunks in the metadata's "unknown"
    metadata       also return the metadata dict (see METADATA_KEYS)
    return_warnings  return the warnings instead of issuing PngWarning
    max_width, max_height        default: no own limit
    max_pixels                   default 2**28
    max_decoded_bytes            default 1 GiB
    max_chunk_bytes              one compressed or ancillary chunk, default 8 MiB
    max_chunk_total              all stored chunk data, default 64 MiB
    max_chunk_count              text, sPLT and unknown chunks, default 1000
                   An image beyond a limit raises LimitError before its pixels
                   are allocated.

    Raises NotPngError, CorruptError, TruncatedError, LimitError,
    NoMemoryError, IoError, UnsupportedError or InvalidArgumentError (all
    lumora.Error), with the codec's message and the warnings seen.
    """
    options = _decode_options(format, unpack, screen_gamma, background, crc, strict,
                              keep_unknown, metadata,
                              (max_width, max_height, max_pixels, max_decoded_bytes,
                               max_chunk_bytes, max_chunk_total, max_chunk_count))
    data, path = _source(src)
    pixels, meta, warnings = _lumora.decode(data, path, *options)
    return _result(pixels, meta, warnings, metadata, return_warnings)


def _check_target(out, fmt_name):
    """(format name, samples per row element group, bytes per sample, row
    bytes) for an output array, or raise."""
    if not isinstance(out, _np.ndarray):
        raise TypeError("out must be a numpy array, not %s" % type(out).__name__)
    if not out.flags.writeable:
        raise InvalidArgumentError("out is read-only")
    dt = out.dtype
    if dt.kind != "u" or dt.itemsize not in (1, 2):
        raise InvalidArgumentError("out must be uint8 or uint16, not %s" % dt)
    if out.ndim not in (2, 3):
        raise InvalidArgumentError("out must be (height, width, channels) or (height, width), "
                                   "not of shape %s" % (out.shape,))
    channels = out.shape[2] if out.ndim == 3 else 1
    item = dt.itemsize
    if fmt_name is None:
        if (channels, item) not in _BY_CHANNELS:
            raise InvalidArgumentError("no format has %d channels" % channels)
        fmt_name = _BY_CHANNELS[(channels, item)]
    fmt_name = FORMATS[_format_index(fmt_name)]
    if fmt_name == "native":
        if item == 2 and _order(dt) != ">":
            raise InvalidArgumentError("native 16-bit samples are big-endian: out must be '>u2'")
    else:
        if item == 2 and _order(dt) != _NATIVE_ORDER:
            raise InvalidArgumentError("%s needs uint16 in the machine's byte order" % fmt_name)
        if _LAYOUTS[fmt_name] != (channels, item):
            want = _LAYOUTS[fmt_name]
            raise InvalidArgumentError("%s needs %d channel(s) of uint%d, out has %d of %s"
                                       % (fmt_name, want[0], 8 * want[1], channels, dt))
    s = out.strides
    row = out.shape[1] * channels * item
    if s[-1] != item or (out.ndim == 3 and s[1] != channels * item) or s[0] < row:
        raise InvalidArgumentError("out must hold each row's samples contiguously, rows at a "
                                   "positive stride (strides %s for shape %s)" % (s, out.shape))
    return fmt_name, row


def decode_into(src, out, format=None, *, unpack=True, screen_gamma=None, background=None,
                crc="default", strict=False, keep_unknown=False, metadata=False,
                return_warnings=False, max_width=None, max_height=None, max_pixels=None,
                max_decoded_bytes=None, max_chunk_bytes=None, max_chunk_total=None,
                max_chunk_count=None):
    """Decode a PNG image into the caller's array ``out``; return ``out``.

    out: a writable numpy array of shape (height, width, channels), or
    (height, width) for one channel or for native packed rows (height, row
    bytes); uint8 or uint16 (machine order; '>u2' for native 16-bit); each
    row's samples contiguous, rows at any larger stride (a crop of a bigger
    array will do).  format: as for decode(); None takes it from out (1..4
    channels: gray, ga, rgb, rgba; 8 or 16 bits).  The image must have out's
    height and row layout: a mismatch raises InvalidArgumentError before any
    pixel is written.  The other options are those of decode(); with
    metadata / return_warnings the result is a tuple as there.
    """
    fmt_name, row = _check_target(out, format)
    options = _decode_options(fmt_name, unpack, screen_gamma, background, crc, strict,
                              keep_unknown, metadata,
                              (max_width, max_height, max_pixels, max_decoded_bytes,
                               max_chunk_bytes, max_chunk_total, max_chunk_count))
    data, path = _source(src)
    # The header first, so that a mismatch leaves out untouched.  A probe
    # that fails (it takes no options) leaves the decode to report.
    try:
        info, _ = _lumora.probe(data, path, options[0])
    except Error:
        info = None
    if info is not None:
        fits = info["height"] == out.shape[0] and info["stride"] == row and \
            (out.ndim == 2 or info["width"] == out.shape[1])
        if not fits:
            raise InvalidArgumentError(
                "the image is %dx%d (%d bytes a row as %s), out is of shape %s"
                % (info["width"], info["height"], info["stride"], fmt_name, out.shape))
    stride = out.strides[0]
    capacity = stride * (out.shape[0] - 1) + row
    meta, warnings, (width, height) = _lumora.decode_into(data, path, out, stride, capacity,
                                                          *options)
    if height != out.shape[0] or (out.ndim == 3 and width != out.shape[1]):
        raise InvalidArgumentError("the image is %dx%d, out is of shape %s (out was written)"
                                   % (width, height, out.shape))
    return _result(out, meta, warnings, metadata, return_warnings)


# ---- Encoding -------------------------------------------------------------

def _pixels(array, format, bit_depth, color_type):
    """The extension's description of an array's pixels, or raise."""
    a = _np.asarray(array)
    dt = a.dtype
    if dt.kind != "u" or dt.itemsize not in (1, 2):
        raise InvalidArgumentError("the array must be uint8 or uint16, not %s" % dt)
    if a.ndim == 2:
        height, width, channels = a.shape[0], a.shape[1], 1
    elif a.ndim == 3:
        height, width, channels = a.shape
    else:
        raise InvalidArgumentError("the array must be (height, width[, channels]), not of shape %s"
                                   % (a.shape,))
    if not (1 <= width < 2**31 and 1 <= height < 2**31):
        raise InvalidArgumentError("the image must be 1 to 2^31-1 pixels each way, not %dx%d"
                                   % (width, height))
    item = dt.itemsize
    swapped = item == 2 and _order(dt) != _NATIVE_ORDER
    big = item == 2 and _order(dt) == ">"
    name = None if format is None else FORMATS[_format_index(format)]
    if name == "native":
        if color_type not in _COLOR_CHANNELS:
            raise InvalidArgumentError("native pixels need color_type= 0, 2, 3, 4 or 6")
        if bit_depth not in (1, 2, 4, 8, 16):
            raise InvalidArgumentError("native pixels need bit_depth= 1, 2, 4, 8 or 16")
        if channels != _COLOR_CHANNELS[color_type]:
            raise InvalidArgumentError("colour type %d has %d channel(s), the array %d"
                                       % (color_type, _COLOR_CHANNELS[color_type], channels))
        if (bit_depth == 16) != (item == 2):
            raise InvalidArgumentError("bit depth %d needs %s samples, not %s"
                                       % (bit_depth, "uint16" if bit_depth == 16 else "uint8", dt))
        if item == 2 and not big:
            if swapped:
                raise InvalidArgumentError("native 16-bit samples are big-endian or in the "
                                           "machine's order, not %s" % dt)
            # Little-endian samples in the machine's order: the 16-bit
            # converted format writes the same file.
            name = _BY_CHANNELS[(channels, 2)]
            color_type = bit_depth = 0
    else:
        if bit_depth is not None or color_type is not None:
            raise InvalidArgumentError("bit_depth and color_type go with format='native'")
        if name is None:
            name = _BY_CHANNELS.get((channels, item))
            if name is None:
                raise InvalidArgumentError("an array of %d channels has no format; 1 to 4 are "
                                           "gray, gray+alpha, RGB and RGBA" % channels)
        if _LAYOUTS[name] != (channels, item):
            want = _LAYOUTS[name]
            raise InvalidArgumentError("%s needs %d channel(s) of uint%d, the array has %d of %s"
                                       % (name, want[0], 8 * want[1], channels, dt))
        if swapped:
            # Samples in the other byte order than the machine's are
            # big-endian ones (on a little-endian machine): the file's own.
            if not big:
                raise InvalidArgumentError("%s needs uint16 in the machine's byte order" % name)
            color_type = {1: 0, 2: 4, 3: 2, 4: 6}[channels]
            name, bit_depth = "native", 16
        else:
            bit_depth = color_type = 0
    s = a.strides
    row = width * channels * item
    if s[-1] != item or (a.ndim == 3 and s[1] != channels * item) or s[0] < row:
        raise InvalidArgumentError(
            "the array's samples are not contiguous within each row (strides %s for shape %s); "
            "pass numpy.ascontiguousarray(array)" % (s, a.shape))
    unpacked = name == "native" and bit_depth < 8
    return (a, width, height, s[0], FORMATS.index(name), bit_depth or 0, color_type or 0,
            unpacked)


def _encode_options(level, effort, filter, strategy, mem_level, interlace, threads, reduce):
    d = _lumora.ENCODE_DEFAULTS
    if effort is not None:
        if level is not None:
            raise InvalidArgumentError("give level or effort, not both")
        if effort not in EFFORTS:
            raise InvalidArgumentError("effort is one of %s, not %r" % (", ".join(EFFORTS), effort))
        effort = _lumora.EFFORTS[effort]
    else:
        effort = d["effort"]
    if filter is None:
        filter = d["filter"]
    elif isinstance(filter, str):
        if filter not in _lumora.FILTERS:
            raise InvalidArgumentError("filter is one of %s or 0..4, not %r"
                                       % (", ".join(_lumora.FILTERS), filter))
        filter = _lumora.FILTERS[filter]
    else:
        filter = _integer(filter, "filter", 0, 4)
    return (d["level"] if level is None else _integer(level, "level", 0, 9),
            d["strategy"] if strategy is None else _integer(strategy, "strategy", 0, 4),
            d["mem_level"] if mem_level is None else _integer(mem_level, "mem_level", 1, 9),
            filter, bool(interlace),
            d["threads"] if threads is None else _integer(threads, "threads", 0, 1024),
            bool(reduce), effort)


def _encode(path, array, format, level, effort, filter, interlace, threads, reduce,
            metadata, strategy, mem_level, bit_depth, color_type, return_warnings):
    pixels = _pixels(array, format, bit_depth, color_type)
    options = _encode_options(level, effort, filter, strategy, mem_level, interlace, threads,
                              reduce)
    png, warnings = _lumora.encode(*pixels, *options, metadata, path)
    return png, _deliver(warnings, return_warnings, depth=4)


def encode(array, format=None, *, level=None, effort=None, filter=None, interlace=False,
           threads=None, reduce=False, metadata=None, strategy=None, mem_level=None,
           bit_depth=None, color_type=None, return_warnings=False):
    """Encode pixels as a PNG datastream; return it as bytes.

    array      uint8 or uint16 samples, shape (height, width) or (height,
               width, channels); rows may lie at any stride (a crop of a
               bigger array) but each row's samples must be contiguous.
               uint16 in either byte order.
    format     None: from the channels (1 gray, 2 gray+alpha, 3 RGB, 4 RGBA);
               or "bgr8", "bgra8", "argb8", "rgba8-premultiplied", ...; or
               "native" with color_type= (0, 2, 3 palette, 4, 6) and
               bit_depth= (1, 2, 4, 8, 16): one sample per element, a
               palette image's palette in metadata["palette"]
    level      deflate level 0..9 (default 6)
    effort     "fast", "default" or "max" (the library's compression
               efforts), instead of level
    filter     "adaptive" (default), "default" (adaptive but none for palette
               and low depths), "exhaustive", "none", "sub", "up", "average",
               "paeth" or 0..4
    interlace  write Adam7
    threads    deflate threads for large images: 1 (default) one stream, 0
               one per core
    reduce     write the smallest colour type and depth holding the pixels
    metadata   a dict of chunks to write (see METADATA_KEYS)
    strategy, mem_level  zlib's strategy 0..4 and memory level 1..9
    return_warnings  return (bytes, warnings) instead of issuing PngWarning

    Raises InvalidArgumentError for an array or option the codec cannot
    take, other lumora.Error subclasses for failures of the codec.
    """
    png, shown = _encode(None, array, format, level, effort, filter, interlace, threads, reduce,
                         metadata, strategy, mem_level, bit_depth, color_type, return_warnings)
    return (png, shown) if return_warnings else png


def encode_file(path, array, format=None, *, level=None, effort=None, filter=None,
                interlace=False, threads=None, reduce=False, metadata=None, strategy=None,
                mem_level=None, bit_depth=None, color_type=None, return_warnings=False):
    """Encode pixels into the file at ``path`` (str or os.PathLike).

    The library writes the file itself (a failed encode leaves no file
    behind).  The options are those of encode().  Returns None, or the
    warnings with return_warnings=True.
    """
    if not isinstance(path, (str, _os.PathLike)):
        raise TypeError("the path must be str or os.PathLike, not %s (encode() gives bytes "
                        "for a file object)" % type(path).__name__)
    _, shown = _encode(_os.fsencode(path), array, format, level, effort, filter, interlace,
                       threads, reduce, metadata, strategy, mem_level, bit_depth, color_type,
                       return_warnings)
    return shown
