"""Threads: every codec call releases the interpreter lock, and calls on
many threads give the results of one."""
import concurrent.futures
import faulthandler
import os
import threading

import numpy as np
import pytest

lumora = pytest.importorskip("lumora", reason="the lumora module was not built")


def through_fifo(tmp_path, codec_call, other_end):
    """Runs codec_call(fifo) on a thread while this thread serves the FIFO's
    other end.  Opening a FIFO blocks until both ends are open: if the call
    kept the interpreter lock, this thread could never open its end (the
    watchdog then ends the process instead of hanging)."""
    if not hasattr(os, "mkfifo"):
        pytest.skip("no FIFOs here")
    fifo = tmp_path / "pipe.png"
    os.mkfifo(fifo)
    result = {}

    def work():
        try:
            result["value"] = codec_call(fifo)
        except BaseException as e:  # reported below
            result["error"] = e

    faulthandler.dump_traceback_later(120, exit=True)
    try:
        worker = threading.Thread(target=work)
        worker.start()
        served = other_end(fifo)
        worker.join()
    finally:
        faulthandler.cancel_dump_traceback_later()
    if "error" in result:
        raise result["error"]
    return result["value"], served


def test_decode_releases_the_lock_while_it_reads(tmp_path):
    a = np.arange(64 * 48 * 3, dtype=np.uint32).astype(np.uint8).reshape(64, 48, 3)
    png = lumora.encode(a)

    def feed(fifo):
        with open(fifo, "wb") as f:
            f.write(png)

    decoded, _ = through_fifo(tmp_path, lambda p: lumora.decode(p, "rgb8"), feed)
    assert np.array_equal(decoded, a)


def test_encode_file_releases_the_lock_while_it_writes(tmp_path):
    a = np.full((32, 32, 4), 200, np.uint8)

    def drain(fifo):
        with open(fifo, "rb") as f:
            return f.read()

    _, written = through_fifo(tmp_path, lambda p: lumora.encode_file(p, a), drain)
    assert written == lumora.encode(a)


def images(count):
    rng = np.random.default_rng(8)
    out = []
    for i in range(count):
        a = rng.integers(0, 256, size=(120 + i, 90 + 3 * i, 4), dtype=np.uint8)
        a[: 40 + i] //= 16
        out.append(a)
    return out


def test_eight_threads_decode_and_encode_as_one_does(corpus):
    files = sorted((corpus / "realworld").glob("*.png"))[:8]
    serial = [lumora.decode(f) for f in files]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        for _ in range(3):
            parallel = list(pool.map(lumora.decode, files))
            assert all(np.array_equal(p, s) for p, s in zip(parallel, serial))
    arrays = images(16)
    expected = [lumora.encode(a, level=3) for a in arrays]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        got = list(pool.map(lambda a: lumora.encode(a, level=3), arrays))
    assert got == expected


def test_deflate_threads_write_a_file_that_decodes_the_same():
    rng = np.random.default_rng(3)
    a = rng.integers(0, 64, size=(1024, 1024, 3), dtype=np.uint8)
    one = lumora.encode(a, threads=1)
    for n in (0, 2, 8):
        assert np.array_equal(lumora.decode(lumora.encode(a, threads=n), "rgb8"), a)
    assert np.array_equal(lumora.decode(one, "rgb8"), a)
