#!/usr/bin/env bash
# Installs missing build dependencies, builds lumora and its command-line
# tool, and runs `lumora info` and `lumora decode` on the example image
# shipped in tools/ (files named as arguments are shown with `lumora info`
# instead).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/deps.sh
. tools/deps.sh
lumora_ensure_deps

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# What `cmake --install build` copies: the libraries, the tool and its
# manual page, the Tcl packages, the Python module where this machine can
# build it (CMake says why not).
cmake --build build -j"$(nproc)" --target lumora_install_set
if [[ -f build/python/interpreter ]]; then
  python=$(cat build/python/interpreter)
  echo "the Python module imports with: PYTHONPATH=build/python $python -c 'import lumora'"
fi
if [[ $# -gt 0 ]]; then
  exec ./build/tools/lumora info "$@"
fi
./build/tools/lumora info tools/example.png
./build/tools/lumora decode tools/example.png -o build/example.pam
echo "decoded tools/example.png to build/example.pam; the tool is build/tools/lumora (try: build/tools/lumora help)"
