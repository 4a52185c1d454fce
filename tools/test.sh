#!/usr/bin/env bash
# Runs the whole test suite twice: a plain build and a build with
# AddressSanitizer and UndefinedBehaviorSanitizer; then a third, small
# build with ThreadSanitizer of the one-call layer's threads test only.
# Installs missing build dependencies first.  Exits non-zero when any run
# fails.
set -uo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/deps.sh
. tools/deps.sh
lumora_ensure_deps || exit 1

jobs=${LUMORA_TEST_JOBS:-$(nproc)}
# The corpus lies beside the source tree (../shared/corpus); a clone
# elsewhere names it with LUMORA_CORPUS_DIR.
corpus=()
if [[ -n ${LUMORA_CORPUS_DIR:-} ]]; then
  corpus=(-DLUMORA_CORPUS_DIR="$LUMORA_CORPUS_DIR")
elif [[ ! -d ../shared/corpus ]]; then
  echo "test.sh: no corpus at ../shared/corpus; set LUMORA_CORPUS_DIR (corpus tests are skipped)" >&2
fi

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run() {  # run <name> <cmake options...>
  local name=$1 dir=build-test/$1
  shift
  echo "=== $name build"
  mkdir -p build-test
  # The configure output is kept; its line about the Python module says
  # whether the module and its pytest tests are in this build, and why not.
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${corpus[@]}" "$@" >"$dir.cmake.log" ||
    { cat "$dir.cmake.log"; return 1; }
  grep -h '^-- Python module' "$dir.cmake.log"
  cmake --build "$dir" -j"$jobs" &&
    ctest --test-dir "$dir" -j"$jobs" --output-on-failure
}

# The codec and one test program, no Tcl, no tools, no benchmarks.
run_tsan() {
  local dir=build-test/tsan
  echo "=== tsan build (threads test)"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_TSAN=ON -DLUMORA_BUILD_TCL=OFF \
    -DLUMORA_BUILD_BENCH=OFF "${corpus[@]}" >/dev/null &&
    cmake --build "$dir" -j"$jobs" --target test_image_threads &&
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$dir/tests/image/test_image_threads"
}

status=0
run plain || status=1
run sanitize -DLUMORA_SANITIZE=ON -DLUMORA_BUILD_BENCH=OFF || status=1
run_tsan || status=1
if [[ $status -eq 0 ]]; then echo "=== all tests passed (plain, sanitizer and thread-sanitizer builds)"; fi
exit $status
