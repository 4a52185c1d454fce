#!/usr/bin/env bash
# Installs missing build dependencies, builds lumora, and runs the demo on
# the built-in example image (extra arguments are passed to it as files).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/deps.sh
. tools/deps.sh
lumora_ensure_deps

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target lumora lumora_static lumora-info
./build/tools/lumora-info "$@"
