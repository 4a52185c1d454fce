"""The README's Dask example, run as written on a local cluster over a
folder of PNGs."""
import os
import pathlib
import re
import subprocess
import sys

import numpy as np
import pytest

from conftest import SOURCE

lumora = pytest.importorskip("lumora", reason="the lumora module was not built")
pytest.importorskip("dask.bag", reason="dask is not installed (Debian: python3-dask)")
pytest.importorskip("dask.distributed", reason="distributed is not installed (Debian: python3-distributed)")


def readme_example():
    text = (SOURCE / "README.md").read_text()
    section = text.split("### On a Dask cluster", 1)[1]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_the_readme_example_summarises_a_folder(tmp_path):
    folder = tmp_path / "pictures"
    (folder / "nested").mkdir(parents=True)
    sizes = [(30, 40), (64, 16), (5, 7), (100, 120)]
    for i, (h, w) in enumerate(sizes):
        where = folder / "nested" if i % 2 else folder
        lumora.encode_file(where / f"image{i}.png", np.full((h, w, 3), i * 40, np.uint8))
    script = tmp_path / "example.py"
    script.write_text(readme_example())
    package = os.path.dirname(os.path.dirname(os.path.abspath(lumora.__file__)))
    # The workers' scratch space stays in the test's folder.
    env = dict(os.environ, PYTHONPATH=package, DASK_TEMPORARY_DIRECTORY=str(tmp_path / "dask"))
    run = subprocess.run([sys.executable, str(script), str(folder)], capture_output=True,
                         text=True, cwd=tmp_path, env=env, timeout=300)
    assert run.returncode == 0, run.stderr[-3000:]
    lines = run.stdout.strip().splitlines()
    total = sum(h * w * 4 for h, w in sizes)
    assert lines[0] == f"4 files, {total / 2**20:.1f} MiB decoded"
    assert lines[1].startswith("120x100 ") and lines[1].endswith("image3.png")
    assert lines[2].startswith("40x30 ") and lines[3].startswith("16x64 ")
