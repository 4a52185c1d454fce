"""The module's pixels against the one-call layer's own decode and the
corpus's independent reference hashes, in every format and dtype."""
import hashlib
import io
import pathlib
import sys

import numpy as np
import pytest

from conftest import reference_decode

lumora = pytest.importorskip("lumora", reason="the lumora module was not built")

NATIVE_ORDER = "<" if sys.byteorder == "little" else ">"


def manifest(corpus):
    lines = (corpus / "pngsuite" / "MANIFEST.tsv").read_text().splitlines()[1:]
    return [tuple(line.split("\t")[:2]) for line in lines]


def refs(folder):
    lines = (folder / "refs.tsv").read_text().splitlines()
    names = lines[0].split("\t")
    return {row[0]: dict(zip(names, row)) for row in (line.split("\t") for line in lines[1:])}


def check_against_c(path, fmt, unpack):
    """The module's decode equals the C layer's, or fails with its status."""
    ref = reference_decode(path, fmt, unpack)
    if isinstance(ref, str):
        with pytest.raises(lumora.Error) as caught:
            lumora.decode(path, fmt, unpack=unpack, return_warnings=True)
        assert caught.value.status == ref, path.name
        return None
    width, height, stride, pixels = ref
    array, _ = lumora.decode(path, fmt, unpack=unpack, return_warnings=True)
    assert array.shape[0] == height
    if array.ndim == 3:
        assert array.shape[1] == width
        assert array.strides[0] == stride
    assert array.tobytes() == pixels, (path.name, fmt)
    return array


@pytest.mark.parametrize("fmt", [f for f in lumora.FORMATS if f != "native"])
def test_converted_formats_match_the_c_layer(corpus, fmt):
    for name, expect in manifest(corpus):
        array = check_against_c(corpus / "pngsuite" / name, fmt, False)
        assert (array is None) == (expect != "ok"), name
        if array is not None:
            wide = fmt.endswith("16")
            assert array.dtype == np.dtype(NATIVE_ORDER + "u2" if wide else "u1")
            channels = {"gray": 1, "ga": 2, "rgb": 3, "bgr": 3}.get(fmt.rstrip("0123456789"), 4)
            assert array.shape[2] == channels


@pytest.mark.parametrize("unpack", [True, False], ids=["unpacked", "packed"])
def test_native_matches_the_c_layer(corpus, unpack):
    for name, expect in manifest(corpus):
        array = check_against_c(corpus / "pngsuite" / name, "native", unpack)
        if array is None:
            continue
        info = lumora.probe(corpus / "pngsuite" / name)
        if info["bit_depth"] == 16:
            assert array.dtype == np.dtype(">u2")
        else:
            assert array.dtype == np.uint8
        if info["bit_depth"] < 8 and not unpack:
            assert array.ndim == 2
        else:
            channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[info["color_type"]]
            assert array.shape == (info["height"], info["width"], channels)


def test_rgba8_and_native_rows_match_the_independent_references(corpus):
    for folder in (corpus / "pngsuite", corpus / "realworld"):
        for name, ref in refs(folder).items():
            path = folder / name
            rgba, _ = lumora.decode(path, return_warnings=True)
            assert hashlib.sha256(rgba.tobytes()).hexdigest() == ref["rgba8_sha256"], name
            raw, _ = lumora.decode(path, "native", unpack=False, return_warnings=True)
            assert hashlib.sha256(raw.tobytes()).hexdigest() == ref["raw_sha256"], name


@pytest.mark.parametrize("fmt", ["rgba8", "rgb16", "bgra8", "gray8", "native"])
def test_realworld_matches_the_c_layer(corpus, fmt):
    for path in sorted((corpus / "realworld").glob("*.png")):
        assert check_against_c(path, fmt, True) is not None, path.name


def test_every_kind_of_source_gives_the_same_pixels(corpus, tmp_path):
    path = corpus / "pngsuite" / "basn6a16.png"
    data = path.read_bytes()
    expected = lumora.decode(data, "rgba16")

    class Named:  # an os.PathLike of its own
        def __fspath__(self):
            return str(path)

    sources = [data, bytearray(data), memoryview(data), np.frombuffer(data, np.uint8), str(path),
               path, Named(), io.BytesIO(data)]
    for src in sources:
        assert np.array_equal(lumora.decode(src, "rgba16"), expected), type(src)
    with open(path, "rb") as f:
        assert np.array_equal(lumora.decode(f, "rgba16"), expected)
        assert f.read() == b""  # the file object was read to its end


def test_decoded_arrays_own_their_pixels_and_free_them(corpus):
    path = corpus / "realworld" / "debian-emerald-glow.png"
    a = lumora.decode(path)
    assert a.flags.c_contiguous and a.flags.writeable and a.flags.aligned
    a[0, 0] = (1, 2, 3, 4)  # the memory is the array's to change
    view = a[10:20]
    del a
    assert view.shape == (10, 800, 4) and view.sum() >= 0  # still alive through the view
