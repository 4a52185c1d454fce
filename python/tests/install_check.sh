#!/usr/bin/env bash
# `import lumora` from an installed prefix only.  Arguments: cmake, build
# dir, scratch dir, the package's folder below the prefix, interpreter.
set -euo pipefail
cmake=$1 build=$2 work=$3 site=$4 python=$5
rm -rf "$work"
mkdir -p "$work"
"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" || {
  cat "$work/install.log"; echo "FAILED: cmake --install" >&2; exit 1; }
case $site in /*) dir=$site ;; *) dir=$work/prefix/$site ;; esac
for f in __init__.py __init__.pyi _errors.py py.typed; do
  [[ -e $dir/lumora/$f ]] || { echo "FAILED: missing lumora/$f in $dir" >&2; exit 1; }
done
cd "$work"
env -u PYTHONPATH PYTHONPATH="$dir" PYTHONDONTWRITEBYTECODE=1 "$python" -c '
import sys, numpy as np, lumora
assert lumora.__file__.startswith(sys.argv[1]), lumora.__file__
a = np.arange(48, dtype=np.uint8).reshape(4, 4, 3)
assert (lumora.decode(lumora.encode(a), "rgb8") == a).all()
print("installed lumora imports from", lumora.__file__)
' "$dir"
