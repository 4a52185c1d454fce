#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, -DLUMORA_FUZZ=ON -DLUMORA_SANITIZE=ON,
# in build-fuzz/) and runs one of them for a number of minutes on the shared
# corpus seeds with the PNG dictionary:
#
#   tools/fuzz.sh TARGET MINUTES [libFuzzer options...]
#
# TARGET is any fuzz target tests/fuzz/CMakeLists.txt defines (fuzz_decode,
# fuzz_push, fuzz_whole_image, fuzz_encode, fuzz_differential, ...).  New inputs go to
# fuzz-corpus/TARGET/, crashes to fuzz-artifacts/TARGET/; LUMORA_FUZZ_WORKERS
# (default 1) runs that many workers in parallel, each logging to
# fuzz-logs/TARGET/fuzz-N.log.  The seeds are the PNG suite and the
# real-world files of ../shared/corpus (or $LUMORA_CORPUS_DIR), and the
# fixtures of faults found before (tests/fuzz/seeds).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [[ $# -lt 2 || ! $2 =~ ^[0-9]+$ ]]; then
  echo "usage: tools/fuzz.sh TARGET MINUTES [libFuzzer options...]" >&2
  exit 2
fi
target=$1 minutes=$2
shift 2
workers=${LUMORA_FUZZ_WORKERS:-1}
corpus_dir=${LUMORA_CORPUS_DIR:-$root/../shared/corpus}
if [[ ! -d $corpus_dir/pngsuite ]]; then
  echo "fuzz.sh: no corpus at $corpus_dir; set LUMORA_CORPUS_DIR" >&2
  exit 1
fi
corpus_dir=$(cd "$corpus_dir" && pwd)

build=$root/build-fuzz
if [[ ! -f $build/CMakeCache.txt ]]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLUMORA_FUZZ=ON -DLUMORA_SANITIZE=ON -DLUMORA_BUILD_TCL=OFF -DLUMORA_BUILD_BENCH=OFF \
    -DLUMORA_CORPUS_DIR="$corpus_dir" >/dev/null
fi
if ! cmake --build "$build" -j"${LUMORA_BUILD_JOBS:-4}" --target "$target" >"$build/fuzz-build.log" 2>&1; then
  tail -n 30 "$build/fuzz-build.log" >&2
  echo "fuzz.sh: could not build '$target' (a target of tests/fuzz/CMakeLists.txt?)" >&2
  exit 1
fi
program=$build/tests/fuzz/$target

seeds=("$corpus_dir/pngsuite" "$root/tests/fuzz/seeds")
[[ -d $corpus_dir/realworld ]] && seeds+=("$corpus_dir/realworld")
work=$root/fuzz-corpus/$target artifacts=$root/fuzz-artifacts/$target logs=$root/fuzz-logs/$target
mkdir -p "$work" "$artifacts" "$logs"

options=(-max_total_time=$((minutes * 60)) -timeout=10 -print_final_stats=1
         -dict="$root/tests/fuzz/png.dict" -artifact_prefix="$artifacts/")
# The encode target reads an image description and at most 64 KiB of
# pixels: longer inputs only cost the fuzzer time to copy and mutate.
# (A -max_len among the options given wins: libFuzzer takes the last.)
[[ $target == fuzz_encode ]] && options+=(-max_len=69632)
if [[ $workers -gt 1 ]]; then
  # libFuzzer writes each worker's log as fuzz-N.log in the current folder.
  cd "$logs"
  options+=(-jobs="$workers" -workers="$workers")
fi
exec "$program" "${options[@]}" "$@" "$work" "${seeds[@]}"
