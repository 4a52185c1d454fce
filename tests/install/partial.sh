#!/usr/bin/env bash
# `cmake --install` of a build whose installed targets are not all built:
# it fails, names what is missing and how to build it, and creates nothing
# in the prefix; after the target lumora_install_set it installs the whole
# set.  Arguments: source dir, scratch dir, cmake, C compiler.
set -euo pipefail
src=$1 work=$2 cmake=$3 cc=$4
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAILED: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
"$cmake" -S "$here/partial" -B "$work/build" -DLUMORA_SOURCE_DIR="$src" -DCMAKE_C_COMPILER="$cc" \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configuring"; }

# Nothing built yet (the tree only configured).
if "$cmake" --install "$work/build" --prefix "$work/prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"; fail "the install of an unbuilt tree succeeded"
fi
grep -q 'nothing was installed' "$work/install.log" || { cat "$work/install.log"; fail "no message"; }
grep -q 'libone.so' "$work/install.log" || fail "the message does not name the missing library"
grep -q 'made.txt' "$work/install.log" || fail "the message does not name the missing file"
grep -q 'lumora_install_set' "$work/install.log" || fail "the message does not say what to build"
[[ ! -e $work/prefix ]] || { find "$work/prefix"; fail "a partial prefix was left"; }

# One target built, the other not: still nothing.
"$cmake" --build "$work/build" --target one >/dev/null
if "$cmake" --install "$work/build" --prefix "$work/prefix" >"$work/install.log" 2>&1; then
  fail "the install of a half-built tree succeeded"
fi
grep -q 'made.txt' "$work/install.log" || fail "the message does not name the missing file"
grep -q 'libone.so' "$work/install.log" && fail "the message names a built library"
[[ ! -e $work/prefix ]] || { find "$work/prefix"; fail "a partial prefix was left"; }

"$cmake" --build "$work/build" --target lumora_install_set >/dev/null
"$cmake" --install "$work/build" --prefix "$work/prefix" >/dev/null || fail "the install after lumora_install_set"
for f in share/partial/note.txt share/partial/made.txt lib/libone.so; do
  [[ -e $work/prefix/$f ]] || fail "missing $f"
done
rm -rf "$work"
echo "partial install test passed"
