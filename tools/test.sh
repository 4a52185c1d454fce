#!/usr/bin/env bash
# Runs the whole test suite twice: a plain build and a build with
# AddressSanitizer and UndefinedBehaviorSanitizer.  Installs missing build
# dependencies first.  Exits non-zero when either run fails.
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
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${corpus[@]}" "$@" >/dev/null &&
    cmake --build "$dir" -j"$jobs" &&
    ctest --test-dir "$dir" -j"$jobs" --output-on-failure
}

status=0
run plain || status=1
run sanitize -DLUMORA_SANITIZE=ON -DLUMORA_BUILD_BENCH=OFF || status=1
if [[ $status -eq 0 ]]; then echo "=== all tests passed (plain and sanitizer builds)"; fi
exit $status
