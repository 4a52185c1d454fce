"""Encoding arrays of every supported shape, dtype and layout, and reading
them back: pixels, options and metadata survive."""
import datetime
import sys

import numpy as np
import pytest

lumora = pytest.importorskip("lumora", reason="the lumora module was not built")

RNG = np.random.default_rng(31)


def pixels(height, width, channels, dtype=np.uint8):
    top = np.iinfo(dtype).max
    return RNG.integers(0, top, size=(height, width, channels), endpoint=True).astype(dtype)


@pytest.mark.parametrize("dtype", [np.uint8, np.uint16], ids=["8", "16"])
@pytest.mark.parametrize("channels,name", [(1, "gray"), (2, "ga"), (3, "rgb"), (4, "rgba")])
def test_arrays_of_each_channel_count_round_trip(channels, name, dtype):
    a = pixels(17, 23, channels, dtype)
    fmt = name + ("8" if dtype == np.uint8 else "16")
    png = lumora.encode(a)
    info = lumora.probe(png)
    assert (info["width"], info["height"], info["bit_depth"]) == (23, 17, 8 * a.itemsize)
    back = lumora.decode(png, fmt)
    assert back.dtype == a.dtype and np.array_equal(back, a)
    if channels == 1:  # (H, W) is gray too
        assert lumora.encode(a[:, :, 0]) == png


@pytest.mark.parametrize("fmt,order", [("bgr8", [2, 1, 0]), ("bgra8", [2, 1, 0, 3]),
                                       ("argb8", [3, 0, 1, 2])])
def test_reordered_formats_round_trip(fmt, order):
    rgba = pixels(9, 11, 4)
    channels = len(order)
    src = rgba[:, :, :channels] if channels == 3 else rgba
    stored = np.ascontiguousarray(src[:, :, order])
    png = lumora.encode(stored, fmt)
    assert np.array_equal(lumora.decode(png, "rgba8" if channels == 4 else "rgb8"), src)
    assert np.array_equal(lumora.decode(png, fmt), stored)


def test_premultiplied_rgba_round_trips_opaque_pixels_exactly():
    a = pixels(8, 8, 4)
    a[..., 3] = 255
    png = lumora.encode(a, "rgba8-premultiplied")
    assert np.array_equal(lumora.decode(png), a)


def test_uint16_in_either_byte_order_writes_the_same_file():
    a = pixels(5, 7, 3, np.uint16)
    swapped = a.astype(a.dtype.newbyteorder())
    assert lumora.encode(a) == lumora.encode(swapped)
    native = lumora.decode(lumora.encode(a), "native")
    assert native.dtype == np.dtype(">u2") and np.array_equal(native, a)
    assert lumora.encode(native, "native", color_type=2, bit_depth=16) == lumora.encode(a)


def test_strided_rows_encode_without_a_copy_and_as_their_contiguous_copy():
    big = pixels(40, 50, 4)
    crop = big[5:25, 10:40]  # rows 200 bytes apart, 120 used
    assert not crop.flags.c_contiguous
    assert lumora.encode(crop) == lumora.encode(np.ascontiguousarray(crop))
    assert np.array_equal(lumora.decode(lumora.encode(crop)), crop)


def test_read_only_arrays_and_other_buffers_encode():
    a = pixels(6, 5, 3)
    frozen = np.frombuffer(a.tobytes(), np.uint8).reshape(a.shape)
    assert not frozen.flags.writeable
    assert lumora.encode(frozen) == lumora.encode(a)
    with pytest.raises(lumora.InvalidArgumentError, match="int64"):
        lumora.encode(a.tolist())  # numpy makes int64 of Python ints: the dtype is named


def test_native_palette_and_low_depth_images_round_trip():
    palette = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)]
    indices = RNG.integers(0, 4, size=(13, 19), dtype=np.uint8)
    meta = {"palette": palette, "palette_alpha": bytes([0, 128, 255, 255])}
    for depth in (2, 4, 8):
        png = lumora.encode(indices, "native", color_type=3, bit_depth=depth, metadata=meta)
        info = lumora.probe(png)
        assert (info["color_type"], info["bit_depth"]) == (3, depth)
        native, got = lumora.decode(png, "native", metadata=True)
        assert np.array_equal(native[:, :, 0], indices)
        assert got["palette"] == palette and got["palette_alpha"] == meta["palette_alpha"]
        rgba = lumora.decode(png)
        assert np.array_equal(rgba[..., :3], np.array(palette, np.uint8)[indices])
    gray1 = RNG.integers(0, 2, size=(9, 21), dtype=np.uint8)
    png = lumora.encode(gray1, "native", color_type=0, bit_depth=1)
    assert np.array_equal(lumora.decode(png, "native")[:, :, 0], gray1)
    packed = lumora.decode(png, "native", unpack=False)
    assert packed.shape == (9, 3) and np.array_equal(np.unpackbits(packed, axis=1)[:, :21], gray1)


@pytest.mark.parametrize("options", [
    {"level": 0}, {"level": 9}, {"effort": "fast"}, {"effort": "default"}, {"effort": "max"}, {"filter": "none"},
    {"filter": "paeth"}, {"filter": 2}, {"filter": "exhaustive"}, {"filter": "default"},
    {"interlace": True}, {"threads": 4}, {"threads": 0}, {"strategy": 1, "mem_level": 9},
], ids=lambda o: ",".join("%s=%s" % kv for kv in o.items()))
def test_encode_options_keep_the_pixels(options):
    a = pixels(64, 96, 3)
    a[:32] = 7  # something to compress
    png = lumora.encode(a, **options)
    assert np.array_equal(lumora.decode(png, "rgb8"), a)
    if options.get("interlace"):
        assert lumora.probe(png)["interlaced"]


def test_efforts_reach_the_library():
    a = pixels(96, 96, 4)
    a[:48] = 7
    fast, default, best = (lumora.encode(a, effort=e) for e in ("fast", "default", "max"))
    # The efforts are the writer's own settings, not levels: the maximum
    # effort is never larger than the default, and differs from the fast one.
    assert len(best) <= len(default)
    assert fast != best
    assert default == lumora.encode(a, effort="default")
    with pytest.raises(lumora.InvalidArgumentError, match="not both"):
        lumora.encode(a, effort="fast", level=3)


def test_reduce_writes_the_smallest_layout():
    a = np.zeros((16, 16, 4), np.uint8)
    a[..., 3] = 255
    a[4:8, 4:8, :3] = 255
    png = lumora.encode(a, reduce=True)
    info = lumora.probe(png)
    assert info["color_type"] in (0, 3) and info["bit_depth"] <= 8
    assert len(png) < len(lumora.encode(a))
    assert np.array_equal(lumora.decode(png), a)


# The smallest well-formed profile: a 128-byte header (its size, the
# 'acsp' signature) and an empty tag table.
ICC = (132).to_bytes(4, "big") + bytes(32) + b"acsp" + bytes(88) + bytes(4)

FULL_METADATA = {
    "gamma": 0.45455,
    "chromaticities": {"white": (0.3127, 0.329), "red": (0.64, 0.33), "green": (0.3, 0.6),
                       "blue": (0.15, 0.06)},
    "icc": {"name": "test profile", "profile": ICC},
    "text": [
        {"key": "Title", "text": "plain Latin-1: café", "kind": "tEXt"},
        {"key": "Comment", "text": "squeezed " * 40, "kind": "zTXt", "compressed": True},
        {"key": "Beschreibung", "text": "日本語 and ünïcödé", "kind": "iTXt", "language": "de",
         "translated_key": "Description", "compressed": True, "after_image": True},
    ],
    "time": (2027, 1, 5, 6, 30, 59),
    "physical": {"x": 2835, "y": 3780, "unit": "metre"},
    "offsets": {"x": -5, "y": 12, "unit": "pixel"},
    "significant_bits": {"red": 5, "green": 6, "blue": 5, "alpha": 8},
    "background": {"red": 10, "green": 20, "blue": 30},
    "exif": b"MM\x00*\x00\x00\x00\x08\x00\x00",
    "unknown": [{"name": "prVt", "data": b"\x01\x02private", "location": "before_idat"},
                {"name": "laTe", "data": b"after", "location": "after_idat"}],
}


def test_metadata_round_trips_as_plain_dicts():
    a = pixels(8, 8, 4)
    # bKGD and sBIT describe the file's samples: the one-call layer writes
    # them with native pixels.
    png = lumora.encode(a, "native", color_type=6, bit_depth=8, metadata=FULL_METADATA)
    back, meta = lumora.decode(png, metadata=True, keep_unknown=True)
    assert np.array_equal(back, a)
    for key in ("gamma", "icc", "time", "physical", "offsets", "exif"):
        assert meta[key] == FULL_METADATA[key], key
    for name, point in FULL_METADATA["chromaticities"].items():
        assert meta["chromaticities"][name] == pytest.approx(point)
    assert [(t["key"], t["text"], t["kind"]) for t in meta["text"]] == \
        [(t["key"], t["text"], t["kind"]) for t in FULL_METADATA["text"]]
    itxt = meta["text"][2]
    assert (itxt["language"], itxt["translated_key"], itxt["compressed"], itxt["after_image"]) == \
        ("de", "Description", True, True)
    bits = meta["significant_bits"]
    assert (bits["red"], bits["green"], bits["blue"], bits["alpha"]) == (5, 6, 5, 8)
    bg = meta["background"]
    assert (bg["red"], bg["green"], bg["blue"]) == (10, 20, 30)
    assert [(u["name"], u["data"]) for u in meta["unknown"]] == \
        [(u["name"], u["data"]) for u in FULL_METADATA["unknown"]]
    # Without a palette, "before the palette" and "before the image data"
    # are one place; the file says which it saw.
    assert [u["location"] for u in meta["unknown"]] == ["before_plte", "after_idat"]
    # Without keep_unknown, the private chunks stay out.
    _, plain = lumora.decode(png, metadata=True)
    assert "unknown" not in plain and plain["exif"] == meta["exif"]
    assert plain["gamma"] == 0.45455 and plain["color_source"] == "iCCP"
    # The dict that came out goes back in as it is.
    again = lumora.encode(a, "native", color_type=6, bit_depth=8, metadata=meta)
    assert lumora.decode(again, metadata=True, keep_unknown=True)[1] == meta


def test_srgb_text_defaults_and_datetime():
    a = pixels(4, 4, 3)
    when = datetime.datetime(2026, 12, 31, 23, 59, 58)
    meta = {"srgb": 1, "time": when,
            "text": [{"key": "Latin", "text": "plain"}, {"key": "Wide", "text": "Ελληνικά"}]}
    _, got = lumora.decode(lumora.encode(a, metadata=meta), metadata=True)
    assert got["srgb"] == 1 and got["time"] == (2026, 12, 31, 23, 59, 58)
    assert [t["kind"] for t in got["text"]] == ["tEXt", "iTXt"]
    assert got["text"][1]["text"] == "Ελληνικά"


@pytest.mark.parametrize("meta,message", [
    ({"gama": 1.0}, "unknown key 'gama'"),
    ({"gamma": -1.0}, "gamma"),
    ({"srgb": 7}, "srgb"),
    ({"text": [{"key": "k"}]}, "needs 'key' and 'text'"),
    ({"text": [{"key": "k", "text": "ω", "kind": "tEXt"}]}, "cannot be written as latin-1"),
    ({"text": [{"key": "", "text": "x"}]}, "1 to 79"),
    ({"unknown": [{"name": "toolong", "data": b""}]}, "four ASCII letters"),
    ({"physical": {"x": 1, "y": 1, "unit": "inch"}}, "metre"),
    ({"time": (2020, 13, 1, 0, 0, 0)}, "out of range"),
    ({"palette": [(1, 2)]}, "red, green, blue"),
])
def test_bad_metadata_is_refused_with_its_name(meta, message):
    with pytest.raises(lumora.InvalidArgumentError, match=message):
        lumora.encode(pixels(2, 2, 3), metadata=meta)


@pytest.mark.parametrize("meta", [
    {"icc": {"profile": "text"}}, {"gamma": "0.45"}, {"text": [{"key": 1, "text": "x"}]},
    {"text": [{"key": "k", "text": "x", "kind": 3}]}, {"physical": {"x": 1.5, "y": 1}},
    {1: "x"}, {"exif": 12}, {"text": "not a list of dicts"}, ["gamma"],
])
def test_metadata_of_the_wrong_type_raises_type_error(meta):
    with pytest.raises(TypeError):
        lumora.encode(pixels(2, 2, 3), metadata=meta)


def test_encode_file_writes_what_encode_returns(tmp_path):
    a = pixels(30, 20, 4)
    target = tmp_path / "out.png"
    assert lumora.encode_file(target, a, level=9, metadata={"gamma": 0.5}) is None
    assert target.read_bytes() == lumora.encode(a, level=9, metadata={"gamma": 0.5})
    lumora.encode_file(str(tmp_path / "as-str.png"), a)
    assert np.array_equal(lumora.decode(tmp_path / "as-str.png"), a)


def test_decode_into_fills_the_callers_array_and_its_crops():
    a = pixels(20, 30, 4)
    png = lumora.encode(a)
    out = np.zeros_like(a)
    assert lumora.decode_into(png, out) is out and np.array_equal(out, a)
    canvas = np.full((40, 50, 4), 9, np.uint8)
    lumora.decode_into(png, canvas[10:30, 5:35])
    assert np.array_equal(canvas[10:30, 5:35], a)
    outside = canvas.copy()
    outside[10:30, 5:35] = 9
    assert (outside == 9).all()  # nothing written beside the crop
    rgb = np.zeros((20, 30, 3), np.uint8)
    out_meta = lumora.decode_into(lumora.encode(a, metadata={"gamma": 0.5}), rgb, metadata=True)
    assert out_meta[0] is rgb and out_meta[1]["gamma"] == 0.5
    assert np.array_equal(rgb, a[..., :3])
    wide = np.zeros((20, 30, 4), np.uint16)
    lumora.decode_into(png, wide)
    assert np.array_equal(wide, a.astype(np.uint16) * 257)
    gray = np.zeros((20, 30), np.uint8)
    lumora.decode_into(lumora.encode(np.ascontiguousarray(a[..., 0])), gray)
    assert np.array_equal(gray, a[..., 0])


def test_native_byte_order_constant_is_the_machines():
    a = lumora.decode(lumora.encode(pixels(2, 2, 1, np.uint16)), "gray16")
    assert a.dtype.byteorder in ("=", "<" if sys.byteorder == "little" else ">")


HDR = {
    "cicp": {"primaries": 9, "transfer": 16, "matrix": 0, "full_range": True},
    "mdcv": {"red": (0.708, 0.292), "green": (0.17, 0.797), "blue": (0.131, 0.046),
             "white": (0.3127, 0.329), "max_luminance": 1000.0, "min_luminance": 0.005},
    "clli": {"max_cll": 800.0, "max_fall": 400.0},
    "exif": b"II*\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00"
            b"\x00\x00\x00\x00",
}


def test_hdr_chunks_and_exif_round_trip_and_are_probed():
    a = pixels(6, 6, 3, np.uint16)
    png = lumora.encode(a, metadata=HDR)
    info = lumora.probe(png)
    assert info["color_source"] == "cICP" and info["cicp"]["name"] == "BT.2100 PQ"
    assert info["has_exif"] and info["exif_size"] == len(HDR["exif"])
    assert info["exif_orientation"] == 6
    back, meta = lumora.decode(png, "rgb16", metadata=True)
    assert np.array_equal(back, a)
    assert {k: meta["cicp"][k] for k in HDR["cicp"]} == HDR["cicp"]
    for key in ("red", "green", "blue", "white"):
        assert meta["mdcv"][key] == pytest.approx(HDR["mdcv"][key], abs=2e-5)
    assert meta["mdcv"]["max_luminance"] == pytest.approx(1000.0)
    assert meta["mdcv"]["min_luminance"] == pytest.approx(0.005, abs=1e-4)
    assert meta["clli"] == pytest.approx(HDR["clli"])
    assert meta["exif"] == HDR["exif"] and meta["exif_orientation"] == 6
    # The dict comes back in as it is (its decoded-only keys are ignored).
    assert lumora.decode(lumora.encode(a, metadata=meta), "rgb16", metadata=True)[1] == meta
    with pytest.raises(lumora.UnsupportedError):
        lumora.decode(png, screen_gamma=2.2)  # PQ samples are not gamma-encoded


@pytest.mark.parametrize("meta", [
    {"mdcv": HDR["mdcv"]},  # needs a cICP
    {"cicp": {"primaries": 9, "transfer": 16, "matrix": 1}},
    {"clli": {"max_cll": -1.0, "max_fall": 0.0}},
    {"exif": b"not tiff"},
])
def test_hdr_values_the_chunks_cannot_carry_are_refused(meta):
    with pytest.raises(lumora.InvalidArgumentError):
        lumora.encode(pixels(2, 2, 3), metadata=meta)
