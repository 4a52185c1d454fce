"""Failures: one exception class per status, from a fixture that shows
each; warnings; limits that refuse before allocating; bad arguments."""
import io
import os
import pickle
import subprocess
import sys
import textwrap
import warnings

import numpy as np
import pytest

import pngfix

lumora = pytest.importorskip("lumora", reason="the lumora module was not built")

GOOD = pngfix.png(4, 4)
# An ancillary chunk with a wrong CRC: dropped with a warning by default.
WARNS = pngfix.png(4, 4, extra=pngfix.chunk("tEXt", b"Title\0hello", crc=1))


@pytest.mark.parametrize("cls,status,src,options", [
    ("NotPngError", "NOT_PNG", b"GIF89a" + bytes(64), {}),
    ("CorruptError", "CORRUPT", pngfix.SIGNATURE + pngfix.ihdr(4, 4, depth=3, color=0) +
     pngfix.chunk("IEND"), {}),
    ("TruncatedError", "TRUNCATED", GOOD[:len(GOOD) - 20], {}),
    ("LimitError", "LIMIT", pngfix.bomb(100000, 100000), {}),
    ("UnsupportedError", "UNSUPPORTED",
     pngfix.png(4, 4, extra=pngfix.chunk("ABCD", b"critical")), {}),
    ("InvalidArgumentError", "INVALID_ARGUMENT", GOOD, {"format": "native", "screen_gamma": 2.2}),
    ("CorruptError", "CORRUPT", WARNS, {"strict": True}),
    ("CorruptError", "CORRUPT", WARNS, {"crc": "strict"}),
], ids=lambda v: v if isinstance(v, str) else None)
def test_each_status_raises_its_class(cls, status, src, options):
    with pytest.raises(getattr(lumora, cls)) as caught:
        lumora.decode(src, **options)
    e = caught.value
    assert isinstance(e, lumora.Error) and e.status == status
    assert e.message and str(e) == e.message
    again = pickle.loads(pickle.dumps(e))  # whole across processes
    assert (type(again), again.message, again.status, again.warnings) == \
        (type(e), e.message, e.status, e.warnings)


def test_io_errors_name_the_file(tmp_path):
    missing = tmp_path / "missing.png"
    with pytest.raises(lumora.IoError, match="missing.png") as caught:
        lumora.decode(missing)
    assert isinstance(caught.value, OSError)
    with pytest.raises(lumora.IoError):
        lumora.encode_file(tmp_path / "no-such-folder" / "x.png", np.zeros((2, 2, 3), np.uint8))
    assert not (tmp_path / "no-such-folder").exists()


def test_strict_failure_carries_the_warnings_seen():
    with pytest.raises(lumora.CorruptError) as caught:
        lumora.decode(WARNS, strict=True)
    assert caught.value.warnings and "CRC" in caught.value.message + "".join(caught.value.warnings)


def test_warnings_go_through_the_warnings_module_or_come_back():
    with pytest.warns(lumora.PngWarning) as seen:
        a = lumora.decode(WARNS)
    assert a.shape == (4, 4, 4) and len(seen) >= 1
    assert seen[0].filename == __file__  # attributed to the caller's line
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        a, found = lumora.decode(WARNS, return_warnings=True)
        assert found == [str(w.message) for w in seen]
        a, meta, found = lumora.decode(WARNS, metadata=True, return_warnings=True)
        assert "text" not in meta and found
        assert lumora.decode(GOOD, return_warnings=True)[1] == []
    with warnings.catch_warnings():
        warnings.simplefilter("error", lumora.PngWarning)
        with pytest.raises(lumora.PngWarning):
            lumora.decode(WARNS)


TEXTS = b"".join(pngfix.chunk("tEXt", b"k%d\0" % i + b"x" * 2000) for i in range(3))


@pytest.mark.parametrize("limit,value", [
    ("max_width", 3), ("max_height", 3), ("max_pixels", 15), ("max_decoded_bytes", 63),
])
def test_each_size_limit_refuses(limit, value):
    lumora.decode(GOOD, **{limit: value + 1})
    with pytest.raises(lumora.LimitError):
        lumora.decode(GOOD, **{limit: value})
    with pytest.raises(lumora.LimitError):
        lumora.decode_into(GOOD, np.zeros((4, 4, 4), np.uint8), **{limit: value})


@pytest.mark.parametrize("limit,value", [
    ("max_chunk_bytes", 1000), ("max_chunk_total", 3000), ("max_chunk_count", 2),
])
def test_chunk_limits_apply(limit, value):
    src = pngfix.png(4, 4, extra=TEXTS)
    _, meta = lumora.decode(src, metadata=True)
    assert len(meta["text"]) == 3
    try:
        _, meta, found = lumora.decode(src, metadata=True, return_warnings=True, **{limit: value})
    except lumora.LimitError:
        return
    assert len(meta.get("text", [])) < 3 and found  # dropped, with a warning


BOMB_CHILD = textwrap.dedent("""
    import resource, sys
    import numpy, lumora, pngfix
    def vm_bytes():
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024
    # A few MB beside what the interpreter already maps.
    room = vm_bytes() + 48 * 2**20
    resource.setrlimit(resource.RLIMIT_AS, (room, room))
    def outcome(src, **limits):
        try:
            lumora.decode(src, **limits)
            return "decoded"
        except lumora.Error as e:
            return type(e).__name__
    huge = pngfix.bomb(100000, 100000)
    within = pngfix.bomb(16384, 16384)  # 1 GiB of RGBA: within the default limits
    print(outcome(huge), outcome(within), outcome(within, max_decoded_bytes=2**22),
          outcome(within, max_pixels=2**20))
    info = lumora.probe(within)
    out = numpy.zeros((4, 4, 4), numpy.uint8)
    try:
        lumora.decode_into(within, out)
    except lumora.InvalidArgumentError:
        print("mismatch")
""")


@pytest.mark.skipif(not os.path.exists("/proc/self/status"), reason="needs /proc")
def test_header_bombs_are_refused_before_allocating():
    here = os.path.dirname(os.path.abspath(__file__))
    package = os.path.dirname(os.path.dirname(os.path.abspath(lumora.__file__)))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([package, here]))
    run = subprocess.run([sys.executable, "-c", BOMB_CHILD], capture_output=True, text=True,
                         cwd=here, env=env, timeout=120)
    assert run.returncode == 0, run.stderr
    # Only the image the caller allowed reaches the allocator, and fails
    # there cleanly; every limit refuses first.
    assert run.stdout.split() == ["LimitError", "NoMemoryError", "LimitError", "LimitError",
                                  "mismatch"]


class TestBadArguments:
    A = np.zeros((6, 8, 4), np.uint8)

    @pytest.mark.parametrize("src,error", [
        (12, TypeError), (None, TypeError), (io.StringIO("text"), TypeError),
        (np.zeros((8, 8), np.uint8)[:, ::2], lumora.InvalidArgumentError),
    ])
    def test_sources(self, src, error):
        with pytest.raises(error):
            lumora.decode(src)

    def test_closed_files(self, tmp_path):
        f = open(tmp_path / "x.png", "wb+")
        f.close()
        with pytest.raises(ValueError, match="closed"):
            lumora.decode(f)
        b = io.BytesIO(GOOD)
        b.close()
        with pytest.raises(ValueError, match="closed"):
            lumora.probe(b)
        with pytest.raises(TypeError, match="os.PathLike"):
            lumora.encode_file(io.BytesIO(), self.A)

    @pytest.mark.parametrize("options,error", [
        ({"format": "rgb9"}, lumora.InvalidArgumentError), ({"format": 4}, TypeError),
        ({"background": (1, 2)}, lumora.InvalidArgumentError),
        ({"background": (1, 2, 256)}, lumora.InvalidArgumentError),
        ({"crc": "lenient"}, lumora.InvalidArgumentError),
        ({"screen_gamma": -1}, lumora.InvalidArgumentError),
        ({"screen_gamma": 1000.0}, lumora.InvalidArgumentError),
        ({"max_pixels": 0}, lumora.InvalidArgumentError),
        ({"max_width": 2**32}, lumora.InvalidArgumentError),
        ({"max_pixels": "many"}, TypeError), ({"max_colours": 3}, TypeError),
    ])
    def test_decode_options(self, options, error):
        with pytest.raises(error):
            lumora.decode(GOOD, **options)

    @pytest.mark.parametrize("array,options", [
        (np.zeros((4, 4, 3), np.float32), {}), (np.zeros((4, 4, 3), np.int16), {}),
        (np.zeros((4, 4, 3), bool), {}), (np.zeros(16, np.uint8), {}),
        (np.zeros((2, 2, 2, 2), np.uint8), {}), (np.zeros((4, 4, 5), np.uint8), {}),
        (np.zeros((0, 4, 3), np.uint8), {}), (np.zeros((4, 4, 4), np.uint8)[:, ::2], {}),
        (np.zeros((4, 4, 4), np.uint8)[..., ::-1], {}), (np.zeros((4, 4, 3), np.uint8)[::-1], {}),
        (np.zeros((4, 4, 4), np.uint8), {"format": "rgb8"}),
        (np.zeros((4, 4, 3), np.uint8), {"format": "rgb16"}),
        (np.zeros((4, 4), np.uint8), {"format": "native"}),
        (np.zeros((4, 4), np.uint8), {"format": "native", "color_type": 2, "bit_depth": 8}),
        (np.zeros((4, 4), np.uint8), {"format": "native", "color_type": 0, "bit_depth": 3}),
        (np.zeros((4, 4), np.uint8), {"bit_depth": 8}),
        (np.zeros((4, 4, 3), np.uint8), {"level": 10}),
        (np.zeros((4, 4, 3), np.uint8), {"filter": "median"}),
        (np.zeros((4, 4, 3), np.uint8), {"filter": 5}),
        (np.zeros((4, 4, 3), np.uint8), {"threads": -1}),
        (np.zeros((4, 4, 3), np.uint8), {"effort": "turbo"}),
        (np.zeros((4, 4, 3), np.uint8), {"mem_level": 0}),
    ], ids=lambda v: None if isinstance(v, np.ndarray) else str(v))
    def test_encode_arrays_and_options(self, array, options):
        with pytest.raises(lumora.InvalidArgumentError):
            lumora.encode(array, **options)

    def test_non_contiguous_arrays_name_the_remedy(self):
        with pytest.raises(lumora.InvalidArgumentError, match="ascontiguousarray"):
            lumora.encode(self.A[:, ::2])

    @pytest.mark.parametrize("out", [
        np.zeros((4, 5, 4), np.uint8), np.zeros((5, 4, 4), np.uint8),
        np.zeros((4, 4, 3), np.uint8)[:, :, :2],
    ], ids=["wider", "taller", "channels"])
    def test_decode_into_a_mismatched_array_writes_nothing(self, out):
        out[...] = 7
        with pytest.raises(lumora.InvalidArgumentError):
            lumora.decode_into(GOOD, out, "rgba8")
        assert (out == 7).all()

    @pytest.mark.parametrize("out,error", [
        (np.zeros((4, 4, 4), np.uint8)[:, ::-1], lumora.InvalidArgumentError),
        (np.zeros((4, 8, 4), np.uint8)[:, ::2], lumora.InvalidArgumentError),
        (np.zeros((4, 4, 4), np.int32), lumora.InvalidArgumentError),
        (np.zeros((4, 4, 4), ">u2"), lumora.InvalidArgumentError),
        (np.zeros((4, 4, 4, 1), np.uint8), lumora.InvalidArgumentError),
        (bytearray(64), TypeError),
    ], ids=["reversed", "every-other", "int32", "swapped", "4-d", "bytearray"])
    def test_decode_into_layouts(self, out, error):
        with pytest.raises(error):
            lumora.decode_into(GOOD, out)

    def test_decode_into_a_read_only_array(self):
        out = np.zeros((4, 4, 4), np.uint8)
        out.flags.writeable = False
        with pytest.raises(lumora.InvalidArgumentError, match="read-only"):
            lumora.decode_into(GOOD, out)


def test_help_shows_the_options():
    for name in ("decode", "decode_into", "encode", "encode_file", "probe"):
        assert getattr(lumora, name).__doc__
    text = lumora.decode.__doc__
    for option in ("format", "screen_gamma", "background", "crc", "strict", "max_pixels",
                   "max_decoded_bytes", "max_chunk_bytes", "return_warnings", "metadata"):
        assert option in text, option
    for option in ("level", "effort", "filter", "interlace", "threads", "reduce", "metadata"):
        assert option in lumora.encode.__doc__, option
