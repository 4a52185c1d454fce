"""Shared fixtures of the lumora module's tests: the corpus, the one-call
layer's own decode (a small C program) to compare with, and a scratch
folder."""
import os
import pathlib
import subprocess

import pytest

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = pathlib.Path(os.environ.get("LUMORA_SOURCE_DIR", HERE.parent.parent))


def corpus_dir():
    given = os.environ.get("LUMORA_CORPUS_DIR")
    path = pathlib.Path(given) if given else SOURCE.parent / "shared" / "corpus"
    return path if path.is_dir() else None


@pytest.fixture(scope="session")
def corpus():
    path = corpus_dir()
    if path is None:
        pytest.skip("no corpus (set LUMORA_CORPUS_DIR)")
    return path


def reference_decode(path, fmt, unpack=False):
    """(width, height, stride, bytes) from the one-call layer's C decode, or
    the status name it failed with."""
    program = os.environ.get("LUMORA_REFERENCE_DECODER")
    if not program:
        pytest.skip("LUMORA_REFERENCE_DECODER is not set (run through ctest)")
    run = subprocess.run([program, fmt, "1" if unpack else "0", str(path)], capture_output=True)
    if run.returncode != 0:
        return run.stderr.decode(errors="replace").split(":")[0]
    header, _, pixels = run.stdout.partition(b"\n")
    width, height, stride = map(int, header.split())
    return width, height, stride, pixels
