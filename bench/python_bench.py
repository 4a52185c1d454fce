#!/usr/bin/env python3
"""The Python module against the C call it wraps, zlib, and itself on threads.

    PYTHONPATH=build/python python3 bench/python_bench.py [--build build] [--repeat 7] [file.png ...]

For each file (default: the real-world corpus, ../shared/corpus/realworld or
LUMORA_CORPUS_DIR) it prints the fastest of --repeat runs of:
  decode      lumora.decode(bytes) to RGBA8, as a ratio to
                - the C call: lumora_decode with the same options, called
                  through ctypes on the build's liblumora (overhead = ratio - 1)
                - zlib: zlib.decompress of the file's concatenated IDAT data
                  (the inflate bound every decoder pays)
  encode      lumora.encode of that RGBA8 array at the default effort and at
              effort="fast", as ratios to zlib.compress of the same pixels at
              level 6, and their sizes as ratios to zlib's
and then the files decoded round-robin by 1 and by 8 threads (the
throughput of 8 as a multiple of 1), into new arrays and, with decode_into,
into arrays each thread keeps.
"""
import argparse
import concurrent.futures
import ctypes
import math
import os
import pathlib
import struct
import sys
import threading
import time
import zlib

import lumora


def fastest(fn, repeat):
    best = math.inf
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def idat_data(png):
    out, pos = [], 8
    while pos + 8 <= len(png):
        length, name = struct.unpack(">I4s", png[pos:pos + 8])
        if name == b"IDAT":
            out.append(png[pos + 8:pos + 8 + length])
        pos += 12 + length
    return b"".join(out)


class CLayer:
    """lumora_decode through ctypes, with the options the module passes."""

    class Limits(ctypes.Structure):
        _fields_ = [("max_width", ctypes.c_uint32), ("max_height", ctypes.c_uint32),
                    ("max_pixels", ctypes.c_uint64), ("max_decoded_bytes", ctypes.c_uint64),
                    ("max_chunk_bytes", ctypes.c_uint32), ("max_chunk_total", ctypes.c_uint32),
                    ("max_chunk_count", ctypes.c_uint32)]

    class Options(ctypes.Structure):
        pass

    class Source(ctypes.Structure):
        _fields_ = [("kind", ctypes.c_int), ("data", ctypes.c_void_p), ("size", ctypes.c_size_t),
                    ("file", ctypes.c_void_p), ("path", ctypes.c_char_p), ("read", ctypes.c_void_p),
                    ("user", ctypes.c_void_p)]

    Options._fields_ = [("format", ctypes.c_int), ("unpack", ctypes.c_int),
                        ("screen_gamma", ctypes.c_double), ("compose", ctypes.c_int),
                        ("background", ctypes.c_uint8 * 3), ("limits", Limits),
                        ("crc_policy", ctypes.c_int), ("strict", ctypes.c_int),
                        ("keep_unknown", ctypes.c_int), ("want_metadata", ctypes.c_int),
                        ("on_row", ctypes.c_void_p), ("row_user", ctypes.c_void_p),
                        ("per_pass", ctypes.c_int), ("allocator", ctypes.c_void_p)]

    def __init__(self, library):
        self.lib = ctypes.CDLL(str(library))
        self.lib.lumora_decode.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                                           ctypes.c_void_p]
        self.lib.lumora_image_free.argtypes = [ctypes.c_void_p]
        self.options = self.Options()
        self.lib.lumora_decode_options_init(ctypes.byref(self.options))
        self.options.want_metadata = 0  # as lumora.decode without metadata=True

    def decode(self, data):
        buffer = ctypes.c_char_p(data)
        source = self.Source(1, ctypes.cast(buffer, ctypes.c_void_p), len(data), None, None,
                             None, None)
        image = ctypes.c_void_p()
        status = self.lib.lumora_decode(ctypes.byref(source), ctypes.byref(self.options),
                                        ctypes.byref(image), None)
        if status != 0:
            raise RuntimeError("lumora_decode failed: status %d" % status)
        self.lib.lumora_image_free(image)


def main():
    here = pathlib.Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("files", nargs="*")
    parser.add_argument("--build", default=str(here / "build"),
                        help="the build folder holding liblumora.so (default: build)")
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--threads", type=int, default=8)
    args = parser.parse_args()
    files = [pathlib.Path(f) for f in args.files]
    if not files:
        corpus = pathlib.Path(os.environ.get("LUMORA_CORPUS_DIR", here.parent / "shared" / "corpus"))
        files = sorted((corpus / "realworld").glob("*.png"))
    if not files:
        sys.exit("no files (name them, or set LUMORA_CORPUS_DIR)")
    c = CLayer(pathlib.Path(args.build) / "liblumora.so")
    r = args.repeat

    print("%-34s %9s %8s %8s %8s | %8s %8s %8s %8s" % (
        "file", "MP", "dec ms", "vs C", "vs zlib", "enc/z6", "fast/z6", "size/z6", "fsize/z6"))
    rows = []
    blobs = []
    for path in files:
        data = path.read_bytes()
        blobs.append(data)
        pixels = lumora.decode(data)
        mp = pixels.shape[0] * pixels.shape[1] / 1e6
        t_mod = fastest(lambda: lumora.decode(data), r)
        t_c = fastest(lambda: c.decode(data), r)
        idat = idat_data(data)
        t_inflate = fastest(lambda: zlib.decompress(idat), r)
        raw = pixels.tobytes()
        t_z6 = fastest(lambda: zlib.compress(raw, 6), max(1, r // 2))
        z6 = len(zlib.compress(raw, 6))
        t_enc = fastest(lambda: lumora.encode(pixels), max(1, r // 2))
        t_fast = fastest(lambda: lumora.encode(pixels, effort="fast"), max(1, r // 2))
        size = len(lumora.encode(pixels))
        fsize = len(lumora.encode(pixels, effort="fast"))
        row = (t_mod / t_c, t_mod / t_inflate, t_enc / t_z6, t_fast / t_z6, size / z6, fsize / z6)
        rows.append((mp, row))
        print("%-34s %9.2f %8.2f %8.3f %8.2f | %8.2f %8.2f %8.2f %8.2f" % (
            path.name[:34], mp, t_mod * 1e3, *row))

    def geomean(values):
        return math.exp(sum(math.log(v) for v in values) / len(values))

    big = [row for mp, row in rows if mp >= 1.0]
    for label, subset in (("geomean, all", [row for _, row in rows]), ("geomean, >= 1 MP", big)):
        if subset:
            print("%-34s %9s %8s %8.3f %8.2f | %8.2f %8.2f %8.2f %8.2f" % (
                label, "", "", *(geomean([s[i] for s in subset]) for i in range(6))))

    # Threads: the same work (every file decoded `rounds` times) on 1 and on
    # N threads, for all the files and for those of 1 MP or more.
    def run(work, n):
        with concurrent.futures.ThreadPoolExecutor(n) as pool:
            t0 = time.perf_counter()
            for _ in pool.map(lumora.decode, work):
                pass
            return time.perf_counter() - t0

    # And into arrays each thread keeps (decode_into): no fresh pages per decode.
    local = threading.local()

    def decode_kept(data):
        kept = getattr(local, "arrays", None)
        if kept is None:
            kept = local.arrays = {}
        if id(data) not in kept:
            kept[id(data)] = lumora.decode(data)
        return lumora.decode_into(data, kept[id(data)])

    def run_kept(work, n):
        with concurrent.futures.ThreadPoolExecutor(n) as pool:
            list(pool.map(decode_kept, work))  # the arrays, once per thread
            t0 = time.perf_counter()
            for _ in pool.map(decode_kept, work):
                pass
            return time.perf_counter() - t0

    rounds = max(2, args.threads)
    large = [b for b, (mp, _) in zip(blobs, rows) if mp >= 1.0]
    for label, chosen, runner in (("all files", blobs, run), (">= 1 MP", large, run),
                                  (">= 1 MP, decode_into", large, run_kept)):
        if not chosen:
            continue
        work = chosen * rounds
        t1 = min(runner(work, 1) for _ in range(2))
        tn = min(runner(work, args.threads) for _ in range(2))
        print("threads, %s: %d decodes of %d files: 1 thread %.2f s, %d threads %.2f s: %.2fx "
              "(%d cores, load %.1f)" % (label, len(work), len(chosen), t1, args.threads, tn,
                                          t1 / tn, os.cpu_count(), os.getloadavg()[0]))


if __name__ == "__main__":
    main()
